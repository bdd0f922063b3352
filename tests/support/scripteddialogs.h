#pragma once
// Dialogs for window tests: every message box and file dialog a window shows
// is recorded, and answered from a script the test sets up beforehand. A
// dialog the script did not expect is answered No (or cancelled) and left in
// unexpected(), so a test sees questions it did not plan for.
#include "dialogs.h"

#include <QStringList>
#include <QVector>

class ScriptedDialogs final : public Dialogs {
public:
    struct Shown {
        QString kind; // "question", "information", "warning", "critical", "about", "open", "open files",
                      // "save", "folder"
        QString title;
        QString text; // message text, or the dialog's caption
        QString folder = QString(); // where a file dialog starts
    };

    // Answers for the next questions, in order.
    void answer(QMessageBox::StandardButton button) { m_answers.append(button); }
    // Paths for the next file dialogs, in order ("" cancels).
    void choose(const QString& path) { m_paths.append(path); }

    // Files for the next multi-file dialogs, in order (an empty list cancels).
    void chooseFiles(const QStringList& files) { m_fileLists.append(files); }

    const QVector<Shown>& shown() const { return m_shown; }
    QStringList texts() const
    {
        QStringList all;
        for (const Shown& s : m_shown)
            all << s.text;
        return all;
    }
    const QVector<Shown>& unexpected() const { return m_unexpected; }
    bool allAnswered() const { return m_answers.isEmpty() && m_paths.isEmpty() && m_fileLists.isEmpty(); }
    void clear()
    {
        m_shown.clear();
        m_unexpected.clear();
        m_answers.clear();
        m_paths.clear();
        m_fileLists.clear();
    }

    QMessageBox::StandardButton question(QWidget*, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        m_shown.append({"question", title, text});
        if (m_answers.isEmpty()) {
            m_unexpected.append(m_shown.last());
            return QMessageBox::No;
        }
        return m_answers.takeFirst();
    }
    void information(QWidget*, const QString& title, const QString& text) override { note("information", title, text); }
    void warning(QWidget*, const QString& title, const QString& text) override { note("warning", title, text); }
    void critical(QWidget*, const QString& title, const QString& text) override { note("critical", title, text); }
    void about(QWidget*, const QString& title, const QString& text) override { note("about", title, text); }

    QString openFileName(QWidget*, const QString& caption, const QString& folder, const QString&, bool) override
    {
        return path("open", caption, folder);
    }
    QStringList openFileNames(QWidget*, const QString& caption, const QString& folder, const QString&, bool) override
    {
        m_shown.append({"open files", QString(), caption, folder});
        if (m_fileLists.isEmpty()) {
            m_unexpected.append(m_shown.last());
            return {};
        }
        return m_fileLists.takeFirst();
    }
    QString saveFileName(QWidget*, const QString& caption, const QString& folder, const QString&, bool) override
    {
        return path("save", caption, folder);
    }
    QString existingFolder(QWidget*, const QString& caption, const QString& folder, bool) override
    {
        return path("folder", caption, folder);
    }

private:
    void note(const char* kind, const QString& title, const QString& text) { m_shown.append({kind, title, text}); }
    QString path(const char* kind, const QString& caption, const QString& folder)
    {
        m_shown.append({kind, QString(), caption, folder});
        if (m_paths.isEmpty()) {
            m_unexpected.append(m_shown.last());
            return QString();
        }
        return m_paths.takeFirst();
    }

    QVector<Shown> m_shown;
    QVector<Shown> m_unexpected;
    QVector<QMessageBox::StandardButton> m_answers;
    QStringList m_paths;
    QVector<QStringList> m_fileLists;
};
