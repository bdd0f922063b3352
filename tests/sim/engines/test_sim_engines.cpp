// The card's acquisition engines driven through the library: card test
// patterns on every link, ASIC-FIFO patterns with the multi-ASIC block mode,
// SIDECAR ramps started, paced, stopped and triggered by their registers,
// frame layouts, and the microcode kinds of the test microcode files. Every
// frame the library receives is compared pixel for pixel with what the
// emulator's generators say.
#include "emulatedframes.h"
#include "generators/multiasicinterleave.h"
#include "model/sciencefifo.h"
#include "receiver.h"
#include "sciencebench.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <cmath>
#include <functional>
#include <sstream>
#include <thread>

using namespace kavrisim;

namespace {
constexpr uint8_t kCard = 0x01;
constexpr uint16_t kAsicControl = 0x6900;
constexpr uint16_t kStart = 0x8001, kStop = 0x8000;
constexpr uint16_t kFastest = 255;  // card clock code: 100 MHz
constexpr uint16_t kTwoClocks = 0x0101; // pixel time 0.2 us slow, 0.08 us fast
constexpr uint16_t kNinetyEightClocks = 0x3131; // 9.8 us: a 64 x 32 frame takes 20.07 ms

std::string text(const std::vector<uint16_t>& frame, size_t at)
{
    return at < frame.size() ? std::to_string(frame[at]) : "none";
}

// Empty when equal, else the first pixel that differs.
std::string difference(const std::vector<uint16_t>& got, const std::vector<uint16_t>& expected)
{
    if (got.size() != expected.size())
        return "size " + std::to_string(got.size()) + " instead of " + std::to_string(expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        if (got[i] != expected[i])
            return "pixel " + std::to_string(i) + ": " + text(got, i) + " instead of " + text(expected, i);
    return {};
}
}

class Engines : public ::testing::Test {
protected:
    void SetUp() override
    {
        bench.attach(kavri, KAVRI_IF_GIGE);
        bench.sim.setCardReg("A", 1, 0x0010, kFastest);
        bench.sim.setCardReg("A", 3, 0x0010, kFastest);
    }

    void control(const std::string& line)
    {
        const std::string reply = bench.sim.control(line);
        ASSERT_TRUE(reply.size() >= 3 && reply.compare(reply.size() - 3, 3, "ok\n") == 0) << line << ": " << reply;
    }
    void asicWrite(uint16_t address, uint16_t value, uint8_t mask = 0x01)
    {
        ASSERT_TRUE(kavri.WriteASICReg(address, value, mask, false)) << kavri.ErrorString().toStdString();
    }
    void cardWrite(uint16_t address, uint16_t value, uint8_t mask = kCard)
    {
        ASSERT_TRUE(kavri.WriteKAVRIReg(address, value, mask)) << kavri.ErrorString().toStdString();
    }
    uint32_t asicRead(uint16_t address, uint8_t mask = 0x01)
    {
        unsigned int v = 0;
        EXPECT_TRUE(kavri.ReadASICReg(address, v, mask, false, false)) << kavri.ErrorString().toStdString();
        return v;
    }
    uint32_t cardRead(uint16_t address, uint8_t mask = kCard)
    {
        unsigned int v = 0;
        EXPECT_TRUE(kavri.ReadKAVRIReg(address, v, mask)) << kavri.ErrorString().toStdString();
        return v;
    }
    bool busy(int asic = 1) { return bench.sim.asicReg("A", asic, kAsicControl) & 1; }
    // The frames the chain's ramp sent: its run's while it runs, else the last run's.
    uint64_t rampFramesSent()
    {
        const uint64_t running = figure("ramp A", "sent");
        return running != ~uint64_t(0) ? running : figure("ramp A", "last");
    }
    // A number of a control reply's "name value" words.
    uint64_t figure(const std::string& command, const std::string& name)
    {
        std::istringstream reply(bench.sim.control(command));
        std::string word;
        uint64_t value = 0;
        while (reply >> word)
            if (word == name && reply >> value)
                return value;
        return ~uint64_t(0);
    }

    // A slow-layout window of width x height on one output, as a set-up leaves it.
    void window(int asic, uint16_t width, uint16_t height, uint16_t divider = kTwoClocks)
    {
        const uint32_t words[] = {1, 1, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, width - 1u, 0, height - 1u};
        for (uint16_t i = 0; i < 20; ++i) // 0x4010-0x4023: H1RG, one output, window mode
            bench.sim.setAsicReg("A", asic, uint16_t(0x4010 + i), words[i]);
        bench.sim.setAsicReg("A", asic, 0x6905, divider);
    }
    void ramp(int asic, uint16_t resets, uint16_t reads, uint16_t groups, uint16_t drops, uint16_t ramps,
              uint16_t mode)
    {
        const uint16_t words[] = {resets, reads, mode, ramps, groups, drops};
        for (uint16_t i = 0; i < 6; ++i)
            bench.sim.setAsicReg("A", asic, uint16_t(0x4000 + i), words[i]);
    }
    // The GigE port pattern, 60000 frames of 64 x 8 pixels, a hundred a second.
    void startLongGigePattern()
    {
        control("science rate gige 100000");
        cardWrite(0x01D2, 63);
        cardWrite(0x01D3, 7);
        cardWrite(0x01D4, 60000);
        cardWrite(0x01D1, 1);
    }
    // Receives every frame of the expected ramp and compares it.
    void receiveRamp(Receiver& r, EmulatedRamp& expected)
    {
        std::vector<uint16_t> frame;
        while (expected.next(frame)) {
            auto got = r.next();
            ASSERT_TRUE(got) << "frame " << expected.planned().index << " of " << expected.frames() << " did not come";
            ASSERT_EQ(difference(*got, frame), "") << "frame " << expected.planned().index;
        }
        EXPECT_FALSE(r.next(150)) << "more frames than the ramp has";
    }

    CardBench bench;
    KavriInterface kavri{nullptr};
};

class EngineLinks : public Engines, public ::testing::WithParamInterface<Link> {};

INSTANTIATE_TEST_SUITE_P(Links, EngineLinks, ::testing::Values(Link::Gige, Link::Usb, Link::CamLink),
                         [](const ::testing::TestParamInfo<Link>& i) { return linkName(i.param); });

// A ramp with reset frames sent, two groups with a drop between, two ramps:
// every frame on every link, then the ASIC is idle again.
TEST_P(EngineLinks, RampFramesArriveWithEveryPixel)
{
    window(1, 64, 32);
    ramp(1, 2, 3, 2, 1, 2, 0x0001);
    control("scene A 1 sigma=4 flux=20000");
    EmulatedRamp expected(bench.sim, "A", {1});
    ASSERT_EQ(expected.frames(), 16u);
    Receiver r(bench, kavri, GetParam(), 0, 64, 32);
    ASSERT_TRUE(r.ok()) << r.error();
    asicWrite(kAsicControl, kStart);
    receiveRamp(r, expected);
    EXPECT_TRUE(waitFor([&] { return (asicRead(kAsicControl) & 1) == 0; }, 2000)) << "still busy";
    EXPECT_EQ(bench.sim.control("ramp A"), "last 16\nok\n");
}

// The time factor shortens the ASIC's times and nothing else: frames of half
// a minute come in milliseconds, the same frames in the same order, none
// before its scaled time. Unscaled, the first would not come within the
// receiver's wait.
TEST_P(EngineLinks, TimeFactorScalesOnlyTheFrameTimes)
{
    window(1, 64, 32, kNinetyEightClocks);
    bench.sim.setAsicReg("A", 1, 0x4006, 2936); // extra pixels clocked, not sent:
    bench.sim.setAsicReg("A", 1, 0x4007, 1000); // 3000 x 1032 clocks, 30 s a frame
    ramp(1, 1, 2, 2, 1, 1, 0x0001);
    control("scene A 1 sigma=4 flux=20000");
    EmulatedRamp expected(bench.sim, "A", {1});
    ASSERT_NEAR(expected.frameTime(), 30.34, 0.01);
    for (double refused : {0.0, -1.0, std::nan(""), HUGE_VAL})
        EXPECT_FALSE(bench.sim.setTimeFactor(refused)) << refused;
    EXPECT_EQ(bench.sim.timeFactor(), 1.0);
    constexpr double kFactor = 0.001;
    ASSERT_TRUE(bench.sim.setTimeFactor(kFactor));
    Receiver r(bench, kavri, GetParam(), 0, 64, 32);
    ASSERT_TRUE(r.ok()) << r.error();
    QElapsedTimer clock;
    clock.start();
    asicWrite(kAsicControl, kStart);
    std::vector<uint16_t> frame;
    while (expected.next(frame)) {
        auto got = r.next();
        ASSERT_TRUE(got) << "frame " << expected.planned().index << " of " << expected.frames() << " did not come";
        ASSERT_EQ(difference(*got, frame), "") << "frame " << expected.planned().index;
        EXPECT_GE(clock.nsecsElapsed() * 1e-9, expected.planned().leaves * kFactor * 0.95)
            << "frame " << expected.planned().index << " came before its time";
    }
    EXPECT_FALSE(r.next(150)) << "more frames than the ramp has";
    EXPECT_TRUE(waitFor([&] { return (asicRead(kAsicControl) & 1) == 0; }, 2000)) << "still busy";
}

// The card's port-FIFO pattern, started by 1 at 0x01D1 / 0x01E1 or the Camera
// Link trigger: frames counted from 0 at each start; the fast format packs
// two 12-bit pixels per width word (on Camera Link: per clock, in 12-bit mode).
TEST_P(EngineLinks, PortPatternCountsFromEachStart)
{
    struct Case {
        bool fast;
        CardPatternShape shape;
        uint16_t frames;
    } cases[] = {{false, {64, 8, false}, 10}, {true, {32, 8, true}, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fast ? "fast" : "slow");
        const uint16_t base = GetParam() == Link::Gige ? 0x01D0 : GetParam() == Link::Usb ? 0x01E0 : 0x01C0;
        const unsigned short mode = GetParam() == Link::CamLink ? (c.fast ? 0x53 : 0x50) : (c.fast ? 0x73 : 0x70);
        Receiver r(bench, kavri, GetParam(), mode, c.shape.width(), c.shape.height);
        ASSERT_TRUE(r.ok()) << r.error();
        cardWrite(uint16_t(base + 2), uint16_t(c.shape.widthWords - 1));
        cardWrite(uint16_t(base + 3), uint16_t(c.shape.height - 1));
        cardWrite(uint16_t(base + 4), c.frames);
        for (int start = 0; start < 2; ++start) {
            if (GetParam() == Link::CamLink)
                cardWrite(0x01C0, uint16_t(cardRead(0x01C0) | 0x10));
            else
                cardWrite(uint16_t(base + 1), 1);
            for (uint64_t f = 0; f < c.frames; ++f) {
                auto got = r.next();
                ASSERT_TRUE(got) << "frame " << f;
                ASSERT_EQ(difference(*got, cardPatternFrame(f, c.shape)), "") << "start " << start << " frame " << f;
            }
            EXPECT_FALSE(r.next(100)) << "more frames than 0x01x4 says";
        }
    }
}

// The Camera Link trigger's frame period is scaled too: a frame each 20 s
// comes each 20 ms, the same frames.
TEST_F(Engines, TimeFactorScalesTheCameraLinkPatternPeriod)
{
    const CardPatternShape shape{64, 8, false};
    control("camlink rate 0.05");
    constexpr double kFactor = 0.001;
    ASSERT_TRUE(bench.sim.setTimeFactor(kFactor));
    Receiver r(bench, kavri, Link::CamLink, 0x50, shape.width(), shape.height);
    ASSERT_TRUE(r.ok()) << r.error();
    cardWrite(0x01C2, uint16_t(shape.widthWords - 1));
    cardWrite(0x01C3, uint16_t(shape.height - 1));
    cardWrite(0x01C4, 3);
    QElapsedTimer clock;
    clock.start();
    cardWrite(0x01C0, uint16_t(cardRead(0x01C0) | 0x10));
    for (uint64_t f = 0; f < 3; ++f) {
        auto got = r.next();
        ASSERT_TRUE(got) << "frame " << f;
        ASSERT_EQ(difference(*got, cardPatternFrame(f, shape)), "") << "frame " << f;
    }
    EXPECT_GE(clock.nsecsElapsed() * 1e-9, 2 * 20 * kFactor * 0.95) << "two periods before the third frame";
    EXPECT_FALSE(r.next(100)) << "more frames than 0x01C4 says";
}

// Without a pattern selection in the output word the pattern start sends nothing.
TEST_P(EngineLinks, PatternNeedsThePatternSelection)
{
    const uint16_t base = GetParam() == Link::Gige ? 0x01D0 : GetParam() == Link::Usb ? 0x01E0 : 0x01C0;
    Receiver r(bench, kavri, GetParam(), 0, 16, 4);
    ASSERT_TRUE(r.ok()) << r.error();
    cardWrite(uint16_t(base + 4), 3);
    if (GetParam() == Link::CamLink)
        cardWrite(0x01C0, uint16_t(cardRead(0x01C0) | 0x10));
    else
        cardWrite(uint16_t(base + 1), 1);
    EXPECT_FALSE(r.next(200));
}

TEST_F(Engines, PortPatternStopsWhenZeroIsWritten)
{
    Receiver r(bench, kavri, Link::Gige, 0x70, 64, 8);
    ASSERT_TRUE(r.ok()) << r.error();
    startLongGigePattern();
    uint64_t received = 0;
    for (; received < 3; ++received)
        ASSERT_TRUE(r.next()) << received;
    cardWrite(0x01D1, 0);
    EXPECT_TRUE(waitFor([&] { return !sourceState(bench.sim).running; }, 1000));
    while (r.next(300)) // what the card held still comes
        ++received;
    EXPECT_LT(received, 200u);
    EXPECT_FALSE(r.next(300));
}

// ASIC-FIFO patterns: the FIFOs each card's 0x01B1 routes to the pattern,
// each of its card's size, in the multi-ASIC block mode of the first card.
TEST_F(Engines, AsicFifoPatternsOnGigeAndUsb)
{
    struct Case {
        const char* name;
        uint16_t card1, card3; // 0x01B1
        bool blocks;
        uint16_t blockSize;
    } cases[] = {
        {"1X, one FIFO", 0x0001, 0, false, 0},
        {"2X, two FIFOs of one card in blocks of 32", 0x0005, 0, true, 32},
        {"two cards, blocks of 24", 0x0001, 0x0004, true, 24},
        {"two FIFOs without block mode: one after another", 0x0005, 0, false, 0},
    };
    const CardPatternShape shape{32, 5, false};
    for (Link link : {Link::Gige, Link::Usb})
        for (const Case& c : cases) {
            SCOPED_TRACE(linkName(link) + ": " + c.name);
            const uint16_t fifos = uint16_t((c.card1 & 1) + (c.card1 >> 2 & 1) + (c.card3 & 1) + (c.card3 >> 2 & 1));
            bench.attach(kavri, KAVRI_IF_GIGE);
            cardWrite(0x01B0, 0x002F, 0x05);
            cardWrite(0x01B1, c.card1, 0x01);
            cardWrite(0x01B1, c.card3, 0x04);
            for (uint16_t i = 0; i < 3; ++i)
                cardWrite(uint16_t(0x01B2 + i), i == 0 ? 31 : i == 1 ? 4 : 6, 0x05);
            cardWrite(0x01B5, c.blocks ? 0x10FF : 0, 0x05);
            cardWrite(0x01B6, uint16_t(c.blockSize - 1), 0x05);
            Receiver r(bench, kavri, link, 0, shape.width() * fifos, shape.height);
            ASSERT_TRUE(r.ok()) << r.error();
            for (uint64_t f = 0; f < 6; ++f) {
                std::vector<std::vector<uint16_t>> shares(fifos, cardPatternFrame(f, shape));
                auto got = r.next();
                ASSERT_TRUE(got) << "frame " << f;
                ASSERT_EQ(difference(*got, interleaveBlocks(shares, c.blockSize)), "") << "frame " << f;
            }
            EXPECT_FALSE(r.next(100));
        }
    // Not routed to the pattern: nothing.
    cardWrite(0x01B0, 0x0000, 0x05);
    Receiver r(bench, kavri, Link::Gige, 0, 32, 5);
    EXPECT_FALSE(r.next(200));
}

// A card whose 0x01B6 keeps another value: the control program's read-back
// sees it, and the card interleaves in blocks of that size.
TEST_F(Engines, StuckBlockSizeReadsBackAndIsUsed)
{
    control("multiasic A 1 stuck 15");
    cardWrite(0x01B0, 0x002F);
    cardWrite(0x01B1, 0x0005);
    cardWrite(0x01B2, 31);
    cardWrite(0x01B3, 1);
    cardWrite(0x01B4, 2);
    cardWrite(0x01B5, 0x10FF);
    cardWrite(0x01B6, 31);
    EXPECT_EQ(cardRead(0x01B6), 15u);
    Receiver r(bench, kavri, Link::Gige, 0, 64, 2);
    ASSERT_TRUE(r.ok()) << r.error();
    const CardPatternShape shape{32, 2, false};
    for (uint64_t f = 0; f < 2; ++f) {
        std::vector<std::vector<uint16_t>> shares(2, cardPatternFrame(f, shape));
        auto got = r.next();
        ASSERT_TRUE(got);
        EXPECT_EQ(difference(*got, interleaveBlocks(shares, 16)), "");
    }
    control("multiasic A 1 stuck off");
    cardWrite(0x01B6, 31);
    EXPECT_EQ(cardRead(0x01B6), 31u);
}

// Frames leave one frame time apart, after the idle frames of idle mode 2,
// and the frame time is what the library works out from the ASIC.
TEST_F(Engines, FramesLeaveAtTheFrameTime)
{
    window(1, 64, 32, kNinetyEightClocks);
    ramp(1, 0, 6, 1, 0, 1, 2 << 3);
    Receiver r(bench, kavri, Link::Usb, 0, 64, 32);
    ASSERT_TRUE(r.ok()) << r.error();
    unsigned int jk[2] = {};
    ASSERT_TRUE(kavri.ReadASICBlock(0x4008, 2, jk, 0x01, false, false));
    const double frameTime = double(kavri.GetHxRGPixelTime(false, kCard, 0x01)) * jk[0] * jk[1];
    EXPECT_NEAR(frameTime, 0.02007, 1e-5);
    EmulatedRamp expected(bench.sim, "A", {1});
    EXPECT_NEAR(expected.frameTime(), frameTime, 1e-7);
    QElapsedTimer clock;
    clock.start();
    asicWrite(kAsicControl, kStart);
    std::vector<uint16_t> frame;
    std::vector<double> arrivals;
    while (expected.next(frame)) {
        auto got = r.next();
        ASSERT_TRUE(got);
        ASSERT_EQ(difference(*got, frame), "");
        arrivals.push_back(clock.nsecsElapsed() * 1e-9);
    }
    EXPECT_GE(arrivals.front(), 3 * frameTime * 0.95) << "two idle frames, then the first read";
    EXPECT_GE(arrivals.back(), 8 * frameTime * 0.95);
    EXPECT_LT(arrivals.back(), 8 * frameTime + 2.0);
}

TEST_F(Engines, StopEndsTheRampAfterTheFrameBeingClocked)
{
    window(1, 64, 32, kNinetyEightClocks);
    ramp(1, 0, 500, 1, 0, 1, 0);
    Receiver r(bench, kavri, Link::Gige, 0, 64, 32);
    ASSERT_TRUE(r.ok()) << r.error();
    asicWrite(kAsicControl, kStart);
    uint64_t received = 0;
    for (; received < 3; ++received)
        ASSERT_TRUE(r.next()) << received;
    asicWrite(kAsicControl, kStop);
    while (r.next(200))
        ++received;
    EXPECT_LE(received, 5u) << "at most the frame being clocked after the stop";
    EXPECT_TRUE(waitFor([&] { return !busy(); }, 500));
    EXPECT_EQ(bench.sim.control("ramp A"), "last " + std::to_string(received) + "\nok\n");

    // kavriapp's way back to idle: the word read with bit 0 cleared.
    asicWrite(kAsicControl, kStart);
    ASSERT_TRUE(r.next());
    const uint32_t word = asicRead(kAsicControl);
    EXPECT_EQ(word & 1, 1u);
    asicWrite(kAsicControl, uint16_t(word & ~1u));
    EXPECT_TRUE(waitFor([&] { return !busy(); }, 500));
    while (r.next(200)) {
    }
    EXPECT_FALSE(r.next(200));
}

// The command word's bit 1 is the line-boundary option, not the
// configuration sequence; a start while busy changes nothing; bit 0 cannot
// be written.
TEST_F(Engines, CommandWordsAndTheBusyBit)
{
    window(1, 64, 32, kNinetyEightClocks);
    ramp(1, 0, 8, 1, 0, 1, 0);
    control("sequence A 1 never");
    Receiver r(bench, kavri, Link::Gige, 0, 64, 32);
    ASSERT_TRUE(r.ok()) << r.error();
    asicWrite(kAsicControl, 0x8007);
    EXPECT_EQ(asicRead(kAsicControl), 0x0001u) << "busy, no configuration sequence";
    ASSERT_TRUE(r.next());
    asicWrite(kAsicControl, kStart); // ignored: no new ramp from frame 0
    uint64_t received = 1;
    while (r.next(300))
        ++received;
    EXPECT_EQ(received, 8u);
    EXPECT_TRUE(waitFor([&] { return !busy(); }, 500));
    asicWrite(kAsicControl, 0x0001);
    EXPECT_EQ(asicRead(kAsicControl), 0x0000u) << "bit 0 is the ASIC's";
    EXPECT_FALSE(r.next(100));
    asicWrite(kAsicControl, 0x0002);
    EXPECT_EQ(asicRead(kAsicControl), 0x0002u) << "the configuration sequence runs (and here never ends)";
}

// A hung microcode: busy for ever, deaf to the start, the stop and the way back to idle.
TEST_F(Engines, StuckMicrocodeTakesNoWord)
{
    window(1, 64, 32);
    ramp(1, 0, 2, 1, 0, 1, 0);
    Receiver r(bench, kavri, Link::Gige, 0, 64, 32);
    ASSERT_TRUE(r.ok()) << r.error();
    control("ramp A stuck 1 on");
    EXPECT_EQ(asicRead(kAsicControl), 0x0001u);
    asicWrite(kAsicControl, 0x0000); // kavriapp's way back to idle
    asicWrite(kAsicControl, kStart);
    EXPECT_EQ(asicRead(kAsicControl), 0x0001u);
    asicWrite(kAsicControl, kStop);
    EXPECT_EQ(asicRead(kAsicControl), 0x0001u);
    EXPECT_FALSE(r.next(200));
    control("ramp A stuck 1 off");
    EXPECT_EQ(asicRead(kAsicControl), 0x0000u);
    asicWrite(kAsicControl, kStart);
    EXPECT_TRUE(r.next());
}

// The external trigger: armed by 0x01F0-0x01F2, fired from the control
// channel; the card writes the word to both its ASICs.
TEST_F(Engines, ExternalTriggerStartsTheRamp)
{
    for (int asic : {1, 2}) {
        window(asic, 64, 32);
        ramp(asic, 0, 4, 1, 0, 1, 0);
    }
    EmulatedRamp expected(bench.sim, "A", {1, 2});
    Receiver r(bench, kavri, Link::Gige, 0, 128, 32);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(bench.sim.control("trigger A"), "error: no armed external trigger (0x01F0 bit 0) on A\n");
    cardWrite(0x01F0, 1);
    cardWrite(0x01F1, kAsicControl);
    cardWrite(0x01F2, kStart);
    EXPECT_FALSE(r.next(150)) << "armed, not fired";
    EXPECT_EQ(bench.sim.control("trigger A 3"), "error: no armed external trigger (0x01F0 bit 0) on A card 3\n");
    EXPECT_EQ(bench.sim.control("trigger A 1"), "fired 1\nok\n");
    receiveRamp(r, expected);
}

// Two ASICs started by one frame leave as one frame per step: in blocks in
// the multi-ASIC block mode, else one after another; each its own scene.
TEST_F(Engines, TwoAsicsLeaveTogether)
{
    for (bool blocks : {true, false}) {
        SCOPED_TRACE(blocks ? "blocks" : "one after another");
        for (int asic : {1, 2}) {
            window(asic, 64, 32);
            ramp(asic, 1, 2, 2, 0, 1, 0x0001);
        }
        cardWrite(0x01B5, blocks ? 0x10FF : 0);
        cardWrite(0x01B6, 63);
        EmulatedRamp expected(bench.sim, "A", {1, 2});
        Receiver r(bench, kavri, Link::Usb, 0, 128, 32);
        ASSERT_TRUE(r.ok()) << r.error();
        asicWrite(kAsicControl, kStart, 0x03);
        receiveRamp(r, expected);
        EXPECT_TRUE(waitFor([&] { return !busy(1) && !busy(2); }, 1000));
    }
}

// The frame layout tests set: guide windows, channel interleave with header
// words and mirrored samples, extra pixels; and Camera Link rows with their
// overhead words.
TEST_F(Engines, LayoutsOnTheWire)
{
    window(1, 64, 32);
    ramp(1, 0, 3, 2, 0, 1, 0);
    control("layout A guide=8,4,2,3,10,end extra=5 sort=2,4,2");
    {
        EmulatedRamp expected(bench.sim, "A", {1});
        ASSERT_EQ(expected.framePixels(), 64u * 32 + 4 * 64 + 5);
        Receiver r(bench, kavri, Link::Gige, 0, uint32_t(expected.framePixels()), 1);
        ASSERT_TRUE(r.ok()) << r.error();
        asicWrite(kAsicControl, kStart);
        receiveRamp(r, expected);
    }
    ASSERT_TRUE(waitFor([&] { return !busy(); }, 1000));
    control("layout A clrow=6,0xBEEF");
    EmulatedRamp expected(bench.sim, "A", {1});
    Receiver r(bench, kavri, Link::CamLink, 0, 70, 32);
    ASSERT_TRUE(r.ok()) << r.error();
    asicWrite(kAsicControl, kStart);
    std::vector<uint16_t> frame;
    while (expected.next(frame)) {
        auto got = r.next();
        ASSERT_TRUE(got);
        ASSERT_EQ(difference(*got, expected.layout().camLinkRows(frame, 64)), "");
        EXPECT_EQ((*got)[64], 0xBEEF);
    }
}

// 12-bit Camera Link: two pixels a clock, so a row of an odd width fills its
// last clock with one more word; the grabber's 12-bit DCF of that odd width
// drops it again, and every row stays in place.
TEST_F(Engines, TwelveBitCameraLinkRampRowsOfAnOddWidth)
{
    window(1, 63, 8);
    ramp(1, 0, 3, 1, 0, 1, 0);
    control("scene A 1 sigma=5 flux=3000000");
    EmulatedRamp expected(bench.sim, "A", {1});
    Receiver r(bench, kavri, Link::CamLink, 0x03, 63, 8);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(bench.sim.cardReg("A", 1, 0x01C2), 31) << "32 clocks of two pixels a row";
    asicWrite(kAsicControl, kStart);
    std::vector<uint16_t> frame;
    while (expected.next(frame)) {
        auto got = r.next();
        ASSERT_TRUE(got) << "frame " << expected.planned().index;
        for (uint16_t& v : frame)
            v &= 0x0FFF; // the cable carries 12 bits a pixel
        ASSERT_EQ(difference(*got, frame), "") << "frame " << expected.planned().index;
    }
}

// The ASIC does not wait for the card: ramp frames the FIFO has no room for
// are lost whole and counted in 0x0184; the frames it held leave whole once
// the output is on again. The held flow (benchmarks) loses none.
TEST_F(Engines, RampFramesTheFifoHasNoRoomForAreLost)
{
    struct Case {
        const char* flow;
        uint64_t arriving;
    } cases[] = {{"drop", 3}, {"held", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flow);
        window(1, 64, 32);
        ramp(1, 0, 8, 1, 0, 1, 0);
        EmulatedRamp expected(bench.sim, "A", {1});
        control(std::string("fifo A size=") + std::to_string(3 * 64 * 32 * 2) + " flow=" + c.flow);
        Receiver r(bench, kavri, Link::Gige, 0, 64, 32);
        ASSERT_TRUE(r.ok()) << r.error();
        const uint32_t output = cardRead(0x01D0);
        cardWrite(0x01D0, uint16_t(output & ~1u)); // the card holds what the ASIC sends
        asicWrite(kAsicControl, kStart);
        ASSERT_TRUE(waitFor([&] { return !busy(); }, 5000));
        EXPECT_EQ(mainFifoErrors(kavri), 8 - c.arriving);
        cardWrite(0x01D0, uint16_t(output));
        std::vector<uint16_t> frame;
        for (uint64_t k = 0; k < c.arriving && expected.next(frame); ++k) {
            auto got = r.next();
            ASSERT_TRUE(got) << "frame " << k;
            ASSERT_EQ(difference(*got, frame), "") << "frame " << k;
        }
        EXPECT_FALSE(r.next(150));
        cardWrite(0x0190, 0xFFFF); // the counters cleared for the next case
    }
}

// Frames are made only for a FIFO that can take them, into the memory of
// frames the outputs have emptied: a reader that takes every frame gets each
// exact while hardly any new buffer is needed; with no output taking them,
// the frames the card loses are counted without being made. Small frames are
// made on the run's thread, large ones on its renderer one frame ahead.
TEST_F(Engines, RampFramesAreMadeOnlyForRoomIntoEmptiedBuffers)
{
    // Made beyond the frames stored: one made before the FIFO was seen full
    // (the frame before had not reached it yet), and on the renderer one ahead.
    const struct {
        uint16_t width, height, divider;
        uint64_t early;
    } cases[] = {{64, 32, kNinetyEightClocks, 1}, {1024, 1024, 0x0001, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const uint64_t frameBytes = 2ull * c.width * c.height;
        window(1, c.width, c.height, c.divider);
        ramp(1, 0, 12, 1, 0, 1, 0);
        const uint64_t madeBefore = figure("ramp A made", "made"), newBefore = figure("ramp A made", "new");
        {
            EmulatedRamp expected(bench.sim, "A", {1});
            Receiver r(bench, kavri, Link::Gige, 0, c.width, c.height);
            ASSERT_TRUE(r.ok()) << r.error();
            asicWrite(kAsicControl, kStart);
            receiveRamp(r, expected);
            ASSERT_TRUE(waitFor([&] { return !busy(); }, 2000));
        }
        const uint64_t taken = figure("ramp A made", "made");
        EXPECT_EQ(taken - madeBefore, 12u);
        EXPECT_LE(figure("ramp A made", "new") - newBefore, 4u) << "the buffers the link emptied serve again";

        control("fifo A size=" + std::to_string(3 * frameBytes)); // also empties it
        Receiver r(bench, kavri, Link::Gige, 0, c.width, c.height);
        ASSERT_TRUE(r.ok()) << r.error();
        const uint32_t output = cardRead(0x01D0);
        cardWrite(0x01D0, uint16_t(output & ~1u)); // the card holds what the ASIC sends
        asicWrite(kAsicControl, kStart);
        EXPECT_EQ(asicRead(kAsicControl) & 1, 1u); // the start has arrived
        ASSERT_TRUE(waitFor([&] { return !busy(); }, 10000));
        const uint64_t stored = figure("fifo A", "stored");
        EXPECT_EQ(stored, 3u);
        EXPECT_GE(figure("fifo A", "lost"), 3u);
        EXPECT_LE(figure("ramp A made", "made") - taken, stored + c.early) << "lost frames are not made";
        control("fifo A size=" + std::to_string(ScienceFifo::kDefaultCapacity));
    }
}

// An ASIC that loses its registers stops its ramp at once: power off, a reset
// pulse, its card's firmware reload. Nothing more leaves, the run is over.
TEST_F(Engines, PowerResetAndReloadStopARunningRamp)
{
    control("firmware A 1 1 0xAC1E sidecar load=20");
    const struct {
        const char* name;
        std::function<void()> act;
        size_t frames; // the act writes over the link
    } cases[] = {
        {"power off", [&] { control("power A 1 off"); }, 0},
        {"reset pulse", [&] { cardWrite(0x0210, 0x0008); cardWrite(0x0210, 0x0000); }, 2},
        {"firmware reload", [&] { cardWrite(0x1008, 1); }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        control("power A 1 on");
        ASSERT_TRUE(waitFor([&] { return bench.sim.cardReg("A", 1, 0xFFFB) == 0xAC1E; }, 2000));
        window(1, 64, 32, kNinetyEightClocks);
        ramp(1, 0, 500, 1, 0, 1, 0);
        Receiver r(bench, kavri, Link::Gige, 0, 64, 32);
        ASSERT_TRUE(r.ok()) << r.error();
        asicWrite(kAsicControl, kStart);
        ASSERT_TRUE(r.next());
        const size_t framesBefore = bench.frames(KAVRI_IF_GIGE).size();
        c.act();
        // The journal shows a frame once the card has acted on it. The ASIC
        // may just have clocked the frame it was on then: that one leaves.
        ASSERT_TRUE(waitFor([&] { return bench.frames(KAVRI_IF_GIGE).size() >= framesBefore + c.frames; }, 5000));
        const uint64_t sentByThen = rampFramesSent();
        uint64_t received = 1;
        while (r.next(200))
            ++received;
        EXPECT_TRUE(waitFor([&] { return bench.sim.control("ramp A").find("run ") == std::string::npos; }, 1000))
            << bench.sim.control("ramp A");
        EXPECT_LE(rampFramesSent(), sentByThen + 1) << "nothing more leaves";
        EXPECT_LE(received, sentByThen + 1);
        EXPECT_EQ(bench.sim.asicReg("A", 1, kAsicControl), 0u);
    }
}

// An unpowered ASIC takes no write: neither the PC's start nor the external
// trigger's starts a ramp, and no frame leaves.
TEST_F(Engines, UnpoweredAsicMakesNoRampFrames)
{
    control("power A 1 off");
    window(1, 64, 32);
    ramp(1, 0, 3, 1, 0, 1, 0);
    Receiver r(bench, kavri, Link::Gige, 0, 64, 32);
    ASSERT_TRUE(r.ok()) << r.error();
    asicWrite(kAsicControl, kStart);
    cardWrite(0x01F1, kAsicControl);
    cardWrite(0x01F2, kStart);
    cardWrite(0x01F0, 1);
    EXPECT_EQ(cardRead(0x01F0), 1u); // the writes have arrived
    control("trigger A 1");
    EXPECT_FALSE(r.next(200));
    EXPECT_EQ(bench.sim.control("ramp A"), "last 0\nok\n");
}

// A FIFO reset or a firmware reload of the card ends a running port pattern:
// its source makes no more frames.
TEST_F(Engines, FifoResetAndReloadEndARunningPattern)
{
    control("firmware A 1 1 0xAC1E sidecar load=20");
    for (uint16_t address : {uint16_t(0x01A1), uint16_t(0x1008)}) {
        SCOPED_TRACE(address);
        ASSERT_TRUE(waitFor([&] { return bench.sim.cardReg("A", 1, 0xFFFB) == 0xAC1E; }, 2000));
        Receiver r(bench, kavri, Link::Gige, 0x70, 64, 8);
        ASSERT_TRUE(r.ok()) << r.error();
        startLongGigePattern();
        ASSERT_TRUE(r.next());
        ASSERT_TRUE(sourceState(bench.sim).running);
        cardWrite(address, 1);
        ASSERT_TRUE(waitFor([&] { return !sourceState(bench.sim).running; }, 1000));
        const uint64_t produced = sourceState(bench.sim).produced;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        EXPECT_EQ(sourceState(bench.sim).produced, produced);
    }
}

// IPC injection: the grid shows in the frames after the first group.
TEST_F(Engines, IpcRampCarriesTheGridAfterTheFirstGroup)
{
    window(1, 64, 32);
    ramp(1, 1, 2, 2, 0, 1, 0);
    control("scene A 1 sigma=0");
    asicWrite(0x4057, 0x1000 | 1023);
    asicWrite(0x4058, 8 << 8 | 6);
    asicWrite(0x4059, 10 << 8 | 16);
    unsigned int words[3] = {};
    ASSERT_TRUE(kavri.ReadASICBlock(0x4057, 3, words, 0x01, false, false));
    EXPECT_EQ(std::vector<unsigned>(words, words + 3), (std::vector<unsigned>{0x13FF, 0x0806, 0x0A10}));
    EmulatedRamp expected(bench.sim, "A", {1});
    Receiver r(bench, kavri, Link::Usb, 0, 64, 32);
    ASSERT_TRUE(r.ok()) << r.error();
    asicWrite(kAsicControl, kStart);
    const uint16_t level = uint16_t(std::lround(2.0 / 3.3 * 65535));
    std::vector<uint16_t> frame;
    while (expected.next(frame)) {
        auto got = r.next();
        ASSERT_TRUE(got);
        ASSERT_EQ(difference(*got, frame), "");
        const bool grid = expected.planned().group == 2;
        EXPECT_EQ((*got)[8 * 64 + 6] == level, grid) << "group " << expected.planned().group;
        EXPECT_EQ((*got)[18 * 64 + 22] == level, grid);
    }
}

// The test microcode files: the kind each writes decides the register
// layout, the frame and the clocks per row and rows (0x4008, 0x4009).
TEST_F(Engines, MicrocodeKindsFromTheTestFiles)
{
    struct Case {
        const char* file;
        bool fast;
        uint32_t j, k;
        double pixelTime;
    } cases[] = {
        {"h2rg_slow_100khz.mcd", false, 64, 2048, 0.2e-6},
        {"h1rg_slow_100khz.mcd", false, 64, 1024, 0.2e-6},
        {"h4rg_slow_100khz.mcd", false, 128, 4096, 0.2e-6},
        {"h2rg_fast_12bit_32output.mcd", true, 64, 2048, 0.08e-6},
        {"h1rg_fast_12bit_16output.mcd", true, 64, 1024, 0.08e-6},
        {"h4rg_fast_12bit_16output.mcd", true, 256, 4096, 0.08e-6},
        {"h2rg_5mhz_ramp_vertwindow_12bit_32output.mcd", true, 64, 2048, 0.08e-6},
        {"h2rg_5mhz_sfi_vertwindow_12bit_32output.mcd", true, 64, 2048, 0.08e-6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = QStringLiteral(TEST_MICROCODE "/") + QString::fromLatin1(c.file);
        ASSERT_TRUE(kavri.DownloadASICMCDFile(file, 0x01, false)) << kavri.ErrorString().toStdString();
        unsigned int jk[2] = {};
        ASSERT_TRUE(kavri.ReadASICBlock(0x4008, 2, jk, 0x01, false, false));
        EXPECT_EQ(jk[0], c.j);
        EXPECT_EQ(jk[1], c.k);
        EXPECT_FLOAT_EQ(kavri.GetHxRGPixelTime(c.fast, kCard, 0x01), float(c.pixelTime));
    }
}

// A fast vertical-window microcode answers as one: the rows Set Config
// writes make the frame and its time; Get Config reads them back.
TEST_F(Engines, FastVerticalWindowLayout)
{
    ASSERT_TRUE(kavri.DownloadASICMCDFile(QStringLiteral(TEST_MICROCODE "/h2rg_5mhz_sfi_vertwindow_12bit_32output.mcd"),
                                          0x01, false));
    RampAcqConfig r{};
    ExposureConfig e{};
    r.nRamps = r.nReads = r.nGroups = 1;
    r.yStart = 100;
    r.yStop = 199;
    e.bFastMode = e.bVertWindowFirmware = e.bSubFrame = 1;
    e.muxType = 2;
    e.sfiRows = 50;
    e.preampScheme = 2;
    e.preampInput = 0xAAAA;
    e.gain = 6;
    e.compCap = 3;
    e.lowPassFilter = 9;
    ASSERT_TRUE(kavri.SetExposureParameters(&r, &e, 0x01, kCard)) << kavri.ErrorString().toStdString();
    unsigned int jk[2] = {};
    ASSERT_TRUE(kavri.ReadASICBlock(0x4008, 2, jk, 0x01, false, false));
    EXPECT_EQ(std::vector<unsigned>(jk, jk + 2), (std::vector<unsigned>{64, 100}));
    for (uint16_t k = 0; k < 32; ++k) {
        unsigned int group[3] = {};
        ASSERT_TRUE(kavri.ReadASICBlock(uint16_t(0x6100 + 4 * k), 3, group, 0x01, false, false));
        EXPECT_EQ(std::vector<unsigned>(group, group + 3), (std::vector<unsigned>{0xAAAA, 0x0036, 0x9000})) << k;
    }
    RampAcqConfig rb{};
    ExposureConfig eb{};
    eb.bFastMode = 1;
    eb.muxType = 2;
    ASSERT_TRUE(kavri.GetExposureParameters(eb, rb, 0x01, kCard)) << kavri.ErrorString().toStdString();
    EXPECT_EQ(rb.yStart, 100);
    EXPECT_EQ(rb.yStop, 199);
    EXPECT_EQ(eb.bWindowMode, 1);
    EXPECT_EQ(eb.sfiRows, 50);
    EXPECT_EQ(eb.nOutputs, 32);
    EXPECT_FLOAT_EQ(rb.frameTime, 0.08e-6f * 64 * 100);

    // Its ramp: whole rows 100-199 of 12-bit pixels.
    control("scene A 1 bias=3000 flux=1000000");
    asicWrite(0x4001, 3);
    Receiver receiver(bench, kavri, Link::Usb, 3, 2048, 100);
    ASSERT_TRUE(receiver.ok()) << receiver.error();
    EmulatedRamp expected(bench.sim, "A", {1});
    ASSERT_EQ(expected.framePixels(), 2048u * 100);
    ASSERT_EQ(expected.frames(), 3u);
    asicWrite(kAsicControl, kStart);
    receiveRamp(receiver, expected);

    // A fast microcode without the vertical window keeps whole frames.
    ASSERT_TRUE(kavri.DownloadASICMCDFile(QStringLiteral(TEST_MICROCODE "/h1rg_fast_12bit_16output.mcd"), 0x01, false));
    eb = ExposureConfig{};
    eb.bFastMode = 1;
    eb.muxType = 1;
    ASSERT_TRUE(kavri.GetExposureParameters(eb, rb, 0x01, kCard)) << kavri.ErrorString().toStdString();
    EXPECT_EQ(rb.yStop, 1023);
    EXPECT_EQ(eb.bWindowMode, 0);
    EXPECT_EQ(eb.nOutputs, 16);
}

// The emulator goes away while a ramp clocks its frames, one after another:
// the ramp's thread, which looks its chain up for every frame, ends before
// the chains do.
TEST(EngineTeardown, ARunningRampEndsBeforeTheChainsGo)
{
    const uint32_t words[] = {1, 1, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 63, 0, 31};
    const uint16_t ramp[] = {0, 60000, 0, 1, 1, 0}; // resets, reads, mode, ramps, groups, drops
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        CardBench bench;
        {
            KavriInterface kavri{nullptr};
            bench.attach(kavri, KAVRI_IF_GIGE);
            bench.sim.setCardReg("A", 1, 0x0010, kFastest);
            for (uint16_t i = 0; i < 20; ++i) // 0x4010-0x4023: H1RG, one output, 64 x 32
                bench.sim.setAsicReg("A", 1, uint16_t(0x4010 + i), words[i]);
            bench.sim.setAsicReg("A", 1, 0x6905, kTwoClocks);
            for (uint16_t i = 0; i < 6; ++i)
                bench.sim.setAsicReg("A", 1, uint16_t(0x4000 + i), ramp[i]);
            ASSERT_TRUE(bench.sim.setTimeFactor(0.001));
            ASSERT_TRUE(kavri.WriteASICReg(kAsicControl, kStart, 0x01, false)) << kavri.ErrorString().toStdString();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + round));
    } // each bench goes with its ramp running
}
