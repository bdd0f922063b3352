// USB science data end to end: configuration of card and bridge, frames and
// runs of pixels over one pipe or two, the close, and the debug log, against
// the emulated card behind the D3XX stand-in.
#include "links/linkusb.h"
#include "faultbuilder.h"
#include "sciencebench.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <future>
#include <thread>

using kavrisim::FaultKind;

namespace {
constexpr unsigned short kDualPipe = 0x0100;
} // namespace

class UsbScience : public ::testing::Test {
protected:
    void SetUp() override
    {
        bench.attach(kavri, KAVRI_IF_USB);
        bench.sim.control("reenumerate KV0101 200");
    }
    bool configure(unsigned short mode, unsigned int pixels, short n = 10, bool log = false)
    {
        return kavri.ConfigureUSBScienceInterface(mode, n, pixels, 0x01, log);
    }
    // The card answers a read only after it took every frame before it.
    void settle()
    {
        unsigned int id = 0;
        ASSERT_TRUE(kavri.ReadKAVRIReg(KAVRI_REG_CARD_ID, id, 0x01)) << kavri.ErrorString().toStdString();
    }
    void fault(FaultKind kind, int address = -1, int skip = 0, int count = 1)
    {
        bench.sim.addFault(Fault(kind).on("usb:").at(address).after(skip).times(count));
    }
    kavrisim::UsbDevice device() { return bench.sim.usb().device(CardBench::kUsbSerial); }

    CardBench bench;
    KavriInterface kavri{nullptr};
};

TEST_F(UsbScience, TransferSizing)
{
    struct Case {
        short n;
        unsigned int pixels;
        bool ok;
        unsigned short count;
        unsigned int size;
    } cases[] = {
        {10, 262144, true, 10, 524288},                                  // 512 KiB frames
        {10, 4194304, true, 80, 1048576},                                // 8 MiB frames
        {4, 1000, true, 4, 16384},        {1, 524289, true, 2, 1048576}, // just above 1 MiB
        {2, 16777217, true, 65, 1048576}, // exact: single precision rounded this down to 64
        {0, 1000, false, 0, 0},           {-3, 1000, false, 0, 0},       {4, 0, false, 0, 0},
        {32767, 4194304, false, 0, 0}, // 262136 transfer buffers: more than the bridge counts
    };
    for (const Case& c : cases) {
        unsigned short count = 0;
        unsigned int size = 0;
        EXPECT_EQ(kavri.GetUSBBufferSize(c.n, c.pixels, count, size), c.ok) << c.n << " " << c.pixels;
        if (c.ok) {
            EXPECT_EQ(count, c.count) << c.n << " " << c.pixels;
            EXPECT_EQ(size, c.size) << c.n << " " << c.pixels;
        } else {
            EXPECT_EQ(kavri.ErrorString(), "Invalid input parameter imgSize or nBuffers");
        }
    }
}

TEST_F(UsbScience, ConfigurationRegistersAndUsbConfigWord)
{
    struct Case {
        unsigned short mode;
        uint16_t old;
        uint16_t written;
    } cases[] = {
        {0x0101, 0xFFFF, 0xFFD1},
        {0x0000, 0x0000, 0x0001},
        {0x0072, 0x0000, 0x002F},
        {0x0003, 0xFEC0, 0xFEF1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        bench.sim.setCardReg("A", 1, KAVRI_REG_USB_CONFIG, c.old);
        bench.sim.journal().clear();
        ASSERT_TRUE(configure(c.mode, 4096)) << kavri.ErrorString().toStdString();
        settle();
        const std::vector<Bytes> expected = {
            cardWrite(0x01C0, 0),     cardWrite(0x01D0, 0),         cardWrite(0x01A1, 15),
            {0x88, 0x01, 0x01, 0xE0}, cardWrite(0x01E0, c.written), {0x88, 0x01, 0xFF, 0xFC},
        };
        EXPECT_EQ(bench.frames(KAVRI_IF_USB), expected);
        EXPECT_EQ(kavri.m_sciPipeId, (c.mode & kDualPipe) ? 0x83 : 0x82);
        EXPECT_EQ(kavri.m_usbBufSize, 8192u);
        EXPECT_EQ(kavri.m_nUsbBuffers, 1);
        EXPECT_EQ(device().pipeTimeouts[0x82], 500u) << "register replies keep their limit in both modes";
        EXPECT_TRUE(kavri.CloseUSBScienceInterface(0x01));
        settle();
        EXPECT_EQ(bench.sim.cardReg("A", 1, KAVRI_REG_USB_CONFIG), c.written & ~1u);
        EXPECT_EQ(device().pipeTimeouts[0x82], 500u) << "pipe 0x82 waits 500 ms again after the close";
    }
}

TEST_F(UsbScience, EachStepFailsWithItsText)
{
    const QString pipeMode = "ConfigureUSBPipeMode failed: ConfigureUSBPipeMode failed: ";
    struct Case {
        std::function<void()> arrange;
        unsigned short mode;
        short n;
        unsigned int pixels;
        unsigned char mask;
        QString text;
    } cases[] = {
        {[] {}, 0, 10, 4096, 0, "Invalid input parameter imgSize or nBuffers or kavriId"},
        {[] {}, 0, 0, 4096, 1, "Invalid input parameter imgSize or nBuffers or kavriId"},
        {[] {}, 0, 10, 0, 1, "Invalid input parameter imgSize or nBuffers or kavriId"},
        {[&] { fault(FaultKind::UsbWriteFail, 0x01C0); }, 0, 10, 4096, 1,
         "Disable GigE and camlink science interfaces failed"},
        {[&] { fault(FaultKind::UsbWriteFail, 0x01D0); }, 0, 10, 4096, 1,
         "Disable GigE and camlink science interfaces failed"},
        {[&] { fault(FaultKind::UsbWriteFail, 0x01A1); }, 0, 10, 4096, 1, "Reset USB FIFO failed"},
        {[&] { fault(FaultKind::UsbReadFail, 0x01E0); }, 0, 10, 4096, 1, "Read KAVRI 0x01e0 for USB_Config failed"},
        {[&] { fault(FaultKind::UsbWriteFail, 0x01E0, 1); }, 0x72, 10, 4096, 1,
         "Write KAVRI h01e0 with value 0x2f for USB_Config failed"},
        {[] {}, 0, 32767, 4194304, 1, "Invalid number of buffers or image size"},
        {[] {}, 0, 5000, 4194304, 1, "Invalid number of buffers or image size"}, // streaming size beyond 32 bits
        {[&] { fault(FaultKind::UsbCreateFail); }, 0, 10, 4096, 1, pipeMode + "FT_Create for a USB handle failed"},
        {[&] { fault(FaultKind::UsbConfigReadFail); }, 0, 10, 4096, 1, pipeMode + "FT_GetChipConfiguration failed!"},
        {[&] { fault(FaultKind::UsbConfigWriteFail); }, kDualPipe, 10, 4096, 1,
         pipeMode + "FT_SetChipConfiguration failed!"},
        {[&] { fault(FaultKind::UsbConfigIgnored); }, kDualPipe, 10, 4096, 1,
         pipeMode + "The new configuration was not set successfully"},
        // Over another control link no USB handle is open for the pipe-mode step.
        {[&] { bench.attach(kavri, KAVRI_IF_GIGE); }, 0, 10, 4096, 1, pipeMode + "FT_GetChipConfiguration failed!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        bench.sim.clearFaults();
        bench.attach(kavri, KAVRI_IF_USB);
        settle(); // the control link's USB handle is open before the fault is armed
        bench.sim.journal().clear();
        c.arrange();
        EXPECT_FALSE(kavri.ConfigureUSBScienceInterface(c.mode, c.n, c.pixels, c.mask, false));
        EXPECT_EQ(kavri.ErrorString(), c.text);
        EXPECT_EQ(kavri.m_pUsbBuffers, nullptr);
        if (c.mask == 0 || c.n == 0 || c.pixels == 0) {
            EXPECT_TRUE(bench.frames(KAVRI_IF_USB).empty()) << "nothing reaches the card";
        }
    }
}

// Frames of every size arrive byte for byte over the pipe shared with the
// command replies and over a pipe of their own (after the bridge changed its
// chip configuration and came back).
TEST_F(UsbScience, FramesArriveByteExactOverOneOrTwoPipes)
{
    struct Case {
        unsigned short mode;
        unsigned int pixels;
        uint64_t frames;
        const char* options;
    } cases[] = {
        {0, 1024 * 1024, 10, ""}, // the source's own pace
        {0, 2048 * 2048, 5, ""},
        {kDualPipe, 2048 * 2048, 5, ""},
        {kDualPipe, 1001 * 999, 6, "rate=unpaced"},
        {0, 32771, 40, "rate=unpaced"},
        {0, 512, 500, "rate=unpaced"},
        {kDualPipe, 3, 2000, "rate=unpaced"},
        {0, 1, 3000, "rate=unpaced chunk=7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.pixels));
        ASSERT_TRUE(configure(c.mode, c.pixels)) << kavri.ErrorString().toStdString();
        EXPECT_EQ(bench.sim.usb().presentChannelConfig(CardBench::kUsbSerial), (c.mode & kDualPipe) ? 1 : 2);
        startFrames(bench.sim, c.pixels, c.frames, c.options);
        for (uint64_t f = 0; f < c.frames; ++f) {
            unsigned long got = 0;
            unsigned char* frame = kavri.GetNextUSBImage(5000, &got);
            ASSERT_NE(frame, nullptr) << "frame " << f << ": " << kavri.ErrorString().toStdString();
            ASSERT_EQ(got, 2ul * c.pixels);
            ASSERT_EQ(patternDiff(f, frame, c.pixels), "");
        }
        EXPECT_EQ(kavri.AvailableUSBScienceData(), 0u);
        kavri.CloseUSBScienceInterface(0x01);
    }
}

// Runs of pixels that start and end inside frames, from reads that end
// inside pixels (pieces of 65519 bytes, about one per 100 ms read).
TEST_F(UsbScience, RunsOfPixelsAcrossFrameBorders)
{
    const unsigned int pixels = 50000;
    ASSERT_TRUE(configure(0, pixels));
    startFrames(bench.sim, pixels, 3, "rate=600000");
    std::vector<uint16_t> all(3 * pixels);
    EXPECT_EQ(kavri.GetUSBScienceData(5000, 75000, all.data()), 75000);
    EXPECT_EQ(kavri.GetUSBScienceData(5000, 75000, all.data() + 75000), 75000);
    for (uint64_t f = 0; f < 3; ++f)
        EXPECT_EQ(patternDiff(f, all.data() + f * pixels, pixels), "");
}

// A PC that stops reading: the card keeps making frames, which wait in the
// bridge and in the card's FIFO until that is full; then the card loses whole
// frames and counts them. When the PC reads again it gets whole frames in
// order, the lost ones missing; a PC that keeps up loses none.
TEST_F(UsbScience, UnreadStreamLosesWholeFramesOnTheCard)
{
    const unsigned int pixels = 256 * 1024; // 512 KiB frames
    const uint64_t frames = 60;
    bench.sim.control("fifo A size=4194304"); // eight frames
    ASSERT_TRUE(configure(0, pixels));
    startFrames(bench.sim, pixels, frames, "rate=20000000");
    ASSERT_TRUE(waitFor([&] { return sourceState(bench.sim).lost > 0; }, 20000)) << "the card never lost a frame";
    // The bridge's buffers: the ten transfer buffers of one frame each that the configuration asked for.
    EXPECT_LE(sourceState(bench.sim).sent, 10ull * 2 * pixels) << "the card kept sending to a PC that did not read";

    uint64_t received = 0;
    int64_t last = -1;
    for (;;) {
        const SourceState s = sourceState(bench.sim);
        if (!s.running && received == s.produced - s.lost)
            break;
        unsigned long got = 0;
        unsigned char* frame = kavri.GetNextUSBImage(5000, &got);
        ASSERT_NE(frame, nullptr) << "after frame " << last << ": " << kavri.ErrorString().toStdString();
        const int64_t number = patternFrameNumber(frame, pixels, uint64_t(last + 1), frames);
        ASSERT_GT(number, last) << "not a whole frame in order";
        last = number;
        ++received;
    }
    const SourceState s = sourceState(bench.sim);
    EXPECT_EQ(s.produced, frames);
    EXPECT_EQ(received + s.lost, frames);
    EXPECT_EQ(kavri.AvailableUSBScienceData(), 0u);
    EXPECT_EQ(mainFifoErrors(kavri), s.lost);

    // 6 MiB at 4 MB/s: more than the FIFO holds, which keeps a second of the
    // stream for a reader on a loaded machine.
    ASSERT_TRUE(kavri.ResetErrCounters(0x01));
    startFrames(bench.sim, pixels, 12, "rate=4000000");
    for (uint64_t f = 0; f < 12; ++f) {
        unsigned long got = 0;
        unsigned char* frame = kavri.GetNextUSBImage(5000, &got);
        ASSERT_NE(frame, nullptr) << f;
        ASSERT_EQ(patternDiff(f, frame, pixels), "");
    }
    EXPECT_EQ(sourceState(bench.sim).lost, 0u);
    EXPECT_EQ(mainFifoErrors(kavri), 0u);
}

// The card sends only while its USB output is on and a handle is open on the
// pipe its configuration word chooses; nothing after the close.
TEST_F(UsbScience, DataFlowsOnlyWhileOutputAndPipeAreThere)
{
    bench.sim.setCardReg("A", 1, KAVRI_REG_USB_CONFIG, 0x0001); // output on, no handle open yet
    startFrames(bench.sim, 1000, 100, "rate=unpaced");
    EXPECT_FALSE(waitFor([&] { return sourceState(bench.sim).sent > 0; }, 200));
    bench.sim.setCardReg("A", 1, KAVRI_REG_USB_CONFIG, 0x0000);
    settle(); // a handle now, but the word asks for the second pipe of a one-channel chip
    bench.sim.setCardReg("A", 1, KAVRI_REG_USB_CONFIG, 0x0101);
    EXPECT_FALSE(waitFor([&] { return sourceState(bench.sim).sent > 0; }, 200));
    EXPECT_EQ(sourceState(bench.sim).waiting, "link");

    ASSERT_TRUE(configure(0, 1000)); // resets the FIFO, which ends that acquisition
    ASSERT_TRUE(kavri.WriteKAVRIReg(KAVRI_REG_USB_CONFIG, 0, 0x01));
    startFrames(bench.sim, 1000, 100, "rate=200000");
    EXPECT_FALSE(waitFor([&] { return sourceState(bench.sim).sent > 0; }, 200));
    EXPECT_EQ(kavri.AvailableUSBScienceData(), 0u);

    ASSERT_TRUE(kavri.WriteKAVRIReg(KAVRI_REG_USB_CONFIG, 1, 0x01));
    for (uint64_t f = 0; f < 5; ++f) {
        unsigned char* frame = kavri.GetNextUSBImage(5000, nullptr);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(patternDiff(f, frame, 1000), "") << "the first bytes out are the first frame's";
    }
    EXPECT_TRUE(kavri.CloseUSBScienceInterface(0x01));
    // The bridge reports a write done before the card has acted on it.
    EXPECT_TRUE(waitFor([&] { return (bench.sim.cardReg("A", 1, KAVRI_REG_USB_CONFIG) & 1) == 0; }, 2000));
    const uint64_t sentAtClose = sourceState(bench.sim).sent;
    EXPECT_FALSE(waitFor([&] { return sourceState(bench.sim).sent != sentAtClose; }, 200));
}

// A frame that the last read completed is a frame, even when that read ended
// after the time limit (here the limit lies before the first read: 100 ms
// less than the read slice of 100 ms, and one more). The whole frame waits in
// the bridge first, so that one read completes it however busy the machine is.
TEST_F(UsbScience, FrameCompletedByTheLastReadIsAFrame)
{
    const unsigned int pixels = 2048 * 2048;
    ASSERT_TRUE(configure(0, pixels));
    startFrames(bench.sim, pixels, 1, "rate=unpaced");
    ASSERT_TRUE(waitFor([&] { return kavri.AvailableUSBScienceData() >= 2 * pixels; }, 5000));
    unsigned long got = 0;
    unsigned char* frame = kavri.GetNextUSBImage(-101, &got);
    ASSERT_NE(frame, nullptr) << kavri.ErrorString().toStdString();
    EXPECT_EQ(got, 2ul * pixels);
    EXPECT_EQ(patternDiff(0, frame, pixels), "");
}

TEST_F(UsbScience, ReadsTimeOut)
{
    ASSERT_TRUE(configure(0, 4096));
    unsigned short words[10];
    EXPECT_EQ(kavri.GetUSBScienceData(100, 0, words), 0);
    EXPECT_EQ(kavri.ErrorString(), "Invalid input parameter n for number of requested science data");

    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(kavri.GetUSBScienceData(300, 10, words), 0);
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_LT(clock.elapsed(), 1500) << "at most one 100 ms read after the timeout";

    kavri.m_errorString.clear();
    clock.restart();
    unsigned long got = 7;
    EXPECT_EQ(kavri.GetNextUSBImage(0, &got), nullptr);
    EXPECT_GE(clock.elapsed(), 100);
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_EQ(got, 0ul);
    EXPECT_EQ(kavri.ErrorString(), "Reading image data from USB pipe timeout");
}

// In one-pipe mode the reply pipe also carries the pixels, whose reads give
// their own limits; a register read that the card never answers still ends
// at the link's ordinary reply limit instead of waiting for ever.
TEST_F(UsbScience, UnansweredRegisterReadInOnePipeModeEndsAtTheReplyLimit)
{
    ASSERT_TRUE(configure(0, 4096));
    settle();
    bench.sim.addFault(Fault(FaultKind::Silence).on("usb:").at(KAVRI_REG_CARD_ID));
    QElapsedTimer clock;
    clock.start();
    std::promise<bool> read;
    std::future<bool> result = read.get_future();
    std::thread reader([&] {
        unsigned int id = 0;
        read.set_value(kavri.ReadKAVRIReg(KAVRI_REG_CARD_ID, id, 0x01));
    });
    const bool ended = result.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!ended)
        startFrames(bench.sim, 4096, 1, "rate=unpaced"); // pixels on the reply pipe end the endless wait
    reader.join();
    ASSERT_TRUE(ended) << "the register read waited without limit";
    EXPECT_FALSE(result.get());
    EXPECT_GE(clock.elapsed(), 500);
    EXPECT_LT(clock.elapsed(), 2500);
    EXPECT_EQ(kavri.ErrorString(), "ReadKAVRIReg failed: ftStatus=13 Expect bytes=5 transfered=0"); // FT_TIMEOUT
}

TEST_F(UsbScience, ReadsWithoutConfigurationFailPlainly)
{
    unsigned short words[4];
    unsigned long got = 9;
    for (int round = 0; round < 2; ++round) { // before any configuration, then after a close
        EXPECT_EQ(kavri.AvailableUSBImages(), 0u);
        EXPECT_EQ(kavri.AvailableUSBScienceData(), 0u);
        EXPECT_EQ(kavri.GetUSBScienceData(100, 4, words), 0);
        EXPECT_EQ(kavri.ErrorString(), "USB science interface is not configured");
        EXPECT_EQ(kavri.GetNextUSBImage(100, &got), nullptr);
        EXPECT_EQ(got, 0ul);
        EXPECT_EQ(kavri.ErrorString(), "USB science interface is not configured");
        ASSERT_TRUE(configure(0, 4096));
        kavri.CloseUSBScienceInterface(0x01);
    }
}

TEST_F(UsbScience, IdleTimerStopsWhileConfiguredAndRunsOnceAfter)
{
    QObject owner;
    KavriInterface owned(&owner);
    bench.attach(owned, KAVRI_IF_USB);
    EXPECT_NE(owned.m_idleTimerId, 0);
    ASSERT_TRUE(owned.ConfigureUSBScienceInterface(0, 10, 4096, 0x01, false));
    EXPECT_EQ(owned.m_idleTimerId, 0);
    EXPECT_EQ(owned.m_linkActivity, -1); // nothing may close a link while science data are configured

    // A second configuration closes the first (output bit cleared, timer
    // started) and stops the timer again.
    bench.sim.journal().clear();
    ASSERT_TRUE(owned.ConfigureUSBScienceInterface(0, 10, 4096, 0x01, false));
    EXPECT_EQ(owned.m_idleTimerId, 0);
    const auto frames = bench.frames(KAVRI_IF_USB);
    ASSERT_GE(frames.size(), 2u);
    EXPECT_EQ(frames[1], cardWrite(0x01E0, 0x0000));

    owned.CloseUSBScienceInterface(0x01);
    const int timer = owned.m_idleTimerId;
    EXPECT_NE(timer, 0);
    owned.CloseUSBScienceInterface(0x01);
    EXPECT_EQ(owned.m_idleTimerId, timer) << "a second timer would run unseen and never stop";

    // Without owner there is no timer until the first close.
    EXPECT_EQ(kavri.m_idleTimerId, 0);
    ASSERT_TRUE(configure(0, 4096));
    kavri.CloseUSBScienceInterface(0x01);
    EXPECT_NE(kavri.m_idleTimerId, 0);
}

TEST_F(UsbScience, BridgeGetsTheTransferConfigurationAtItsNextOpening)
{
    struct Case {
        short n;
        unsigned int pixels;
        uint16_t count;
        uint32_t size;
        uint32_t streaming;
    } cases[] = {
        {10, 2048 * 2048, 80, 1048576, 0x40000000},
        {2000, 4194304, 16000, 1048576, 2202009600u}, // 2000 MiB and 5 % more
        {4, 1000, 4, 16384, 0x40000000},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(configure(0, c.pixels, c.n)) << kavri.ErrorString().toStdString();
        kavri.CloseUSBScienceInterface(0x01);
        settle(); // a new handle carries the configuration to the bridge
        const FT_PIPE_TRANSFER_CONF in = device().transfer[0].pipe[FT_PIPE_DIR_IN];
        EXPECT_EQ(in.bURBCount, 8);
        EXPECT_EQ(in.wURBBufferCount, c.count) << c.n;
        EXPECT_EQ(in.dwURBBufferSize, c.size) << c.n;
        EXPECT_EQ(in.dwStreamingSize, c.streaming) << c.n;
        EXPECT_EQ(in.fNonThreadSafeTransfer, 1);
        EXPECT_EQ(device().transfer[0].pipe[FT_PIPE_DIR_OUT].fNonThreadSafeTransfer, 1);
    }
}

TEST_F(UsbScience, DebugLogLines)
{
    const QString path = QCoreApplication::applicationDirPath() + "/usbSciLog.txt";
    QFile::remove(path);
    EXPECT_FALSE(kavri.ConfigureUSBScienceInterface(0, 10, 4096, 0x00, true));
    EXPECT_TRUE(QFile::exists(path)) << "the log is created before the arguments are checked";

    ASSERT_TRUE(configure(0, 2048, 10, true));
    ASSERT_TRUE(configure(0, 4096, 10, true)); // closes the first, and keeps its own log open
    startFrames(bench.sim, 4096, 2, "rate=unpaced");
    ASSERT_TRUE(waitFor([&] { return kavri.AvailableUSBImages() >= 1; }, 5000));
    unsigned short words[4096];
    EXPECT_EQ(kavri.GetUSBScienceData(1000, 4096, words), 4096);
    EXPECT_NE(kavri.GetNextUSBImage(1000, nullptr), nullptr);
    kavri.CloseUSBScienceInterface(0x01);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(
        linesInOrder(lines,
                     {
                         R"(^\d\d:\d\d:\d\d\.\d{3}: URBBufferSize =16384$)",
                         R"(^\d\d:\d\d:\d\d\.\d{3}: Science interface configuration done$)",
                         R"(^\d\d:\d\d:\d\d\.\d{3} Available bytes: \d+:$)",
                         R"(^Start a frame\.\.\.\.$)",
                         R"(^\d\d:\d\d:\d\d\.\d{3}: bytesTransferred=\d+, n=8192,m_usbBufSize=8192, status=(ok|bad)$)",
                         R"(^\d\d:\d\d:\d\d\.\d{3}: bytesTransferred2=\d+, nRequest=8192 status=\d+$)",
                     }),
        "");
}
