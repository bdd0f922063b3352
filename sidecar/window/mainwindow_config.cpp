// HxRG readout configuration of the Configuration tab: Set and Get Config,
// the configuration refresh and the handlers that keep the tab consistent.
#include "window/mainwindow.h"

#include "kavriinterface.h"
#include "mainwindowform.h"
#include "services/kavriglobal.h"

#include <array>

namespace {
// Name of the dynamic property on btnSetConfig. on_btnSetConfig_clicked sets it to 0 on entry and
// to 1 only at its very end, so it reads 1 only when the last Set Config ran through.
const char* const kResultProperty = "uvalue";
constexpr unsigned short kFrameGeometryWords = 0x4008; // pixels per row and rows: pixel time x both = frame time

// cmbDataMode indexes below this keep cmbSerial enabled: index 4 enables it, index 5 disables it.
constexpr int kFirstDataModeWithoutSerial = 5;
// muxType value of the H4RG radio; refreshDetector maps 1 to H1RG and 2 to H2RG.
constexpr int kH4rgMuxType = 4;
// preampScheme values: 0 single-ended, 1 differential, 2 overwritten inputs.
constexpr int kDifferentialScheme = 1;
constexpr int kOverwrittenScheme = 2;
// Under the overwritten scheme, this preampInput value selects the shorted radio; any other value
// selects rdOthers.
constexpr unsigned short kShortedInputs = 0xAAAA;
// sltRefOut indexes. H1RG and H2RG are moved from the row index to the single-pixel index.
constexpr int kRowOfReferencePixels = 1;
constexpr int kSingleReferencePixel = 2;
// sltBuffered indexes. Choosing H4RG forces index 3, and leaving H4RG turns index 3 into index 1.
constexpr int kBufferedNmosSource = 3;
constexpr int kBufferedNoSource = 1;

// Logged by both handlers that clear one of the two settings when the other is chosen.
const QString kInterleaveAndRefOut = QStringLiteral(
    "Invalid configuration. Interleaved reference pixel mode and reference output mode cannot be enabled together");

// A radio pair that shows a flag: the first button when it is set.
void showFlag(QRadioButton* set, QRadioButton* clear, bool flag) { (flag ? set : clear)->setChecked(true); }

// V1 to V4 in this order line up with in.sltV[0..3] and the four codes of the preamp helpers.
std::array<QComboBox*, 4> preampInputCombos(const Ui_MainWindow& ui) { return {ui.sltV1, ui.sltV2, ui.sltV3, ui.sltV4}; }

// The first checked radio of differential, short and others decides the scheme. When none of them
// is checked the scheme is single-ended.
PreampScheme checkedScheme(const Ui_MainWindow& ui)
{
    if (ui.rdDifferential->isChecked())
        return PreampScheme::Differential;
    if (ui.rdShortPreamp->isChecked())
        return PreampScheme::Short;
    if (ui.rdOthers->isChecked())
        return PreampScheme::Overwritten;
    return PreampScheme::SingleEnded;
}
}

// ---- Set and Get Config --------------------------------------------------------

HxrgConfigInputs MainWindow::configInputs() const
{
    // A raw snapshot of the widgets. Text fields stay text, and checkHxrgConfig does the parsing
    // and validation.
    const Ui_MainWindow& ui = *m_pUi;
    HxrgConfigInputs in;
    in.rdFast = ui.rdFast->isChecked();
    in.cmbDataMode = ui.cmbDataMode->currentIndex();
    in.cmbSerial = ui.cmbSerial->currentIndex();
    in.cmbSciLen = ui.cmbSciLen->currentIndex();
    in.rdLVDS = ui.rdLVDS->isChecked();
    in.chkEnSciHdr = ui.chkEnSciHdr->isChecked();
    in.rdH1RG = ui.rdH1RG->isChecked();
    in.rdH4RG = ui.rdH4RG->isChecked();
    in.sltOutputText = ui.sltOutput->currentText();
    in.sltRefOut = ui.sltRefOut->currentIndex();
    in.chkInterLeavingRef = ui.chkInterLeavingRef->isChecked();
    in.sltScan = ui.sltScan->currentIndex();
    in.chkPwrDetector = ui.chkPwrDetector->isChecked();
    in.chkTurnOffClk = ui.chkTurnOffClk->isChecked();
    in.chkGlobalRst = ui.chkGlobalRst->isChecked();
    in.rdWarm = ui.rdWarm->isChecked();
    in.rdEnhanced = ui.rdEnhanced->isChecked();
    in.sltH4RGConfig = ui.sltH4RGConfig->currentIndex();
    in.sltGain = ui.sltGain->currentIndex();
    in.sltCompCap = ui.sltCompCap->currentIndex();
    in.sltLPF = ui.sltLPF->currentIndex();
    in.rdResetPerRow = ui.rdResetPerRow->isChecked();
    in.chkKTC = ui.chkKTC->isChecked();
    in.sltBuffered = ui.sltBuffered->currentIndex();
    in.rdDifferential = ui.rdDifferential->isChecked();
    in.rdShortPreamp = ui.rdShortPreamp->isChecked();
    in.rdOthers = ui.rdOthers->isChecked();
    const auto inputs = preampInputCombos(ui);
    for (size_t v = 0; v < inputs.size(); ++v)
        in.sltV[v] = inputs[v]->currentIndex();
    in.rdWin = ui.rdWin->isChecked();
    in.rdFowler = ui.rdFowler->isChecked();
    in.rdSFI = ui.rdSFI->isChecked();
    in.chkOutRstFrm = ui.chkOutRstFrm->isChecked();
    in.chkPulseLED = ui.chkPulseLED->isChecked();
    in.chkClkSCAInDrop = ui.chkClkSCAInDrop->isChecked();
    in.sltIdle = ui.sltIdle->currentIndex();
    in.txtReset = ui.txtReset->text();
    in.txtRead = ui.txtRead->text();
    in.txtRamp = ui.txtRamp->text();
    in.txtGroup = ui.txtGroup->text();
    in.txtDrop = ui.txtDrop->text();
    in.txtExtraLine = ui.txtExtraLine->text();
    in.txtExtraPixel = ui.txtExtraPixel->text();
    in.txtFsExpTime = ui.txtFsExpTime->text();
    in.txtXStart = ui.txtXStart->text();
    in.txtYStart = ui.txtYStart->text();
    in.txtXStop = ui.txtXStop->text();
    in.txtYStop = ui.txtYStop->text();
    in.txtSFI = ui.txtSFI->text();
    return in;
}

// Derives frame width, height and pixel count from both configurations. Set and Get Config both
// call it, so these members follow whichever configuration was last applied.
void MainWindow::applyFrameGeometry()
{
    // The free function, not QWidget::frameGeometry.
    const FrameGeometry frame = ::frameGeometry(m_expConfig, m_rampConfig);
    m_frameX = frame.frameX;
    m_frameY = frame.frameY;
    m_framePixels = frame.framePixels;
}

void MainWindow::on_btnSetConfig_clicked()
{
    Log(QStringLiteral("Set configuration parameters..."), true);
    // Reset before any check, so every early return below leaves the property at 0.
    m_pUi->btnSetConfig->setProperty(kResultProperty, 0);
    // Validated against the inputs and the current members. A refusal logs its reason and writes
    // nothing to the hardware.
    HxrgConfigCheck config = checkHxrgConfig(configInputs(), m_rampConfig, m_expConfig);
    if (!config.accepted()) {
        Log(config.refusal);
        return;
    }
    // Written to the selected ASICs and cards. Only after that succeeds are the members replaced,
    // so a failed write keeps the previous configuration.
    if (!m_pKavri->SetExposureParameters(&config.ramp, &config.exposure, m_asicMask, m_kavriMask)) {
        Log(QStringLiteral("Setting configuration parameters failed: ") + m_pKavri->ErrorString());
        return;
    }
    m_expConfig = config.exposure;
    m_rampConfig = config.ramp;
    applyFrameGeometry();

    // Zeroed so the array is defined before the read. A failed read returns before the frame time,
    // the refresh and the success flag.
    unsigned int frameWords[2] = {};
    if (!m_pKavri->ReadASICBlock(kFrameGeometryWords, 2, frameWords, m_asicMask, false, false)) {
        Log(QStringLiteral("Read ASIC block h4008 len 1 for frame time failed"));
        return;
    }
    // The selected card and ASIC: with mask 1 a card in another slot gives no
    // pixel time, and every acquisition's timeout would lose its frame time.
    const float pixelTime = m_pKavri->GetHxRGPixelTime(m_expConfig.bFastMode, m_kavriMask, m_asicMask);
    // The frame time is the pixel time times the two geometry words; this value is what the header
    // comment ties to every acquisition's timeout.
    m_rampConfig.frameTime = pixelTime * float(frameWords[0]) * float(frameWords[1]);
    Log(QStringLiteral("Setting configuration parameters succeeded"));
    UpdateGUIConfigParameters();
    m_pUi->btnSetConfig->setProperty(kResultProperty, 1);
}

void MainWindow::on_btnGetConfig_clicked()
{
    // With the pattern box checked, the library read is skipped and the tab is refreshed from the
    // members as they are.
    if (!m_pUi->chkKAVRIPat->isChecked()) {
        Log(QStringLiteral("Get configuration parameters..."), true);
        // The library reads the pixel time for frameTime with this card mask.
        if (m_pKavri->GetExposureParameters(m_expConfig, m_rampConfig, m_asicMask, m_kavriMask))
            Log(QStringLiteral("Succeeded"));
        else
            Log(QStringLiteral("Failed: ") + m_pKavri->ErrorString());
    }
    applyFrameGeometry();
    UpdateGUIConfigParameters();
    on_btnGetKAVRIClk_clicked();
    on_btnGetClkPhase_clicked();
}

// ---- The configuration refresh -------------------------------------------------

void MainWindow::UpdateGUIConfigParameters()
{
    // The detector step can end the refresh. Readout options, preamp and frame modes then keep
    // their previous widget states.
    UpdateGUIAvailableKavriAsic();
    refreshScienceAndRamp();
    if (!refreshDetector())
        return;
    refreshReadoutOptions();
    refreshPreamp();
    refreshFrameAndExposureModes();
}

void MainWindow::refreshScienceAndRamp()
{
    Ui_MainWindow& ui = *m_pUi;
    const ExposureConfig& exp = m_expConfig;
    const RampAcqConfig& ramp = m_rampConfig;
    showFlag(ui.rdFast, ui.rdSlow, exp.bFastMode);

    // Configuration values are used directly as combo indexes, so each combo's item order must
    // match the values the library uses.
    ui.cmbDataMode->setCurrentIndex(exp.dataMode);
    ui.cmbSerial->setCurrentIndex(exp.serialMode);
    ui.cmbSerial->setEnabled(exp.dataMode < kFirstDataModeWithoutSerial);
    ui.cmbSciLen->setCurrentIndex(exp.sciHeaderLength);
    showFlag(ui.rdLVDS, ui.rdCMOS, exp.bLvds);
    ui.chkEnSciHdr->setChecked(exp.bSciHeader);

    ui.txtRamp->setText(QString::number(ramp.nRamps));
    ui.txtReset->setText(QString::number(ramp.nResets));
    ui.txtGroup->setText(QString::number(ramp.nGroups));
    ui.txtDrop->setText(QString::number(ramp.nDrops));
    ui.txtRead->setText(QString::number(ramp.nReads));
    ui.txtExtraPixel->setText(QString::number(ramp.nExtraPixels));
    ui.txtExtraLine->setText(QString::number(ramp.nExtraLines));
    // Exposure time is shown with at most 6 significant digits.
    ui.txtFsExpTime->setText(QString::number(double(ramp.expTime), 'g', 6));

    ui.chkOutRstFrm->setChecked(exp.bOutputResetFrames);
    ui.chkPulseLED->setChecked(exp.bPulseLed);
    ui.chkClkSCAInDrop->setChecked(exp.bClockScaInDrop);
    ui.sltIdle->setCurrentIndex(exp.idleMode);

    ui.txtXStart->setText(QString::number(ramp.xStart));
    ui.txtYStart->setText(QString::number(ramp.yStart));
    ui.txtXStop->setText(QString::number(ramp.xStop));
    ui.txtYStop->setText(QString::number(ramp.yStop));
    ui.txtFrmTime->setText(frameTimeCaption(ramp.frameTime, exp.bFastMode));
}

bool MainWindow::refreshDetector()
{
    Ui_MainWindow& ui = *m_pUi;
    const ExposureConfig& exp = m_expConfig;
    // Cleared before the mux check, so an invalid muxType leaves the output box empty.
    ui.sltOutput->clear();
    switch (exp.muxType) {
    case 1:
        ui.rdH1RG->setChecked(true);
        break;
    case 2:
        ui.rdH2RG->setChecked(true);
        break;
    case kH4rgMuxType:
        ui.rdH4RG->setChecked(true);
        break;
    default:
        Log(QStringLiteral("Invalid configuration parameter muxType=") + QString::number(exp.muxType));
        return false;
    }
    ui.sltOutput->addItems(outputCountItems(exp.muxType));
    // Exact, case-sensitive text match. nOutputs 32 needs an item "32" among the mux type's
    // counts, or the refresh stops here.
    const int outputs = ui.sltOutput->findText(QString::number(exp.nOutputs), Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (outputs < 0) {
        Log(QStringLiteral("Invalid config parameter: detector output=") + QString::number(exp.nOutputs));
        return false;
    }
    ui.sltOutput->setCurrentIndex(outputs);
    return true;
}

void MainWindow::refreshReadoutOptions()
{
    Ui_MainWindow& ui = *m_pUi;
    const ExposureConfig& exp = m_expConfig;
    const bool slow = !exp.bFastMode;
    const bool h4rg = exp.muxType == kH4rgMuxType;

    ui.sltScan->setEnabled(slow);
    ui.sltScan->setCurrentIndex(exp.scanDirection);
    ui.chkPwrDetector->setChecked(exp.bPowerDownDetector);
    ui.chkPwrDetector->setEnabled(slow);

    // A reference mode with no index logs and keeps the box's previous index.
    const int refOut = refOutputIndex(exp.refOutput);
    if (refOut < 0)
        Log(QStringLiteral("Invalid config parameter RefOut=") + QString::number(exp.refOutput) +
            QStringLiteral(": Only [0, 1, 3] is valid"));
    else
        ui.sltRefOut->setCurrentIndex(refOut);
    // Reference output is usable only in slow mode, without the differential scheme, and not on an
    // H4RG with a single output.
    ui.sltRefOut->setEnabled(exp.preampScheme != kDifferentialScheme && slow && !(h4rg && exp.nOutputs == 1));

    ui.chkInterLeavingRef->setChecked(exp.bInterleavedRef);
    ui.chkInterLeavingRef->setEnabled(h4rg);

    ui.chkTurnOffClk->setChecked(exp.bTurnOffClock);
    ui.chkTurnOffClk->setEnabled(slow);
    showFlag(ui.rdWarm, ui.rdCold, exp.bWarm);
    ui.rdWarm->setEnabled(slow);
    ui.chkGlobalRst->setChecked(exp.bGlobalReset);
    ui.chkGlobalRst->setEnabled(slow);
    showFlag(ui.rdEnhanced, ui.rdNormal, exp.bEnhancedClocking);
    ui.rdEnhanced->setEnabled(slow);

    // Passing through index 0 makes the box emit a change when the target equals the index shown
    // before, unless both are 0.
    ui.sltH4RGConfig->setCurrentIndex(0);
    ui.sltH4RGConfig->setCurrentIndex(h4rgConfigIndex(exp.h4rgConfig));
    ui.sltH4RGConfig->setEnabled(h4rg);

    ui.grpSciData->setEnabled(slow);

    // Fowler sampling enables the exposure time. It disables drops and the single, CDS and
    // CDS-noise modes, and switches to ramp acquisition.
    ui.txtFsExpTime->setEnabled(exp.bFowler);
    for (QWidget* upTheRamp : std::initializer_list<QWidget*>{ui.txtDrop, ui.AcqSingle, ui.AcqCDS, ui.AcqCDSNoise})
        upTheRamp->setEnabled(!exp.bFowler);
    if (exp.bFowler)
        ui.AcqRamp->setChecked(true);
}

void MainWindow::refreshPreamp()
{
    Ui_MainWindow& ui = *m_pUi;
    const ExposureConfig& exp = m_expConfig;
    const bool slow = !exp.bFastMode;

    ui.sltGain->setCurrentIndex(exp.gain);
    ui.sltCompCap->setCurrentIndex(exp.compCap);
    ui.sltLPF->clear();
    // The filter list depends on the ADC of the mode: 12-bit in fast mode, 16-bit in slow. It is
    // refilled before its index is set.
    ui.sltLPF->addItems(exp.bFastMode ? KAVRI_Global::LPF_ADC12 : KAVRI_Global::LPF_ADC16);
    ui.sltLPF->setCurrentIndex(exp.lowPassFilter);

    showFlag(ui.rdResetPerRow, ui.rdResetPerFrm, exp.bResetPerRow);
    ui.rdResetPerRow->setEnabled(slow);
    ui.chkKTC->setChecked(exp.bKtcRemoval);
    ui.chkKTC->setEnabled(slow);

    // An unknown buffered-source value logs and keeps the box's previous index.
    const int buffered = bufferedSourceIndex(exp.bufferedSource);
    if (buffered < 0)
        Log(QStringLiteral("Invalid exposure parameter: Buffered Current Source mode = ") +
            QString::number(exp.bufferedSource));
    else
        ui.sltBuffered->setCurrentIndex(buffered);
    ui.sltBuffered->setEnabled(slow);

    switch (exp.preampScheme) {
    case 0:
        ui.rdSingleEnded->setChecked(true);
        break;
    case kDifferentialScheme:
        ui.rdDifferential->setChecked(true);
        break;
    case kOverwrittenScheme:
        (exp.preampInput == kShortedInputs ? ui.rdShortPreamp : ui.rdOthers)->setChecked(true);
        break;
    // An unknown scheme leaves the scheme radios as they were, but the refresh goes on.
    default:
        Log(QStringLiteral("Invalid exposure parameter: PreampInputscheme=") + QString::number(exp.preampScheme));
        break;
    }
    ui.rdDifferential->setEnabled(slow);

    // The preampInput word is split into four combo indexes. The combos can be edited only under
    // the overwritten scheme.
    const std::array<int, 4> shown = preampInputsShown(exp.preampInput);
    const auto combos = preampInputCombos(ui);
    for (size_t v = 0; v < combos.size(); ++v)
        combos[v]->setCurrentIndex(shown[v]);
    ui.frmPreampInput->setEnabled(exp.preampScheme == kOverwrittenScheme);

    // The caption depends on the USB radio, not on the configuration.
    ui.lblAvailable->setText(ui.rdUSB->isChecked() ? QStringLiteral("Available Data:")
                                                   : QStringLiteral("Available Frames"));
}

void MainWindow::refreshFrameAndExposureModes()
{
    Ui_MainWindow& ui = *m_pUi;
    const ExposureConfig& exp = m_expConfig;
    const bool slow = !exp.bFastMode;

    showFlag(ui.rdWin, ui.rdFF, exp.bWindowMode);
    // Window mode is refused with Camera Link. In fast mode it also needs vertical-window
    // firmware.
    ui.rdWin->setEnabled(!ui.rdCamLink->isChecked() && (exp.bVertWindowFirmware || slow));
    ui.rdWin->setText(exp.bVertWindowFirmware ? QStringLiteral("Vert. Window") : QStringLiteral("Window"));
    // X limits only take effect in slow mode; Y limits follow window mode in both modes.
    ui.txtXStart->setEnabled(exp.bWindowMode && slow);
    ui.txtXStop->setEnabled(exp.bWindowMode && slow);
    ui.txtYStart->setEnabled(exp.bWindowMode);
    ui.txtYStop->setEnabled(exp.bWindowMode);

    if (slow) {
        showFlag(ui.rdFowler, ui.rdRamp, exp.bFowler);
        // A fast sub-frame configuration shown before disabled rdRamp; slow
        // mode offers both again, or Fowler sampling could not be left.
        ui.rdRamp->setEnabled(true);
        ui.rdFowler->setEnabled(true);
        // Sub-frame integration is only offered in fast mode.
        ui.rdSFI->setEnabled(false);
    } else {
        // In fast mode the microcode decides between a ramp and sub-frame integration.
        showFlag(ui.rdSFI, ui.rdRamp, exp.bSubFrame);
        ui.rdRamp->setEnabled(!exp.bSubFrame);
        ui.rdFowler->setEnabled(false);
        ui.rdSFI->setEnabled(exp.bSubFrame);
    }
    // Sub-frame integration replaces the ramp counts, so their fields are disabled while it is on.
    ui.txtSFI->setEnabled(exp.bSubFrame);
    ui.txtSFI->setText(QString::number(exp.sfiRows));
    for (QLineEdit* field : {ui.txtRamp, ui.txtReset, ui.txtGroup, ui.txtDrop, ui.txtExtraLine, ui.txtExtraPixel})
        field->setEnabled(!exp.bSubFrame);
}

// ---- Handlers that keep the tab consistent -------------------------------------

void MainWindow::allowReferenceOutput(bool allowed)
{
    // Index 0 is set before disabling, so a disabled box never keeps a reference mode.
    if (!allowed)
        m_pUi->sltRefOut->setCurrentIndex(0);
    m_pUi->sltRefOut->setEnabled(allowed);
}

void MainWindow::on_sltOutput_currentIndexChanged(int index)
{
    // Refused under the differential scheme or on an H4RG at the first output count. Unlike
    // OnClickMuxType, fast mode is not considered here.
    allowReferenceOutput(!(m_pUi->rdDifferential->isChecked() || (index == 0 && m_pUi->rdH4RG->isChecked())));
}

void MainWindow::on_sltRefOut_currentIndexChanged(int index)
{
    // Index 0, or -1 while the box is empty, needs no check.
    if (index <= 0)
        return;
    if (index == kRowOfReferencePixels && (m_pUi->rdH1RG->isChecked() || m_pUi->rdH2RG->isChecked())) {
        Log(QStringLiteral("Warning: H1RG and H2RG haave only single pixel mode for reference output"));
        m_pUi->sltRefOut->setCurrentIndex(kSingleReferencePixel);
    }
    // Any reference mode from index 1 up clears interleaved reference pixels.
    if (m_pUi->chkInterLeavingRef->isChecked()) {
        Log(kInterleaveAndRefOut);
        m_pUi->chkInterLeavingRef->setChecked(false);
    }
}

// A scan-direction change reruns the reference-output checks on the index now selected.
void MainWindow::on_sltScan_currentIndexChanged(int) { on_sltRefOut_currentIndexChanged(m_pUi->sltRefOut->currentIndex()); }

void MainWindow::on_chkInterLeavingRef_clicked()
{
    // The reverse of the rule in on_sltRefOut_currentIndexChanged: turning interleaving on resets
    // the reference output to index 0.
    if (m_pUi->chkInterLeavingRef->isChecked() && m_pUi->sltRefOut->currentIndex() >= 1) {
        Log(kInterleaveAndRefOut);
        m_pUi->sltRefOut->setCurrentIndex(0);
    }
}

void MainWindow::on_cmbDataMode_currentIndexChanged(int index)
{
    // The serial channels belong to the power-down and serial-read modes.
    m_pUi->cmbSerial->setEnabled(index < kFirstDataModeWithoutSerial);
}

void MainWindow::OnClickMuxType(bool bChecked)
{
    // Only the radio that became checked acts; the one being unchecked returns here.
    if (!bChecked)
        return;
    Ui_MainWindow& ui = *m_pUi;
    // Read before the output box is refilled, so the NMOS check below uses the index the user had.
    const int buffered = ui.sltBuffered->currentIndex();
    ui.sltOutput->clear();
    const bool h4rg = ui.rdH4RG->isChecked();
    // H1RG gives 1, H4RG gives 4, and anything else gives 2, the H2RG value.
    const int muxType = ui.rdH1RG->isChecked() ? 1 : h4rg ? kH4rgMuxType : 2;
    const QStringList counts = outputCountItems(muxType);
    ui.sltOutput->addItems(counts);
    ui.sltOutput->setCurrentIndex(counts.size() - 1); // the largest count
    if (h4rg) {
        ui.sltBuffered->setCurrentIndex(kBufferedNmosSource);
    } else {
        // Leaving H4RG replaces the NMOS source with no source. It also resets the H4RG
        // configuration and turns interleaving off.
        if (buffered == kBufferedNmosSource)
            ui.sltBuffered->setCurrentIndex(kBufferedNoSource);
        ui.sltH4RGConfig->setCurrentIndex(0);
        ui.chkInterLeavingRef->setChecked(false);
    }
    ui.sltH4RGConfig->setEnabled(h4rg);
    ui.chkInterLeavingRef->setEnabled(h4rg);

    const bool allowed = !((ui.sltOutput->currentIndex() == 0 && h4rg) || ui.rdDifferential->isChecked());
    // Reference output is also refused in fast mode.
    allowReferenceOutput(allowed && !ui.rdFast->isChecked());
}

void MainWindow::OnPreampInputScheme(bool bChecked)
{
    if (!bChecked)
        return;
    Ui_MainWindow& ui = *m_pUi;
    const PreampScheme scheme = checkedScheme(ui);
    // Each scheme brings its own four preamp input codes, written into V1 to V4.
    const std::array<int, 4> codes = preampSchemeInputs(scheme);
    const auto combos = preampInputCombos(ui);
    for (size_t v = 0; v < combos.size(); ++v)
        combos[v]->setCurrentIndex(codes[v]);
    ui.frmPreampInput->setEnabled(scheme == PreampScheme::Overwritten);
    // Only the H4RG single-output case is checked here; the differential scheme does not disable
    // reference output in this handler.
    allowReferenceOutput(!(ui.rdH4RG->isChecked() && ui.sltOutput->currentIndex() == 0));
}

void MainWindow::OnFrameMode(bool bChecked)
{
    if (!bChecked)
        return;
    Ui_MainWindow& ui = *m_pUi;
    // Tests the mode of the configuration last read or set, not the fast/slow radio.
    if (m_expConfig.bFastMode) {
        // Fast-mode windows are whole rows.
        ui.txtXStart->setEnabled(false);
        ui.txtXStop->setEnabled(false);
        ui.txtYStart->setEnabled(ui.rdWin->isChecked());
        ui.txtYStop->setEnabled(ui.rdWin->isChecked());
        return;
    }
    // With Camera Link, window mode falls back to full frame. The corners below are then disabled
    // because rdWin is no longer checked.
    if (ui.rdCamLink->isChecked() && ui.rdWin->isChecked()) {
        Log(QStringLiteral("Window mode operation is not supported with Camera link interface"));
        ui.rdFF->setChecked(true);
    }
    for (QLineEdit* corner : {ui.txtXStart, ui.txtXStop, ui.txtYStart, ui.txtYStop})
        corner->setEnabled(ui.rdWin->isChecked());
}

void MainWindow::OnRampMode(bool bChecked)
{
    if (!bChecked)
        return;
    Ui_MainWindow& ui = *m_pUi;
    const bool fowler = ui.rdFowler->isChecked();
    // Fowler sampling forces ramp acquisition and disables the modes it cannot run. The sub-frame
    // field follows its radio.
    if (fowler)
        ui.AcqRamp->setChecked(true);
    for (QWidget* upTheRamp : std::initializer_list<QWidget*>{ui.AcqSingle, ui.AcqCDS, ui.AcqCDSNoise, ui.txtDrop})
        upTheRamp->setEnabled(!fowler);
    ui.txtFsExpTime->setEnabled(fowler);
    ui.txtSFI->setEnabled(ui.rdSFI->isChecked());
}

void MainWindow::OnAcqMode(bool bChecked)
{
    if (!bChecked)
        return;
    // Single, CDS and CDS-noise frames are always saved as files.
    const bool ramp = m_pUi->AcqRamp->isChecked();
    // Any mode but ramp checks the file box and locks it. Ramp enables the box and leaves its
    // check as it was.
    if (!ramp)
        m_pUi->chkFits->setChecked(true);
    m_pUi->chkFits->setEnabled(ramp);
}
