// Whole acquisitions at the link's pace: kavrictrl's acquisition of the
// card's test pattern (a group whose trigger destination is the card),
// through its operations (set-up, science set-up, run), 4096 x 4096 frames
// each written as FITS, over USB and GigE against the emulator; beside it,
// in the same process, a reader that only reads the same stream.
//
// The files go to a temporary folder. A reaper thread takes each file once
// the next one exists (or the run has ended), compares every --check-every'th
// file pixel for pixel with the card's pattern and deletes it, so the disk
// holds a few frames at a time; the folder is removed afterwards.
//
// Peak memory is the process's RSS, reset before each run; the emulator runs
// in the same process and its sending buffers count too.
//
// Usage: bench_acquisition [--seconds S] [--links usb,gige] [--check-every N]
//        (default 60 s of frames per run)
#include "acquisitionbench.h"
#include "benchcard.h"
#include "framereaper.h"
#include "operations/acquisitionrun.h"
#include "operations/acquisitionscience.h"
#include "operations/acquisitionsetup.h"
#include "services/acqparamfile.h"
#include "services/framenames.h"
#include "services/kavriglobal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

namespace {

using namespace linkpace;

const char* const kGroups = "NAME: Pattern\nXSIZE: 4096\nYSIZE: 4096\nTRGDEST: KAVRI\nTESTPATTERN: PORT_FIFO\n"
                            "TIMEOUT: 3000\n";

// kavrictrl's acquisition of the card's test pattern over `link`.
AcqFigures kavrictrlRun(Rig& r, ScienceLink link, uint64_t frames, uint64_t checkEvery)
{
    r.kavri.SetCurrentInterfaceType(kCardId, link == ScienceLink::Usb ? KAVRI_IF_USB : KAVRI_IF_GIGE);
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/bench_acquisition-XXXXXX"));
    {
        QFile ini(folder.filePath(QStringLiteral("Config_Acquire.ini")));
        ini.open(QIODevice::WriteOnly);
        ini.write(kGroups);
    }
    const auto groups = AcqParamFile::Read(folder.filePath(QStringLiteral("Config_Acquire.ini"))).groups;
    if (groups.size() != 1) {
        AcqFigures failed;
        failed.f.requested = frames;
        return failed;
    }
    AcquisitionTarget target;
    target.group = groups.front();
    target.link = link;
    target.kavriMask = kCardMask;
    target.asicMask = 1;

    RunRecord record("Exposure acquisition succeeded");
    const AcquisitionLog log = [&record](const QString& line, bool) { record.line(line); };
    const unsigned int lostBefore = r.mainFifoErrors();
    const AcquisitionCounts counts =
        AcquisitionSetUp(r.kavri, log).testPattern(QStringLiteral("4096"), QStringLiteral("4096"),
                                                   QString::number(frames), target);
    AcquisitionEvents events;
    events.log = log;
    events.stopCheck = [] {
        QCoreApplication::processEvents();
        return 0;
    };
    events.showFrame = [](const QString&, int) {};
    events.counterNames = [] { return KAVRI_Global::ErrorCounterNames(KAVRI_ASIC_SIDECAR); };
    const AcquisitionImage image{uint16_t(kSide), uint16_t(kSide), uint16_t(kSide), false};
    AcquisitionRun run(r.kavri, target, FrameFileSettings{}, image, std::move(events));
    bool ok = counts.frames > 0 && run.begin();
    ScienceFields fields;
    fields.link = link;
    fields.imageWidth = uint16_t(kSide);
    fields.imageHeight = uint16_t(kSide);
    fields.asicMask = 1;
    fields.usbBuffers = QString::number(kUsbBuffers);
    const ScienceInterfaceResult science =
        ok ? AcquisitionScienceSetUp(r.kavri, log).run(fields, target, ScienceLinkInputs{}, run.sciencePath())
           : ScienceInterfaceResult{};
    ok = ok && science.ok;
    // Frame k's file is complete once frame k + 1's exists, or the run is over.
    const FrameNames names(folder.filePath(QStringLiteral("Frame")), 1, counts.frames);
    FrameReaper reaper(
        [&names](uint64_t k, bool ended) {
            const QString file = names.ReadFrame(1, int64_t(k + 1)) + QStringLiteral(".fits");
            const bool done = QFile::exists(names.ReadFrame(1, int64_t(k + 2)) + QStringLiteral(".fits")) ||
                              (ended && QFile::exists(file));
            return done ? file : QString();
        },
        kSide, checkEvery);
    if (ok) {
        ExposurePlan plan;
        plan.base = folder.filePath(QStringLiteral("Frame"));
        plan.triggerTimeoutMs = counts.triggerTimeoutMs;
        plan.frameTimeoutMs = counts.frameTimeoutMs;
        plan.exposures = 1;
        plan.readFrames = counts.frames;
        plan.asicNames = science.asicNames;
        plan.blockSize = science.blockSize;
        record.start();
        ok = run.exposures(plan);
    }
    run.finish(ok);
    return record.figures(ok, frames, reaper, r.mainFifoErrors() - lostBefore);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return runAcquisitionBench(argc, argv, "kavrictrl acquisition, FITS files", kavrictrlRun);
}
