#pragma once
// The one road from a program's windows to message boxes and file dialogs.
// The programs ask through dialogs(); tests install answers of their own with
// ScopedDialogs, so every question a window asks can be checked and answered.
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QWidget;

class Dialogs {
public:
    virtual ~Dialogs() = default;

    virtual QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                                 QMessageBox::StandardButtons buttons,
                                                 QMessageBox::StandardButton defaultButton) = 0;
    virtual void information(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void critical(QWidget* parent, const QString& title, const QString& text) = 0;
    // An about box, as QMessageBox::about shows it.
    virtual void about(QWidget* parent, const QString& title, const QString& text) = 0;

    // File dialogs; nativeDialog false asks for the toolkit's own dialog.
    // An empty result means the user cancelled.
    virtual QString openFileName(QWidget* parent, const QString& caption, const QString& folder,
                                 const QString& filter, bool nativeDialog) = 0;
    // Several existing files; an empty list means the user cancelled.
    virtual QStringList openFileNames(QWidget* parent, const QString& caption, const QString& folder,
                                      const QString& filter, bool nativeDialog) = 0;
    virtual QString saveFileName(QWidget* parent, const QString& caption, const QString& folder,
                                 const QString& filter, bool nativeDialog) = 0;
    // An existing folder, as chosen (symbolic links are not resolved).
    virtual QString existingFolder(QWidget* parent, const QString& caption, const QString& folder,
                                   bool nativeDialog) = 0;
};

// The dialogs in use: the toolkit's own unless a test installed others.
Dialogs& dialogs();

// Installs other dialogs for its lifetime (tests); restores the previous ones.
class ScopedDialogs {
public:
    explicit ScopedDialogs(Dialogs& replacement);
    ~ScopedDialogs();
    ScopedDialogs(const ScopedDialogs&) = delete;
    ScopedDialogs& operator=(const ScopedDialogs&) = delete;

private:
    Dialogs* m_previous;
};
