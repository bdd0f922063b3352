// Cards: the link scan, the probes of card and ASIC slots, the selection
// boxes, the three switches that demand a new initialisation, the
// initialisation itself, the microcode reload, ASIC reset and power-down, and
// the error counters.
#include "window/mainwindow.h"

#include "busyguard.h"
#include "dialogs.h"
#include "kavriinterface.h"
#include "mainwindowform.h"
#include "services/cardreport.h"
#include "services/filenamerules.h"
#include "services/registerconsole.h"

#include <QDir>
#include <QFileInfo>

#include <array>

namespace {
constexpr int kAcquisitionTab = 2;
constexpr unsigned short kGigePowerBit = 0x0002;
constexpr int kGigePowerSettleMs = 20;

using SelectionBoxes = std::array<QCheckBox*, 8>; // bit n-1 of the mask: box n

SelectionBoxes cardBoxes(const Ui_MainWindow& ui)
{
    return {ui.chkKAVRI1, ui.chkKAVRI2, ui.chkKAVRI3, ui.chkKAVRI4,
            ui.chkKAVRI5, ui.chkKAVRI6, ui.chkKAVRI7, ui.chkKAVRI8};
}

SelectionBoxes asicBoxes(const Ui_MainWindow& ui)
{
    return {ui.chkASIC1, ui.chkASIC2, ui.chkASIC3, ui.chkASIC4, ui.chkASIC5, ui.chkASIC6, ui.chkASIC7, ui.chkASIC8};
}

unsigned char maskOfBoxes(const SelectionBoxes& boxes)
{
    unsigned char mask = 0;
    for (size_t n = 0; n < boxes.size(); ++n)
        if (boxes[n]->isChecked())
            mask |= static_cast<unsigned char>(1u << n);
    return mask;
}
}

// ---- Link scan and probes ---------------------------------------------------

void MainWindow::on_rdChkInterface_clicked()
{
    BusyGuard guard(*m_busy, {m_pUi->txtLog});
    if (!guard.active())
        return;
    Log(QStringLiteral("Checking KAVRI communication interface..."), true);
    for (QRadioButton* link : {m_pUi->rdCamLink, m_pUi->rdGigE, m_pUi->rdUSB})
        link->setEnabled(false);

    QVector<KAVRI_Card> cards;
    const bool ok = m_pKavri->CheckInterfaces(0, 0, {}, cards);
    if (!ok || cards.isEmpty()) {
        Log(m_pKavri->ErrorString());
        if (cards.isEmpty()) {
            Log(QStringLiteral("No communication interface found"));
            applyReadiness();
            return;
        }
    }
    // Last card first, so that the captions end up describing the first
    // card, the current one.
    for (int i = cards.size() - 1; i >= 0; --i) {
        const KAVRI_Card& card = cards[i];
        const CardCaptions captions = cardCaptions(card);
        if (card.bGigE) {
            Log(QStringLiteral("GigE Port Connected KAVRI card at IP Address: ") + ipAddressText(card));
            m_pUi->rdGigE->setEnabled(true);
        }
        m_pUi->rdGigE->setText(captions.gige);
        if (card.bUart) {
            Log(m_pKavri->KAVRISerialPortInfo(i));
            m_pUi->rdCamLink->setEnabled(true);
        }
        m_pUi->rdCamLink->setText(captions.serial);
        if (card.bUsb) {
            Log(QStringLiteral("USB port connected to KAVRI card"));
            m_pUi->rdUSB->setEnabled(true);
        }
        m_pUi->rdUSB->setText(captions.usb);
        m_pUi->grpInterface->setTitle(captions.interfaceTitle);
        m_pUi->rdSlot1->setText(captions.slot1);
        m_pUi->rdSlot2->setText(captions.slot2);
    }
    switch (m_pKavri->GetCurrentInterfaceType(&m_cardHandle)) {
    case KAVRI_IF_GIGE:
        m_pUi->rdGigE->setChecked(true);
        break;
    case KAVRI_IF_UART:
        m_pUi->rdCamLink->setChecked(true);
        break;
    case KAVRI_IF_USB:
        m_pUi->rdUSB->setChecked(true);
        break;
    default:
        break;
    }
    // The scan may have made another card or link current than the one the
    // last initialisation set up.
    applyReadiness();
}

bool MainWindow::GetAvailableKAVRIs()
{
    const QDateTime when = QDateTime::currentDateTime();
    m_kavriMask = m_pKavri->GetAvailableKAVRIs();
    m_log.writeHtmlViewOnly(cardProbeReport(when, m_kavriMask));
    UpdateGUIAvailableKavriAsic();
    return m_kavriMask != 0;
}

bool MainWindow::GetAvailableASICs()
{
    const QDateTime when = QDateTime::currentDateTime();
    m_asicMask = m_pKavri->GetAvailableASICs();
    m_log.writeHtmlViewOnly(asicProbeReport(when, m_asicMask));
    UpdateGUIAvailableKavriAsic();
    return m_asicMask != 0;
}

void MainWindow::UpdateGUIAvailableKavriAsic()
{
    const auto cards = cardBoxes(*m_pUi);
    const auto asics = asicBoxes(*m_pUi);
    for (size_t n = 0; n < cards.size(); ++n) {
        cards[n]->setChecked(m_kavriMask & (1u << n));
        asics[n]->setChecked(m_asicMask & (1u << n));
    }
}

void MainWindow::on_btnGetKAVRI_ASIC_clicked()
{
    GetAvailableKAVRIs();
    GetAvailableASICs();
}

// ---- Selection boxes --------------------------------------------------------

void MainWindow::OnSelectKAVRI() { m_kavriMask = maskOfBoxes(cardBoxes(*m_pUi)); }

void MainWindow::OnSelectASIC() { m_asicMask = maskOfBoxes(asicBoxes(*m_pUi)); }

// ---- Readiness and the three switches ----------------------------------------

KAVRI_InterfaceType MainWindow::checkedLink() const
{
    if (m_pUi->rdCamLink->isChecked())
        return KAVRI_IF_UART;
    return m_pUi->rdGigE->isChecked() ? KAVRI_IF_GIGE : KAVRI_IF_USB;
}

CardSetup MainWindow::shownSetup() const
{
    unsigned short card = 0;
    const KAVRI_InterfaceType current = m_pKavri->GetCurrentInterfaceType(&card);
    CardSetup setup;
    setup.link = checkedLink();
    setup.card = current == setup.link ? card : 0;
    setup.testPattern = m_pUi->chkKAVRIPat->isChecked();
    setup.fastMode = m_pUi->rdFast->isChecked();
    return setup;
}

void MainWindow::applyReadiness()
{
    const Readiness readiness = m_initialisation.readinessFor(shownSetup());
    EnableDisableGUI(readiness == Readiness::Initialised);
    if (readiness == Readiness::TestPattern) {
        m_pUi->btnGetKAVRI_ASIC->setEnabled(true);
        m_pUi->tabWidget->setTabEnabled(kAcquisitionTab, true);
    } else if (readiness == Readiness::NoAsic) {
        for (QPushButton* b : {m_pUi->btnResetASIC, m_pUi->btnMCDLoad, m_pUi->btnPwDownASICs, m_pUi->btnGetKAVRI_ASIC})
            b->setEnabled(true);
    }
}

void MainWindow::rememberInitialisation(Readiness reached)
{
    m_initialisation.remember(reached, shownSetup());
}

void MainWindow::OnKAVRIInterface()
{
    unsigned short card = 0;
    const KAVRI_InterfaceType current = m_pKavri->GetCurrentInterfaceType(&card);
    if (current != checkedLink() || card != m_cardHandle)
        Log(QStringLiteral("Switching the communication interface requires re-initialization !!"), true);
    applyReadiness();
    m_pUi->txtDcf->setEnabled(m_pUi->rdCamLink->isChecked());
}

void MainWindow::on_chkKAVRIPat_clicked()
{
    const bool pattern = m_pUi->chkKAVRIPat->isChecked();
    if (pattern != m_bTestPattern && m_initialisation.readinessFor(shownSetup()) == Readiness::NotInitialised)
        Log(QStringLiteral("Configuring KAVRI pattern mode requires re-initialization !!"), true);
    m_bTestPattern = pattern;
    applyReadiness();
}

void MainWindow::OnFastSlowMode(bool bSelected)
{
    const bool fast = m_pUi->rdFast->isChecked();
    if (bool(m_expConfig.bFastMode) != fast) {
        m_expConfig.bFastMode = fast;
        if (m_initialisation.readinessFor(shownSetup()) == Readiness::NotInitialised)
            Log(QStringLiteral("Switching ASIC operation mode requires re-initialization"));
    }
    applyReadiness();
    if (bSelected)
        ReadWriteINIConfigurations(true, m_pUi->rdSlow->isChecked());
}

// ---- Initialisation ----------------------------------------------------------

void MainWindow::on_btnInitialize_clicked()
{
    BusyGuard guard(*m_busy, {m_pUi->txtLog});
    if (!guard.active())
        return;
    Log(QStringLiteral("Initializing..."), true);

    const QString kvr = m_pUi->txtKvr->text().trimmed();
    if (!QFileInfo::exists(kvr)) {
        Log(QStringLiteral("KAVRI register file not found: ") + kvr);
        return;
    }
    const bool cameraLink = m_pUi->rdCamLink->isChecked();
    const QString dcf = m_pUi->txtDcf->text().trimmed();
    if (cameraLink && !QFileInfo::exists(dcf)) {
        Log(QStringLiteral("CameraLink .dcf file not found: ") + dcf);
        return;
    }
    const bool pattern = m_pUi->chkKAVRIPat->isChecked();
    if (!pattern) {
        const QString mcd = m_pUi->txtMcd->text().trimmed();
        if (!QFileInfo::exists(mcd)) {
            Log(QStringLiteral("ASIC firmware file not found: ") + mcd);
            return;
        }
        const FileNameQuestions names =
            fileNameQuestions(m_pUi->rdSlow->isChecked(), cameraLink, m_pUi->txtMcd->text(), m_pUi->txtDcf->text());
        for (const QString& question : names.questions)
            if (dialogs().question(this, QStringLiteral("KAVRI"), question, QMessageBox::Yes | QMessageBox::No,
                                   QMessageBox::NoButton) != QMessageBox::Yes)
                return;
        if (names.h1rgMicrocode)
            m_expConfig.muxType = 1;
    }
    // An empty path would read as the working folder, and the frames would go
    // to the file system's root.
    const QString images = m_pUi->txtImgPath->text().trimmed();
    if (images.isEmpty() || (!QDir(images).exists() && (!QDir().mkpath(images) || !QDir(images).exists()))) {
        Log(QStringLiteral("Creating image data directory failed. Please manually create it: ") + images);
        return;
    }
    if (!QFileInfo::exists(m_pUi->txtLogFile->text().trimmed()) && !OnBrowseLogFile())
        return;

    ReadWriteINIConfigurations(false, m_pUi->rdSlow->isChecked());
    m_initialisation.forget();
    EnableDisableGUI(false);

    if (!m_pKavri->SetCurrentInterfaceType(m_cardHandle, checkedLink())) {
        Log(m_pKavri->ErrorString());
        return;
    }
    if (!GetAvailableKAVRIs())
        return;

    const bool slot1 = m_pUi->rdSlot1->isChecked();
    Log(QStringLiteral("load KAVRI firmware in slot ") + (slot1 ? QLatin1Char('1') : QLatin1Char('2')) +
        QStringLiteral(" ..."));
    const unsigned short kind = m_pKavri->LoadKAVRIFirmware(slot1, m_kavriMask);
    if (kind != KAVRI_FW_SIDECAR) {
        Log(QStringLiteral("Load KAVRI firmware failed. Readback of 0xfffb=") + QString::number(kind, 16));
        return;
    }
    Log(QStringLiteral("Load KAVRI firmware succeeded"));
    Log(QStringLiteral("Download KAVRIS registers file..."));
    if (!m_pKavri->DownloadKAVRIRegisters(kvr, m_kavriMask)) {
        Log(QStringLiteral("Failed: ") + m_pKavri->ErrorString());
        return;
    }
    Log(QStringLiteral("Succeeded"));
    Log(QStringLiteral("Configure science data interface..."));
    if (!initialiseScienceLinks())
        return;
    if (cameraLink) {
        if (!configureGigePower())
            return;
    } else {
        m_pUi->txtCLBuffer->setText(m_pUi->rdUSB->isChecked() ? m_pUi->txtUSBBuf->text() : QStringLiteral("0"));
    }
    if (!m_pKavri->ResetErrCounters(m_kavriMask)) {
        Log(QStringLiteral("Reset error counters failed"));
        return;
    }
    Log(QStringLiteral("Reset error counters succeeded"));

    if (pattern) {
        m_pUi->btnGetKAVRI_ASIC->setEnabled(true);
        m_pUi->tabWidget->setTabEnabled(kAcquisitionTab, true);
        rememberInitialisation(Readiness::TestPattern);
        on_btnGetConfig_clicked();
        return;
    }

    // The microcode goes to the ASICs selected before; the probe after it
    // finds all that answer.
    Log(QStringLiteral("Download ASIC firmware ") + m_pUi->txtMcd->text() + QStringLiteral("..."));
    if (!m_pKavri->DownloadASICMCDFile(m_pUi->txtMcd->text().trimmed(), m_asicMask, false)) {
        Log(QStringLiteral("Failed: ") + m_pKavri->ErrorString());
        return;
    }
    Log(QStringLiteral("Succeeded"));
    if (!GetAvailableASICs()) {
        for (QPushButton* b : {m_pUi->btnResetASIC, m_pUi->btnMCDLoad, m_pUi->btnPwDownASICs, m_pUi->btnGetKAVRI_ASIC})
            b->setEnabled(true);
        rememberInitialisation(Readiness::NoAsic);
        return;
    }
    if (!m_pKavri->SetCamlinkParamters(m_phaseShift, m_kavriMask)) {
        Log(QStringLiteral("Configuration of KAVRI phase shift failed: ") + m_pKavri->ErrorString());
        return;
    }
    Log(QStringLiteral("Configure KAVRI phase shift succeeded"));
    Log(QStringLiteral("Initialization succeeded\n"));
    on_btnGetConfig_clicked();
    on_btnGetIPC_clicked();
    EnableDisableGUI(true);
    rememberInitialisation(Readiness::Initialised);
}

// The science link of the checked radio on, the other two off.
bool MainWindow::initialiseScienceLinks()
{
    unsigned int value = 0;
    if (!m_pKavri->ReadKAVRIReg(KAVRI_REG_CAMLINK_CONFIG, value, m_kavriMask)) {
        Log(QStringLiteral("Read KAVRI 0x01c0 failed"));
        return false;
    }
    const bool cameraLink = m_pUi->rdCamLink->isChecked();
    QString prefix = cameraLink ? QStringLiteral("Enabling ") : QStringLiteral("Disabling ");
    if (!m_pKavri->WriteKAVRIReg(KAVRI_REG_CAMLINK_CONFIG, cameraLink ? (value | 1u) : 0u, m_kavriMask)) {
        Log(prefix + QStringLiteral("camera link science data interface failed"));
        return false;
    }
    Log(prefix + QStringLiteral("camera link science data interface succeeded"));

    if (!m_pKavri->ReadKAVRIReg(KAVRI_REG_GIGE_CONFIG, value, m_kavriMask)) {
        Log(prefix + QStringLiteral("Read KAVRI 0x01d0 failed"));
        return false;
    }
    const bool gige = m_pUi->rdGigE->isChecked();
    prefix = gige ? QStringLiteral("Enabling ") : QStringLiteral("Disabling ");
    if (!m_pKavri->WriteKAVRIReg(KAVRI_REG_GIGE_CONFIG, gige ? (value | 1u) : (value & ~1u), m_kavriMask)) {
        Log(prefix + QStringLiteral("GigE science data interface failed"));
        return false;
    }
    Log(prefix + QStringLiteral("GigE science data interface succeeded"));

    if (!m_pKavri->ReadKAVRIReg(KAVRI_REG_USB_CONFIG, value, m_kavriMask)) {
        Log(QStringLiteral("Read KAVRI 0x01e0 failed"));
        return false;
    }
    const bool usb = m_pUi->rdUSB->isChecked() && m_pUi->rdUSB->isEnabled();
    prefix = usb ? QStringLiteral("Enabling ") : QStringLiteral("Disabling ");
    if (!m_pKavri->WriteKAVRIReg(KAVRI_REG_USB_CONFIG, usb ? (value | 1u) : (value & ~1u), m_kavriMask)) {
        Log(prefix + QStringLiteral("USB science data interface failed"));
        return false;
    }
    Log(prefix + QStringLiteral("USB science data interface succeeded"));
    return true;
}

// Over Camera Link the Ethernet module may be switched off.
bool MainWindow::configureGigePower()
{
    m_pUi->txtCLBuffer->setText(QStringLiteral("0"));
    Log(QStringLiteral("In Camera link mode, configure GigE power..."));
    unsigned int power = 0;
    if (!m_pKavri->ReadKAVRIReg(KAVRI_REG_PWR_CTRL, power, m_kavriMask)) {
        Log(QStringLiteral("Read KAVRI register 0x300 failed"));
        return false;
    }
    if (m_pUi->chkGigEPwr->isChecked()) {
        Log(QStringLiteral("Turn off GigE power..."));
        power &= ~unsigned(kGigePowerBit);
    } else {
        Log(QStringLiteral("Turn on GigE power..."));
        power |= kGigePowerBit;
    }
    if (!m_pKavri->WriteKAVRIReg(KAVRI_REG_PWR_CTRL, power, m_kavriMask)) {
        Log(QStringLiteral("Write KAVRI register 0x300 to configure GigE power failed"));
        return false;
    }
    BusyState::serveEventsFor(kGigePowerSettleMs);
    Log(QStringLiteral("Succeeded"));
    return true;
}

// ---- Microcode reload, ASIC reset and power, error counters --------------------

bool MainWindow::refuseEmptyMask(bool card)
{
    const QString refusal = emptyMaskRefusal(card, card ? m_kavriMask : m_asicMask);
    if (refusal.isEmpty())
        return false;
    Log(refusal);
    return true;
}

void MainWindow::on_btnMCDLoad_clicked()
{
    BusyGuard guard(*m_busy, {m_pUi->txtLog});
    if (!guard.active())
        return;
    Log(QStringLiteral("Load ASIC firmware ") + m_pUi->txtMcd->text() + QStringLiteral("...."), true);
    if (refuseEmptyMask(false))
        return;
    if (!m_pKavri->DownloadASICMCDFile(m_pUi->txtMcd->text().trimmed(), m_asicMask, false)) {
        Log(QStringLiteral("Download ASIC firmware failed: ") + m_pKavri->ErrorString());
        return;
    }
    Log(QStringLiteral("Download ASIC firmware succeeded. Checking ASIC status..."));
    GetAvailableASICs();
    on_btnGetConfig_clicked();
    on_btnGetIPC_clicked();
}

void MainWindow::on_btnResetASIC_clicked()
{
    Log(QStringLiteral("Reset ASICs, wait...."), true);
    if (refuseEmptyMask(true))
        return;
    if (m_pKavri->ResetASICs(false, m_kavriMask))
        Log(QStringLiteral("Succeeded. Please reload ASIC firmware for operation"));
    else
        Log(QStringLiteral("Failed: ") + m_pKavri->ErrorString(), true);
}

void MainWindow::on_btnPwDownASICs_clicked()
{
    if (refuseEmptyMask(true))
        return;
    // Both ASIC positions of each card: 0x0320 switches position 1 only.
    if (m_pKavri->WriteKAVRIReg(KAVRI_REG_PWR_ASIC1, 0, m_kavriMask) &&
        m_pKavri->WriteKAVRIReg(KAVRI_REG_PWR_ASIC2, 0, m_kavriMask))
        Log(QStringLiteral("All ASICs are powered down"));
    else
        Log(QStringLiteral("Failed: ") + m_pKavri->ErrorString());
    GetAvailableASICs();
}

void MainWindow::on_btnClearErr_clicked()
{
    if (refuseEmptyMask(true))
        return;
    if (m_pKavri->ResetErrCounters(m_kavriMask))
        Log(QStringLiteral("Reset error counters succeeded"));
    else
        Log(m_pKavri->ErrorString());
}
