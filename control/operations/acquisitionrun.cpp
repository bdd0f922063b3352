/*
 * Runs one acquisition through the card-access object and the science path made for the target's
 * link. begin() saves the FIFO error counters and makes the path. exposures() loads sync scripts,
 * triggers each exposure, then takes each scheduled frame, waiting through the path and writing
 * through the frame-file writer. finish() restores the ASIC's default mode, closes the path and
 * compares the counters with those begin() saved. Camera Link frames take their own route: a wait,
 * an optional TIFF save, then a cut-out of the grab buffer.
 */
#include "acquisitionrun.h"

#include "framefile.h"
#include "kavriinterface.h"
#include "sciencepath.h"
#include "sciencepathfactory.h"
#include "services/acqrun.h"
#include "services/cameralinkimage.h"
#include "services/framenames.h"

// The card text is taken once here, so log lines name the cards as they were even after
// setKavriMask adds cards.
AcquisitionRun::AcquisitionRun(KavriInterface& kavri, const AcquisitionTarget& target, const FrameFileSettings& files,
                               const AcquisitionImage& image, AcquisitionEvents events)
    : m_kavri(kavri), m_target(target), m_cardText(target.cardText()), m_image(image), m_events(std::move(events)),
      m_writer(files)
{
}

// The path closes itself if it is let go open.
AcquisitionRun::~AcquisitionRun() = default;

bool AcquisitionRun::begin()
{
    // This is the baseline compareCounters measures against; without it the run stops before a
    // path exists.
    if (!m_kavri.GetKavriFIFOErrCounter(m_countersBefore, m_target.kavriMask)) {
        log(QStringLiteral("Reading ") + m_cardText + QStringLiteral(" error counters failed.") +
            m_kavri.ErrorString());
        return false;
    }
    // Null for ScienceLink::None; trigger and fetchFrame then skip the waits and fetches.
    m_path = makeSciencePath(m_target.link, m_kavri);
    return true;
}

bool AcquisitionRun::exposures(const ExposurePlan& plan)
{
    const FrameNames names(plan.base, plan.exposures, plan.readFrames);
    const ExposureSchedule schedule(names, plan.resets, plan.readFrames, plan.triggerTimeoutMs, plan.frameTimeoutMs,
                                    plan.view);
    // A per-acquisition script loads once before any exposure, and a per-exposure one before each
    // trigger; a failed load ends the run.
    if (plan.syncPerAcquisition && !loadSyncScript(plan.syncScript))
        return false;
    QElapsedTimer total;
    total.start();
    m_progress.start();
    for (int64_t e = 1; e <= plan.exposures; ++e) {
        if (plan.syncPerExposure && !loadSyncScript(plan.syncScript))
            return false;
        log(QStringLiteral("Acquire exposure ") + QString::number(e - 1) + QStringLiteral(" .... "));
        // Any non-zero result, whether a stop code or 2, ends the exposures with false.
        if (trigger(plan.triggerTimeoutMs) != 0)
            return false;
        for (int64_t i = 0; i < schedule.frames(); ++i)
            if (!takeFrame(schedule.at(e, i), plan))
                return false;
    }
    log(QStringLiteral("Exposure acquisition succeeded. Total time: ~") + QString::number(total.elapsed() / 1000) +
        QStringLiteral("s"));
    // The check runs only for a card test pattern (no ASIC trigger) whose files are one per ASIC
    // name: a single ASIC, or split output.
    if (!m_target.group.trgDest && (plan.asicNames.size() == 1 || m_image.splitAsics))
        checkPattern(names, plan);
    return true;
}

// The check of a long series takes a while: the window is served after each
// frame, and a Stop pressed meanwhile ends the check there. It leaves the
// run's result as the frames made it.
void AcquisitionRun::checkPattern(const FrameNames& names, const ExposurePlan& plan)
{
    int64_t checked = 0;
    // The callback runs once per checked frame and returns false to end the check. For example, a
    // Stop taken after the third of 10 frames logs frame 2, with 3 of 10 checked.
    CheckPatternFiles(names, plan.exposures, plan.readFrames, plan.asicNames, [&](const QStringList& lines) {
        logLines(lines);
        ++checked;
        // Without the serving callback, the check runs through every frame.
        if (!m_events.serveEventsTakingStop || !m_events.serveEventsTakingStop())
            return true;
        log(QStringLiteral("Stop pressed: pattern verification ended after frame %1 (%2 of %3 frames checked)")
                .arg(checked - 1)
                .arg(checked)
                .arg(plan.readFrames));
        return false;
    });
}

bool AcquisitionRun::loadSyncScript(const QString& script)
{
    if (!m_kavri.DownloadSingleFile(script, m_target.kavriMask, m_target.asicMask, false)) {
        log(QStringLiteral("Loading sync file ") + script + QStringLiteral(" failed. ") + m_kavri.ErrorString());
        return false;
    }
    log(QStringLiteral("Loading sync file ") + script + QStringLiteral(" succeeded"));
    return true;
}

// Progress lines at most once a millisecond, and always for the first frame
// of a kind.
bool AcquisitionRun::takeFrame(const ScheduledFrame& frame, const ExposurePlan& plan)
{
    // frame.number counts from 1 but is logged from 0. The restart spaces the next line at least
    // one millisecond later.
    if (frame.number == 1 || m_progress.elapsed() >= 1) {
        log(QStringLiteral("Start to acquire ") + QLatin1String(frame.kind) + QStringLiteral(" frame ") +
            QString::number(frame.number - 1) + QStringLiteral("..."));
        m_progress.restart();
    }
    const auto n = uint16_t(plan.asicNames.size());
    // The stop check runs again after the write, so a Stop pressed meanwhile ends the run before
    // the viewer starts.
    if (!fetchFrame(frame.timeoutMs, frame.name, plan.tiff, plan.cameraLinkViewer, n, uint16_t(plan.blockSize)) ||
        m_events.stopCheck() != 0)
        return false;
    if (frame.show)
        m_events.showFrame(frame.name, n);
    return true;
}

int AcquisitionRun::trigger(int timeoutMs)
{
    const KAVRI_Global::AcqParam& g = m_target.group;
    // With an ASIC trigger destination, the trigger value goes to the ASICs; otherwise the card's
    // test pattern is started.
    if (g.trgDest) {
        if (!m_kavri.WriteASICReg(g.trgAddr, g.trgVal, m_target.asicMask, false)) {
            log(QStringLiteral("Triggering image acquisition failed ") + m_kavri.ErrorString());
            return 2;
        }
        log(QStringLiteral("Triggering image acquisition succeeded"));
    } else {
        if (!startPattern())
            return 2;
        if (m_target.link == ScienceLink::Usb)
            return 0; // the frames' own waits follow
    }
    // Without a path there is no data to wait for, so the trigger counts as done.
    if (!m_path)
        return 0;
    ScienceWait wait;
    wait.timeoutMs = timeoutMs;
    wait.stopCheck = m_events.stopCheck;
    const ScienceFrame ready = m_path->waitForData(wait);
    // The stop check's own non-zero result is handed back, which keeps a stop apart from a
    // failure's 2.
    if (ready.outcome == ScienceOutcome::Stopped)
        return ready.stopCode;
    if (ready.outcome == ScienceOutcome::TimedOut) {
        log(QStringLiteral("After triggering, no available science data. Timeout!"));
        return 2;
    }
    return 0;
}

// The port-FIFO pattern starts at the link's start register; on Camera Link
// that is the interface word, which keeps its bits. The ASIC-FIFO patterns
// run from their set-up.
bool AcquisitionRun::startPattern()
{
    log(QStringLiteral("Trigger KAVRI test pattern readout..."));
    // Word 1 serves links other than Camera Link. There, the interface word is read and 0x10 is
    // ORed in, so 0x03 becomes 0x13 and the other bits stay.
    unsigned int word = 1;
    if (m_target.link == ScienceLink::CameraLink) {
        if (!m_kavri.ReadKAVRIReg(KAVRI_REG_CAMLINK_CONFIG, word, m_target.kavriMask)) {
            log(QStringLiteral("Reading ") + m_target.cardText() +
                QStringLiteral(" h01c0 to get ready to send KAVRI dummy data failed"));
            return false;
        }
        word |= 0x10;
    }
    // The Camera Link read comes first even for ASIC-FIFO patterns, so a failed read still fails
    // the trigger. Only the port-FIFO pattern writes the register.
    if (m_target.group.testPatternMode() != KAVRI_Global::TestPattern::PortFifo)
        return true;
    if (!m_kavri.WriteKAVRIReg(patternTriggerRegister(m_target.link), word, m_target.kavriMask)) {
        log(QStringLiteral("Triggering ") + m_target.cardText() +
            QStringLiteral(" test pattern by writing KAVRI register failed"));
        return false;
    }
    return true;
}

bool AcquisitionRun::fetchFrame(int64_t timeoutMs, const QString& name, bool tiff, bool cameraLinkViewer,
                                uint16_t nAsics, uint16_t blockSize)
{
    // A stop ends the frame before anything else, even when there is no path.
    if (m_events.stopCheck() != 0)
        return false;
    if (!m_path)
        return true;
    ScienceWait wait;
    wait.timeoutMs = timeoutMs;
    wait.stopCheck = m_events.stopCheck;
    if (m_target.link == ScienceLink::CameraLink)
        return fetchCameraLinkFrame(wait, name, tiff, cameraLinkViewer);
    // GigE and USB wait and fetch in one call, with no TIFF and no display.
    const ScienceFrame frame = m_path->nextFrame(wait);
    switch (frame.outcome) {
    case ScienceOutcome::Stopped:
        return false;
    case ScienceOutcome::TimedOut:
        log(m_target.link == ScienceLink::GigE ? QStringLiteral("GigE timeout, no available frames")
                                               : QStringLiteral("USB timeout, no available frames"));
        return false;
    case ScienceOutcome::Failed:
        log(failedFrameLine(frame));
        return false;
    case ScienceOutcome::Frame:
        break;
    }
    // The frame lies in the path's own buffer (the GigE ring, the USB
    // buffer) until the next fetch: a pixel sort may work in place there.
    return writeFrame(name, const_cast<uint16_t*>(frame.pixels), size_t(frame.pixelCount), nAsics, blockSize);
}

QString AcquisitionRun::failedFrameLine(const ScienceFrame& frame) const
{
    // GigE's line reports a null pointer whatever error the path gave.
    if (m_target.link == ScienceLink::GigE)
        return QStringLiteral("Invalid image acquired from GigE interface. Null pointer!");
    if (!frame.pixels) // no buffer for the frame
        return frame.error;
    // A short USB read reports the pixels it got; 1000 of 4096 reads as 1000.
    return QStringLiteral("Invalid frame. Received number of pixels: ") + QString::number(frame.pixelCount);
}

bool AcquisitionRun::fetchCameraLinkFrame(const ScienceWait& wait, const QString& name, bool tiff, bool viewer)
{
    // The first wait takes the stop check. A time-out, or any outcome other than Frame or Stopped,
    // logs the Camera Link time-out line.
    const ScienceFrame ready = m_path->waitForData(wait);
    if (ready.outcome == ScienceOutcome::Stopped)
        return false;
    if (ready.outcome != ScienceOutcome::Frame) {
        log(QStringLiteral("Camera Link timeout, no available frames"));
        return false;
    }
    const QString tiffFile = tiff ? name + QStringLiteral(".tif") : QString();
    // The grabber's save replaces a file of that name: ask first.
    const QString taken = tiff ? frameFileTakenLine(tiffFile) : QString();
    // An empty line means the name is free. Any text is logged and ends the frame before anything
    // is fetched.
    if (!taken.isEmpty()) {
        log(taken);
        return false;
    }
    ScienceWait waiting; // the frame is there: no second stop check
    waiting.timeoutMs = wait.timeoutMs;
    const ScienceFrame frame = m_path->nextFrame(waiting, tiffFile, viewer);
    // When TIFF is asked for, an unsaved file fails the frame even though the grab came; the error
    // text is the path's.
    if (frame.outcome != ScienceOutcome::Frame || (tiff && !frame.saved)) {
        log(QStringLiteral("Camera Link frame ") + name + QStringLiteral(" failed: ") + frame.error);
        return false;
    }
    // A saved TIFF is the frame's only file: no cut-out and no write through the frame-file writer
    // follows.
    if (tiff)
        return true;
    QString problem;
    // The grab buffer is described by the grabbed line width and the group's Camera Link overhead.
    // The cut-out lands in m_cameraLinkImage, which closeSciencePath empties.
    const CameraLinkFrame grabbed{m_image.cameraLinkWidth, m_target.group.camLinkOverhead};
    // A failed cut-out is logged, yet the image is still written. The frame then fails through the
    // non-empty problem.
    if (!CopyCameraLinkImage(frame.pixels, frame.bufferBytes, grabbed, m_image.width, m_image.height,
                             m_cameraLinkImage, problem))
        log(QStringLiteral("Camera Link frame ") + name + QStringLiteral(": ") + problem);
    return writeImage(name, m_image.width, m_image.height, m_cameraLinkImage.data(), m_cameraLinkImage.size()) &&
           problem.isEmpty();
}

bool AcquisitionRun::writeFrame(const QString& name, uint16_t* frame, size_t framePixels, uint16_t nAsics,
                                uint16_t blockSize)
{
    // The shape gives the writer the image size, the ASIC count, the block size and whether each
    // ASIC gets its own file.
    FrameShape shape;
    shape.imageWidth = m_image.width;
    shape.imageHeight = m_image.height;
    shape.nAsics = nAsics;
    shape.blockSize = blockSize;
    shape.splitAsics = m_image.splitAsics;
    QStringList lines;
    // The writer's lines are logged whether or not it succeeded.
    const bool ok = m_writer.WriteFrame(name, frame, framePixels, shape, lines);
    logLines(lines);
    return ok;
}

bool AcquisitionRun::writeImage(const QString& name, uint32_t width, uint32_t height, uint16_t* data,
                                size_t dataPixels)
{
    QStringList lines;
    const bool ok = m_writer.Write(name, width, height, data, dataPixels, lines);
    logLines(lines);
    return ok;
}

bool AcquisitionRun::finish(bool ok)
{
    const KAVRI_Global::AcqParam& g = m_target.group;
    // kAcqValueNotDefined means no default is known; the ASIC is then left as triggered.
    if (g.trgDest && g.trgDefVal != kAcqValueNotDefined) {
        if (m_kavri.WriteASICReg(g.trgAddr, g.trgDefVal, m_target.asicMask, false)) {
            log(QStringLiteral("Setting ASIC to default operation mode succeeded"));
        } else {
            log(QStringLiteral("Setting to default mode failed. ") + m_kavri.ErrorString());
            // A failed restore fails the run, but the path is still closed and the counters still
            // read.
            ok = false;
        }
    }
    closeSciencePath();
    return compareCounters(ok);
}

// A path that was set up (whether or not that succeeded) closes itself. The
// program has always closed the link even when the run ended before its
// set-up: USB closes the bridge's science pipe and switches the card's USB
// output off, Camera Link switches its interface word off; GigE has nothing
// open then.
void AcquisitionRun::closeSciencePath()
{
    if (m_path && m_path->isOpen())
        m_path->close();
    else if (m_target.link == ScienceLink::Usb)
        m_kavri.CloseUSBScienceInterface(m_target.kavriMask);
    else if (m_target.link == ScienceLink::CameraLink)
        m_kavri.WriteKAVRIReg(KAVRI_REG_CAMLINK_CONFIG, 0, m_target.kavriMask); // nothing to do on failure
    // Released after closing, so sciencePath() returns null and the destructor has nothing left to
    // close.
    m_path.reset();
    m_cameraLinkImage = {};
}

bool AcquisitionRun::compareCounters(bool ok)
{
    QVector<unsigned int> after;
    // A failed second read fails the run and skips the comparison; the failure line is added only
    // when the run had already failed.
    if (!m_kavri.GetKavriFIFOErrCounter(after, m_target.kavriMask)) {
        log(QStringLiteral("Reading ") + m_cardText + QStringLiteral(" error counters failed.") +
            m_kavri.ErrorString());
        if (!ok)
            log(QStringLiteral("Exposure acquisition failed"));
        return false;
    }
    const CounterReport report = CompareErrorCounters(m_countersBefore, after, m_events.counterNames(), m_cardText);
    logLines(report.log);
    // The general failure line is logged only for a failed run with unchanged counters; any
    // changed counter makes the result false.
    if (!report.changed && !ok)
        log(QStringLiteral("Exposure acquisition failed"));
    return ok && !report.changed;
}

void AcquisitionRun::logLines(const QStringList& lines) const
{
    for (const QString& line : lines)
        log(line);
}
