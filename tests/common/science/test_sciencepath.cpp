// The science path of both programs over each link, against the emulated
// card, its Ethernet module, the USB bridge and the frame grabber: what the
// card receives, the frames byte for byte, data taken in while the caller's
// stop check served events, time-outs, stops, a reader that stalls, and the
// close on every way out.
#include "camlinkrig.h"
#include "framebrief.h"
#include "faultbuilder.h"
#include "milsim.h"
#include "science/matroxsolios.h"
#include "sciencebench.h"
#include "sciencepathfactory.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

using kavrisim::FaultKind;

void PrintTo(ScienceOutcome outcome, std::ostream* os)
{
    static const char* const names[] = {"Frame", "Stopped", "TimedOut", "Failed"};
    *os << names[int(outcome)];
}

namespace {

// Frames of 32 x 8 pixels on every link (the Camera Link DCF says so).
constexpr int kWidth = 32, kHeight = 8;
constexpr uint32_t kPixels = kWidth * kHeight;
constexpr uint8_t kCard = 0x01;

struct LinkCase {
    const char* name;
    ScienceLink link;
    KAVRI_InterfaceType control; // the link of the card's registers
    uint16_t outputRegister;     // bit 0: the card's science output on this link
    uint16_t patternStart;
    std::vector<std::string> setUpTraffic;
    std::vector<std::string> closeTraffic;
    int buffers; // figures().buffers after the set-up
    // A set-up that fails after the card's output went on, and its text.
    std::function<void(CardBench&)> breakSetUp;
    const char* setUpError;
    bool holdsPartFrames;
    // A reader that stalls: the card loses whole frames (GigE, USB), or the
    // cable, which has no flow control, lets the grabber's ring overrun.
    bool cardLosesFrames;
    uint32_t stallPixels;
    uint64_t stallFrames;
    std::vector<std::string> stallSettings;
    const char* stallRate;
};

const LinkCase kLinks[] = {
    {"GigE", ScienceLink::GigE, KAVRI_IF_GIGE, KAVRI_REG_GIGE_CONFIG, 0x01D1,
     {"wc01c0=0", "wc01e0=0", "wc01a1=f", "rc01d0", "wc01d0=1", "wc1820[14]", "rc1820[14]", "wc182d=33"},
     {"wc01d0=0", "wc182d=0"},
     32767, // 32 MiB of 512-byte frames, held at what the ring's indexes count
     [](CardBench& b) { b.sim.addFault(Fault(FaultKind::WrongStatus).on("gige:").at(0x1820)); },
     "Verify GigE science data interface by reading KAVRI address h1820 failed", true,
     // Beyond the socket's 128 MiB receive buffer and the card's FIFO.
     true, 512 * 1024, 260, {"fifo A size=8388608", "science rate gige unpaced"}, "rate=400000000"},
    {"Usb", ScienceLink::Usb, KAVRI_IF_USB, KAVRI_REG_USB_CONFIG, 0x01E1,
     {"wc01c0=0", "wc01d0=0", "wc01a1=f", "rc01e0", "wc01e0=1"},
     {"rc01e0", "wc01e0=0"},
     4,
     [](CardBench& b) { b.sim.addFault(Fault(FaultKind::UsbCreateFail)); },
     "ConfigureUSBPipeMode failed: ConfigureUSBPipeMode failed: FT_Create for a USB handle failed", true,
     true, 256 * 1024, 60, {"fifo A size=4194304"}, "rate=20000000"},
    {"CameraLink", ScienceLink::CameraLink, KAVRI_IF_GIGE, KAVRI_REG_CAMLINK_CONFIG, 0x01C0,
     {"wc01c1[3]", "wc01d0=0", "wc01e0=0", "wc01a1=f", "wc01c0=11"},
     {"wc01c0=0"},
     4096,
     [](CardBench& b) { b.sim.control("camlink grabber buffers=1"); },
     "Invalid number frame buffers allocated. Expect > 0", false,
     false, kPixels, 10, {"camlink grabber buffers=4"}, ""},
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class SciencePathTest : public ::testing::TestWithParam<LinkCase> {
protected:
    void SetUp() override
    {
        bench.attach(kavri, row().control);
        bench.sim.control("reenumerate KV0101 200");
        ASSERT_TRUE(writeDcfFile(dcf(), kWidth, kHeight));
        path = makeSciencePath(row().link, kavri);
        ASSERT_TRUE(path);
    }

    void TearDown() override
    {
        path.reset();
        if (row().link == ScienceLink::CameraLink) {
            EXPECT_EQ(milsim_live_objects(), 0) << "the frame grabber was left open";
            EXPECT_EQ(milsim_violations(), 0);
        }
    }

    static const LinkCase& row() { return GetParam(); }
    QString dcf() const { return folder.filePath("frames.dcf"); }

    ScienceSetUp setUpFor(uint32_t pixels) const
    {
        ScienceSetUp s;
        s.framePixels = pixels;
        s.cardMask = kCard;
        s.dcfFile = dcf();
        s.cameraLinkWidth = kWidth;
        s.cameraLinkHeight = kHeight;
        s.usbBuffers = 4;
        return s;
    }
    void setUpPath(uint32_t pixels = kPixels)
    {
        ASSERT_TRUE(path->setUp(setUpFor(pixels))) << path->errorString().toStdString();
    }

    // The card's next frames: the emulator's test frames, numbered from 0
    // since the set-up. `slowly`: GigE and USB send a frame in pieces of 200
    // bytes, the first a quarter of a second after the start; Camera Link
    // sends five frames a second.
    void send(uint64_t frames, bool slowly = false)
    {
        if (row().link == ScienceLink::CameraLink) {
            control(slowly ? "camlink rate 5" : "camlink rate 0");
            control("camlink send A 1 " + std::to_string(frames));
        } else {
            startFrames(bench.sim, kPixels, frames, slowly ? "rate=unpaced chunk=200 link=800" : "rate=unpaced");
        }
    }

    // A stop check that never stops: its first call makes the card send and
    // serves events until `takenIn` holds, as a program's stop check may take
    // data in while it serves events.
    std::function<int()> sendingOnFirstCall(uint64_t frames, bool slowly, std::function<bool()> takenIn)
    {
        auto sent = std::make_shared<bool>(false);
        return [this, sent, frames, slowly, takenIn] {
            if (!*sent) {
                *sent = true;
                send(frames, slowly);
                EXPECT_TRUE(waitFor(takenIn, 5000));
            }
            return 0;
        };
    }

    void control(const std::string& line)
    {
        const std::string reply = bench.sim.control(line);
        ASSERT_TRUE(reply.size() >= 3 && reply.compare(reply.size() - 3, 3, "ok\n") == 0) << line << ": " << reply;
    }

    static ScienceWait waitOf(int64_t ms, std::function<int()> stopCheck = servingEvents)
    {
        ScienceWait wait;
        wait.timeoutMs = ms;
        wait.stopCheck = std::move(stopCheck);
        return wait;
    }
    // What the programs' stop checks do when no stop was asked for.
    static int servingEvents()
    {
        QCoreApplication::processEvents();
        return 0;
    }

    // Frames from here on are what traffic() returns.
    void mark() { m_mark = bench.settledJournal(kavri, row().control).size(); }
    std::vector<std::string> traffic()
    {
        const auto entries = bench.settledJournal(kavri, row().control);
        std::vector<std::string> out;
        for (size_t i = m_mark; i + 1 < entries.size(); ++i)
            out.push_back(brief(entries[i].frame));
        return out;
    }

    CardBench bench;
    KavriInterface kavri{nullptr};
    QTemporaryDir folder;
    std::unique_ptr<SciencePath> path;

private:
    size_t m_mark = 0;
};

std::string frameDiff(uint64_t number, const ScienceFrame& frame)
{
    if (frame.outcome != ScienceOutcome::Frame)
        return "no frame: " + frame.error.toStdString();
    if (frame.pixelCount != kPixels)
        return "a frame of " + std::to_string(frame.pixelCount) + " pixels";
    return patternDiff(number, frame.pixels, kPixels);
}

uint64_t camLinkFramesSent(kavrisim::Simulator& sim)
{
    std::istringstream in(sim.control("camlink status"));
    std::string word;
    uint64_t sent = 0;
    in >> word >> sent;
    return sent;
}

} // namespace

TEST_P(SciencePathTest, SetUpWritesTheLinksRegistersAndReportsItsFigures)
{
    mark();
    setUpPath();
    EXPECT_EQ(traffic(), row().setUpTraffic);
    EXPECT_EQ(path->figures().buffers, row().buffers);
    switch (row().link) {
    case ScienceLink::GigE:
        EXPECT_GE(path->figures().receiveKB, 134217);
        break;
    case ScienceLink::Usb:
        EXPECT_EQ(path->figures().usbTransfers, 4);
        EXPECT_EQ(path->figures().usbTransferBytes, 16384u); // small frames take the smallest transfers
        break;
    default:
        EXPECT_EQ(path->figures().reservedMemory, 268435456); // what the board reserves
        break;
    }
    EXPECT_EQ(bench.sim.cardReg("A", 1, row().outputRegister) & 1, 1);
    EXPECT_EQ(path->patternStartRegister(), row().patternStart);
    EXPECT_EQ(patternTriggerRegister(row().link), row().patternStart); // the same rule without a path
    EXPECT_TRUE(path->errorString().isEmpty());
}

TEST_P(SciencePathTest, FramesArriveByteExact)
{
    setUpPath();
    send(5);
    for (uint64_t f = 0; f < 5; ++f) {
        const ScienceFrame frame = path->nextFrame(waitOf(5000));
        ASSERT_EQ(frameDiff(f, frame), "") << "frame " << f;
        if (row().link == ScienceLink::CameraLink) {
            EXPECT_EQ(frame.bufferBytes, 2 * kPixels);
        }
    }
    EXPECT_FALSE(path->framesReady()) << "more than was sent";
}

// The stop check serves events, and with them the grabber may take in the
// whole frame; the socket then reports nothing new, yet the frame is there.
TEST_P(SciencePathTest, FrameTakenInByTheStopCheckIsReady)
{
    setUpPath();
    const auto takeFrameIn = sendingOnFirstCall(1, false, [this] { return path->availableFrames() == 1; });
    const ScienceFrame ready = path->waitForData(waitOf(300, takeFrameIn));
    EXPECT_EQ(ready.outcome, ScienceOutcome::Frame);
    EXPECT_TRUE(path->framesReady());
    EXPECT_EQ(frameDiff(0, path->nextFrame(waitOf(300, [] { return 0; }))), "");
}

// Part of a frame taken in by the stop check is data too. The next piece
// comes a quarter of a second later, long after the wait's bound.
TEST_P(SciencePathTest, PartOfAFrameTakenInByTheStopCheckIsReady)
{
    if (!row().holdsPartFrames)
        GTEST_SKIP() << "the frame grabber hands over whole frames only";
    setUpPath();
    const auto takePartIn = sendingOnFirstCall(1, true, [this] { return path->framesReady(); });
    const ScienceFrame ready = path->waitForData(waitOf(100, takePartIn));
    EXPECT_EQ(ready.outcome, ScienceOutcome::Frame);
    EXPECT_EQ(path->availableFrames(), 0) << "a whole frame came";
    EXPECT_TRUE(path->framesReady());
    EXPECT_EQ(frameDiff(0, path->nextFrame(waitOf(10000))), "");
}

TEST_P(SciencePathTest, WaitsEndAtTheirBound)
{
    setUpPath();
    int passes = 0;
    ScienceWait wait = waitOf(20, [&] {
        ++passes;
        return 0;
    });
    int idlePasses = 0;
    wait.onPass = [&] { ++idlePasses; };
    EXPECT_EQ(path->waitForData(wait).outcome, ScienceOutcome::TimedOut);
    const ScienceFrame frame = path->nextFrame(wait);
    EXPECT_EQ(frame.outcome, ScienceOutcome::TimedOut);
    EXPECT_EQ(frame.pixels, nullptr);
    EXPECT_EQ(passes, idlePasses + 2) << "the stop check runs on every pass, the last one of each wait too";
    EXPECT_FALSE(path->framesReady());
}

// A stop asked for while a frame comes in ends the wait with the stop
// check's own result; the frame is not fetched. The stop check itself waits
// for the data: the grabber's board thread may complete a frame at any
// moment, and one completed after a check that found nothing is rightly
// fetched.
TEST_P(SciencePathTest, StopCheckEndsTheWaitMidFrame)
{
    setUpPath();
    const auto startSending = sendingOnFirstCall(10, true, [] { return true; });
    const auto stopOnceDataCame = [&] {
        startSending();
        QElapsedTimer waited;
        waited.start();
        while (!path->framesReady() && waited.elapsed() < 5000) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return path->framesReady() ? 2 : 0;
    };
    const ScienceFrame frame = path->nextFrame(waitOf(10000, stopOnceDataCame));
    EXPECT_EQ(frame.outcome, ScienceOutcome::Stopped);
    EXPECT_EQ(frame.stopCode, 2);
    EXPECT_EQ(frame.pixels, nullptr);
    EXPECT_TRUE(path->stop());
}

// Nothing reads while the card sends. GigE and USB hold the stream back in
// the PC's buffers and the card's FIFO, which then loses whole frames and
// counts them; Camera Link has no flow control, so the card loses none and
// the grabber's ring is overrun instead. Either way what comes afterwards is
// whole frames in order, the lost ones missing.
TEST_P(SciencePathTest, StalledReaderLosesWholeFrames)
{
    for (const std::string& setting : row().stallSettings)
        control(setting);
    setUpPath(row().stallPixels);
    const uint64_t frames = row().stallFrames;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto stalledUntil = [&](const std::function<bool()>& done) {
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5)); // no events served meanwhile
        return done();
    };
    uint64_t expected = 0;
    if (row().cardLosesFrames) {
        startFrames(bench.sim, row().stallPixels, frames, row().stallRate);
        ASSERT_TRUE(stalledUntil([&] { return !sourceState(bench.sim).running; }));
        const SourceState s = sourceState(bench.sim);
        ASSERT_EQ(s.produced, frames);
        ASSERT_GT(s.lost, 0u) << "the card never had to lose a frame";
        expected = frames - s.lost;
    } else {
        send(frames);
        // At least three frames waiting and the newest in the third buffer:
        // six or ten grabbed, more than the ring keeps intact.
        ASSERT_TRUE(stalledUntil([&] {
            return camLinkFramesSent(bench.sim) == frames && path->availableFrames() == 3 &&
                   MatroxSolios::m_nCurrentProducerBuffer.load() == int64_t(frames % 4);
        }));
        expected = frames; // read up to the last one sent
    }

    uint64_t received = 0;
    int64_t last = -1;
    int overruns = 0;
    while (row().cardLosesFrames ? received < expected : last + 1 < int64_t(expected)) {
        const ScienceFrame frame = path->nextFrame(waitOf(5000));
        if (!row().cardLosesFrames && frame.outcome == ScienceOutcome::Failed) {
            EXPECT_TRUE(frame.error.startsWith("Camlink buffer overrun: ")) << frame.error.toStdString();
            ASSERT_LT(++overruns, 10);
            continue;
        }
        ASSERT_EQ(frame.outcome, ScienceOutcome::Frame) << "after frame " << last << ": " << frame.error.toStdString();
        const int64_t number =
            patternFrameNumber(frame.pixels, row().stallPixels, uint64_t(last + 1), frames);
        ASSERT_GT(number, last) << "not a whole frame in order";
        last = number;
        ++received;
    }
    if (row().cardLosesFrames) {
        EXPECT_EQ(mainFifoErrors(kavri), frames - received) << "Main FIFO Error counts each lost frame";
    } else {
        EXPECT_EQ(mainFifoErrors(kavri), 0u);
        EXPECT_GE(overruns, 1);
        EXPECT_LT(received, frames);
    }
}

// Whichever way an acquisition ends, the close switches the card's output
// off and releases the link; a path that is let go closes itself.
TEST_P(SciencePathTest, ClosesOnEveryWayOut)
{
    struct Exit {
        const char* name;
        std::function<void(std::unique_ptr<SciencePath>&)> end;
    };
    const Exit exits[] = {
        {"time-out",
         [&](std::unique_ptr<SciencePath>& p) {
             setUpPath();
             EXPECT_EQ(p->nextFrame(waitOf(10)).outcome, ScienceOutcome::TimedOut);
             EXPECT_TRUE(p->close());
         }},
        {"stop",
         [&](std::unique_ptr<SciencePath>& p) {
             setUpPath();
             EXPECT_EQ(p->nextFrame(waitOf(1000, [] { return 1; })).outcome, ScienceOutcome::Stopped);
             EXPECT_TRUE(p->stop());
             EXPECT_TRUE(p->close());
         }},
        {"let go", [&](std::unique_ptr<SciencePath>& p) {
             setUpPath();
             p.reset();
         }},
        {"failed set-up", [&](std::unique_ptr<SciencePath>& p) {
             row().breakSetUp(bench);
             EXPECT_FALSE(p->setUp(setUpFor(kPixels)));
             EXPECT_EQ(p->errorString().toStdString(), row().setUpError);
             EXPECT_TRUE(p->close());
         }},
    };
    for (const Exit& exit : exits) {
        SCOPED_TRACE(exit.name);
        path = makeSciencePath(row().link, kavri);
        mark();
        exit.end(path);
        const std::vector<std::string> sent = traffic();
        ASSERT_GE(sent.size(), row().closeTraffic.size());
        EXPECT_EQ(std::vector<std::string>(sent.end() - long(row().closeTraffic.size()), sent.end()),
                  row().closeTraffic);
        EXPECT_EQ(bench.sim.cardReg("A", 1, row().outputRegister) & 1, 0) << "the card's output is still on";
        if (path) {
            mark();
            EXPECT_TRUE(path->close());
            EXPECT_TRUE(traffic().empty()) << "closed twice";
        }
        if (row().link == ScienceLink::CameraLink) {
            EXPECT_EQ(milsim_live_objects(), 0);
        }
        if (row().link == ScienceLink::Usb) {
            EXPECT_EQ(kavri.m_pUsbBuffers, nullptr);
        }
    }
}

TEST(SciencePathFactory, NoLinkHasNoPath)
{
    KavriInterface kavri(nullptr);
    EXPECT_EQ(makeSciencePath(ScienceLink::None, kavri), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Links, SciencePathTest, ::testing::ValuesIn(kLinks),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });
