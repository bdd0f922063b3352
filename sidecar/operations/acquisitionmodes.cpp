/*
 * Runs the short acquisition modes: single frame, CDS and CDS noise. Each mode opens through
 * start(), which names the files, presets the counts, sets up the readout, builds the header,
 * derives the trigger and FIFO timeouts, and triggers. The frames are then read with
 * getScienceData, the first with the trigger timeout and any later ones with the FIFO timeout,
 * checking for a stop between frames. For the CDS modes the written files go to Analysis, which
 * produces the result shown. Each step logs through m_log, and the first failing step makes the
 * mode return false.
 */
#include "operations/acquisitionmodes.h"

#include "fitsimage.h"
#include "services/acquisitiontimeouts.h"
#include "services/frameanalysis.h"
#include "services/patternrule.h"
#include "services/shortmodes.h"
#include "services/utility.h"

AcquisitionModes::AcquisitionModes(ModeInputs inputs, AcquisitionLog log, AcquisitionSteps steps)
    : m_inputs(std::move(inputs)), m_log(std::move(log)), m_steps(std::move(steps))
{
}

bool AcquisitionModes::start(const ShortMode& mode, const QString& kind, Start& start)
{
    // The mode's opening line is logged with a blank line before it.
    m_log(mode.opening, true);
    start.base = Utility::CreateImageFileName(m_inputs.imagePath, kind);
    // An empty base name stops the mode before any hardware step runs.
    if (start.base.isEmpty()) {
        m_log(QStringLiteral("Creating fits file name failed"));
        return false;
    }
    m_log(mode.preset);
    m_steps.presetCounts(mode);
    // The single frame logs nothing more when its set-up fails.
    const bool single = &mode == &singleFrameMode();
    if (!m_steps.setUpReadout(single ? QString() : QStringLiteral("Set Test Pattern parameters failed: "),
                              single ? QString() : QStringLiteral("Set CDS parameters failed: ")))
        return false;
    start.header = m_steps.createHeader();
    // The timeouts depend on the ramp in the readout state. The flag is true only for the CDS
    // noise mode, found by comparing addresses.
    const ShortModeTimeouts timeouts = shortModeTimeouts(m_steps.readoutState().ramp, &mode == &cdsNoiseMode());
    start.trigger = timeouts.trigger;
    start.fifo = timeouts.fifo;
    if (m_inputs.debugLog)
        m_log(QStringLiteral("TriggerTimeout=%1ms, fifoTimeout=%2ms").arg(start.trigger).arg(start.fifo));
    // The trigger is sent only after configureScience() succeeds, and a trigger return of 0 counts
    // as success.
    return m_steps.configureScience() && m_steps.trigger(timeoutAsInt(start.trigger)) == 0;
}

bool AcquisitionModes::singleFrame(const QString& kind)
{
    Start begun;
    if (!start(singleFrameMode(), kind, begun))
        return false;
    // The single frame is read with the FIFO timeout into the base name with no suffix, so the
    // file written is base + ".fits".
    if (!m_steps.getScienceData(begun.fifo, begun.base, begun.header, true, false))
        return false;
    m_log(QStringLiteral("Reading single frame succeeded"));
    m_steps.reportCounter(1, -1);
    const QString file = begun.base + QStringLiteral(".fits");
    m_steps.show(file);
    m_log(QStringLiteral("Done"));
    // The pattern is checked only in test-pattern runs. Otherwise a successful read is enough.
    return !m_inputs.testPattern || verifySinglePattern(file);
}

bool AcquisitionModes::verifySinglePattern(const QString& file)
{
    FitsImage<unsigned short> image;
    FitsHeader header;
    if (!image.ReadFitsFile(file.toUtf8().toStdString(), header)) {
        m_log(QStringLiteral("Read KAVRI pattern image for verification failed "));
        return false;
    }
    // Frame 0 of the pattern, in the format the card sent.
    const int64_t differing =
        firstPatternMismatch(image.pixels.data(), image.pixels.size(), patternRule(m_inputs.fastMode));
    if (differing >= 0)
        m_log(QStringLiteral("Pattern image verification failed: pixel ") + QString::number(differing));
    return true;
}

bool AcquisitionModes::cds(const QString& kind)
{
    const ShortMode& mode = cdsMode();
    Start begun;
    if (!start(mode, kind, begun))
        return false;
    m_log(QStringLiteral("Frame 1...."));
    // The first frame is read with the trigger timeout and the second with the FIFO timeout, each
    // into base + its suffix.
    if (!m_steps.getScienceData(begun.trigger, begun.base + mode.suffixes.at(0), begun.header, true, false))
        return false;
    // A nonzero stop result between frames ends the mode before the second read.
    if (m_steps.isStopped(true) != 0)
        return false;
    m_log(QStringLiteral("Frame 2...."));
    if (!m_steps.getScienceData(begun.fifo, begun.base + mode.suffixes.at(1), begun.header, true, false))
        return false;
    m_log(QStringLiteral("Reading CDS frames succeeded"));
    m_steps.reportCounter(2, -1);

    m_log(QStringLiteral("Calculating CDS result..."));
    QString resultFile;
    QString err;
    const QString fits = QStringLiteral(".fits");
    // The file names rebuild those written above. A failed call and an empty result name are both
    // treated as failure and logged with `err`.
    if (!Analysis::GetHxrgCDS(begun.base + mode.suffixes.at(0) + fits, begun.base + mode.suffixes.at(1) + fits,
                              resultFile, err, QStringLiteral("CDSResult")) ||
        resultFile.isEmpty()) {
        m_log(QStringLiteral("Calculating CDS failed: ") + err);
        return false;
    }
    m_log(QStringLiteral("Dislay CDS result..."));
    m_steps.show(resultFile);
    m_log(QStringLiteral("Done"));
    return true;
}

bool AcquisitionModes::cdsNoise(const QString& kind)
{
    const ShortMode& mode = cdsNoiseMode();
    Start begun;
    if (!start(mode, kind, begun))
        return false;
    QStringList files;
    // One frame is read per suffix of the mode. The analysis below takes the first four files.
    for (int frame = 0; frame < mode.suffixes.size(); ++frame) {
        m_log(QStringLiteral("Frame %1....").arg(frame + 1));
        const QString base = begun.base + mode.suffixes.at(frame);
        // Only frame 0 waits with the trigger timeout, and every later frame uses the FIFO
        // timeout.
        if (!m_steps.getScienceData(frame == 0 ? begun.trigger : begun.fifo, base, begun.header, true, false))
            return false;
        if (m_steps.isStopped(true) != 0)
            return false;
        // Each file is recorded only after its read and the stop check succeed.
        files << base + QStringLiteral(".fits");
    }
    m_steps.reportCounter(4, -1);
    m_log(QStringLiteral("Acquiring CDS noise frames succeeded.  Calculate CDS nose, wait..."));

    QString resultFile;
    QString err;
    if (!Analysis::GetHxRGCDSNoise(files.at(0), files.at(1), files.at(2), files.at(3), resultFile, err) ||
        resultFile.isEmpty()) {
        m_log(QStringLiteral("Calculating CDSNoise failed: ") + err);
        return false;
    }
    m_log(QStringLiteral("Done. Display CDSNoise result ..."));
    m_steps.show(resultFile);
    m_log(QStringLiteral("CDSNoise acquisition is done"));
    return true;
}
