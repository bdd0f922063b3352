/*
 * Runs one ramp acquisition from set-up to checks. run() sets up the readout, names the folder for
 * the readout in force, builds the frame schedule, triggers once and walks the schedule through
 * acquireFrames, whose walker callbacks fetch each frame and log progress. A failed request or a
 * halt ends run() with false before any analysis. A full set goes on to the Fowler CDS and, for a
 * pattern series written as FITS files, the pattern check. When used, the frame buffer is the
 * window's own pointer, set and cleared through RampFrameBuffer.
 */
#include "operations/rampacquisition.h"

#include "fitsimage.h"
#include "services/frameanalysis.h"
#include "services/patternrule.h"
#include "services/rampschedule.h"
#include "services/utility.h"

#include <QElapsedTimer>

#include <algorithm>
#include <new>

namespace {
// The frame buffer of a ramp without FITS files lives for that ramp only,
// whichever way it ends.
class RampFrameBuffer {
public:
    // Holds a reference to the window's pointer, so the buffer it allocates is the one the window
    // sees, and the destructor clears it on every return from run().
    explicit RampFrameBuffer(unsigned short*& buffer) : m_buffer(buffer) {}
    ~RampFrameBuffer() { release(); }
    RampFrameBuffer(const RampFrameBuffer&) = delete;
    RampFrameBuffer& operator=(const RampFrameBuffer&) = delete;

    bool allocate(unsigned int pixels)
    {
        // A buffer still held is deleted before its pointer is replaced.
        release();
        // nothrow turns a failed allocation into nullptr; zero pixels still get one element, so
        // success always means a non-null pointer.
        m_buffer = new (std::nothrow) unsigned short[pixels == 0 ? 1 : pixels];
        return m_buffer != nullptr;
    }
    void release()
    {
        // Deleting nullptr does nothing, so release can run twice, as it does when run() releases
        // early and the destructor follows.
        delete[] m_buffer;
        m_buffer = nullptr;
    }

private:
    unsigned short*& m_buffer;
};
} // namespace

RampAcquisition::RampAcquisition(ModeInputs inputs, AcquisitionLog log, AcquisitionSteps steps,
                                 unsigned short*& frameBuffer)
    : m_inputs(std::move(inputs)), m_log(std::move(log)), m_steps(std::move(steps)), m_frameBuffer(frameBuffer)
{
}

bool RampAcquisition::run()
{
    m_log(QStringLiteral("Acquire Ramps ..."), true);
    // The two strings start the failure lines of the pattern set-up and the configuration set-up.
    if (!m_steps.setUpReadout(QStringLiteral("Set Test Pattern parameters failed: "),
                              QStringLiteral("Set Ramp parameters failed: ")))
        return false;
    // The folder is named for the readout the ramp runs with, which the
    // automatic configuration above may just have changed.
    const ReadoutState state = m_steps.readoutState();
    const bool fowler = state.exposure.bFowler;
    // Fowler sampling gives an FSRamp name and up the ramp an UpTheRamp one, under the form's
    // image path.
    const QString base = Utility::CreateImageFileName(m_inputs.imagePath,
                                                      fowler ? QStringLiteral("FSRamp") : QStringLiteral("UpTheRamp"));
    if (base.isEmpty()) {
        m_log(QStringLiteral("Creating fits file name failed"));
        return false;
    }
    FitsHeader header = m_steps.createHeader();
    // The pattern set-up has accepted only 1 to 65535 frames.
    const RampSchedule schedule =
        m_inputs.testPattern
            ? RampSchedule::patternSeries(base, state.patternFrames.toUInt(), state.ramp, state.exposure)
            : RampSchedule::ramp(base, state.ramp, state.exposure);
    logReadout(schedule, state.ramp);

    RampFrameBuffer frameBuffer(m_frameBuffer);
    // Only a ramp without FITS files needs the buffer; a failed allocation returns before the
    // trigger.
    if (!m_inputs.writeFits && !frameBuffer.allocate(state.framePixels)) {
        m_log(QStringLiteral("Allocating a frame buffer of %1 pixels failed").arg(state.framePixels));
        return false;
    }
    if (!m_steps.configureScience())
        return false;
    QElapsedTimer total;
    total.start();
    // Any non-zero result of the trigger is a failure; the time-out is the schedule's trigger
    // time-out as an int.
    if (m_steps.trigger(timeoutAsInt(schedule.timeouts().trigger)) != 0)
        return false;

    uint64_t counted = 0;
    bool halted = false;
    if (!acquireFrames(schedule, header, counted, halted))
        return false;
    // A halt in the last group leaves no frame request to fail, yet the set
    // is partial: no analysis or pattern check of it, and the dispatcher
    // stops the ASIC or pattern again, as after any halt.
    if (halted)
        return false;

    m_log(QStringLiteral("Total time (ms) = ") + QString::number(total.elapsed()));
    closingSteps(schedule, fowler);
    // Without FITS files the buffer is released at once; with them, a pattern series is read back
    // from its files.
    if (!m_inputs.writeFits)
        frameBuffer.release();
    else if (m_inputs.testPattern)
        verifyPatternSeries(schedule, counted);
    m_steps.reportCounter(long(counted), -1);
    m_log(QStringLiteral("Ramp acquisition is done"));
    return true;
}

void RampAcquisition::logReadout(const RampSchedule& schedule, const RampAcqConfig& ramp)
{
    // Only a normal ramp logs its counts: reads, groups and ramps come from the schedule, resets
    // and drops from the stored record.
    if (!m_inputs.testPattern)
        m_log(QStringLiteral("Reset=%1 Read=%2 Group=%3 Drop=%4 Ramp=%5")
                  .arg(ramp.nResets)
                  .arg(schedule.reads())
                  .arg(schedule.groups())
                  .arg(ramp.nDrops)
                  .arg(schedule.ramps()));
    const RampTimeouts& timeouts = schedule.timeouts();
    if (m_inputs.debugLog)
        m_log(QStringLiteral("TriggerTimeout=%1ms, grpTimeout=%2ms, frmTimeout=%3ms\n")
                  .arg(timeouts.trigger)
                  .arg(timeouts.group)
                  .arg(timeouts.frame));
}

bool RampAcquisition::acquireFrames(const RampSchedule& schedule, FitsHeader& header, uint64_t& counted,
                                    bool& halted)
{
    using Next = RampSchedule::Next;
    RampSchedule::Walker walker;
    walker.rampStarts = [this](uint32_t r) { m_log(QStringLiteral("Read Ramp %1...").arg(r)); };
    walker.resetFramesStart = [this] { m_log(QStringLiteral("Read reset frames...")); };
    walker.groupStarts = [this](uint32_t g) { m_log(QStringLiteral("Read group %1...").arg(g)); };
    walker.frame = [&](const RampSchedule::Frame& frame) {
        if (frame.reset)
            m_log(QStringLiteral("Reset frame %1...").arg(frame.number));
        else if ((frame.number - 1) % 10 == 0)
            m_log(QStringLiteral("Acquiring frame %1 - %2 ...")
                      .arg(frame.number)
                      .arg(std::min(frame.number + 9, schedule.reads())));
        // A failed request ends the walk, and acquireFrames returns false.
        if (!m_steps.getScienceData(frame.timeoutMs, frame.name, header, m_inputs.writeFits, m_inputs.showFrames))
            return Next::End;
        // Reset frames are fetched, but they are neither counted nor checked for a halt.
        if (frame.reset)
            return Next::Go;
        // A halt skips the rest of the group; the next frame request sees it
        // again and fails.
        if (m_steps.isStopped(true) != 0) {
            halted = true;
            return Next::SkipGroup;
        }
        // counted follows the schedule's running count of the read, plus one, so after the walk it
        // holds the number of reads taken.
        counted = frame.counted + 1;
        if (counted == 1)
            header.ClearHeader(); // only the first frames carry the keywords
        return Next::Go;
    };
    return schedule.walk(walker);
}

void RampAcquisition::closingSteps(const RampSchedule& schedule, bool fowler)
{
    if (!fowler)
        return;
    m_log(QStringLiteral("Calculate CDS in fowler sampling mode..."));
    QString resultFile;
    QString err;
    const RampNames& names = schedule.names();
    // The CDS looks frames up by position through the schedule's names.
    const Analysis::FileNameAt nameAt = [&names](quint64 position) { return names.readName(position); };
    if (!Analysis::HxrgFowlerSamplingCDS(nameAt, names.count(), quint16(schedule.ramps()), quint16(schedule.reads()),
                                         resultFile, err)) {
        // A failed CDS logs its error and shows no result.
        m_log(QStringLiteral("CDS Calculation in FS mode failed: ") + err);
        return;
    }
    m_log(QStringLiteral("Done. Display CDS result ..."));
    m_steps.show(resultFile);
}

void RampAcquisition::verifyPatternSeries(const RampSchedule& schedule, uint64_t frames)
{
    m_log(QStringLiteral("KAVRI pattern verification...."));
    // The expected pattern follows the fast or slow format chosen on the form.
    const PatternRule rule = patternRule(m_inputs.fastMode);
    for (uint64_t j = 0; j < frames; ++j) {
        FitsImage<unsigned short> image;
        FitsHeader header;
        const QString file = schedule.names().readName(j) + QStringLiteral(".fits");
        // The first frame that cannot be read ends the loop; the closing line below is still
        // logged.
        if (!image.ReadFitsFile(file.toUtf8().toStdString(), header)) {
            m_log(QStringLiteral("Read KAVRI pattern image for verification failed: frame ") + QString::number(j));
            break;
        }
        // Each line reports a pixel that differs from the rule, with the frame index j.
        for (const QString& line : patternMismatchLines(image.pixels.data(), image.pixels.size(), rule, j))
            m_log(line);
        // A long series takes a while to read back: the window stays alive,
        // and a Halt pressed meanwhile ends the check here. The ramp's result
        // stays what its frames made it.
        if (m_steps.serveEventsTakingHalt && m_steps.serveEventsTakingHalt()) {
            // Example: a halt after frame index 4 of 10 logs "ended after frame 4 (5 of 10 frames
            // checked)".
            m_log(QStringLiteral("Halt pressed: pattern verification ended after frame %1 (%2 of %3 frames checked)")
                      .arg(j)
                      .arg(j + 1)
                      .arg(frames));
            return;
        }
    }
    m_log(QStringLiteral("Pattern verification is done"));
}
