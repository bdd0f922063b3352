// Manual register files: the Manual Command tab loaded from, saved to and
// compared with the INI file of an ASIC type, and the Load and Save buttons.
#include "mainwindow.h"

#include "dialogs.h"
#include "services/manualregisterfile.h"
#include "services/registertexts.h"
#include "settingsfile.h"
#include "ui_mainwindow.h"

#include <QFileInfo>
#include <QSettings>

namespace {

// Collects one block group's two address fields, length field and data box, all as text, into the
// record used by the register file routines; showBlocks puts such a record back into the same four
// widgets.
ManualRegisterBlocks blocksOf(const QLineEdit* readAddress, const QLineEdit* readLength, const QLineEdit* writeAddress,
                              const QPlainTextEdit* data)
{
    return {readAddress->text(), readLength->text(), writeAddress->text(), BlockDataEntries(data->toPlainText())};
}

void showBlocks(const ManualRegisterBlocks& blocks, QLineEdit* readAddress, QLineEdit* readLength,
                QLineEdit* writeAddress, QPlainTextEdit* data)
{
    readAddress->setText(blocks.readAddress);
    readLength->setText(blocks.readLength);
    writeAddress->setText(blocks.writeAddress);
    // The box is emptied first, because appendPlainText adds to what the box already holds; each
    // entry of writeData then becomes one line.
    data->clear();
    for (const QString& line : blocks.writeData)
        data->appendPlainText(line);
}

} // namespace

// The SIDECAR radio picks the SIDECAR file; any other state of the radios picks the Acadia file.
QString MainWindow::manualRegisterFileOfType() const
{
    return m_pUi->rdSIDECAR->isChecked() ? m_manualRegSidecarFile : m_manualRegAcadiaFile;
}

QString MainWindow::manualRegisterFileInUse() const
{
    // After a radio switch answered No the tables still hold the other
    // type's registers: they belong to the file they came from.
    return m_manualRegTablesFile.isEmpty() ? manualRegisterFileOfType() : m_manualRegTablesFile;
}

// Builds the tab from the widgets: both check boxes, both block groups, and one row per table row,
// before TrimmedTab shapes the result.
ManualRegisterTab MainWindow::manualRegisterTab() const
{
    const Ui_MainWindow& ui = *m_pUi;
    ManualRegisterTab tab;
    tab.dmaMspi = ui.chkDMA->isChecked();
    tab.asicRead24 = ui.chkASICRd24bit->isChecked();
    tab.asicBlocks = blocksOf(ui.txtASICBlkRdAddr, ui.txtASICBlkLen, ui.txtASICBlkWrtAddr, ui.txtASICBlockData);
    tab.cardBlocks = blocksOf(ui.txtKAVRIBlkRdAddr, ui.txtKAVRIBlkLen, ui.txtKAVRIBlkWrtAddr, ui.txtKAVRIBlockData);
    for (const QTableWidget* table : {ui.tblASIC, ui.tblKAVRI}) {
        QVector<ManualRegisterRow>& rows = table == ui.tblASIC ? tab.asicRows : tab.cardRows;
        for (int r = 0; r < table->rowCount(); ++r) {
            ManualRegisterRow row;
            QString* texts[3] = {&row.address, &row.writeValue, &row.readValue};
            // A cell that was never filled has no item, and its text stays empty.
            for (int c = 0; c < 3; ++c)
                if (const QTableWidgetItem* item = table->item(r, c))
                    *texts[c] = item->text();
            // Only the ASIC table has a flag column (column 3); every card row gets false.
            const QTableWidgetItem* flag = table == ui.tblASIC ? table->item(r, 3) : nullptr;
            row.flag = flag && flag->checkState() == Qt::Checked;
            rows << row;
        }
    }
    return TrimmedTab(tab);
}

// Inverse of manualRegisterTab: each table is emptied, given its headers again and refilled row by
// row through fillRegisterRow.
void MainWindow::showManualRegisterTab(const ManualRegisterTab& tab)
{
    Ui_MainWindow& ui = *m_pUi;
    ui.chkDMA->setChecked(tab.dmaMspi);
    ui.chkASICRd24bit->setChecked(tab.asicRead24);
    showBlocks(tab.asicBlocks, ui.txtASICBlkRdAddr, ui.txtASICBlkLen, ui.txtASICBlkWrtAddr, ui.txtASICBlockData);
    for (QTableWidget* table : {ui.tblASIC, ui.tblKAVRI}) {
        const QVector<ManualRegisterRow>& rows = table == ui.tblASIC ? tab.asicRows : tab.cardRows;
        table->setRowCount(0);
        table->clearContents(); // clear() would take the header items too
        // The ASIC headers come from setAsicTableHeaders; the card table gets its five labels
        // here, so the headers survive a reload.
        if (table == ui.tblASIC)
            setAsicTableHeaders();
        else
            table->setHorizontalHeaderLabels({QStringLiteral("Addr"), QStringLiteral("Val (W)"),
                                              QStringLiteral("Val (R)"), QStringLiteral("R"), QStringLiteral("W")});
        table->setRowCount(rows.size());
        // The address column is sized for the number of rows shown.
        table->setColumnWidth(0, AddressColumnWidth(rows.size()));
        for (int r = 0; r < rows.size(); ++r)
            fillRegisterRow(table, r, rows[r]);
    }
    showBlocks(tab.cardBlocks, ui.txtKAVRIBlkRdAddr, ui.txtKAVRIBlkLen, ui.txtKAVRIBlkWrtAddr, ui.txtKAVRIBlockData);
}

// Logs its own failures; the Load and Save buttons call runManualRegisterFile without logging and
// write one line of their own instead.
bool MainWindow::ReadWriteManualConfigRegIniFile(unsigned char mode) { return runManualRegisterFile(mode, true); }

// Mode 0 loads the file into the tab, mode 1 saves the tab into it, and mode 2 returns true when
// the file and the tab differ. Any mode above 2 returns true and touches nothing. A missing or
// unreadable file returns false in every mode.
bool MainWindow::runManualRegisterFile(unsigned char mode, bool logFailure)
{
    if (mode > 2)
        return true;
    // A load reads the current type's file. A save or compare uses the file the tables came from,
    // so a save never writes one type's registers into the other type's file.
    const QString path = mode == 0 ? manualRegisterFileOfType() : manualRegisterFileInUse();
    if (!QFileInfo::exists(path)) { // never created by the program
        Log(QStringLiteral("Manual Config Register file ") + path + QStringLiteral(" doesn't exist"));
        return false;
    }
    QSettings settings(path, QSettings::IniFormat);
    // A file the settings class cannot read would be emptied by a load and
    // lose what it held by a save: it is left as it is.
    if (settings.status() != QSettings::NoError) {
        // A failed compare is never logged.
        if (logFailure && mode != 2)
            Log((mode == 0 ? QStringLiteral("Loading ") : QStringLiteral("Saving ")) + path +
                QStringLiteral(" failed"));
        return false;
    }
    switch (mode) {
    case 0:
        showManualRegisterTab(ReadManualRegisterFile(settings));
        // Remembered so that manualRegisterFileInUse sends later saves and compares to this file.
        m_manualRegTablesFile = path;
        return true;
    case 1: {
        WriteManualRegisterFile(settings, manualRegisterTab());
        QString why;
        if (!syncSettings(settings, &why)) {
            if (logFailure)
                Log(QStringLiteral("Saving ") + path + QStringLiteral(" failed: ") + why);
            return false;
        }
        return true;
    }
    default:
        return ManualRegisterTabDiffers(ReadManualRegisterFile(settings), manualRegisterTab());
    }
}

void MainWindow::on_btnLoadManualReg_clicked()
{
    const QString path = dialogs().openFileName(this, QStringLiteral("Manual Register File .ini"),
                                                manualRegisterFileOfType(), QStringLiteral("ini file (*.ini)"), false);
    if (path.isEmpty())
        return;
    (m_pUi->rdSIDECAR->isChecked() ? m_manualRegSidecarFile : m_manualRegAcadiaFile) = path;
    const bool loaded = runManualRegisterFile(0, false);
    Log(QStringLiteral("Loading ") + path + (loaded ? QStringLiteral(" succeeded") : QStringLiteral(" failed")));
}

void MainWindow::on_btnSaveManualReg_clicked()
{
    // The path is taken once, so the question, the save and the log line all name the same file.
    const QString path = manualRegisterFileInUse();
    if (dialogs().question(this, QStringLiteral("OVT "), QStringLiteral("Update ") + path + QStringLiteral("?"),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton) != QMessageBox::Yes)
        return;
    // Run without logging, so that the line below is the only one written for this save.
    const bool saved = runManualRegisterFile(1, false);
    Log(QStringLiteral("Saving ") + path + (saved ? QStringLiteral(" succeeded") : QStringLiteral(" failed")));
}
