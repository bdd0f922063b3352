// GigE science frames end to end: the grabber against the emulated card and
// Ethernet module, over a real TCP stream cut in pieces that do not follow
// frame borders.
#include "science/gigeframegrabber.h"
#include "sciencebench.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include <sys/ioctl.h>

class GigeFrames : public ::testing::Test {
protected:
    void SetUp() override { bench.attach(kavri, KAVRI_IF_GIGE); }

    void configure(GigeFrameGrabber& g, unsigned int pixels)
    {
        int kb = 0;
        ASSERT_TRUE(g.ConfigScienceInterface(&kavri, 0, pixels, KAVRI_SCIENCE_PORT, kb, 0x01))
            << g.m_errorString.toStdString();
    }
    // The next frame, waiting for it as the users do: serve events, then ask.
    char* nextFrame(GigeFrameGrabber& g, int ms = 20000)
    {
        if (!waitFor([&] { return g.AvailableFrames() > 0; }, ms))
            return nullptr;
        return g.GetNextFrameAsync();
    }
    // Receives `frames` frames and checks each against the pattern.
    void receiveAll(GigeFrameGrabber& g, uint64_t pixels, uint64_t frames)
    {
        for (uint64_t f = 0; f < frames; ++f) {
            char* frame = nextFrame(g);
            ASSERT_NE(frame, nullptr) << "frame " << f << " of " << frames << " did not come";
            ASSERT_EQ(patternDiff(f, frame, pixels), "");
        }
        EXPECT_FALSE(waitFor([&] { return g.AvailableBytes() > 0; }, 100)) << "more than was sent";
    }

    CardBench bench;
    KavriInterface kavri{nullptr};
    GigeFrameGrabber grabber{false};
};

// Whole frames arrive byte for byte, whatever the frame size: the pieces of
// the stream (65519 bytes, then whatever TCP makes of them) cut frames and
// even pixels anywhere.
TEST_F(GigeFrames, FramesArriveByteExactForEverySize)
{
    struct Case {
        unsigned int pixels;
        uint64_t frames;
        const char* rate;
    } cases[] = {
        {1024 * 1024, 20, ""},            // 16 slots, the source's own pace
        {2048 * 2048, 6, ""},             // 4 slots
        {1001 * 999, 12, "rate=unpaced"}, // odd sizes
        {32771, 300, "rate=unpaced"},
        {512, 3000, "rate=unpaced"}, // under 513 pixels: the ring is kept at 32767 slots
        {3, 40000, "rate=unpaced"},
        {1, 70000, "rate=unpaced"}, // more frames than slots: the ring wraps
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixels);
        GigeFrameGrabber g(false);
        configure(g, c.pixels);
        startFrames(bench.sim, c.pixels, c.frames, c.rate);
        receiveAll(g, c.pixels, c.frames);
        g.CloseScienceInterface(0x01);
    }
}

TEST_F(GigeFrames, HalfFramesWaitInThePartialFrame)
{
    const unsigned int pixels = 1000; // 2000 bytes; the link sends pieces of 1.5 frames, two a second
    configure(grabber, pixels);
    startFrames(bench.sim, pixels, 4, "rate=unpaced chunk=3000 link=6000");
    ASSERT_TRUE(waitFor([&] { return grabber.AvailableFrames() == 1; }, 5000));
    EXPECT_EQ(grabber.m_partialFrame.size(), 1000);
    EXPECT_EQ(grabber.PartialFrameBytes(), 1000);
    EXPECT_EQ(grabber.AvailableBytes(), 3000);
    ASSERT_TRUE(waitFor([&] { return grabber.AvailableFrames() == 3; }, 5000));
    EXPECT_TRUE(grabber.m_partialFrame.isEmpty());
    EXPECT_EQ(grabber.PartialFrameBytes(), 0);
    EXPECT_EQ(grabber.m_produceIndex, 3);
    for (uint64_t f = 0; f < 4; ++f) {
        char* frame = nextFrame(grabber, 5000);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(patternDiff(f, frame, pixels), "");
    }
}

// N = 4 (2048 x 2048): three frames fill the ring, the fourth and fifth go
// to slots 3 and 0, overwriting slot 0 in place.
TEST_F(GigeFrames, RingWrapsAndReusesSlotStorage)
{
    const unsigned int pixels = 2048 * 2048;
    configure(grabber, pixels);
    ASSERT_EQ(grabber.m_nRingFrames, 4);
    startFrames(bench.sim, pixels, 5, "rate=unpaced");
    ASSERT_TRUE(waitFor([&] { return grabber.AvailableFrames() == 3; }, 20000));
    EXPECT_FALSE(waitFor([&] { return grabber.AvailableFrames() > 3; }, 300))
        << "a frame not yet fetched was overwritten";
    std::vector<char*> fetched;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(grabber.m_consumeIndex, i);
        fetched.push_back(grabber.GetNextFrameAsync());
        ASSERT_EQ(patternDiff(uint64_t(i), fetched.back(), pixels), "");
    }
    EXPECT_TRUE(waitFor([&] { return grabber.AvailableFrames() == 2; }, 20000))
        << "the stream came in again as slots freed";
    char* fourth = nextFrame(grabber);
    char* fifth = nextFrame(grabber);
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(fifth, fetched[0]) << "slot 0 keeps its storage";
    EXPECT_EQ(patternDiff(3, fourth, pixels), "");
    EXPECT_EQ(patternDiff(4, fifth, pixels), "");
    EXPECT_EQ(grabber.m_produceIndex, 1);
}

// A consumer that stops fetching holds the stream back in the socket; when it
// fetches again the frames come in order through the ring's four slots. The
// emulator's held flow (not the card: a card loses what its FIFO cannot
// hold) keeps the source waiting, so that every frame comes.
TEST_F(GigeFrames, FullRingHoldsTheStreamBackInTheSocket)
{
    const unsigned int pixels = 2048 * 2048;
    const uint64_t frames = 48; // 384 MiB: more than ring, socket buffer and FIFO hold
    configure(grabber, pixels);
    bench.sim.control("fifo A flow=held");
    startFrames(bench.sim, pixels, frames, "rate=unpaced chunk=1048573");
    uint64_t sent = 0;
    ASSERT_TRUE(waitFor(
        [&] {
            SourceState s = sourceState(bench.sim);
            bool still = s.waiting == "room" && s.sent == sent;
            sent = s.sent;
            return still;
        },
        30000))
        << "the card never had to wait";
    EXPECT_LT(sent, frames * 2 * pixels);
    EXPECT_EQ(grabber.AvailableFrames(), 3);
    std::set<char*> storage;
    for (uint64_t f = 0; f < frames; ++f) {
        char* frame = nextFrame(grabber);
        ASSERT_NE(frame, nullptr) << f;
        ASSERT_EQ(patternDiff(f, frame, pixels), "");
        storage.insert(frame);
    }
    EXPECT_EQ(storage.size(), 4u) << "frames are kept in the ring's four slots";
    EXPECT_EQ(sourceState(bench.sim).waiting, "done");
}

// A PC that stops reading: the card keeps making frames; once the socket and
// the card's FIFO are full, it loses whole frames, counts them ("Main FIFO
// Error") and shows its FIFOs full. What the PC reads afterwards is whole
// frames in order, the lost ones missing.
TEST_F(GigeFrames, StalledReaderLosesWholeFramesOnTheCard)
{
    const unsigned int pixels = 512 * 1024; // 1 MiB frames
    const size_t frameBytes = 2 * pixels;
    bench.sim.control("fifo A size=8388608");
    bench.sim.control("science rate gige unpaced");
    configure(grabber, 0); // raw: the test cuts the stream into frames itself
    startFrames(bench.sim, pixels, 100000, "rate=400000000");
    // No Qt events meanwhile: the socket stays unread. It is full once the
    // card loses frames while the link waits for room and the socket takes
    // nothing more: a loaded machine may lose frames before, when the link
    // falls behind the source.
    const auto unread = [&] {
        int bytes = 0;
        return ::ioctl(int(grabber.m_tcpSocket.socketDescriptor()), FIONREAD, &bytes) == 0 ? bytes : -1;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    SourceState before = sourceState(bench.sim);
    int unreadBefore = unread();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const SourceState now = sourceState(bench.sim);
        const int unreadNow = unread();
        if (now.waiting == "room" && now.lost >= before.lost + 2 && unreadNow == unreadBefore)
            break;
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "the socket never filled";
        before = now;
        unreadBefore = unreadNow;
    }
    bench.sim.control("science A stop");
    const SourceState stalled = sourceState(bench.sim);
    const uint64_t frames = stalled.produced;
    ASSERT_FALSE(stalled.running);
    ASSERT_GT(stalled.lost, 0u);
    unsigned int status[12] = {};
    ASSERT_TRUE(kavri.ReadKAVRIBlock(0x01A0, 12, status, 0x01)) << kavri.ErrorString().toStdString();
    EXPECT_EQ(status[0] & 0x0030, 0u) << "main FIFO and GigE FIFO hold what the PC did not take";
    EXPECT_GT(status[2] * 4096 + status[3], 0u);
    EXPECT_EQ(mainFifoErrors(kavri), stalled.lost);

    std::vector<char> partial;
    uint64_t received = 0;
    int64_t last = -1;
    std::vector<char> buffer(4 << 20);
    const auto readEnd = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (received < frames - stalled.lost && std::chrono::steady_clock::now() < readEnd) {
        grabber.IsScienceDataAvailable(100);
        const int64_t n = grabber.GetGigeScienceDataSync0(int64_t(buffer.size() / 2), buffer.data());
        partial.insert(partial.end(), buffer.begin(), buffer.begin() + std::max<int64_t>(n, 0));
        size_t used = 0;
        for (; partial.size() - used >= frameBytes; used += frameBytes) {
            const int64_t number = patternFrameNumber(partial.data() + used, pixels, uint64_t(last + 1), frames);
            ASSERT_GT(number, last) << "not a whole frame in order after frame " << last;
            last = number;
            ++received;
        }
        partial.erase(partial.begin(), partial.begin() + long(used));
    }
    EXPECT_EQ(received + stalled.lost, frames);
    EXPECT_TRUE(partial.empty());
}

// A reader that keeps up loses nothing and the card counts nothing. (The
// FIFO holds 0.4 s of the stream, so a loaded test machine keeps up too.)
TEST_F(GigeFrames, ReaderThatKeepsUpLosesNothing)
{
    const unsigned int pixels = 128 * 1024; // 25 MiB in all: three times what the FIFO holds
    bench.sim.control("fifo A size=8388608");
    configure(grabber, pixels);
    startFrames(bench.sim, pixels, 100, "rate=20000000");
    for (uint64_t f = 0; f < 100; ++f) {
        char* frame = nextFrame(grabber);
        ASSERT_NE(frame, nullptr) << f;
        ASSERT_EQ(patternDiff(f, frame, pixels), "");
    }
    EXPECT_EQ(sourceState(bench.sim).lost, 0u);
    EXPECT_EQ(mainFifoErrors(kavri), 0u);
}

TEST_F(GigeFrames, NoNewFrameGivesNull)
{
    const unsigned int pixels = 4096;
    configure(grabber, pixels);
    startFrames(bench.sim, pixels, 1);
    char* first = nextFrame(grabber);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(grabber.AvailableFrames(), 0);
    EXPECT_EQ(grabber.GetNextFrameAsync(), nullptr) << "the old frame came back as if it were new";
    EXPECT_EQ(grabber.m_consumeIndex, 1);
    EXPECT_EQ(patternDiff(0, first, pixels), "") << "the frame last fetched stays intact";
}

TEST_F(GigeFrames, RingSizeFollowsFrameSize)
{
    struct Case {
        unsigned int pixels;
        short ringFrames;
    } cases[] = {
        {1024 * 1024, 16}, {2048 * 2048, 4}, {4096 * 4096, 2}, {8192 * 8192, 2}, {1001 * 999, 16},
        {513, 32704},      {512, 32767},     {100, 32767},     {1, 32767},
    };
    for (const Case& c : cases) {
        GigeFrameGrabber g(false);
        configure(g, c.pixels);
        EXPECT_EQ(g.m_nRingFrames, c.ringFrames) << c.pixels;
        EXPECT_EQ(g.m_frameRing.size(), c.ringFrames) << c.pixels;
        g.CloseScienceInterface(0x01);
    }
}

// A raw-mode set-up after a frame-mode one on the same grabber: nothing cuts
// the stream into frames any more; the bytes wait for the raw reads.
TEST_F(GigeFrames, RawSetUpAfterFrameSetUpLeavesTheBytesInTheSocket)
{
    configure(grabber, 1000);
    configure(grabber, 0);
    startFrames(bench.sim, 1000, 10, "rate=unpaced");
    ASSERT_TRUE(waitFor([&] { return grabber.AvailableBytes() == 20000; }, 5000)) << grabber.AvailableBytes();
    EXPECT_EQ(grabber.AvailableFrames(), 0);
    EXPECT_EQ(grabber.GetNextFrameAsync(), nullptr);
    QByteArray all;
    for (QByteArray part; grabber.GetGigeScienceDataSync(100000, part) > 0;)
        all += part;
    ASSERT_EQ(all.size(), 20000);
    for (uint64_t f = 0; f < 10; ++f)
        EXPECT_EQ(patternDiff(f, all.constData() + 2000 * f, 1000), "");
}

TEST_F(GigeFrames, RawReadsTakeEvenCountsUpToTwicePixels)
{
    struct Case {
        int waiting;
        int64_t n;
        int64_t read;
    } cases[] = {{5, 10, 4}, {30, 10, 20}, {7, 100, 6}, {1, 10, 0}, {30, 0, 0}};
    for (const Case& c : cases) {
        GigeFrameGrabber g(false);
        configure(g, 0);
        // One piece of exactly that size arrives after half a second, the next half a second later.
        startFrames(bench.sim, 1000, 1,
                    "rate=unpaced chunk=" + std::to_string(c.waiting) + " link=" + std::to_string(2 * c.waiting));
        ASSERT_TRUE(waitFor([&] { return g.AvailableBytes() == c.waiting; }, 3000)) << c.waiting;
        std::vector<char> buffer(size_t(2 * c.n + 2), 0);
        EXPECT_EQ(g.GetGigeScienceDataSync0(c.n, buffer.data()), c.read) << c.waiting << " " << c.n;
        EXPECT_EQ(g.AvailableBytes(), c.waiting - c.read);
        g.CloseScienceInterface(0x01);
        bench.sim.control("science A stop");
    }
}

// The card sends only while its GigE output is on and the module's science
// connection is up with its flag set; after the close nothing more leaves it.
TEST_F(GigeFrames, DataFlowsOnlyWhileOutputAndConnectionAreUp)
{
    bench.sim.setCardReg("A", 1, KAVRI_REG_GIGE_CONFIG, 1); // output on, no connection
    startFrames(bench.sim, 1000, 100, "rate=unpaced");
    EXPECT_FALSE(waitFor([&] { return sourceState(bench.sim).sent > 0; }, 200));
    EXPECT_EQ(sourceState(bench.sim).waiting, "link");

    configure(grabber, 1000); // resets the card's FIFO, which ends that acquisition
    ASSERT_TRUE(kavri.WriteKAVRIReg(KAVRI_REG_GIGE_CONFIG, 0, 0x01));
    startFrames(bench.sim, 1000, 100, "rate=200000"); // still sending when the close comes
    EXPECT_FALSE(waitFor([&] { return sourceState(bench.sim).sent > 0 || grabber.AvailableBytes() > 0; }, 200));

    ASSERT_TRUE(kavri.WriteKAVRIReg(KAVRI_REG_GIGE_CONFIG, 1, 0x01));
    for (uint64_t f = 0; f < 5; ++f) {
        char* frame = nextFrame(grabber, 5000);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(patternDiff(f, frame, 1000), "") << "the first bytes out are the first frame's";
    }
    EXPECT_TRUE(grabber.CloseScienceInterface(0x01));
    unsigned int id = 0;
    ASSERT_TRUE(kavri.ReadKAVRIReg(KAVRI_REG_CARD_ID, id, 0x01)); // the card has taken the close's writes
    const uint64_t sentAtClose = sourceState(bench.sim).sent;
    EXPECT_FALSE(waitFor([&] { return sourceState(bench.sim).sent != sentAtClose; }, 200));
    EXPECT_EQ(bench.sim.cardReg("A", 1, KAVRI_REG_GIGE_CONFIG), 0);
}

// The module ends the science connection when 0x182D is written with 0; the
// card's data then stop, output word or not.
TEST_F(GigeFrames, ModuleEndsTheConnectionOnZero)
{
    configure(grabber, 1000);
    startFrames(bench.sim, 1000, 1000, "rate=200000");
    ASSERT_NE(nextFrame(grabber, 5000), nullptr);
    ASSERT_TRUE(kavri.WriteKAVRIReg(0x182D, 0, 0x01));
    EXPECT_TRUE(waitFor([&] { return grabber.m_tcpSocket.state() != QAbstractSocket::ConnectedState; }, 5000));
    EXPECT_EQ(bench.sim.cardReg("A", 1, KAVRI_REG_GIGE_CONFIG) & 1, 1);
    const uint64_t sentAtEnd = sourceState(bench.sim).sent;
    EXPECT_FALSE(waitFor([&] { return sourceState(bench.sim).sent != sentAtEnd; }, 200));
    EXPECT_TRUE(waitFor([&] { return sourceState(bench.sim).waiting == "link"; }, 2000));
}
