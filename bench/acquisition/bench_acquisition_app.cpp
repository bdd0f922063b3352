// Whole acquisitions at the link's pace, kavriapp's side: its ramp as a
// series of the card's test-pattern frames (chkKAVRIPat), its fastest frames,
// through its operations (the pattern's registers as the Set button writes
// them, the science session, the ramp), 4096 x 4096 frames each written as
// FITS, over USB and GigE against the emulator; beside it, in the same
// process, a reader that only reads the same stream.
//
// A program of its own: kavrictrl and kavriapp each have classes of the
// same names. Files, reaper and peak memory as in bench_acquisition.
//
// Usage: bench_acquisition_app [--seconds S] [--links usb,gige] [--check-every N]
#include "acquisitionbench.h"
#include "benchcard.h"
#include "framereaper.h"
#include "operations/rampacquisition.h"
#include "operations/sciencesession.h"
#include "services/testpattern.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <mutex>
#include <vector>

namespace {

using namespace linkpace;

AcqFigures kavriappRun(Rig& r, ScienceLink link, uint64_t frames, uint64_t checkEvery)
{
    const KAVRI_InterfaceType control = link == ScienceLink::Usb ? KAVRI_IF_USB : KAVRI_IF_GIGE;
    r.kavri.SetCurrentInterfaceType(kCardId, control);
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/bench_acquisition_app-XXXXXX"));

    RunRecord record("Total time (ms)");
    const AcquisitionLog log([&record](const QString& line, bool) { record.line(line); });
    const unsigned int lostBefore = r.mainFifoErrors();
    const TestPatternSet set = checkTestPatternSet(QString::number(kSide), QString::number(kSide),
                                                   QString::number(frames), false);
    const TestPatternRegisters registers = testPatternRegisters(control);
    bool ok = set.accepted() && r.write(registers.width, set.widthWord) && r.write(registers.height, set.heightWord) &&
              r.write(registers.frames, set.framesWord);

    ScienceCallbacks callbacks;
    callbacks.stopCheck = [] {
        QCoreApplication::processEvents();
        return 0;
    };
    callbacks.reportCounter = [](long, long) {};
    callbacks.showBuffers = [](int) {};
    callbacks.serveEvents = [](int) {};
    ScienceSession session(r.kavri, link, kCardMask, 1, log, callbacks);

    // A fetched frame's file is complete: the reaper may take it.
    std::mutex written;
    std::vector<QString> files;
    FrameReaper reaper(
        [&](uint64_t k, bool) {
            std::lock_guard<std::mutex> lock(written);
            return k < files.size() ? files[k] : QString();
        },
        kSide, checkEvery);

    ModeInputs inputs;
    inputs.imagePath = folder.path();
    inputs.testPattern = true;
    AcquisitionSteps steps;
    steps.setUpReadout = [](const QString&, const QString&) { return true; };
    steps.readoutState = [&] { return ReadoutState{RampAcqConfig{}, ExposureConfig{}, set.framePixels,
                                                   QString::number(frames)}; };
    steps.createHeader = [] { return FitsHeader(); };
    steps.configureScience = [&] {
        ScienceLinkInputs in;
        in.testPattern = true;
        in.usbBuffers = QString::number(kUsbBuffers);
        in.frameX = set.frameX;
        in.frameY = set.frameY;
        in.framePixels = set.framePixels;
        return session.configure(in);
    };
    steps.trigger = [&](int ms) {
        TriggerInputs in;
        in.testPattern = true;
        record.start();
        return session.trigger(in, ms);
    };
    steps.getScienceData = [&](long ms, const QString& base, FitsHeader& header, bool writeFits, bool show) {
        if (!session.fetch({ms, base, writeFits, show, nullptr}, header))
            return false;
        std::lock_guard<std::mutex> lock(written);
        files.push_back(base + QStringLiteral(".fits"));
        return true;
    };
    steps.isStopped = [&](bool) { return callbacks.stopCheck(); };
    steps.reportCounter = [](long, long) {};
    steps.show = [](const QString&) {};
    steps.serveEvents = [] { QCoreApplication::processEvents(); };
    unsigned short* frameBuffer = nullptr;
    ok = ok && RampAcquisition(inputs, log, steps, frameBuffer).run();
    session.close();
    return record.figures(ok, frames, reaper, r.mainFifoErrors() - lostBefore);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return runAcquisitionBench(argc, argv, "kavriapp pattern series, FITS", kavriappRun);
}
