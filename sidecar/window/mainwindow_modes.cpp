// The acquisition modes: single frame, CDS, CDS noise and the ramp run as
// kavriapp's operations over the window's steps (the image name, the set-up
// through the configuration or test-pattern button, the science path).
#include "window/mainwindow.h"

#include "busyguard.h"
#include "kavriinterface.h"
#include "mainwindowform.h"
#include "operations/rampacquisition.h"
#include "services/shortmodes.h"

#include <utility>

namespace {
// Must match the name the test-pattern set-up in mainwindow_console.cpp writes.
const char* const kResultProperty = "uvalue";
} // namespace

// Judges the set-up slot by its button's property, not by a return value. The earlier library
// error is saved and m_lastLogged is cleared, so afterwards the code can tell a library failure
// from a refusal the slot logged itself.
bool MainWindow::runSetup(void (MainWindow::*slot)(), QPushButton* button, const QString& failedText)
{
    const QString errorBefore = m_pKavri->ErrorString();
    m_lastLogged.clear();
    (this->*slot)();
    if (button->property(kResultProperty).toInt() == 1)
        return true;
    // An empty failedText makes a failure silent.
    if (!failedText.isEmpty()) {
        // A set-up that refused its own input leaves the library's text of
        // some earlier failure; its own last line says why.
        const QString libraryText = m_pKavri->ErrorString();
        // Example: the slot refuses its input and logs a reason, and the library text is
        // unchanged, so failedText is followed by that reason. If the library text changed, or
        // nothing was logged, the library text is used.
        const bool libraryFailed = libraryText != errorBefore || m_lastLogged.isEmpty();
        Log(failedText + (libraryFailed ? libraryText : m_lastLogged));
    }
    return false;
}

bool MainWindow::configureForAcquisition(const QString& patternFailedText, const QString& configFailedText)
{
    // The card test pattern takes precedence over the automatic configuration.
    if (m_pUi->chkKAVRIPat->isChecked())
        return runSetup(&MainWindow::on_btnSeTestPat_clicked, m_pUi->btnSeTestPat, patternFailedText);
    if (m_pUi->chkAutoConfig->isChecked())
        return runSetup(&MainWindow::on_btnSetConfig_clicked, m_pUi->btnSetConfig, configFailedText);
    return true; // the ASIC keeps its present configuration
}

// Writes a short mode's counts into the ramp fields; the pattern frame count is written only when
// the card pattern is chosen.
void MainWindow::presetCounts(const ShortMode& mode)
{
    m_pUi->txtRamp->setText(QString::number(mode.ramps));
    m_pUi->txtReset->setText(QString::number(mode.resets));
    m_pUi->txtRead->setText(QString::number(mode.reads));
    m_pUi->txtGroup->setText(QString::number(mode.groups));
    m_pUi->txtDrop->setText(QString::number(mode.drops));
    if (m_pUi->chkKAVRIPat->isChecked())
        m_pUi->txtNumPat->setText(QString::number(mode.patternFrames));
}

// Snapshot of the form's choices, with the image path trimmed.
ModeInputs MainWindow::modeInputs() const
{
    ModeInputs inputs;
    inputs.imagePath = m_pUi->txtImgPath->text().trimmed();
    inputs.testPattern = m_pUi->chkKAVRIPat->isChecked();
    inputs.debugLog = m_pUi->chkSciDebug->isChecked();
    inputs.fastMode = m_pUi->rdFast->isChecked();
    inputs.writeFits = m_pUi->chkFits->isChecked();
    inputs.showFrames = m_pUi->chkCLViewer->isChecked();
    return inputs;
}

AcquisitionSteps MainWindow::acquisitionSteps()
{
    AcquisitionSteps steps;
    steps.presetCounts = [this](const ShortMode& mode) { presetCounts(mode); };
    steps.setUpReadout = [this](const QString& patternFailed, const QString& configFailed) {
        return configureForAcquisition(patternFailed, configFailed);
    };
    steps.readoutState = [this] {
        // Built when the step is called, so it reflects any changes the set-up step made just
        // before.
        return ReadoutState{m_rampConfig, m_expConfig, m_framePixels, m_pUi->txtNumPat->text()};
    };
    steps.createHeader = [this] { return CreateFitsHeader(); };
    steps.configureScience = [this] { return ConfigureScienceInterface(); };
    steps.trigger = [this](int timeoutMs) { return TriggerImageAcquisition(timeoutMs); };
    steps.getScienceData = [this](long timeoutMs, const QString& fileBase, FitsHeader& header, bool writeFits,
                                  bool showFrame) {
        return GetScienceData(timeoutMs, fileBase, header, writeFits, showFrame);
    };
    steps.isStopped = [this](bool report) { return GUI_IsAcquistionStopped(report); };
    steps.reportCounter = [this](long acquired, long available) { GUI_ReportHxRGFrameCounter(acquired, available); };
    steps.show = [this](const QString& file) { showInViewer(file); };
    // After serving events, the halt flag is returned and cleared at once through std::exchange,
    // so one halt is reported once.
    steps.serveEventsTakingHalt = [this] {
        BusyState::serveEventsFor(0);
        return std::exchange(m_bHalt, false);
    };
    return steps;
}

// Each mode builds a fresh AcquisitionModes from the current inputs, log and steps; the steps
// capture this and are used only within the call.
bool MainWindow::AcquireSingleFrame(QString kind)
{
    return AcquisitionModes(modeInputs(), acquisitionLog(), acquisitionSteps()).singleFrame(kind);
}

bool MainWindow::AcquireCDS(QString kind)
{
    return AcquisitionModes(modeInputs(), acquisitionLog(), acquisitionSteps()).cds(kind);
}

bool MainWindow::AcquireCDSNoise(QString kind)
{
    return AcquisitionModes(modeInputs(), acquisitionLog(), acquisitionSteps()).cdsNoise(kind);
}

bool MainWindow::AcquireRamp()
{
    // The ramp also gets the window's frame buffer pointer.
    return RampAcquisition(modeInputs(), acquisitionLog(), acquisitionSteps(), m_pFrameBuffer).run();
}
