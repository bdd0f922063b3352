// kavrictrl's acquisition without a window, over GigE, USB and Camera Link
// against the emulated card and frame grabber: the set-up's register traffic,
// whole acquisitions of the card's test pattern and of an ASIC ramp with
// every file compared pixel for pixel, a stop in the middle of a run and
// one during the pattern check, the pattern's register without a path,
// time-outs, a frame file that cannot be written, and the science path
// closed on every way out.
#include "camlinkrig.h"
#include "cardfixture.h"
#include "emulatedframes.h"
#include "fitsimage.h"
#include "milsim.h"
#include "operations/acquisitionrun.h"
#include "operations/acquisitionscience.h"
#include "operations/acquisitionsetup.h"
#include "operations/acquisitionstop.h"
#include "sciencebench.h"
#include "sciencepath.h"
#include "services/acqparamfile.h"
#include "services/kavriglobal.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QThread>
#include <QTemporaryDir>

#include <utility>

using kavrisim::FaultKind;

namespace {

constexpr int kWidth = 32, kHeight = 8;
constexpr uint32_t kPixels = kWidth * kHeight;

const char* const kGroups = R"(NAME: Pattern
XSIZE: 32
YSIZE: 8
TRGDEST: KAVRI
TESTPATTERN: PORT_FIFO
TIMEOUT: 100

NAME: Ramp
XSIZE: 32
YSIZE: 8
RESET: 4000
READ: 4001
GROUP: 4004
DROP: 4005
SENDRST: 4002 0
TRGADDR: 6900
TRGVAL: 8001
STOPVAL: 8000
TIMEOUT: 100

NAME: Silent
XSIZE: 32
YSIZE: 8
TRGADDR: 6901
TRGVAL: 1
TIMEOUT: 100
)";

struct LinkCase {
    const char* name;
    ScienceLink link;
    KAVRI_InterfaceType control; // the link of the card's registers
    uint16_t outputRegister;     // bit 0: the card's science output on this link
    std::vector<std::string> patternSetUp; // the test pattern's frame size and count
    std::vector<std::string> linkSetUp;    // the science path's set-up
    std::vector<std::string> closeWrites;  // the close of a path that was set up
    std::vector<std::string> closeWritesUnopened; // ... and of one that never was
    const char* timeoutLine;
    std::function<void(CardBench&)> breakSetUp; // a set-up that fails after the output went on
    const char* setUpFailure;
};

const LinkCase kLinks[] = {
    {"GigE", ScienceLink::GigE, KAVRI_IF_GIGE, KAVRI_REG_GIGE_CONFIG,
     {"wc01d2=1f", "wc01d3=7", "wc01d4=3"},
     {"wc01c0=0", "wc01e0=0", "wc01a1=f", "rc01d0", "wc01d0=1", "wc1820[14]", "rc1820[14]", "wc182d=33"},
     {"wc01d0=0", "wc182d=0"}, {}, "GigE timeout, no available frames",
     [](CardBench& b) { b.sim.addFault(Fault(FaultKind::WrongStatus).on("gige:").at(0x1820)); },
     "GigE science interface configuration failed: "},
    {"Usb", ScienceLink::Usb, KAVRI_IF_USB, KAVRI_REG_USB_CONFIG,
     {"wc01e2=1f", "wc01e3=7", "wc01e4=3"},
     {"wc01c0=0", "wc01d0=0", "wc01a1=f", "rc01e0", "wc01e0=1"},
     {"wc01e0=0"}, {"wc01e0=0"}, "USB timeout, no available frames",
     [](CardBench& b) { b.sim.addFault(Fault(FaultKind::UsbCreateFail)); },
     "Configuration for USB science interface failed: ConfigureUSBPipeMode failed: "},
    {"CameraLink", ScienceLink::CameraLink, KAVRI_IF_GIGE, KAVRI_REG_CAMLINK_CONFIG,
     {"wc01c2=1f", "wc01c3=7", "wc01c4=3"},
     {"wc01c1[3]", "wc01d0=0", "wc01e0=0", "wc01a1=f", "wc01c0=11"},
     {"wc01c0=0"}, {"wc01c0=0"}, "Camera Link timeout, no available frames",
     [](CardBench& b) { b.sim.control("camlink grabber buffers=1"); },
     "Camlink interface configuration failed: Invalid number frame buffers allocated. Expect > 0"},
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

// The register whose 1 starts the card's port-FIFO pattern on the link and whose 0 stops it.
std::string patternRegister(ScienceLink link)
{
    return link == ScienceLink::GigE ? "01d1" : link == ScienceLink::Usb ? "01e1" : "01c0";
}

// The window's stop check without the window: events served, then the stop
// carried out once `stopWanted` holds.
struct StopButton {
    std::function<bool()> stopWanted = [] { return false; };
    bool pressed = false;
};

class AcquisitionOperationsTest : public CardFixture, public ::testing::WithParamInterface<LinkCase> {
protected:
    void SetUp() override
    {
        CardFixture::SetUp();
        useLink(row().control);
        bench.sim.control("reenumerate KV0101 200");
        ASSERT_TRUE(writeDcfFile(folder.filePath("frames.dcf"), kWidth, kHeight));
        QFile file(folder.filePath("Config_Acquire.ini"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kGroups);
        file.close();
        groups = AcqParamFile::Read(file.fileName()).groups;
        ASSERT_EQ(groups.size(), 3);
        // ASIC 1 reads a kWidth x kHeight window of an H1RG, one output, one ramp per start.
        const uint32_t words[] = {1, 1, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, kWidth - 1u, 0, kHeight - 1u};
        for (uint16_t i = 0; i < 20; ++i)
            bench.sim.setAsicReg("A", 1, uint16_t(0x4010 + i), words[i]);
        bench.sim.setAsicReg("A", 1, 0x6905, 0x0101);
        bench.sim.setAsicReg("A", 1, 0x4003, 1);
    }

    void TearDown() override
    {
        run.reset();
        if (row().link == ScienceLink::CameraLink) {
            EXPECT_EQ(milsim_live_objects(), 0) << "the frame grabber was left open";
            EXPECT_EQ(milsim_violations(), 0);
        }
    }

    static const LinkCase& row() { return GetParam(); }

    AcquisitionTarget targetOf(int group, uint8_t asicMask = 0x01) const
    {
        AcquisitionTarget t;
        t.group = groups.at(group);
        t.link = row().link;
        t.kavriMask = 0x01;
        t.asicMask = asicMask;
        t.acquireConfigFile = folder.filePath("Config_Acquire.ini");
        return t;
    }

    AcquisitionLog logSink()
    {
        return [this](const QString& line, bool) { lines << line; };
    }

    int stopCheck()
    {
        QCoreApplication::processEvents();
        if (!stop.pressed && !stop.stopWanted())
            return 0;
        stop.pressed = true;
        lines << "Stop pressed";
        return AcquisitionStop(kavri, logSink())
            .stop(target, run ? run->sciencePath() : nullptr, [](int ms) { QThread::msleep(ulong(ms)); });
    }

    // The window's take of a press between the pattern check's frames: the
    // press is cleared.
    bool takeStop()
    {
        stop.pressed = stop.pressed || stop.stopWanted();
        return std::exchange(stop.pressed, false);
    }

    // The run as the Acquire button makes it, begun.
    void beginRun(const AcquisitionTarget& t)
    {
        target = t;
        AcquisitionEvents events;
        events.log = logSink();
        events.stopCheck = [this] { return stopCheck(); };
        events.showFrame = [this](const QString& frame, int) { shown << frame; };
        events.counterNames = [] { return KAVRI_Global::ErrorCounterNames(KAVRI_ASIC_SIDECAR); };
        events.serveEventsTakingStop = [this] {
            served << lines.size();
            return takeStop();
        };
        const AcquisitionImage image{kWidth, kHeight, kWidth, false};
        run = std::make_unique<AcquisitionRun>(kavri, target, FrameFileSettings{}, image, std::move(events));
        ASSERT_TRUE(run->begin());
    }

    // The science set-up of the run (one ASIC, or two in the multi-ASIC mode).
    ScienceInterfaceResult setUpScience(bool twoAsics = false)
    {
        ScienceFields fields;
        fields.link = row().link;
        fields.imageWidth = kWidth;
        fields.imageHeight = kHeight;
        fields.asicMask = twoAsics ? 0x03 : 0x01;
        fields.multiFifo = twoAsics;
        fields.usbBuffers = QStringLiteral("4");
        const ScienceLinkInputs link{folder.filePath("frames.dcf"), kWidth, kHeight};
        return AcquisitionScienceSetUp(kavri, logSink()).run(fields, target, link, run->sciencePath());
    }

    ExposurePlan planOf(const AcquisitionCounts& counts, uint16_t resets, int64_t readFrames,
                        const ScienceInterfaceResult& science) const
    {
        ExposurePlan plan;
        plan.base = folder.filePath("Frame");
        plan.triggerTimeoutMs = counts.triggerTimeoutMs;
        plan.frameTimeoutMs = counts.frameTimeoutMs;
        plan.exposures = 1;
        plan.resets = resets;
        plan.readFrames = readFrames;
        plan.asicNames = science.asicNames;
        plan.blockSize = science.blockSize;
        plan.view = true;
        return plan;
    }

    AcquisitionCounts patternSetUp(int reads)
    {
        return AcquisitionSetUp(kavri, logSink()).testPattern("32", "8", QString::number(reads), targetOf(0));
    }

    AcquisitionCounts rampSetUp(int resets, int reads)
    {
        RampFields fields;
        fields.reads = QString::number(reads);
        fields.exposures = "1";
        fields.groups = "1";
        fields.drops = "0";
        fields.resets = QString::number(resets);
        fields.sendResetFrames = resets > 0;
        return AcquisitionSetUp(kavri, logSink())
            .asicRamp(fields, targetOf(1), [this] { return stopCheck(); }, [](int) {});
    }

    // A whole acquisition of one exposure: the exposures' and the finish's results.
    std::pair<bool, bool> acquire(const AcquisitionCounts& counts, uint16_t resets, int64_t readFrames)
    {
        const ScienceInterfaceResult science = setUpScience();
        EXPECT_TRUE(science.ok) << lines.join('\n').toStdString();
        const bool ok = science.ok && run->exposures(planOf(counts, resets, readFrames, science));
        return {ok, run->finish(ok)};
    }

    std::vector<std::string> traffic() { return briefs(sent()); }
    std::vector<std::string> writesSinceMark()
    {
        std::vector<std::string> out;
        for (const std::string& b : traffic())
            if (b[0] == 'w')
                out.push_back(b);
        return out;
    }
    bool outputOn() { return (bench.sim.cardReg("A", 1, row().outputRegister) & 1) != 0; }
    QString file(const QString& name) const { return folder.filePath(name); }

    QTemporaryDir folder;
    QVector<KAVRI_Global::AcqParam> groups;
    AcquisitionTarget target;
    std::unique_ptr<AcquisitionRun> run;
    StopButton stop;
    QStringList lines;
    QStringList shown;
    QVector<int> served; // the log's length each time events were served
};

// Empty when the FITS file holds exactly these kWidth x kHeight pixels.
std::string fitsDiff(const QString& path, const std::vector<uint16_t>& expected)
{
    FitsImage<unsigned short> image;
    FitsHeader header;
    if (!image.ReadFitsFile(QFile::encodeName(path).toStdString(), header))
        return "cannot read " + path.toStdString();
    if (image.width != uint32_t(kWidth) || image.height != uint32_t(kHeight))
        return path.toStdString() + ": " + std::to_string(image.width) + " x " + std::to_string(image.height);
    for (size_t i = 0; i < expected.size(); ++i)
        if (image.pixels[i] != expected[i])
            return path.toStdString() + ": pixel " + std::to_string(i) + " is " + std::to_string(image.pixels[i]) +
                   ", the card sent " + std::to_string(expected[i]);
    return {};
}

std::vector<uint16_t> cardPattern(uint64_t frame)
{
    std::vector<uint16_t> out(kPixels);
    for (size_t p = 0; p < kPixels; ++p)
        out[p] = uint16_t(p + 256 * frame);
    return out;
}

} // namespace

// The frame source and the link, in this order and nothing else: the
// pattern's frame size and count, the ASIC ramp's counts and switch, the
// multi-ASIC block mode, the link.
TEST_P(AcquisitionOperationsTest, SetUpWritesTheSourceAndTheLink)
{
    mark();
    const AcquisitionCounts pattern = patternSetUp(3);
    EXPECT_EQ(pattern.frames, 3);
    EXPECT_EQ(pattern.triggerTimeoutMs, 5200);
    EXPECT_EQ(pattern.frameTimeoutMs, 5200);
    EXPECT_EQ(traffic(), row().patternSetUp);

    mark();
    const AcquisitionCounts ramp = rampSetUp(2, 3);
    EXPECT_EQ(ramp.frames, 3); // the reset frames sent come apart
    EXPECT_EQ(ramp.triggerTimeoutMs, 5200);
    EXPECT_EQ(ramp.frameTimeoutMs, 5100);
    EXPECT_EQ(traffic(), std::vector<std::string>({"wa4001=3", "wa4000=2", "wa4004=1", "wa4005=0", "ra4002",
                                                   "wa4002=1"}));

    beginRun(targetOf(1, 0x03));
    mark();
    const ScienceInterfaceResult science = setUpScience(true);
    ASSERT_TRUE(science.ok) << lines.join('\n').toStdString();
    std::vector<std::string> expected = {"wc01b6=1f", "wc01b5=10ff", "rc01b6"};
    expected.insert(expected.end(), row().linkSetUp.begin(), row().linkSetUp.end());
    EXPECT_EQ(traffic(), expected);
    EXPECT_EQ(science.framePixels, 2 * kPixels);
    EXPECT_EQ(science.blockSize, uint32_t(kWidth));
    EXPECT_EQ(science.asicNames, QStringList({"1", "2"}));
    EXPECT_TRUE(science.figuresShown);
    EXPECT_TRUE(lines.contains("Configuration for Multi-ASIC FIFO Mode with BlockSize of 32 succeeded"));
    EXPECT_TRUE(outputOn());
}

TEST_P(AcquisitionOperationsTest, CardTestPatternIntoExactFiles)
{
    const AcquisitionCounts counts = patternSetUp(3);
    beginRun(targetOf(0));
    const auto [ran, succeeded] = acquire(counts, 0, 3);
    const std::string log = lines.join('\n').toStdString();
    EXPECT_TRUE(ran) << log;
    EXPECT_TRUE(succeeded) << log;
    for (int f = 0; f < 3; ++f) {
        EXPECT_EQ(fitsDiff(file(QString("Frame_E1_N%1.fits").arg(f + 1)), cardPattern(f)), "");
        EXPECT_TRUE(lines.contains(QString("Pattern verification for frame%1 succeeded").arg(f))) << log;
    }
    // The check keeps the window alive: events are served after each frame,
    // whose line is logged by then.
    ASSERT_EQ(served.size(), 3) << log;
    for (int f = 0; f < 3; ++f)
        EXPECT_EQ(lines.value(served[f] - 1), QString("Pattern verification for frame%1 succeeded").arg(f)) << log;
    EXPECT_EQ(shown, QStringList({file("Frame_E1_N1")}));
    EXPECT_FALSE(QFile::exists(file("Frame_E1_N4.fits")));
    EXPECT_FALSE(lines.contains("Exposure acquisition failed"));
    EXPECT_FALSE(outputOn());
}

TEST_P(AcquisitionOperationsTest, AsicRampIntoExactFiles)
{
    const AcquisitionCounts counts = rampSetUp(2, 3);
    beginRun(targetOf(1));
    const auto [ran, succeeded] = acquire(counts, 2, 3);
    const std::string log = lines.join('\n').toStdString();
    EXPECT_TRUE(ran) << log;
    EXPECT_TRUE(succeeded) << log;
    bench.sim.control("layout A off");
    EmulatedRamp ramp(bench.sim, "A", {1});
    const QStringList names = {"Frame_E1_RST0001", "Frame_E1_RST0002", "Frame_E1_N1", "Frame_E1_N2", "Frame_E1_N3"};
    std::vector<uint16_t> frame;
    for (const QString& name : names) {
        ASSERT_TRUE(ramp.next(frame)) << "the emulator sent fewer frames";
        EXPECT_EQ(fitsDiff(file(name + ".fits"), frame), "");
    }
    EXPECT_FALSE(ramp.next(frame)) << "the emulator sent more frames";
    EXPECT_EQ(shown, QStringList({file("Frame_E1_RST0001")}));
    EXPECT_TRUE(lines.contains("Triggering image acquisition succeeded")) << log;
    EXPECT_TRUE(lines.filter("Pattern verification").isEmpty());
    EXPECT_FALSE(outputOn());
}

// Stop once the second read frame is written: the stop value goes to the
// ASIC (or 0 to the pattern's start register of the link), the run ends at
// the next stop check, the frames written before are whole, and the
// acquisition counts as failed.
TEST_P(AcquisitionOperationsTest, StopMidRun)
{
    struct Case {
        const char* name;
        bool pattern;
        int reads;
        const char* secondFrame;
    };
    // The pattern first: ASIC frames still on their way after a stop would
    // come into its files.
    const Case cases[] = {{"test pattern", true, 200, "Frame_E1_N002"}, {"ASIC ramp", false, 40, "Frame_E1_N02"}};
    const std::string patternStop = "wc" + patternRegister(row().link) + "=0";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lines.clear();
        stop = {};
        bench.sim.setAsicReg("A", 1, 0x6905, 0x3232); // 20 ms a frame
        const AcquisitionCounts counts = c.pattern ? patternSetUp(c.reads) : rampSetUp(0, c.reads);
        beginRun(targetOf(c.pattern ? 0 : 1));
        const QString second = file(QString(c.secondFrame) + ".fits");
        stop.stopWanted = [&] { return QFile::exists(second); };
        mark();
        const auto [ran, succeeded] = acquire(counts, 0, c.reads);
        const std::string log = lines.join('\n').toStdString();
        EXPECT_FALSE(ran);
        EXPECT_FALSE(succeeded);
        EXPECT_EQ(linesInOrder(lines, {"^Stop pressed$", "^Acquisition stopped$", "^Exposure acquisition failed$"}),
                  "");
        const std::vector<std::string> writes = writesSinceMark();
        const std::string stopWrite = c.pattern ? patternStop : "wa6900=8000";
        const auto closing = std::count(row().closeWrites.begin(), row().closeWrites.end(), stopWrite);
        EXPECT_EQ(std::count(writes.begin(), writes.end(), stopWrite), 1 + closing) << log;
        const QStringList files = QDir(folder.path()).entryList({"Frame_*"}, QDir::Files, QDir::Name);
        EXPECT_GE(files.size(), 2);
        EXPECT_LT(files.size(), c.reads) << "the run did not stop";
        for (int f = 0; c.pattern && f < files.size(); ++f) {
            EXPECT_EQ(fitsDiff(folder.filePath(files[f]), cardPattern(uint64_t(f))), "");
        }
        EXPECT_FALSE(outputOn());
        run.reset();
        for (const QString& name : files)
            QFile::remove(folder.filePath(name));
    }
}

// Stop pressed while a long pattern series is read back ends the check at
// the next frame, with a line that says where, and the press is taken; the
// acquisition succeeds as its frames made it, and the card is not stopped.
TEST_P(AcquisitionOperationsTest, StopDuringThePatternCheckEndsIt)
{
    constexpr int kReads = 300;
    const AcquisitionCounts counts = patternSetUp(kReads);
    beginRun(targetOf(0));
    stop.stopWanted = [this] { return lines.contains("Pattern verification for frame0 succeeded"); };
    mark();
    const auto [ran, succeeded] = acquire(counts, 0, kReads);
    const std::string log = lines.join('\n').toStdString();
    EXPECT_TRUE(ran) << log;
    EXPECT_TRUE(succeeded) << log;
    const QString firstChecked = "Pattern verification for frame0 succeeded";
    EXPECT_EQ(lines.mid(lines.indexOf(firstChecked)),
              QStringList({firstChecked,
                           "Stop pressed: pattern verification ended after frame 0 (1 of 300 frames checked)"}));
    EXPECT_EQ(served.size(), 1);
    EXPECT_FALSE(stop.pressed) << "the press was left for the next acquisition";
    EXPECT_FALSE(lines.contains("Stop pressed")) << "the stop check ran";
    EXPECT_FALSE(lines.contains("Exposure acquisition failed"));
    const std::vector<std::string> writes = writesSinceMark();
    const std::string patternStop = "wc" + patternRegister(row().link) + "=0";
    EXPECT_EQ(std::count(writes.begin(), writes.end(), patternStop),
              std::count(row().closeWrites.begin(), row().closeWrites.end(), patternStop));
    EXPECT_EQ(fitsDiff(file(QString("Frame_E1_N%1.fits").arg(kReads)), cardPattern(kReads - 1)), "");
}

// The card's port-FIFO pattern starts and stops at the register of the
// run's link also while the run holds no science path (before begin()).
TEST_P(AcquisitionOperationsTest, PatternRegisterFollowsTheLinkWithoutAPath)
{
    target = targetOf(0);
    AcquisitionEvents events;
    events.log = logSink();
    events.stopCheck = [] { return 0; };
    AcquisitionRun unbegun(kavri, target, FrameFileSettings{}, AcquisitionImage{kWidth, kHeight, kWidth, false},
                           std::move(events));
    ASSERT_EQ(unbegun.sciencePath(), nullptr);
    mark();
    EXPECT_EQ(unbegun.trigger(100), 0) << lines.join('\n').toStdString();
    QVector<int> pauses;
    EXPECT_EQ(AcquisitionStop(kavri, logSink()).stop(target, nullptr, [&pauses](int ms) { pauses << ms; }), 1);
    // Camera Link's start sets bit 4 of the interface word as read (0 here).
    const std::string reg = "wc" + patternRegister(row().link);
    const std::string start = reg + (row().link == ScienceLink::CameraLink ? "=10" : "=1");
    EXPECT_EQ(writesSinceMark(), std::vector<std::string>({start, reg + "=0"}));
    EXPECT_EQ(lines.last(), "Acquisition stopped");
    EXPECT_EQ(pauses, QVector<int>{600});
}

// No data after the trigger, no frame to fetch: each wait ends at its bound
// with the link's own line, and the run closes its path.
TEST_P(AcquisitionOperationsTest, TimeOutsNameTheLink)
{
    beginRun(targetOf(2));
    ASSERT_TRUE(setUpScience().ok) << lines.join('\n').toStdString();
    EXPECT_EQ(run->trigger(50), 2);
    EXPECT_EQ(lines.mid(lines.size() - 2),
              QStringList({"Triggering image acquisition succeeded",
                           "After triggering, no available science data. Timeout!"}));
    EXPECT_FALSE(run->fetchFrame(50, file("Frame"), false, false, 1, 0));
    EXPECT_EQ(lines.last(), row().timeoutLine);
    mark();
    EXPECT_FALSE(run->finish(false));
    EXPECT_EQ(lines.last(), "Exposure acquisition failed");
    EXPECT_EQ(writesSinceMark(), row().closeWrites);
    EXPECT_FALSE(outputOn());
}

// The second frame's file is there already: it is not written over, the run
// ends with the writer's lines and the path is closed.
TEST_P(AcquisitionOperationsTest, FailedWriteEndsTheRun)
{
    QFile taken(file("Frame_E1_N2.fits"));
    ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    taken.write("not a frame");
    taken.close();
    const AcquisitionCounts counts = patternSetUp(3);
    beginRun(targetOf(0));
    mark();
    const auto [ran, succeeded] = acquire(counts, 0, 3);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(fitsDiff(file("Frame_E1_N1.fits"), cardPattern(0)), "");
    EXPECT_EQ(linesInOrder(lines, {"^Saving image to .*Frame_E1_N2\\.fits failed\\. ",
                                   "^Closing .*Frame_E1_N2\\.fits failed$", "^Exposure acquisition failed$"}),
              "");
    EXPECT_TRUE(lines.filter("Exposure acquisition succeeded").isEmpty());
    QFile kept(taken.fileName());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("not a frame"));
    EXPECT_FALSE(QFile::exists(file("Frame_E1_N3.fits")));
    EXPECT_FALSE(outputOn());
}

// However the run ends, the finish switches the card's output off: through
// the path when it was set up (also when that failed), else as the program
// always did (USB closes its pipe, Camera Link writes its interface word 0,
// GigE has nothing open); a run let go closes its path too.
TEST_P(AcquisitionOperationsTest, ClosesOnEveryWayOut)
{
    struct Exit {
        const char* name;
        bool setUpReached;
        std::function<void()> end;
    };
    const Exit exits[] = {
        {"refused before the set-up", false,
         [&] {
             ScienceFields fields; // two ASICs without the multi-ASIC FIFO mode
             fields.link = row().link;
             fields.imageWidth = kWidth;
             fields.imageHeight = kHeight;
             fields.asicMask = 0x03;
             fields.usbBuffers = "4";
             EXPECT_FALSE(AcquisitionScienceSetUp(kavri, logSink()).run(fields, target, {}, run->sciencePath()).ok);
             EXPECT_EQ(lines.last(), "WARING: Invalid block size for the Multi-ASIC setup");
             EXPECT_FALSE(run->finish(false));
         }},
        {"failed set-up", true,
         [&] {
             row().breakSetUp(bench);
             EXPECT_FALSE(setUpScience().ok);
             EXPECT_TRUE(lines.last().startsWith(row().setUpFailure)) << lines.last().toStdString();
             EXPECT_FALSE(run->finish(false));
         }},
        {"time-out", true,
         [&] {
             ASSERT_TRUE(setUpScience().ok);
             EXPECT_EQ(run->trigger(20), 2);
             EXPECT_FALSE(run->finish(false));
         }},
        {"stop", true,
         [&] {
             ASSERT_TRUE(setUpScience().ok);
             stop.stopWanted = [] { return true; };
             EXPECT_FALSE(run->fetchFrame(1000, file("Frame"), false, false, 1, 0));
             EXPECT_FALSE(run->finish(false));
         }},
        {"let go", true,
         [&] {
             ASSERT_TRUE(setUpScience().ok);
             run.reset();
         }},
    };
    for (const Exit& exit : exits) {
        SCOPED_TRACE(exit.name);
        lines.clear();
        stop = {};
        beginRun(targetOf(2));
        mark();
        exit.end();
        const std::vector<std::string> writes = writesSinceMark();
        const std::vector<std::string>& close = exit.setUpReached ? row().closeWrites : row().closeWritesUnopened;
        ASSERT_GE(writes.size(), close.size());
        EXPECT_EQ(std::vector<std::string>(writes.end() - long(close.size()), writes.end()), close);
        EXPECT_FALSE(outputOn()) << "the card's output is still on";
        if (run) {
            EXPECT_EQ(run->sciencePath(), nullptr);
        }
        if (row().link == ScienceLink::CameraLink) {
            EXPECT_EQ(milsim_live_objects(), 0);
        }
        if (row().link == ScienceLink::Usb) {
            EXPECT_EQ(kavri.m_pUsbBuffers, nullptr);
        }
        run.reset();
        bench.sim.clearFaults();
        if (row().link == ScienceLink::CameraLink)
            bench.sim.control("camlink grabber buffers=4");
    }
}

INSTANTIATE_TEST_SUITE_P(Links, AcquisitionOperationsTest, ::testing::ValuesIn(kLinks),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });
