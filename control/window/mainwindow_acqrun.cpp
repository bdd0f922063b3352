// The acquisition run: Acquire, the exposures, the trigger, the frame fetch,
// the stop check and the frame files. The card's part is
// operations/acquisitionrun and acquisitionstop; here the tab is read once
// when Acquire is pressed, and the stop button, the event serving and the
// viewer stay the window's. An acquisition holds the window busy: while it
// serves events only Stop and the log take input, and the window refuses to
// close.
#include "mainwindow.h"

#include "busyguard.h"
#include "dialogs.h"
#include "kavriinterface.h"
#include "operations/acquisitionrun.h"
#include "operations/acquisitionstop.h"
#include "services/acqrun.h"
#include "services/kavriglobal.h"
#include "services/utility.h"
#include "ui_mainwindow.h"

#include <QCoreApplication>

namespace {

uint16_t unsigned16(const QString& text) { return text.trimmed().toUShort(); }

} // namespace

void MainWindow::on_btnAcquire_clicked()
{
    Ui_MainWindow& ui = *m_pUi;
    // A click delivered while an acquisition serves events starts nothing.
    BusyGuard busy(*m_busy, {ui.btnStopAcq, ui.txtLog});
    if (!busy.active())
        return;
    runAcquisition();
}

void MainWindow::runAcquisition()
{
    if (!acquisitionAllowed())
        return;
    Ui_MainWindow& ui = *m_pUi;
    Log(QStringLiteral("Code Type: ") + ui.AcqSelect->currentText(), true);
    // The flag is cleared at the start so that a Stop pressed after the previous run ended does
    // not stop this one at its first check.
    ui.btnStopAcq->setProperty("bStopAcqFlag", false);

    const QString cardText = GetKAVRIString();
    // Text that is not a number gives 0 here, and the check below then refuses the run.
    const qint64 exposures = ui.txtRamp->text().trimmed().toLongLong();
    int triggerTimeoutMs = 0;
    int frameTimeoutMs = 0;
    int64_t frames = 0;
    // A group with trgDest zero is the card's test pattern. Any other value is an ASIC ramp.
    if (!m_acqGroup.trgDest) {
        Log(QStringLiteral("Start test pattern acquisition from ") + cardText + QStringLiteral("..."));
        // The count passes through uint16_t, so it lands in 0..65535. A failed set-up returns 0
        // and is refused below.
        frames = uint16_t(ConfigKAVRITestPattern(triggerTimeoutMs, frameTimeoutMs));
    } else {
        Log(QStringLiteral("Start image acquisition from ASIC ") + QString::number(m_asicMask) +
            QStringLiteral("..."));
        frames = ConfigASICRamp(triggerTimeoutMs, frameTimeoutMs);
    }
    if (frames <= 0 || exposures <= 0) {
        Log(QStringLiteral("Invalid total number of read frames / exposures"));
        return;
    }
    if (!VerifyGuideModeParams())
        Log(QStringLiteral("Warning: Guide window configuration failed!"));
    // Both below 2^63: one frame of one exposure names the single-frame form.
    const QString prefix = frames * exposures == 1 ? QStringLiteral("SingleFrame") : ui.FileName_Prefix->text().trimmed();
    const QString base = Utility::CreateImageFileName(ui.txtDatapath->text().trimmed(), prefix);
    if (base.isEmpty()) {
        Log(QStringLiteral("Creating image file name failed ") + base + QStringLiteral(" failed"));
        return;
    }
    if (m_acqLink == ScienceLink::CameraLink) {
        QString err;
        if (!Utility::UpdateDCFFile(m_dcfFile, m_clWidth, m_clHeight, err)) {
            Log(err);
            return;
        }
    }
    const AcquisitionImage image{m_imgWidth, m_imgHeight, m_clWidth, ui.chkProcessMultiSciData->isChecked()};
    // The target, file settings and image are copied now, after VerifyGuideModeParams has set
    // m_guidePixels, so the run sees the guide figures just checked.
    m_acqRun = std::make_unique<AcquisitionRun>(*m_pKavri, acquisitionTarget(), frameFileSettings(), image,
                                                acquisitionEvents());
    // A failed begin skips the exposures, the FIFO restore and finish. The run object is still
    // released below.
    if (m_acqRun->begin()) {
        bool ok = AcquireRamp(base, triggerTimeoutMs, frameTimeoutMs);
        // The FIFO routing is undone whether or not the exposures succeeded, and a failed restore
        // turns the whole run into a failure.
        if (!RestoreKAVRIPatternFFO())
            ok = false;
        m_acqRun->finish(ok);
    }
    // From here on, the step methods below find no run. They log and do nothing.
    m_acqRun.reset();
}

// The checks before anything is written; they take the group and the link
// for the whole run.
bool MainWindow::acquisitionAllowed()
{
    Ui_MainWindow& ui = *m_pUi;
    // Text that is not a number counts as no extra pixels.
    const uint16_t extra = ui.txtExtraPixels->text().toUShort();
    // Guide mode or extra pixels on CameraLink is refused with a dialog before the card is
    // touched.
    if ((extra != 0 || ui.chkGuide->isChecked()) && ui.rdCamLink->isChecked()) {
        dialogs().information(this, QStringLiteral("Warning"),
                              QStringLiteral("It is not recommended to use CamLink interface for guide mode or "
                                             "extra pixels acquisition"));
        return false;
    }
    if (!cardIsCurrent()) {
        Log(QStringLiteral("No communication interface available"), true);
        return false;
    }
    const KAVRI_Global::AcqParam* group = chosenGroup();
    if (!group) { // an empty box, or a typed entry that names no group
        Log(QStringLiteral("Invalid acquisition code type. No entry available in the parameter list"), true);
        return false;
    }
    m_acqGroup = *group;
    m_acqLink = checkedLink();
    // The test pattern comes from the card checked as KAVRI1, so the run is refused when that box
    // is clear.
    if (!m_acqGroup.trgDest && !ui.chkKAVRI1->isChecked()) {
        Log(QStringLiteral("WARNING: KAVRI1 must be selected for KAVRI test pattern acquisition"));
        return false;
    }
    return true;
}

FrameFileSettings MainWindow::frameFileSettings()
{
    FrameFileSettings settings;
    settings.sortMode = m_acqGroup.sortMode;
    settings.sortChans = m_acqGroup.sortChans;
    settings.sciHeaders = m_acqGroup.sciHeaders;
    // The guide layout uses m_guidePixels as VerifyGuideModeParams last left it.
    settings.guide = GuideLayout::FromFields(guideFields(), m_guidePixels, m_pUi->chkSaveGuide->isChecked());
    return settings;
}

AcquisitionTarget MainWindow::acquisitionTarget()
{
    AcquisitionTarget target;
    target.group = m_acqGroup;
    target.link = m_acqLink;
    // The masks are copied at this call. A card that joins later reaches the run only through
    // setKavriMask.
    target.kavriMask = m_kavriMask;
    target.asicMask = m_asicMask;
    target.acquireConfigFile = m_acquireConfigFile;
    return target;
}

AcquisitionLog MainWindow::acquisitionLog()
{
    return [this](const QString& line, bool setOff) { Log(line, setOff); };
}

AcquisitionEvents MainWindow::acquisitionEvents()
{
    AcquisitionEvents events;
    events.log = acquisitionLog();
    // stopCheck goes through the full stop sequence on the card when Stop was pressed.
    events.stopCheck = [this] { return GUI_IsAcquistionStopped(); };
    events.showFrame = [this](const QString& frame, int nAsics) { showFirstFrame(frame, nAsics); };
    events.counterNames = [this] { return KAVRI_Global::ErrorCounterNames(queryFirmwareKind()); };
    // This serves pending events without waiting, then reports and clears the Stop flag. A press
    // is therefore reported once, and the card is not touched.
    events.serveEventsTakingStop = [this] {
        BusyState::serveEventsFor(0);
        QPushButton* stop = m_pUi->btnStopAcq;
        const bool pressed = stop->property("bStopAcqFlag").toBool();
        stop->setProperty("bStopAcqFlag", false);
        return pressed;
    };
    return events;
}

bool MainWindow::AcquireRamp(QString base, int triggerTimeoutMs, int frameTimeoutMs)
{
    QStringList asicNames;
    uint32_t blockSize = 0;
    if (!ConfigureScienceInterface(asicNames, blockSize))
        return false;
    const Ui_MainWindow& ui = *m_pUi;
    ExposurePlan plan;
    plan.base = base;
    plan.triggerTimeoutMs = triggerTimeoutMs;
    plan.frameTimeoutMs = frameTimeoutMs;
    // On a test-pattern run, ConfigKAVRITestPattern has already written 1 into this field, 1 into
    // groups and 0 into resets.
    plan.exposures = ui.txtRamp->text().toLongLong();
    // Reset frames count only when their box is checked. Text that is not a number gives 0.
    plan.resets = ui.Send_Reset_Data->isChecked() ? unsigned16(ui.txtReset->text()) : 0;
    // The factor is widened to 64 bits before the multiply, so 65535 groups of 65535 reads give
    // 4294836225 without overflow.
    plan.readFrames = int64_t(unsigned16(ui.txtGroup->text())) * unsigned16(ui.txtRead->text());
    plan.asicNames = asicNames;
    plan.blockSize = blockSize;
    plan.tiff = ui.rdTiff->isChecked();
    plan.view = ui.chkImgViewer->isChecked();
    plan.cameraLinkViewer = ui.chkCLViewer->isChecked();
    plan.syncScript = ResolveSyncScript(m_acqGroup.syncScript, m_acquireConfigFile);
    // Both sync choices stay off when no script resolves, or when the no-sync radio is checked.
    plan.syncPerAcquisition = !plan.syncScript.isEmpty() && ui.rdSyncAcq->isChecked();
    plan.syncPerExposure = !plan.syncScript.isEmpty() && ui.rdSyncExp->isChecked();
    return m_acqRun->exposures(plan);
}

// The steps below act on the running acquisition only; called outside one
// they log why and change nothing.
bool MainWindow::acquisitionRunning(const QString& step)
{
    if (m_acqRun)
        return true;
    Log(step + QStringLiteral(": no acquisition is running, nothing done"));
    return false;
}

int MainWindow::TriggerImageAcquisition(int timeoutMs, bool /*trigger*/)
{
    if (!acquisitionRunning(QStringLiteral("TriggerImageAcquisition")))
        return 2;
    return m_acqRun->trigger(timeoutMs);
}

int MainWindow::GUI_IsAcquistionStopped()
{
    // Events are served first, so a Stop click that is still queued sets the flag before it is
    // read.
    QCoreApplication::processEvents();
    Ui_MainWindow& ui = *m_pUi;
    if (!ui.btnStopAcq->property("bStopAcqFlag").toBool())
        return 0;
    Log(QStringLiteral("Stop button pressed. Acquisition will stop after the current frame is completed, wait..."));
    // Outside a run there is no science path, and the stop is given a null path.
    SciencePath* path = m_acqRun ? m_acqRun->sciencePath() : nullptr;
    const int stopped = AcquisitionStop(*m_pKavri, acquisitionLog())
                            .stop(acquisitionTarget(), path, [](int ms) { BusyState::serveEventsFor(ms); });
    // When the stop result is 2, the flag is cleared, so the next check returns 0 unless Stop is
    // pressed again.
    if (stopped == 2)
        ui.btnStopAcq->setProperty("bStopAcqFlag", false);
    return stopped;
}

bool MainWindow::GetScienceData(long timeoutMs, QString name, bool tiff, bool clViewer, uint16_t nAsics,
                                uint16_t blockSize)
{
    if (!acquisitionRunning(QStringLiteral("GetScienceData")))
        return false;
    return m_acqRun->fetchFrame(timeoutMs, name, tiff, clViewer, nAsics, blockSize);
}

bool MainWindow::WriteFitsFilePushort(QString name, long width, long height, uint16_t* data, size_t dataPixels)
{
    if (!acquisitionRunning(QStringLiteral("WriteFitsFilePushort")))
        return false;
    // The width and height are narrowed to 32 bits for the run's image writer.
    return m_acqRun->writeImage(name, uint32_t(width), uint32_t(height), data, dataPixels);
}
