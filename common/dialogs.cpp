/*
 * Sends every message box and file dialog through one replaceable Dialogs object. ToolkitDialogs
 * passes each call unchanged to the static functions of QMessageBox or QFileDialog. g_dialogs
 * starts out pointing at a single static ToolkitDialogs, and dialogs() returns whatever it points
 * at. ScopedDialogs swaps that pointer for its lifetime and then restores the pointer it found.
 * Nested scopes therefore unwind correctly only when they are destroyed in the reverse order of
 * their making.
 */
#include "dialogs.h"

#include <QFileDialog>

namespace {

class ToolkitDialogs final : public Dialogs {
public:
    QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override
    {
        return QMessageBox::question(parent, title, text, buttons, defaultButton);
    }
    void information(QWidget* parent, const QString& title, const QString& text) override
    {
        QMessageBox::information(parent, title, text);
    }
    void warning(QWidget* parent, const QString& title, const QString& text) override
    {
        QMessageBox::warning(parent, title, text);
    }
    void critical(QWidget* parent, const QString& title, const QString& text) override
    {
        QMessageBox::critical(parent, title, text);
    }
    void about(QWidget* parent, const QString& title, const QString& text) override
    {
        QMessageBox::about(parent, title, text);
    }
    QString openFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter,
                         bool nativeDialog) override
    {
        // Passing nullptr for selectedFilter means the filter the user picked is not reported
        // back.
        return QFileDialog::getOpenFileName(parent, caption, folder, filter, nullptr, options(nativeDialog));
    }
    QStringList openFileNames(QWidget* parent, const QString& caption, const QString& folder, const QString& filter,
                              bool nativeDialog) override
    {
        return QFileDialog::getOpenFileNames(parent, caption, folder, filter, nullptr, options(nativeDialog));
    }
    QString saveFileName(QWidget* parent, const QString& caption, const QString& folder, const QString& filter,
                         bool nativeDialog) override
    {
        return QFileDialog::getSaveFileName(parent, caption, folder, filter, nullptr, options(nativeDialog));
    }
    QString existingFolder(QWidget* parent, const QString& caption, const QString& folder,
                           bool nativeDialog) override
    {
        // ShowDirsOnly and DontResolveSymlinks are added to whatever options() returns, so a
        // non-native dialog carries all three flags.
        return QFileDialog::getExistingDirectory(parent, caption, folder,
                                                 options(nativeDialog) | QFileDialog::ShowDirsOnly |
                                                     QFileDialog::DontResolveSymlinks);
    }

private:
    // When nativeDialog is true the options are empty and Qt chooses the platform dialog; when it
    // is false, DontUseNativeDialog forces Qt's own dialog.
    static QFileDialog::Options options(bool nativeDialog)
    {
        return nativeDialog ? QFileDialog::Options() : QFileDialog::DontUseNativeDialog;
    }
};

ToolkitDialogs g_toolkitDialogs;
Dialogs* g_dialogs = &g_toolkitDialogs;

} // namespace

Dialogs& dialogs() { return *g_dialogs; }

ScopedDialogs::ScopedDialogs(Dialogs& replacement)
    : m_previous(g_dialogs)
{
    // The replacement is held by pointer, not copied, so it must outlive this object.
    g_dialogs = &replacement;
}

ScopedDialogs::~ScopedDialogs() { g_dialogs = m_previous; }
