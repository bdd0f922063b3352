// ovt.ini: read into the window, written from it, compared with it; and the
// browse buttons of the fields it keeps.
#include "mainwindow.h"

#include "dialogs.h"
#include "services/ovtsettings.h"
#include "settingsfile.h"
#include "ui_mainwindow.h"

#include <QFileInfo>
#include <QSettings>

namespace {

// Where a browse dialog starts: the folder part of a field's path; "." (the
// working folder) for a bare name or an empty field.
QString folderPart(const QString& text)
{
    // QFileInfo::path gives the part before the last separator of the text.
    const QString folder = QFileInfo(text).path();
    return folder.isEmpty() ? QStringLiteral(".") : folder;
}

} // namespace

// Mode 0 loads ovt.ini into the window, mode 1 writes the window into it, and mode 2 returns true
// when they differ. Any other mode returns false after opening the file.
bool MainWindow::ReadWriteOvtConfigIniFile(unsigned char mode)
{
    const QString path = OvtIniPath(KavrictrlFolder());
    if (!QFileInfo::exists(path)) { // never created by the program
        Log(QStringLiteral("ovt.ini file doesn't exist"));
        return false;
    }
    bool result = false;
    {
        QSettings settings(path, QSettings::IniFormat);
        switch (mode) {
        case 0: {
            const OvtWindowValues values = WindowValuesFromFile(ReadOvtFile(settings));
            showOvtValues(values);
            // The log file name is built from the loaded data path and today's date. A load's
            // result is whether that log file validates.
            m_pUi->txtLogFile->setText(LogFileNameFor(values.dataPath, QDate::currentDate()));
            result = ValidateLogFile();
            break;
        }
        case 1: {
            WriteOvtFile(settings, ovtWindowValues());
            QString why;
            result = syncSettings(settings, &why);
            if (!result)
                Log(QStringLiteral("Writing ovt.ini failed: ") + why);
            break;
        }
        case 2:
            result = OvtDiffers(ReadOvtFile(settings), ovtWindowValues());
            break;
        default:
            break;
        }
    }
    // Runs after every load, whether or not the log file validated.
    if (mode == 0)
        on_btnFresh_clicked();
    return result;
}

// Some values come from fields and others from members (DCF, acquire config and both manual
// register files), which only the browse or load buttons change.
OvtWindowValues MainWindow::ovtWindowValues()
{
    const Ui_MainWindow& ui = *m_pUi;
    OvtWindowValues values;
    values.slot2 = ui.rdSlot2->isChecked();
    values.masterConfig = ui.txtMcf->text();
    values.gigeTimeout = ui.txtGigETimeout->text();
    values.dcf = m_dcfFile;
    values.acquireConfig = m_acquireConfigFile;
    values.manualRegSidecar = m_manualRegSidecarFile;
    values.manualRegAcadia = m_manualRegAcadiaFile;
    values.dataPath = ui.txtDatapath->text();
    for (int i = 0; i < ui.lstLoadFiles->count(); ++i) {
        const QListWidgetItem* item = ui.lstLoadFiles->item(i);
        // A partially checked item also counts as selected.
        values.loadFiles.append({item->text(), item->checkState() != Qt::Unchecked});
    }
    return values;
}

void MainWindow::showOvtValues(const OvtWindowValues& values)
{
    Ui_MainWindow& ui = *m_pUi;
    // Only one radio is set, and slot 1 is chosen whenever slot2 is false.
    if (values.slot2)
        ui.rdSlot2->setChecked(true);
    else
        ui.rdSlot1->setChecked(true);
    ui.txtMcf->setText(values.masterConfig);
    ui.txtGigETimeout->setText(values.gigeTimeout);
    m_dcfFile = values.dcf;
    m_acquireConfigFile = values.acquireConfig;
    m_manualRegSidecarFile = values.manualRegSidecar;
    m_manualRegAcadiaFile = values.manualRegAcadia;
    ui.txtDatapath->setText(values.dataPath);
    ui.lstLoadFiles->clear();
    for (const LoadFileEntry& entry : values.loadFiles) {
        // The list takes the item as its parent, and the clear above deletes the old items.
        auto* item = new QListWidgetItem(entry.name, ui.lstLoadFiles);
        item->setCheckState(entry.selected ? Qt::Checked : Qt::Unchecked);
    }
}

void MainWindow::on_btnReadInI_clicked()
{
    if (askYesNo(QStringLiteral("Re-load ovt.ini file?")))
        ReadWriteOvtConfigIniFile(0);
}

void MainWindow::on_btnSaveInI_clicked()
{
    if (askYesNo(QStringLiteral("Save ovt.ini file?")))
        ReadWriteOvtConfigIniFile(1);
}

// Which field is browsed depends on the sending button; any other sender does nothing.
void MainWindow::OnBrowseLoadFile()
{
    Ui_MainWindow& ui = *m_pUi;
    const QObject* button = sender();
    if (button == ui.btn_browseMaster) {
        const QString file =
            dialogs().openFileName(this, QStringLiteral("Select Master Config file .mcf"),
                                   folderPart(ui.txtMcf->text()),
                                   QStringLiteral("mcf file (*.mcf);;All files (*.*)"), false);
        if (!file.isEmpty())
            ui.txtMcf->setText(file);
    } else if (button == ui.btn_datapath) {
        const QString folder = dialogs().existingFolder(this, QStringLiteral("Select directory for science data"),
                                                        folderPart(ui.txtDatapath->text()), false);
        if (!folder.isEmpty())
            ui.txtDatapath->setText(folder); // the log file keeps its name until the next read
    } else if (button == ui.btn_browseLogFile) {
        const QString current = ui.txtLogFile->text().trimmed();
        const QString file = dialogs().saveFileName(this, QStringLiteral("Select log file .txt"),
                                                    folderPart(current),
                                                    QStringLiteral("log file (*.txt);;All files (*.*)"), false);
        // Choosing the same file again skips revalidation.
        if (!file.isEmpty() && file != current) {
            ui.txtLogFile->setText(file);
            ValidateLogFile();
        }
    }
}
