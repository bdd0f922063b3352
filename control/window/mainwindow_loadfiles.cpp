// The firmware reload, the load-file list and its downloads, and the master
// configuration script.
#include "mainwindow.h"

#include "busyguard.h"
#include "dialogs.h"
#include "kavriinterface.h"
#include "operations/masterconfigrun.h"
#include "services/cardtexts.h"
#include "ui_mainwindow.h"

#include <utility>

namespace {

const char* const kFirmwareResult = "btnKAVRIFirmware"; // property of btnKAVRIFirmware, read by the master script

} // namespace

void MainWindow::on_btnKAVRIFirmware_clicked()
{
    BusyGuard busy(*m_busy, allowedWhileBusy());
    if (!busy.active())
        return;
    // The flag is true only when the firmware button itself sent the click; any other caller gets
    // the quieter path, without the slot message and without the ASIC-type question.
    reloadFirmware(sender() == m_pUi->btnKAVRIFirmware);
}

// Loads from slot 1 when its radio is checked and from slot 2 otherwise. The firmware the cards
// report decides the ASIC kind, and BaseMode or any other answer ends the reload as failed.
void MainWindow::reloadFirmware(bool fromButton)
{
    Ui_MainWindow& ui = *m_pUi;
    // Cleared first so that every early return leaves false for the master-script hook, which
    // reads this property because the method returns nothing; it turns true only at the end.
    ui.btnKAVRIFirmware->setProperty(kFirmwareResult, false);
    const QString cards = GetKAVRIString();
    const bool slot1 = ui.rdSlot1->isChecked();
    if (fromButton)
        Log(QStringLiteral("Load KAVRI firmware in slot %1 ...").arg(slot1 ? 1 : 2), true);
    // With no card selected, the load is not attempted.
    if (m_kavriMask == 0) {
        Log(QStringLiteral("Invalid KAVRI Ids. Select KAVRIs on GUI"));
        return;
    }
    KAVRI_ASICType kind = KAVRI_ASIC_NONE;
    switch (m_pKavri->LoadKAVRIFirmware(slot1, m_kavriMask)) {
    case KAVRI_FW_SIDECAR:
        kind = KAVRI_ASIC_SIDECAR;
        Log(QStringLiteral("Loading KAVRI firwmare for SIDECAR operation on selected KAVRIs ") + cards +
            QStringLiteral(" succeeded"));
        break;
    case KAVRI_FW_ACADIA:
        kind = KAVRI_ASIC_ACADIA;
        Log(QStringLiteral("Loading KAVRI firwmare for ACADIA operation on selected KAVRIs ") + cards +
            QStringLiteral(" succeeded"));
        break;
    case KAVRI_FW_BASEMODE:
        Log(QStringLiteral("Loading KAVRI firmware on selected KAVRIs ") + cards +
            QStringLiteral(" failed. BaseMode detected"));
        return;
    default:
        Log(QStringLiteral("Loading KAVRI firmware on selected KAVRIs ") + cards +
            QStringLiteral(" failed. No valid operation mode detected"));
        return;
    }
    // Only a button click may change the ASIC radio and ask about the register table.
    if (fromButton) {
        const QString question = adoptAsicType(kind, QuestionSpelling::FirmwareReload);
        if (!question.isEmpty())
            askToLoadRegisterTable(question);
    }
    ui.btnKAVRIFirmware->setProperty(kFirmwareResult, true);
}

void MainWindow::on_btnAddFile_clicked()
{
    Ui_MainWindow& ui = *m_pUi;
    // The file dialog starts at the first file of the previous pick, stored in the Path property,
    // or else at the last list entry.
    QString start = ui.btnAddFile->property("Path").toString();
    if (start.isEmpty() && ui.lstLoadFiles->count() > 0)
        start = ui.lstLoadFiles->item(ui.lstLoadFiles->count() - 1)->text();
    const QStringList files = dialogs().openFileNames(this, tr("Select load file"), start,
                                                      tr("file (*.glf *.ald *.mcd);;All files (*.*)"), false);
    if (files.isEmpty())
        return;
    ui.btnAddFile->setProperty("Path", files.first());
    for (const QString& file : files) {
        if (file.isEmpty())
            continue;
        // New entries go to the end of the list, each one checked so that btnLoadSelect includes
        // it.
        auto* item = new QListWidgetItem(file, ui.lstLoadFiles);
        item->setCheckState(Qt::Checked);
    }
}

// Deleting a list item also takes it out of the list.
void MainWindow::on_btnRemove_clicked() { qDeleteAll(m_pUi->lstLoadFiles->selectedItems()); }

// The selection moves as a block of k entries: the neighbour on one side
// goes to the other side of it (with one entry, a swap).
void MainWindow::on_btnMoveUp_clicked()
{
    QListWidget* list = m_pUi->lstLoadFiles;
    const QList<QListWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty())
        return;
    // For a block at rows 3 and 4, the neighbour at row 2 is taken out and reinserted at 2 + 2 =
    // 4, after the block, which ends up at rows 2 and 3.
    const int row = list->row(selected.first());
    if (row > 0)
        list->insertItem(row - 1 + selected.size(), list->takeItem(row - 1));
}

void MainWindow::on_btnMoveDown_clicked()
{
    QListWidget* list = m_pUi->lstLoadFiles;
    const QList<QListWidgetItem*> selected = list->selectedItems();
    if (selected.isEmpty())
        return;
    const int row = list->row(selected.last());
    // For a block at rows 3 and 4, the neighbour at row 5 is taken out and reinserted at 5 - 2 =
    // 3, before the block, which ends up at rows 4 and 5.
    if (row < list->count() - 1)
        list->insertItem(row + 1 - selected.size(), list->takeItem(row + 1));
}

void MainWindow::OnClickLoadFile()
{
    BusyGuard busy(*m_busy, allowedWhileBusy());
    // The sender's objectName picks the files, so without a sender there is nothing to load.
    if (!busy.active() || !sender())
        return;
    downloadLoadFiles(sender()->objectName());
}

void MainWindow::downloadLoadFiles(const QString& senderName)
{
    Ui_MainWindow& ui = *m_pUi;
    Log(QStringLiteral("Download load files..."), true);
    unsigned short id = 0;
    // Downloads go only to the card found by discovery: the current interface must exist and carry
    // the stored handle.
    if (m_pKavri->GetCurrentInterfaceType(&id) == KAVRI_IF_NONE || id != m_cardHandle) {
        Log(QStringLiteral("Invalid KAVRI interface or serial number"));
        return;
    }
    QStringList files;
    // btnLoadHighlight loads the highlighted entries, btnLoadSelect loads the checked ones, and
    // any other sender loads every entry, in list order.
    if (senderName == QLatin1String("btnLoadHighlight")) {
        for (const QListWidgetItem* item : ui.lstLoadFiles->selectedItems())
            files << item->text().trimmed();
    } else {
        const bool checkedOnly = senderName == QLatin1String("btnLoadSelect");
        for (int i = 0; i < ui.lstLoadFiles->count(); ++i) {
            const QListWidgetItem* item = ui.lstLoadFiles->item(i);
            if (!checkedOnly || item->checkState() == Qt::Checked)
                files << item->text().trimmed();
        }
    }
    for (const QString& file : files) { // a failed file does not stop the others
        if (m_pKavri->DownloadSingleFile(file, m_kavriMask, m_asicMask, false))
            Log(QStringLiteral("Loading ") + file + QStringLiteral(" succeeded"));
        else
            Log(QStringLiteral("Loading ") + file + QStringLiteral(" failed. ") + m_pKavri->ErrorString());
    }

    // The firmware kind decides the ASIC type of the Manual Command tab;
    // anything but ACADIA counts as SIDECAR here.
    QString question;
    const KAVRI_ASICType kind = m_pKavri->GetAsicType(m_kavriMask);
    // An ACADIA firmware checks the ACADIA radio, and the detection is logged only when that
    // changed the radio.
    if (kind == KAVRI_ASIC_ACADIA) {
        question = adoptAsicType(kind);
        if (!question.isEmpty())
            Log(FirmwareDetectedLine(kind));
    } else if (!ui.rdSIDECAR->isChecked()) {
        const QString detected = FirmwareDetectedLine(kind);
        Log(detected.isEmpty() ? QStringLiteral("No valid KAVRI firmware detected") : detected);
        question = adoptAsicType(KAVRI_ASIC_SIDECAR);
    }
    // The tab is refreshed in every case, before the question.
    UpdateManualCommandTab();
    if (!question.isEmpty() && askYesNo(question))
        ReadWriteManualConfigRegIniFile(0);
}

void MainWindow::on_btMasterConfig_clicked()
{
    BusyGuard busy(*m_busy, allowedWhileBusy());
    if (!busy.active())
        return;
    runMasterConfig();
}

void MainWindow::runMasterConfig()
{
    Ui_MainWindow& ui = *m_pUi;
    // The run calls back into the window through these hooks.
    MasterConfigHooks hooks;
    hooks.openLogFile = [this] { return ValidateLogFile(); };
    hooks.reloadFirmware = [this](uint8_t cards) {
        // The script's cards for the reload only: the window's masks and
        // boxes stay as they are.
        const uint8_t windowMask = m_kavriMask;
        m_kavriMask = cards;
        reloadFirmware(false);
        m_kavriMask = windowMask;
        // reloadFirmware returns nothing, so its result is read back from the button property it
        // sets.
        return m_pUi->btnKAVRIFirmware->property(kFirmwareResult).toBool();
    };
    hooks.wait = [](int ms) { BusyState::serveEventsFor(ms); }; // the window stays painted meanwhile
    // Runs once the script's downloads are done.
    hooks.downloadsDone = [this] { PreCalculateBufferSize(); };
    // Multi-FIFO mode sets both boxes alike.
    hooks.multiFifo = [&ui](bool multi) {
        ui.chkMultiFIFO->setChecked(multi);
        ui.chkProcessMultiSciData->setChecked(multi);
    };
    hooks.firmwareKind = [this](KAVRI_ASICType kind) {
        const QString question = adoptAsicType(kind);
        if (!question.isEmpty())
            askToLoadRegisterTable(question);
    };
    // The run gets the script path, the DCF file, whether CamLink is the link, the data path and
    // the state of the KAVRI firmware box.
    MasterConfigRun(*m_pKavri, operationLog(), std::move(hooks))
        .run({ui.txtMcf->text(), m_dcfFile, ui.rdCamLink->isChecked(), ui.txtDatapath->text(),
              ui.chkKAVRIFirmware->isChecked()});
}
