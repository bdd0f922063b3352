// kavriapp's acquisition operations without a window, over each link against
// the emulated card: the modes and the ramp wired to the science session as
// the window wires them, with the card's traffic, every frame of the files
// against what the emulator sent, Halt in the middle of a ramp and during
// the pattern check, the Camera Link frame count, time-outs, and the close
// of the science path on every way out.
#include "camlinkrig.h"
#include "faultbuilder.h"
#include "emulatedframes.h"
#include "fitsimage.h"
#include "framebrief.h"
#include "operations/acquisitionmodes.h"
#include "operations/rampacquisition.h"
#include "operations/sciencedispatch.h"
#include "operations/sciencesession.h"
#include "sciencebench.h"
#include "services/hxrgconfig.h"
#include "services/sciencewords.h"
#include "services/shortmodes.h"
#include "services/testpattern.h"
#include "smallwindowreadout.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

constexpr uint8_t kCard = 0x01;
constexpr uint8_t kAsic = 0x01;
const QString kHaltLine =
    "Halt button pressed. Acquisition will stop after the current frame is completed, wait...";

struct LinkRow {
    const char* name;
    ScienceLink link;
    KAVRI_InterfaceType control; // the link of the card's registers, as the program chooses it
    const char* ready;           // the set-up's last line
    const char* timedOut;        // a frame that never came
    std::vector<std::string> setUp;
    std::vector<std::string> close;
};

const LinkRow kLinks[] = {
    {"GigE", ScienceLink::GigE, KAVRI_IF_GIGE, "Configure GigE science data interface succeeded",
     "GigE timeout, no available frames",
     {"wc01c0=0", "wc01e0=0", "wc01a1=f", "rc01d0", "wc01d0=1", "wc1820[14]", "rc1820[14]", "wc182d=33"},
     {"wc01d0=0", "wc182d=0"}},
    {"Usb", ScienceLink::Usb, KAVRI_IF_USB, "Configure USB science interface succeeded",
     "USB timeout, no available frames",
     {"wc01c0=0", "wc01d0=0", "wc01a1=f", "rc01e0", "wc01e0=1"},
     {"rc01e0", "wc01e0=0"}},
    {"CameraLink", ScienceLink::CameraLink, KAVRI_IF_UART, "Allocated camera link frame buffers: 4096",
     "Camera Link timeout, no available frames",
     {"wc01c1[3]", "wc01d0=0", "wc01e0=0", "wc01a1=f", "wc01c0=11"},
     {"wc01c0=0"}},
};

void PrintTo(const LinkRow& row, std::ostream* os) { *os << row.name; }

std::vector<uint16_t> filePixels(const QString& file, FitsHeader* header = nullptr)
{
    FitsImage<unsigned short> image;
    FitsHeader read;
    if (!image.ReadFitsFile(file.toStdString(), read))
        return {};
    if (header)
        *header = read;
    return image.pixels;
}

// The frames from entry `from` on, but for the settling read at the end.
std::vector<std::string> briefs(const std::vector<kavrisim::JournalEntry>& entries, size_t from)
{
    std::vector<std::string> out;
    for (size_t i = from; i + 1 < entries.size(); ++i)
        out.push_back(brief(entries[i].frame));
    return out;
}

std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

class AppAcquisitionOperations : public ::testing::TestWithParam<LinkRow> {
protected:
    void SetUp() override
    {
        bench.attach(kavri, row().control);
        bench.sim.control("reenumerate KV0101 200");
        // The card's clock and the ASIC's clock dividers, as a loaded microcode leaves them.
        bench.sim.setCardReg("A", 1, 0x0010, 79);
        bench.sim.setAsicReg("A", 1, 0x6905, 0x0A0A);
        bench.sim.setAsicReg("A", 1, 0x6904, 0x0505);
        ASSERT_TRUE(writeDcfFile(folder.filePath("window.dcf"), 64, 64));
        ASSERT_TRUE(folder.isValid());
        imagePath = folder.path();
    }
    void TearDown() override { session.reset(); }

    static const LinkRow& row() { return GetParam(); }
    std::string link() const { return bench.linkName(row().control); }

    // Programs the ASIC as Set Config does and stores what the window keeps.
    void configure(const AcquisitionConfig& readout)
    {
        bench.sim.control("sequence A 1 0");
        ASSERT_TRUE(programSmallWindow(kavri, readout, kCard, kAsic, ramp, exposure))
            << kavri.ErrorString().toStdString();
        frame = frameGeometry(exposure, ramp);
        ASSERT_EQ(frame.framePixels, 64u * 64u);
    }
    // The card's test pattern, 64 rows, as the window's Set writes it over
    // the link; the frame becomes the pattern's.
    void setPattern(int width, int frames, bool fast)
    {
        const TestPatternSet set = checkTestPatternSet(QString::number(width), "64", QString::number(frames), fast);
        ASSERT_TRUE(set.accepted());
        const TestPatternRegisters registers = testPatternRegisters(row().control);
        ASSERT_TRUE(kavri.WriteKAVRIReg(registers.width, set.widthWord, kCard) &&
                    kavri.WriteKAVRIReg(registers.height, set.heightWord, kCard) &&
                    kavri.WriteKAVRIReg(registers.frames, set.framesWord, kCard));
        frame = {set.frameX, set.frameY, set.framePixels};
        patternFrames = QString::number(frames);
    }
    std::vector<std::vector<uint16_t>> expectedFrames()
    {
        EmulatedRamp emulated(bench.sim, "A", {1});
        std::vector<std::vector<uint16_t>> frames;
        for (std::vector<uint16_t> f; emulated.next(f);)
            frames.push_back(f);
        return frames;
    }

    void openSession()
    {
        ScienceCallbacks callbacks;
        callbacks.stopCheck = [this] { return isStopped(true); };
        callbacks.reportCounter = [this](long acquired, long available) {
            if (acquired >= 0)
                acquiredShown = acquired;
            if (counterShown)
                counterShown(available);
        };
        callbacks.showBuffers = [this](int buffers) { buffersShown = buffers; };
        callbacks.serveEvents = [this](int ms) { stopWaits << ms; };
        session = std::make_unique<ScienceSession>(kavri, row().link, kCard, kAsic, log(), callbacks);
    }
    AcquisitionLog log()
    {
        return AcquisitionLog([this](const QString& line, bool) {
            if (line != "Get Science data wait....") // as the grabber's frames happen to come
                lines << line;
        });
    }
    // The window's halt check.
    int isStopped(bool report)
    {
        QCoreApplication::processEvents();
        return halted ? session->halt(report, pattern, ramp) : 0;
    }
    ScienceLinkInputs linkInputs() const
    {
        ScienceLinkInputs in;
        in.testPattern = pattern;
        in.fastMode = fastFormat;
        in.usbBuffers = usbBuffers;
        in.dcfFile = folder.filePath(dcf);
        in.frameX = frame.frameX;
        in.frameY = frame.frameY;
        in.framePixels = frame.framePixels;
        return in;
    }
    // The steps as the window gives them to a mode: the ASIC keeps the
    // configuration made above.
    AcquisitionSteps steps()
    {
        AcquisitionSteps s;
        s.presetCounts = [this](const ShortMode& mode) { presets << mode.preset; };
        s.setUpReadout = [](const QString&, const QString&) { return true; };
        s.readoutState = [this] { return ReadoutState{ramp, exposure, frame.framePixels, patternFrames}; };
        s.createHeader = [] {
            FitsHeader header;
            header.AddInt("MUXTYPE", 2, "1:H1RG, 2:H2RG");
            return header;
        };
        s.configureScience = [this] { return session->configure(linkInputs()); };
        s.trigger = [this](int ms) {
            TriggerInputs in;
            in.testPattern = pattern;
            return session->trigger(in, ms);
        };
        s.getScienceData = [this](long ms, const QString& base, FitsHeader& header, bool writeFits, bool show) {
            const bool fetched = session->fetch({ms, base, writeFits, show, frameBuffer}, header);
            if (fetched && !writeFits)
                buffered.emplace_back(frameBuffer, frameBuffer + frame.framePixels);
            if (++fetches == haltAfterFetch)
                halted = true;
            return fetched;
        };
        s.isStopped = [this](bool report) { return isStopped(report); };
        s.reportCounter = [this](long acquired, long) { acquiredShown = acquired; };
        s.show = [this](const QString& file) { shown << file; };
        return s;
    }
    ModeInputs inputs() const
    {
        ModeInputs in;
        in.imagePath = imagePath;
        in.writeFits = writeFits;
        in.testPattern = pattern;
        in.fastMode = fastFormat;
        return in;
    }

    // Traffic from here on.
    void mark() { m_mark = bench.settledJournal(kavri, row().control).size(); }
    std::vector<std::string> traffic() { return briefs(bench.settledJournal(kavri, row().control), m_mark); }
    bool outputOn() { return bench.sim.cardReg("A", 1, outputRegister()) & 1; }
    static uint16_t outputRegister()
    {
        switch (row().link) {
        case ScienceLink::GigE:
            return KAVRI_REG_GIGE_CONFIG;
        case ScienceLink::Usb:
            return KAVRI_REG_USB_CONFIG;
        default:
            return KAVRI_REG_CAMLINK_CONFIG;
        }
    }
    // The one folder a mode made below H2RG_ASIC/kind.
    QString acquisitionFolder(const QString& kind) const
    {
        const QDir dir(folder.filePath("H2RG_ASIC/" + kind));
        const QStringList made = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        return made.size() == 1 ? dir.filePath(made.first()) : QString();
    }

    CardBench bench;
    KavriInterface kavri{nullptr};
    QTemporaryDir folder;
    RampAcqConfig ramp;
    ExposureConfig exposure;
    FrameGeometry frame;
    std::unique_ptr<ScienceSession> session;
    QString imagePath;
    QString usbBuffers = "10";
    QString dcf = "window.dcf";
    // The card's test pattern in place of the ASIC's frames (chkKAVRIPat,
    // rdFast, txtNumPat).
    bool pattern = false;
    bool fastFormat = false;
    QString patternFrames;
    bool writeFits = true;
    unsigned short* frameBuffer = nullptr;
    bool halted = false;
    int haltAfterFetch = -1;
    int fetches = 0;
    QStringList lines, presets, shown;
    QVector<int> stopWaits;
    long acquiredShown = -2;
    std::function<void(long available)> counterShown; // each count the session shows
    int buffersShown = -1;
    std::vector<std::vector<uint16_t>> buffered;

private:
    size_t m_mark = 0;
};

} // namespace

// One frame: the ASIC idle check, the link's set-up, the ASIC's start, the
// frame into its file exactly as the card sent it, the viewer, and the close.
TEST_P(AppAcquisitionOperations, SingleFrameTrafficFileAndClose)
{
    configure({});
    const auto expected = expectedFrames();
    ASSERT_EQ(expected.size(), 1u);
    openSession();
    mark();
    ASSERT_TRUE(AcquisitionModes(inputs(), log(), steps()).singleFrame("Reference")) << lines.join('\n').toStdString();
    session->close();
    EXPECT_EQ(traffic(), joined({{"ra6900"}, row().setUp, {"wa6900=8001"}, row().close}));
    EXPECT_FALSE(outputOn());
    EXPECT_EQ(lines, (QStringList{"Acquiring single frame....", "Reset=1, reads=1, group=1, drop=0, ramp=1",
                                  "Configure KAVRI science data interface...", row().ready,
                                  "Trigger image acquisition and wait for science data...",
                                  "Reading single frame succeeded", "Done"}));
    EXPECT_EQ(presets, QStringList{singleFrameMode().preset});
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().startsWith(folder.filePath("H2RG_ASIC/Reference/Frame_")));
    EXPECT_EQ(filePixels(shown.first()), expected.front());
    EXPECT_EQ(QFileInfo::exists(shown.first().chopped(5) + ".tif"), row().link == ScienceLink::CameraLink);
    EXPECT_EQ(acquiredShown, 1);
    EXPECT_GT(buffersShown, 0);
}

// Reset frames open each ramp; every frame of every ramp is the emulator's,
// and only the first files carry the keywords.
TEST_P(AppAcquisitionOperations, RampFramesExact)
{
    AcquisitionConfig readout;
    readout.ramps = 2;
    readout.groups = 2;
    readout.reads = 2;
    readout.resetFrames = true;
    configure(readout);
    const auto expected = expectedFrames();
    ASSERT_EQ(expected.size(), 10u);
    openSession();
    mark();
    RampAcquisition run(inputs(), log(), steps(), frameBuffer);
    ASSERT_TRUE(run.run()) << lines.join('\n').toStdString();
    session->close();
    EXPECT_EQ(traffic(), joined({{"ra6900"}, row().setUp, {"wa6900=8001"}, row().close}));

    const QString dir = acquisitionFolder("UpTheRamp");
    ASSERT_FALSE(dir.isEmpty());
    const QStringList order = {"R0001_R0001",      "R0001_M0001_N0001", "R0001_M0001_N0002", "R0001_M0002_N0001",
                               "R0001_M0002_N0002", "R0002_R0001",      "R0002_M0001_N0001", "R0002_M0001_N0002",
                               "R0002_M0002_N0001", "R0002_M0002_N0002"};
    for (int i = 0; i < order.size(); ++i) {
        FitsHeader header;
        EXPECT_EQ(filePixels(dir + "/Frame_" + order[i] + ".fits", &header), expected[size_t(i)]) << order[i].toStdString();
        EXPECT_EQ(header.IsEmpty(), i > 1) << order[i].toStdString();
    }
    EXPECT_EQ(acquiredShown, 8);
    EXPECT_TRUE(lines.contains("Reset=1 Read=2 Group=2 Drop=0 Ramp=2"));
    EXPECT_TRUE(lines.contains("Ramp acquisition is done"));
}

// Without FITS files each frame passes through the window's one buffer,
// which is gone afterwards.
TEST_P(AppAcquisitionOperations, RampThroughTheFrameBuffer)
{
    AcquisitionConfig readout;
    readout.reads = 3;
    configure(readout);
    const auto expected = expectedFrames();
    writeFits = false;
    openSession();
    ASSERT_TRUE(RampAcquisition(inputs(), log(), steps(), frameBuffer).run()) << lines.join('\n').toStdString();
    EXPECT_EQ(buffered, expected);
    EXPECT_EQ(frameBuffer, nullptr);
    EXPECT_EQ(QDir(acquisitionFolder("UpTheRamp")).entryList({"*.fits"}).size(), 0);
}

// The two CDS frames, each exact, and the analysis of them.
TEST_P(AppAcquisitionOperations, CdsFramesAndResult)
{
    AcquisitionConfig readout;
    readout.reads = 2;
    configure(readout);
    const auto expected = expectedFrames();
    openSession();
    ASSERT_TRUE(AcquisitionModes(inputs(), log(), steps()).cds("CDS")) << lines.join('\n').toStdString();
    const QString dir = acquisitionFolder("CDS");
    EXPECT_EQ(filePixels(dir + "/Frame_R01_M01_N01.fits"), expected.at(0));
    EXPECT_EQ(filePixels(dir + "/Frame_R01_M01_N02.fits"), expected.at(1));
    EXPECT_EQ(shown, QStringList{dir + "/Result/CDSResult.fits"});
    EXPECT_EQ(acquiredShown, 2);
}

// Halt after the second read of the first group: the check after that read
// stops the ASIC and leaves the rest of the group out; the next frame
// request sees the halt again and the ramp fails. Nothing after the halted
// read is written.
TEST_P(AppAcquisitionOperations, HaltMidRamp)
{
    AcquisitionConfig readout;
    readout.reads = 4;
    readout.groups = 2;
    configure(readout);
    openSession();
    haltAfterFetch = 2;
    mark();
    EXPECT_FALSE(RampAcquisition(inputs(), log(), steps(), frameBuffer).run());
    session->close();
    const auto sent = traffic();
    EXPECT_EQ(sent, joined({{"ra6900"}, row().setUp, {"wa6900=8001", "wa6900=8000", "wa6900=8000"}, row().close}));
    const int first = lines.indexOf(kHaltLine);
    ASSERT_GE(first, 0) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.mid(first), (QStringList{kHaltLine, "Acquisition stopped", "Read group 2...",
                                             "Acquiring frame 1 - 4 ...", kHaltLine, "Acquisition stopped"}));
    EXPECT_EQ(stopWaits.size(), 2);
    EXPECT_EQ(QDir(acquisitionFolder("UpTheRamp")).entryList({"*.fits"}),
              (QStringList{"Frame_R0001_M0001_N0001.fits", "Frame_R0001_M0001_N0002.fits"}));
    EXPECT_FALSE(outputOn());
}

// Halt in the last group: no frame request is left to fail, yet the set is
// partial, so the ramp fails without its closing steps, and the halt stops
// the ASIC, or the card's pattern through the link's own register. Over USB
// the bridge may refuse the stop write: nothing reaches the card and no stop
// is reported.
TEST_P(AppAcquisitionOperations, HaltInTheLastGroupFails)
{
    struct Case {
        const char* name;
        AcquisitionConfig readout;
        int patternFrames; // 0: the ASIC's ramp
        int haltAfterFetch;
        const char* notReached; // (the start of) a line of the closing steps
        bool stopRefused;
    };
    AcquisitionConfig oneGroup;
    oneGroup.reads = 3;
    AcquisitionConfig fowler;
    fowler.fowler = true;
    fowler.reads = 2;
    const Case cases[] = {
        {"one-group ramp", oneGroup, 0, 2, "Total time", false},
        {"one-group ramp, stop write refused", oneGroup, 0, 2, "Total time", true},
        {"Fowler ramp, second group", fowler, 0, 3, "Calculate CDS in fowler sampling mode...", false},
        {"pattern series", {}, 3, 2, "KAVRI pattern verification....", false},
    };
    for (const Case& c : cases) {
        if (c.stopRefused && row().link != ScienceLink::Usb)
            continue; // only the USB bridge refuses a posted write
        SCOPED_TRACE(c.name);
        // The ramp the case before halted ends with the frame it was clocking:
        // an ASIC still busy would take the idle check's extra write.
        ASSERT_TRUE(waitFor([&] { return (bench.sim.asicReg("A", 1, 0x6900) & 1) == 0; }, 20000));
        configure(c.readout);
        pattern = c.patternFrames > 0;
        if (pattern)
            setPattern(64, c.patternFrames, false);
        imagePath = folder.filePath(c.name);
        halted = false;
        fetches = 0;
        haltAfterFetch = c.haltAfterFetch;
        lines.clear();
        openSession();
        mark();
        // The idle check's read and the start come first.
        if (c.stopRefused)
            bench.sim.addFault(Fault(kavrisim::FaultKind::UsbWriteFail).on(link()).at(0x6900).after(2).times(1));
        EXPECT_FALSE(RampAcquisition(inputs(), log(), steps(), frameBuffer).run());
        session.reset();
        bench.sim.clearFaults();
        const auto sent = traffic();
        pattern = false;
        const std::string trace = c.name + std::string(":\n") + lines.join('\n').toStdString();
        EXPECT_EQ(lines.count(kHaltLine), 1) << trace;
        EXPECT_EQ(lines.count("Acquisition stopped"), c.stopRefused ? 0 : 1) << trace;
        EXPECT_FALSE(lines.contains("Ramp acquisition is done")) << trace;
        EXPECT_TRUE(std::none_of(lines.begin(), lines.end(),
                                 [&c](const QString& l) { return l.startsWith(c.notReached); }))
            << trace;
        char stop[16];
        if (c.patternFrames)
            std::snprintf(stop, sizeof stop, "wc%04x=0", patternTriggerRegister(row().link));
        else
            std::snprintf(stop, sizeof stop, "wa6900=8000");
        // Camera Link's close also turns the pattern off.
        const int closes = c.patternFrames && row().link == ScienceLink::CameraLink ? 1 : 0;
        EXPECT_EQ(std::count(sent.begin(), sent.end(), std::string(stop)), (c.stopRefused ? 0 : 1) + closes)
            << trace;
    }
}

// A silent ASIC: the trigger's wait and a frame's wait end at their bounds
// with the link's own lines.
TEST_P(AppAcquisitionOperations, TimeOuts)
{
    configure({});
    bench.sim.control("ramp A stuck 1 on");
    openSession();
    ASSERT_TRUE(session->configure(linkInputs())) << lines.join('\n').toStdString();
    lines.clear();
    EXPECT_EQ(session->trigger(TriggerInputs(), 50), 2);
    FitsHeader header;
    FrameRequest request;
    request.timeoutMs = 50;
    request.fileBase = folder.filePath("never");
    EXPECT_FALSE(session->fetch(request, header));
    bench.sim.control("ramp A stuck 1 off");
    EXPECT_EQ(lines, (QStringList{"Trigger image acquisition and wait for science data...",
                                  "Waiting for available science data timeout!", row().timedOut}));
    EXPECT_FALSE(QFileInfo::exists(request.fileBase + ".fits"));
}

// Whichever way a mode ends, the science path is closed once the session
// goes: also when the mode failed before the set-up, where USB and Camera
// Link switch the card's output off all the same and GigE has nothing open.
TEST_P(AppAcquisitionOperations, ClosesOnEveryWayOut)
{
    struct Exit {
        const char* name;
        std::function<void()> before;
        bool setUpReached;
        const char* failure; // the mode's last line
    };
    const Exit exits[] = {
        {"frame fetched", [] {}, true, "Done"},
        {"no image folder", [this] { imagePath = folder.filePath("window.dcf/images"); }, false,
         "Creating fits file name failed"},
        {"frame size not known", [this] { frame = FrameGeometry(); }, false, ""},
        {"halted in the trigger wait", [this] { halted = true; }, true, "Acquisition stopped"},
    };
    for (const Exit& exit : exits) {
        SCOPED_TRACE(exit.name);
        configure({});
        halted = false;
        exit.before();
        lines.clear();
        openSession();
        if (std::string(exit.name) == "halted in the trigger wait")
            bench.sim.control("ramp A stuck 1 on");
        mark();
        const bool acquired = AcquisitionModes(inputs(), log(), steps()).singleFrame("Reference");
        halted = false;
        session.reset();
        bench.sim.control("ramp A stuck 1 off");
        imagePath = folder.path();
        EXPECT_EQ(acquired, std::string(exit.name) == "frame fetched");
        if (*exit.failure) {
            EXPECT_EQ(lines.value(lines.size() - 1), exit.failure) << lines.join('\n').toStdString();
        }
        const auto sent = traffic();
        const bool closes = exit.setUpReached || row().link != ScienceLink::GigE;
        const std::vector<std::string> closing = closes ? row().close : std::vector<std::string>();
        ASSERT_GE(sent.size(), closing.size());
        EXPECT_EQ(std::vector<std::string>(sent.end() - long(closing.size()), sent.end()), closing);
    }
}

// Around the mode: the external trigger disarmed, and a counter that rose
// reported with the whole second reading.
TEST_P(AppAcquisitionOperations, DispatcherDisarmsAndComparesCounters)
{
    ScienceDispatch dispatch(kavri, kCard, log());
    ASSERT_TRUE(dispatch.begin());
    bench.sim.control("errcount A 1 21 5");
    mark();
    dispatch.finish(false);
    bench.sim.control("errcount A 1 21 0");
    const auto sent = traffic();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), "wc01f0=0");
    ASSERT_EQ(lines.size(), 4) << lines.join('\n').toStdString();
    EXPECT_EQ(lines[0], "Checking FIFO error counters (h0184, h0188-h018f):");
    EXPECT_EQ(lines[1].split(' ', Qt::SkipEmptyParts).value(21), "0005");
    EXPECT_EQ(lines[2], "ERROR: KAVRI error counter increased. FIFO overflow may occur");
    EXPECT_EQ(lines[3], "Image acquisition failed");
}

// The card's test pattern in both formats, a single frame and a series:
// every file holds the pattern as the card counts it ((p + 256 f) mod 65536;
// fast: two 12-bit pixels a width word, (p + 512 f) mod 4096) and its check
// finds no fault.
TEST_P(AppAcquisitionOperations, TestPatternInBothFormats)
{
    struct Format {
        const char* name;
        bool fast;
        int width;
        uint32_t frameStep;
        uint32_t modulo;
    };
    const Format formats[] = {{"slow", false, 64, 256, 65536}, {"fast", true, 128, 512, 4096}};
    ASSERT_TRUE(writeDcfFile(folder.filePath("window12.dcf"), 128, 64, "INFO_PIXEL_DEPTH 12\nVDC_VID_WIDTH_12 1\n"));
    configure({});
    pattern = true;
    const auto expected = [&](const Format& f, uint32_t n) {
        std::vector<uint16_t> pixels(size_t(f.width) * 64);
        for (size_t p = 0; p < pixels.size(); ++p)
            pixels[p] = uint16_t((p + f.frameStep * n) % f.modulo);
        return pixels;
    };
    for (const Format& f : formats) {
        SCOPED_TRACE(f.name);
        fastFormat = f.fast;
        dcf = f.fast ? "window12.dcf" : "window.dcf";
        imagePath = folder.filePath(f.name);
        const auto noMismatch = [this] {
            return std::none_of(lines.begin(), lines.end(),
                                [](const QString& l) { return l.startsWith("Pattern image verification failed"); });
        };

        setPattern(f.width, 1, f.fast);
        lines.clear();
        openSession();
        EXPECT_TRUE(AcquisitionModes(inputs(), log(), steps()).singleFrame("Reference"))
            << lines.join('\n').toStdString();
        session.reset();
        EXPECT_TRUE(noMismatch()) << lines.join('\n').toStdString();
        const QDir reference(imagePath + "/H2RG_ASIC/Reference");
        const QStringList single = reference.entryList({"*.fits"});
        ASSERT_EQ(single.size(), 1);
        EXPECT_EQ(filePixels(reference.filePath(single.first())), expected(f, 0));

        const int frames = f.fast ? 2 : 3;
        setPattern(f.width, frames, f.fast);
        lines.clear();
        openSession();
        EXPECT_TRUE(RampAcquisition(inputs(), log(), steps(), frameBuffer).run()) << lines.join('\n').toStdString();
        session.reset();
        EXPECT_TRUE(lines.contains("Pattern verification is done")) << lines.join('\n').toStdString();
        EXPECT_TRUE(noMismatch()) << lines.join('\n').toStdString();
        const QDir ramps(imagePath + "/H2RG_ASIC/UpTheRamp");
        const QStringList made = ramps.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        ASSERT_EQ(made.size(), 1);
        const QDir series(ramps.filePath(made.first()));
        ASSERT_EQ(series.entryList({"*.fits"}).size(), frames);
        for (int n = 0; n < frames; ++n)
            EXPECT_EQ(filePixels(series.filePath(QString("Frame_N%1.fits").arg(n, 5, 10, QLatin1Char('0')))),
                      expected(f, uint32_t(n)))
                << n;
    }
}

INSTANTIATE_TEST_SUITE_P(Links, AppAcquisitionOperations, ::testing::ValuesIn(kLinks),
                         [](const ::testing::TestParamInfo<LinkRow>& info) { return std::string(info.param.name); });

// Over Camera Link alone, its registers over GigE: what these cases show
// does not depend on the control link.
class AppCameraLinkAcquisition : public AppAcquisitionOperations {};

// "Available Frames" shows a frame a fetch waited for: the pass that ends
// the wait shows its count too. The ASIC sends nothing of its own (its
// microcode hangs); the card sends the first frame of the CDS with the
// trigger and the second only once the second fetch found none waiting.
TEST_P(AppCameraLinkAcquisition, FrameWaitedForShowsInTheCount)
{
    configure({});
    bench.sim.control("ramp A stuck 1 on");
    openSession();
    int fetching = 0; // the fetch under way, from 1
    std::vector<long> secondFetchShows;
    counterShown = [&](long available) {
        if (fetching != 2)
            return;
        if (secondFetchShows.empty())
            bench.sim.control("camlink send A 1 1");
        secondFetchShows.push_back(available);
    };
    AcquisitionSteps s = steps();
    s.trigger = [&, trigger = s.trigger](int ms) {
        bench.sim.control("camlink send A 1 1");
        return trigger(ms);
    };
    s.getScienceData = [&, fetch = s.getScienceData](long ms, const QString& base, FitsHeader& header, bool writeFits,
                                                     bool show) {
        ++fetching;
        return fetch(ms, base, header, writeFits, show);
    };
    const bool acquired = AcquisitionModes(inputs(), log(), s).cds("CDS");
    bench.sim.control("ramp A stuck 1 off");
    ASSERT_TRUE(acquired) << lines.join('\n').toStdString();
    ASSERT_FALSE(secondFetchShows.empty()) << "the second fetch did not wait";
    EXPECT_EQ(secondFetchShows.front(), 0);
    EXPECT_GE(secondFetchShows.back(), 1) << "the frame waited for never showed";
}

INSTANTIATE_TEST_SUITE_P(Links, AppCameraLinkAcquisition,
                         ::testing::Values(LinkRow{"CameraLink", ScienceLink::CameraLink, KAVRI_IF_GIGE, "", "", {}, {}}),
                         [](const ::testing::TestParamInfo<LinkRow>& info) { return std::string(info.param.name); });

namespace {

// A pattern series of 4 x 4 frames without a card: each fetch writes its
// frame as the card counts it, but for pixel 2 of frame `wrongFrame`.
struct PatternSeries {
    static constexpr uint32_t kSide = 4;

    explicit PatternSeries(int frames, int wrongFrame = -1)
    {
        in.imagePath = folder.path();
        in.testPattern = true;
        s.setUpReadout = [](const QString&, const QString&) { return true; };
        s.readoutState = [frames] {
            return ReadoutState{RampAcqConfig{}, ExposureConfig{}, kSide * kSide, QString::number(frames)};
        };
        s.createHeader = [] { return FitsHeader(); };
        s.configureScience = [] { return true; };
        s.trigger = [](int) { return 0; };
        s.getScienceData = [this, wrongFrame](long, const QString& base, FitsHeader& header, bool, bool) {
            FitsImage<unsigned short> image;
            image.width = image.height = kSide;
            for (uint32_t p = 0; p < kSide * kSide; ++p)
                image.pixels.push_back(uint16_t(p + 256 * fetched));
            if (fetched++ == wrongFrame)
                image.pixels[2] = 7;
            return image.WriteFitsFile((base + ".fits").toStdString(), header);
        };
        s.isStopped = [](bool) { return 0; };
        s.reportCounter = [this](long acquired, long) { acquiredShown = acquired; };
        s.show = [](const QString&) {};
    }
    bool run()
    {
        unsigned short* frameBuffer = nullptr;
        const AcquisitionLog log([this](const QString& line, bool) { lines << line; });
        return RampAcquisition(in, log, s, frameBuffer).run();
    }

    QTemporaryDir folder;
    ModeInputs in;
    AcquisitionSteps s;
    QStringList lines;
    int fetched = 0;
    long acquiredShown = -1;
};

} // namespace

// The read-back of a pattern series keeps the window alive: events are
// served after each frame is checked, that frame's lines logged by then (a
// wrong pixel in the middle frame gives it a line of its own).
TEST(RampPatternCheck, ServesEventsAsEachFrameIsChecked)
{
    PatternSeries series(3, 1);
    const QStringList& lines = series.lines;
    QVector<int> served; // the log's length each time events were served
    series.s.serveEventsTakingHalt = [&] {
        served << lines.size();
        return false;
    };
    ASSERT_TRUE(series.run()) << lines.join('\n').toStdString();
    ASSERT_EQ(served.size(), 3) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.value(served[0] - 1), "KAVRI pattern verification....");
    EXPECT_EQ(served[1], served[0] + 1);
    EXPECT_EQ(lines.value(served[1] - 1), "Pattern image verification failed: frame 1, pixel 2, val 7, expect 258");
    EXPECT_EQ(served[2], served[1]);
    EXPECT_EQ(lines.value(served[2]), "Pattern verification is done");
}

// Halt pressed once the read-back of a long series has begun ends the check
// at the next frame, with a line that says where, and the press is taken;
// the ramp succeeds as its frames made it.
TEST(RampPatternCheck, HaltEndsTheCheckAtTheNextFrame)
{
    constexpr int kFrames = 300;
    PatternSeries series(kFrames);
    const QStringList& lines = series.lines;
    bool halt = false; // the window's flag
    bool pressed = false;
    int served = 0;
    series.s.serveEventsTakingHalt = [&] {
        ++served;
        if (!pressed && lines.contains("KAVRI pattern verification....")) {
            pressed = true; // the click the window takes in while it serves events
            halt = true;
        }
        return std::exchange(halt, false);
    };
    ASSERT_TRUE(series.run()) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.mid(lines.indexOf("KAVRI pattern verification....")),
              (QStringList{"KAVRI pattern verification....",
                           "Halt pressed: pattern verification ended after frame 0 (1 of 300 frames checked)",
                           "Ramp acquisition is done"}));
    EXPECT_EQ(served, 1);
    EXPECT_FALSE(halt) << "the press was left for the next acquisition";
    EXPECT_EQ(series.acquiredShown, kFrames);
    EXPECT_EQ(series.fetched, kFrames);
}
