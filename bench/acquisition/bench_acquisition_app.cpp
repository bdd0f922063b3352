// Whole acquisitions at the link's pace, kavriapp's side, through its
// operations (the science session, the ramp), 4096 x 4096 frames each
// written as FITS, over USB and GigE against the emulator; beside each, in
// the same process, a reader that only reads the link.
// - pattern: its ramp as a series of the card's test-pattern frames
//   (chkKAVRIPat), the pattern's registers as the Set button writes them;
// - ramp: its fastest ramp, the HxRG ramp of a fast-mode microcode (an H4RG,
//   whole rows on 16 outputs), set up as Set Config does, at the fastest
//   ASIC timing whose frames the link can carry; sampled files compared with
//   the emulator's frames.
//
// A program of its own: kavrictrl and kavriapp each have classes of the
// same names. Files, reaper and peak memory as in bench_acquisition.
//
// Usage: bench_acquisition_app [--seconds S] [--links usb,gige] [--check-every N] [--paths pattern,ramp]
//                              [--read-noise SIGMA]
// The emulator's read noise (counts, default 0) costs it about a second of
// one core for each 4096 x 4096 frame: with it, its ASIC keeps the GigE
// link's pace on four cores but not the USB link's.
#include "acquisitionbench.h"
#include "benchcard.h"
#include "framereaper.h"
#include "generators/asicramp.h"
#include "generators/hxrgreadout.h"
#include "operations/rampacquisition.h"
#include "operations/sciencesession.h"
#include "services/testpattern.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace linkpace;

constexpr unsigned char kAsicMask = 0x01;

// What a run of kavriapp's ramp mode is made of: its log, the science
// session with the window's callbacks, the frame files its fetches finish
// and the reaper that takes them in turn, and the steps the mode calls.
class AppRun {
public:
    AppRun(Rig& r, ScienceLink link, uint64_t checkEvery, const char* lastFrameLine,
           FrameReaper::Expected expected = nullptr)
        : m_rig(r), m_lostBefore(r.mainFifoErrors()), record(lastFrameLine),
          log([this](const QString& line, bool) { record.line(line); }),
          m_session(r.kavri, link, kCardMask, kAsicMask, log, callbacks()),
          m_reaper(
              [this](uint64_t k, bool) {
                  std::lock_guard<std::mutex> lock(m_written);
                  return k < m_files.size() ? m_files[k] : QString();
              },
              kSide, checkEvery, std::move(expected)),
          m_folder(QDir::tempPath() + QStringLiteral("/bench_acquisition_app-XXXXXX"))
    {
    }

    // The mode's steps: the readout the window keeps, the link's set-up, the trigger.
    AcquisitionSteps steps(std::function<ReadoutState()> readout, ScienceLinkInputs link, TriggerInputs trigger)
    {
        AcquisitionSteps s;
        s.setUpReadout = [](const QString&, const QString&) { return true; };
        s.readoutState = std::move(readout);
        s.createHeader = [] { return FitsHeader(); };
        s.configureScience = [this, link] { return m_session.configure(link); };
        s.trigger = [this, trigger](int ms) {
            record.start();
            return m_session.trigger(trigger, ms);
        };
        s.getScienceData = [this](long ms, const QString& base, FitsHeader& header, bool writeFits, bool show) {
            if (!m_session.fetch({ms, base, writeFits, show, nullptr}, header))
                return false;
            std::lock_guard<std::mutex> lock(m_written); // its file is complete: the reaper may take it
            m_files.push_back(base + QStringLiteral(".fits"));
            return true;
        };
        s.isStopped = [](bool) { return stopCheck(); };
        s.reportCounter = [](long, long) {};
        s.show = [](const QString&) {};
        s.serveEventsTakingHalt = [] {
            QCoreApplication::processEvents();
            return false;
        };
        return s;
    }

    // The ramp mode into the run's folder, when `ok` so far; its figures.
    AcqFigures run(bool ok, ModeInputs inputs, const AcquisitionSteps& steps, uint64_t frames)
    {
        inputs.imagePath = m_folder.path();
        unsigned short* frameBuffer = nullptr;
        ok = ok && RampAcquisition(inputs, log, steps, frameBuffer).run();
        m_session.close();
        return record.figures(ok, frames, m_reaper, m_rig.mainFifoErrors() - m_lostBefore);
    }

private:
    static int stopCheck()
    {
        QCoreApplication::processEvents();
        return 0;
    }
    static ScienceCallbacks callbacks()
    {
        ScienceCallbacks c;
        c.stopCheck = stopCheck;
        c.reportCounter = [](long, long) {};
        c.showBuffers = [](int) {};
        c.serveEvents = [](int) {};
        return c;
    }

    Rig& m_rig;
    const unsigned int m_lostBefore;

public:
    RunRecord record;
    const AcquisitionLog log;

private:
    ScienceSession m_session;
    std::mutex m_written;
    std::vector<QString> m_files;
    FrameReaper m_reaper;
    QTemporaryDir m_folder;
};

AcqFigures kavriappRun(Rig& r, ScienceLink link, uint64_t frames, uint64_t checkEvery)
{
    const KAVRI_InterfaceType control = link == ScienceLink::Usb ? KAVRI_IF_USB : KAVRI_IF_GIGE;
    r.kavri.SetCurrentInterfaceType(kCardId, control);
    AppRun run(r, link, checkEvery, "Total time (ms)");
    const TestPatternSet set = checkTestPatternSet(QString::number(kSide), QString::number(kSide),
                                                   QString::number(frames), false);
    const TestPatternRegisters registers = testPatternRegisters(control);
    const bool ok = set.accepted() && r.write(registers.width, set.widthWord) &&
                    r.write(registers.height, set.heightWord) && r.write(registers.frames, set.framesWord);

    ScienceLinkInputs in;
    in.testPattern = true;
    in.usbBuffers = QString::number(kUsbBuffers);
    in.frameX = set.frameX;
    in.frameY = set.frameY;
    in.framePixels = set.framePixels;
    TriggerInputs trigger;
    trigger.testPattern = true;
    ModeInputs inputs;
    inputs.testPattern = true;
    const auto readout = [&] {
        return ReadoutState{RampAcqConfig{}, ExposureConfig{}, set.framePixels, QString::number(frames)};
    };
    return run.run(ok, inputs, run.steps(readout, in, trigger), frames);
}

// The fastest ASIC timing whose frames a link carries with 2 % to spare (the
// ASIC cannot wait for the link, and the card holds only two frames): the
// card's clock code (0x0010) at the fast divider of one clock (0x6904 =
// 0x0001), a pixel time of 4 clocks. Frames of 256 x 4096 pixel times.
struct RampTiming {
    uint16_t clockCode;
    uint16_t divider;
};
constexpr uint16_t kFastDivider = 0x6904;

RampTiming fastestTiming(double pace)
{
    const double clocks = 256.0 * kSide * 4; // a frame's clocks of the card's clock, at a divider of 1
    RampTiming best{0, 0x0001};
    for (uint16_t code = 0; code <= 255; ++code) {
        const double mhz = code <= 111 ? (code + 1) / 4.0 : (code - 55) / 2.0;
        if (double(kFrameBytes) / (clocks / (mhz * 1e6)) <= 0.98 * pace)
            best.clockCode = code; // the codes count up in speed
    }
    return best;
}

AcqFigures kavriappRampRun(Rig& r, ScienceLink link, uint64_t frames, uint64_t checkEvery, double sigma)
{
    const KAVRI_InterfaceType control = link == ScienceLink::Usb ? KAVRI_IF_USB : KAVRI_IF_GIGE;
    r.kavri.SetCurrentInterfaceType(kCardId, control);
    {
        std::lock_guard<std::mutex> lock(r.sim.modelMutex());
        if (!r.sim.bus("A").asic(1))
            r.sim.bus("A").addAsic(1); // the card's first ASIC position
    }
    r.sim.control("power A 1 on"); // the ASIC answers only while powered, as after a lab's start-up
    kavrisim::HxrgScene scene = kavrisim::HxrgScene::forAsic(1);
    scene.sigma = sigma;
    r.sim.control("scene A 1 sigma=" + std::to_string(sigma));
    // What a loaded fast-mode H4RG microcode leaves: its kind, the card's clock and the ASIC's divider.
    const RampTiming timing = fastestTiming(link == ScienceLink::Usb ? kUsbPace : kGigePace);
    r.sim.setAsicReg("A", 1, kavrisim::MicrocodeKind::kMarkAddress, kavrisim::MicrocodeKind::kMark);
    r.sim.setAsicReg("A", 1, kavrisim::MicrocodeKind::kKindAddress, kavrisim::MicrocodeKind::word(true, false, false, 4));
    r.sim.setCardReg("A", 1, 0x0010, timing.clockCode);
    r.sim.setAsicReg("A", 1, kFastDivider, timing.divider);

    // Set Config: one ramp of one group, a reset frame (not sent) and the reads.
    RampAcqConfig ramp;
    ramp.nRamps = 1;
    ramp.nResets = 1;
    ramp.nReads = uint16_t(std::min<uint64_t>(frames, 65535));
    ramp.nGroups = 1;
    ExposureConfig exposure;
    exposure.bFastMode = 1;
    exposure.muxType = 4;
    exposure.nOutputs = 16;
    exposure.gain = 1;
    exposure.compCap = 1;
    bool ok = r.kavri.SetExposureParameters(&ramp, &exposure, kAsicMask, kCardMask) &&
              r.kavri.GetExposureParameters(exposure, ramp, kAsicMask, kCardMask);
    const QString setUpError = ok ? QString() : QStringLiteral("Set Config failed: ") + r.kavri.ErrorString();
    frames = ramp.nReads;
    const double rampPace = ramp.frameTime > 0 ? double(kFrameBytes) / ramp.frameTime : 0;

    // The emulator's frames, as it makes them from the ASIC it holds now.
    std::shared_ptr<const std::vector<kavrisim::AsicRamp>> asics;
    {
        std::lock_guard<std::mutex> lock(r.sim.modelMutex());
        kavrisim::Bus& bus = r.sim.bus("A");
        asics = std::make_shared<std::vector<kavrisim::AsicRamp>>(std::vector<kavrisim::AsicRamp>{
            kavrisim::AsicRamp::of(*bus.asic(1), bus.card(1)->reg(0x0010), scene)});
    }
    const auto expected = [asics](uint64_t frame, std::vector<uint16_t>& pixels) {
        kavrisim::RampPlan plan(asics->front().ramp);
        kavrisim::PlannedFrame planned;
        while (plan.next(planned) && planned.index < frame) {
        }
        kavrisim::renderChainFrame(*asics, planned, kavrisim::FrameLayout(), 0, pixels);
    };

    AppRun run(r, link, checkEvery, "Ramp acquisition is done", expected);
    if (!ok)
        run.record.line(setUpError);
    ScienceLinkInputs in;
    in.usbBuffers = QString::number(kUsbBuffers);
    in.frameX = kSide;
    in.frameY = kSide;
    in.framePixels = kPixels;
    ModeInputs inputs;
    inputs.fastMode = true;
    const auto readout = [&] { return ReadoutState{ramp, exposure, kPixels, QString()}; };
    AcqFigures out = run.run(ok, inputs, run.steps(readout, in, TriggerInputs()), frames);
    const double linkPace = link == ScienceLink::Usb ? kUsbPace : kGigePace;
    if (rampPace > 0 && rampPace < linkPace)
        out.pace = rampPace;
    char note[200];
    std::snprintf(note, sizeof note,
                  "ramp: clock code %u, divider 0x%04x, read noise %g, frame time %.1f ms = %.1f MB/s (%s)",
                  timing.clockCode, timing.divider, sigma, ramp.frameTime * 1e3, rampPace / 1e6,
                  out.pace > 0 ? "the pace: slower than the link" : "the link is the pace");
    out.note = note;
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::string paths = "pattern,ramp";
    double sigma = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--paths") == 0)
            paths = argv[i + 1];
        else if (std::strcmp(argv[i], "--read-noise") == 0)
            sigma = std::max(0.0, std::atof(argv[i + 1]));
    }
    int status = 0;
    if (paths.find("pattern") != std::string::npos)
        status |= runAcquisitionBench(argc, argv, "kavriapp pattern series, FITS", kavriappRun);
    if (paths.find("ramp") != std::string::npos)
        status |= runAcquisitionBench(argc, argv, "kavriapp fastest ramp, FITS",
                                      [sigma](Rig& r, ScienceLink link, uint64_t frames, uint64_t checkEvery) {
                                          return kavriappRampRun(r, link, frames, checkEvery, sigma);
                                      });
    return status;
}
