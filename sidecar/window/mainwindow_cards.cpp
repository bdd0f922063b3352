// Cards: the link scan, the probes of card and ASIC slots, the selection
// boxes, the three switches that demand a new initialisation, the
// initialisation itself, the microcode reload, ASIC reset and power-down, and
// the error counters.
#include "window/mainwindow.h"

#include "busyguard.h"
#include "dialogs.h"
#include "kavriinterface.h"
#include "mainwindowform.h"
#include "operations/initialisation.h"
#include "operations/linkscan.h"

#include <array>

namespace {
// Tab index, counted from 0, that applyReadiness re-enables when the last initialisation reached
// only test-pattern readiness.
constexpr int kAcquisitionTab = 2;

using SelectionBoxes = std::array<QCheckBox*, 8>; // bit n-1 of the mask: box n

// Box order is the mask's bit order: chkKAVRI1 is bit 0 and chkKAVRI8 bit 7, so mask 0x05 checks
// boxes 1 and 3.
SelectionBoxes cardBoxes(const Ui_MainWindow& ui)
{
    return {ui.chkKAVRI1, ui.chkKAVRI2, ui.chkKAVRI3, ui.chkKAVRI4,
            ui.chkKAVRI5, ui.chkKAVRI6, ui.chkKAVRI7, ui.chkKAVRI8};
}

// Same bit order as cardBoxes: chkASIC1 is bit 0 of m_asicMask.
SelectionBoxes asicBoxes(const Ui_MainWindow& ui)
{
    return {ui.chkASIC1, ui.chkASIC2, ui.chkASIC3, ui.chkASIC4, ui.chkASIC5, ui.chkASIC6, ui.chkASIC7, ui.chkASIC8};
}

// Builds the mask from the checked boxes. With boxes 2 and 4 checked, bits 1 and 3 are set, giving
// 0x0A. With no box checked the mask is 0, which refuseEmptyMask turns into a refusal.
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
    // Only one long operation runs at a time. When the guard does not become active, the click is
    // dropped without touching the radios.
    BusyGuard guard(*m_busy, {m_pUi->txtLog});
    if (!guard.active())
        return;
    // All three link radios are disabled before the scan. Only showLinkScan re-enables them, so a
    // scan that finds nothing leaves every link radio disabled.
    for (QRadioButton* link : {m_pUi->rdCamLink, m_pUi->rdGigE, m_pUi->rdUSB})
        link->setEnabled(false);
    const LinkScanOutcome scan = LinkScan(*m_pKavri, logSink()).run();
    // Captions, card handle and the checked radio change only when the scan found something.
    // Otherwise they keep the values of the previous scan.
    if (scan.found)
        showLinkScan(scan);
    // The scan may have made another card or link current than the one the
    // last initialisation set up.
    applyReadiness();
}

// Each link radio is enabled by what the scan offered, and the link and slot radios get the scan's
// captions. The scan's card id becomes m_cardHandle, which OnKAVRIInterface compares against and
// initialisationInputs passes on.
void MainWindow::showLinkScan(const LinkScanOutcome& scan)
{
    m_pUi->rdGigE->setEnabled(scan.gige);
    m_pUi->rdCamLink->setEnabled(scan.serial);
    m_pUi->rdUSB->setEnabled(scan.usb);
    m_pUi->rdGigE->setText(scan.captions.gige);
    m_pUi->rdCamLink->setText(scan.captions.serial);
    m_pUi->rdUSB->setText(scan.captions.usb);
    m_pUi->grpInterface->setTitle(scan.captions.interfaceTitle);
    m_pUi->rdSlot1->setText(scan.captions.slot1);
    m_pUi->rdSlot2->setText(scan.captions.slot2);
    m_cardHandle = scan.cardId;
    // Only the GigE, UART and USB links check a radio. Any other current link leaves the previous
    // check in place.
    switch (scan.current) {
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
}

// Probes the card slots. showProbe stores the answering cards as m_kavriMask.
bool MainWindow::GetAvailableKAVRIs() { return showProbe(probeSlots(*m_pKavri, ProbeTarget::Cards)); }

bool MainWindow::GetAvailableASICs() { return showProbe(probeSlots(*m_pKavri, ProbeTarget::Asics)); }

bool MainWindow::showProbe(const ProbeOutcome& probe)
{
    (probe.target == ProbeTarget::Cards ? m_kavriMask : m_asicMask) = probe.mask;
    m_log.writeHtmlViewOnly(probe.report);
    UpdateGUIAvailableKavriAsic();
    return probe.mask != 0;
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

// Cards are probed before ASICs. Both results are ignored, but both masks and all sixteen boxes
// are updated.
void MainWindow::on_btnGetKAVRI_ASIC_clicked()
{
    GetAvailableKAVRIs();
    GetAvailableASICs();
}

// ---- Selection boxes --------------------------------------------------------

void MainWindow::OnSelectKAVRI() { m_kavriMask = maskOfBoxes(cardBoxes(*m_pUi)); }

// Rebuilt from all eight boxes on every click, so unchecking the last box leaves mask 0.
void MainWindow::OnSelectASIC() { m_asicMask = maskOfBoxes(asicBoxes(*m_pUi)); }

// ---- Readiness and the three switches ----------------------------------------

CardSetup MainWindow::shownSetup() const
{
    // The library reports its current link and fills in that link's card.
    unsigned short card = 0;
    const KAVRI_InterfaceType current = m_pKavri->GetCurrentInterfaceType(&card);
    CardSetup setup;
    setup.link = checkedLink();
    // When the radios show another link than the library's current one, the set-up carries card 0
    // instead of a card that belongs to a different link.
    setup.card = current == setup.link ? card : 0;
    setup.testPattern = m_pUi->chkKAVRIPat->isChecked();
    setup.fastMode = m_pUi->rdFast->isChecked();
    return setup;
}

// EnableDisableGUI(true) runs only for full initialisation; every other readiness disables first
// and then re-enables a subset. Test-pattern readiness gets back the probe button and the
// acquisition tab. NoAsic readiness gets back the ASIC reset, microcode load, power-down and probe
// buttons. NotInitialised keeps everything EnableDisableGUI(false) disabled.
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
    // Records the set-up shown at this moment. Later changes to the link radios, pattern box or
    // fast/slow radios are judged against it by applyReadiness.
    m_initialisation.remember(reached, shownSetup());
}

void MainWindow::OnKAVRIInterface()
{
    unsigned short card = 0;
    const KAVRI_InterfaceType current = m_pKavri->GetCurrentInterfaceType(&card);
    // Warns when either the library's current link or its card differs from what the radios and
    // the last scan show.
    if (current != checkedLink() || card != m_cardHandle)
        Log(QStringLiteral("Switching the communication interface requires re-initialization !!"), true);
    applyReadiness();
    // The DCF field is usable only while the Camera Link radio is checked.
    m_pUi->txtDcf->setEnabled(m_pUi->rdCamLink->isChecked());
}

void MainWindow::on_chkKAVRIPat_clicked()
{
    const bool pattern = m_pUi->chkKAVRIPat->isChecked();
    // Warns only when the pattern box really changed against m_bTestPattern and the new set-up has
    // no matching initialisation. m_bTestPattern then follows the box on every click.
    if (pattern != m_bTestPattern && m_initialisation.readinessFor(shownSetup()) == Readiness::NotInitialised)
        Log(QStringLiteral("Configuring KAVRI pattern mode requires re-initialization !!"), true);
    m_bTestPattern = pattern;
    applyReadiness();
}

void MainWindow::OnFastSlowMode(bool bSelected)
{
    const bool fast = m_pUi->rdFast->isChecked();
    // m_expConfig.bFastMode is updated here, so the configuration handlers see the new mode before
    // any Set Config. The warning is logged only on an actual change.
    if (bool(m_expConfig.bFastMode) != fast) {
        m_expConfig.bFastMode = fast;
        if (m_initialisation.readinessFor(shownSetup()) == Readiness::NotInitialised)
            Log(QStringLiteral("Switching ASIC operation mode requires re-initialization"));
    }
    applyReadiness();
    // With bSelected true, the stored settings are read for the mode now checked.
    if (bSelected)
        ReadWriteINIConfigurations(true, m_pUi->rdSlow->isChecked());
}

// ---- Initialisation ----------------------------------------------------------

void MainWindow::on_btnInitialize_clicked()
{
    BusyGuard guard(*m_busy, {m_pUi->txtLog});
    if (!guard.active())
        return;
    const InitialisationInputs inputs = initialisationInputs();
    InitialisationHooks hooks;
    // Returns true only when the user answers Yes. With NoButton as the default, no answer is
    // preselected.
    hooks.confirm = [this](const QString& question) {
        return dialogs().question(this, QStringLiteral("KAVRI"), question, QMessageBox::Yes | QMessageBox::No,
                                  QMessageBox::NoButton) == QMessageBox::Yes;
    };
    hooks.openLogFile = [this] { return OnBrowseLogFile(); };
    // Called when the initialisation leaves the previous readiness. It calls
    // ReadWriteINIConfigurations with read false for the current mode, drops the record, and
    // disables the window before the run goes on.
    hooks.leaveReadiness = [this] {
        ReadWriteINIConfigurations(false, m_pUi->rdSlow->isChecked());
        m_initialisation.forget();
        EnableDisableGUI(false);
    };
    // The probe's result is not needed here, only its effect on the masks, log and boxes.
    hooks.showProbe = [this](const ProbeOutcome& probe) { showProbe(probe); };
    hooks.serveEvents = [](int ms) { BusyState::serveEventsFor(ms); };
    const InitialisationOutcome outcome = Initialisation(*m_pKavri, inputs, logSink(), hooks).run();

    // muxType 1 is the value refreshDetector shows as the H1RG radio.
    if (outcome.h1rgMuxType)
        m_expConfig.muxType = 1;
    // USB takes its buffer size from the USB buffer field; every other link writes "0".
    if (outcome.scienceLinksSet())
        m_pUi->txtCLBuffer->setText(inputs.link == KAVRI_IF_USB ? m_pUi->txtUSBBuf->text() : QStringLiteral("0"));
    finishInitialisation(outcome.reached);
}

InitialisationInputs MainWindow::initialisationInputs() const
{
    InitialisationInputs in;
    // The register file, image folder and log file paths are trimmed; the microcode and DCF texts
    // are passed as typed.
    in.registerFile = m_pUi->txtKvr->text().trimmed();
    in.microcodeText = m_pUi->txtMcd->text();
    in.dcfText = m_pUi->txtDcf->text();
    in.imageFolder = m_pUi->txtImgPath->text().trimmed();
    in.logFile = m_pUi->txtLogFile->text().trimmed();
    in.link = checkedLink();
    in.usbLinkOffered = m_pUi->rdUSB->isEnabled();
    in.slowMode = m_pUi->rdSlow->isChecked();
    in.testPattern = m_pUi->chkKAVRIPat->isChecked();
    in.firmwareSlot1 = m_pUi->rdSlot1->isChecked();
    in.gigePowerOff = m_pUi->chkGigEPwr->isChecked();
    in.cardHandle = m_cardHandle;
    in.asicMask = m_asicMask;
    in.phaseShift = m_phaseShift;
    return in;
}

// The read-backs of what the initialisation reached, and the window's
// enabled states for it.
void MainWindow::finishInitialisation(Readiness reached)
{
    // A run that reached nothing changes no enabled state here.
    if (reached == Readiness::NotInitialised)
        return;
    // The configuration and IPC settings are read back before the readiness is recorded and
    // applied.
    if (reached == Readiness::Initialised) {
        on_btnGetConfig_clicked();
        on_btnGetIPC_clicked();
    }
    rememberInitialisation(reached);
    applyReadiness();
    // With the pattern box checked, on_btnGetConfig_clicked skips the library read. It only
    // refreshes the frame geometry and the tab from the members, then reads the clock and phase.
    if (reached == Readiness::TestPattern)
        on_btnGetConfig_clicked();
}

// ---- Microcode reload, ASIC reset and power, error counters --------------------

void MainWindow::on_btnMCDLoad_clicked()
{
    BusyGuard guard(*m_busy, {m_pUi->txtLog});
    if (!guard.active())
        return;
    // Logged before the mask check, so a refusal appears under this line.
    Log(QStringLiteral("Load ASIC firmware ") + m_pUi->txtMcd->text() + QStringLiteral("...."), true);
    if (refuseEmptyMask(false))
        return;
    // Downloads the trimmed microcode path to every ASIC in m_asicMask.
    if (!m_pKavri->DownloadASICMCDFile(m_pUi->txtMcd->text().trimmed(), m_asicMask, false)) {
        Log(QStringLiteral("Download ASIC firmware failed: ") + m_pKavri->ErrorString());
        return;
    }
    Log(QStringLiteral("Download ASIC firmware succeeded. Checking ASIC status..."));
    // After a good download the ASIC slots are probed again, then the configuration and IPC
    // settings are read back.
    GetAvailableASICs();
    on_btnGetConfig_clicked();
    on_btnGetIPC_clicked();
}

void MainWindow::on_btnResetASIC_clicked()
{
    Log(QStringLiteral("Reset ASICs, wait...."), true);
    // Reset goes to the cards in m_kavriMask, so an empty card mask refuses it.
    if (refuseEmptyMask(true))
        return;
    if (m_pKavri->ResetASICs(false, m_kavriMask))
        Log(QStringLiteral("Succeeded. Please reload ASIC firmware for operation"));
    else
        Log(QStringLiteral("Failed: ") + m_pKavri->ErrorString(), true);
}

void MainWindow::on_btnPwDownASICs_clicked()
{
    // Power-down writes 0 to both power registers of each selected card. The second write runs
    // only if the first succeeds.
    if (refuseEmptyMask(true))
        return;
    // Both ASIC positions of each card: 0x0320 switches position 1 only.
    if (m_pKavri->WriteKAVRIReg(KAVRI_REG_PWR_ASIC1, 0, m_kavriMask) &&
        m_pKavri->WriteKAVRIReg(KAVRI_REG_PWR_ASIC2, 0, m_kavriMask))
        Log(QStringLiteral("All ASICs are powered down"));
    else
        Log(QStringLiteral("Failed: ") + m_pKavri->ErrorString());
    // ASICs are probed again whatever the outcome, so the ASIC boxes show which ones still answer.
    GetAvailableASICs();
}

void MainWindow::on_btnClearErr_clicked()
{
    if (refuseEmptyMask(true))
        return;
    // Counters are reset on the selected cards. On failure the library's error text is logged
    // alone.
    if (m_pKavri->ResetErrCounters(m_kavriMask))
        Log(QStringLiteral("Reset error counters succeeded"));
    else
        Log(m_pKavri->ErrorString());
}
