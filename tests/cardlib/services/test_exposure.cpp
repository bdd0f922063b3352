// HxRG exposure set-up against the emulated SIDECAR ASIC: pixel times, slow
// and fast set-ups checked against the ASIC's register image and read back,
// the configuration sequence and every failure text.
#include "cardfixture.h"

#include <QElapsedTimer>

#include <cmath>
#include <limits>

namespace {
// Card and ASIC are both 1. The helpers pass them in each call's own order: ASIC first to
// Set/GetExposureParameters, card first to GetHxRGPixelTime.
constexpr unsigned char kAsic = 0x01;
constexpr unsigned char kCard = 0x01;
// Card register whose 0x0200 bit the set-ups below turn on while keeping its other bits: 0x8001
// becomes 0x8201, and 0 becomes 0x0200.
constexpr uint16_t kScienceHeader = 0x0180;
// From the fixture's seeds: 10 x (0x0A + 0x0A) clocks / 20 MHz = 10 us.
constexpr float kPixelTime = 10e-6f; // 20 MHz, slow divider 0x0A0A

// A slow-mode set-up with a distinct value in every field.
void slowSetup(RampAcqConfig& r, ExposureConfig& e)
{
    // Both structs are reset first, so fields not named here keep their defaults on every call.
    r = RampAcqConfig{};
    e = ExposureConfig{};
    r.nRamps = 3;
    r.nResets = 2;
    r.nReads = 4;
    r.nGroups = 5;
    r.nDrops = 6;
    r.expTime = 1.0f;
    r.nExtraLines = 7;
    r.nExtraPixels = 8;
    r.xStart = 10;
    r.xStop = 521;
    r.yStart = 20;
    r.yStop = 531;
    e.bOutputResetFrames = 1;
    e.bPulseLed = 0;
    e.bClockScaInDrop = 1;
    e.idleMode = 2;
    e.bWindowMode = 1;
    e.muxType = 2;
    e.nOutputs = 32;
    e.bPowerDownDetector = 1;
    e.bTurnOffClock = 0;
    e.bWarm = 1;
    e.bKtcRemoval = 1;
    e.bResetPerRow = 1;
    e.bEnhancedClocking = 0;
    e.bGlobalReset = 1;
    e.h4rgConfig = 1;
    e.refOutput = 3;
    e.bInterleavedRef = 1;
    e.scanDirection = 2;
    e.preampScheme = 2;
    e.preampInput = 0x1234;
    e.gain = 11;
    e.compCap = 33;
    e.lowPassFilter = 7;
    e.bFowler = 1;
    e.bufferedSource = 3;
    e.dataMode = 5;
    e.serialMode = 2;
    e.sciHeaderLength = 3;
    e.bLvds = 1;
    e.bSciHeader = 1;
}

void fastSetup(RampAcqConfig& r, ExposureConfig& e)
{
    // Starts from the slow values. The 100-row window, 100 to 199, matches sfiRows.
    slowSetup(r, e);
    e.bFastMode = 1;
    e.bVertWindowFirmware = 1;
    e.bSubFrame = 1;
    e.sfiRows = 100;
    r.yStart = 100;
    r.yStop = 199;
    e.preampInput = 0xAAAA;
    e.gain = 5;
    e.compCap = 0x2A;
    e.lowPassFilter = 9;
}

// A window that makes polling the sequence last about 100 ms: 64 pixels by
// 52 rows on one output at 10 us, three frame times.
void shortSequenceWindow(RampAcqConfig& r, ExposureConfig& e)
{
    // 64 x 52 x 10 us = 33.28 ms a frame, so three frames are 99.84 ms, the lower bound the
    // sequence poll test waits for.
    slowSetup(r, e);
    e.muxType = 1;
    e.nOutputs = 1;
    e.bWindowMode = 1;
    r.xStart = 0;
    r.xStop = 63;
    r.yStart = 0;
    r.yStop = 51;
    // No extra pixels or lines, so the frame is the window alone.
    r.nExtraPixels = 0;
    r.nExtraLines = 0;
}

// Every field, in declaration order, for comparisons that name the field that differs.
std::vector<int> fields(const ExposureConfig& e)
{
    return {e.bFastMode,      e.bOutputResetFrames, e.bPulseLed,       e.bClockScaInDrop,   e.idleMode,
            e.bWindowMode,    e.muxType,            e.nOutputs,        e.bPowerDownDetector, e.bTurnOffClock,
            e.bWarm,          e.bKtcRemoval,        e.bResetPerRow,    e.bEnhancedClocking, e.bGlobalReset,
            e.h4rgConfig,     e.refOutput,          e.bInterleavedRef, e.scanDirection,     e.preampInput,
            e.gain,           e.compCap,            e.lowPassFilter,   e.bFowler,           e.bSubFrame,
            e.bVertWindowFirmware, e.sfiRows,       e.preampScheme,    e.bufferedSource,    e.dataMode,
            e.serialMode,     e.sciHeaderLength,    e.bLvds,           e.bSciHeader};
}

// The counts and the window (the two times are compared on their own).
std::vector<int> fields(const RampAcqConfig& r)
{
    return {r.nRamps, r.nResets, r.nReads, r.nGroups, r.nDrops, r.nExtraLines, r.nExtraPixels,
            r.xStart, r.yStart,  r.xStop,  r.yStop};
}

bool anyWrite(const std::vector<kavrisim::Frame>& frames)
{
    // True when any recorded frame is not a read. The refused and failed set-ups use it to prove
    // that no register was written.
    return std::any_of(frames.begin(), frames.end(), [](const kavrisim::Frame& f) { return !f.isRead(); });
}
}

class Exposure : public CardFixture {
protected:
    void SetUp() override
    {
        // Clock code 79 and both dividers are seeded. Every test starts from 10 us slow and 4 x 10
        // / 20 MHz = 2 us fast pixel times.
        CardFixture::SetUp();
        bench.sim.setCardReg("A", 1, 0x0010, 79);      // 20 MHz
        bench.sim.setAsicReg("A", 1, 0x6905, 0x0A0A); // slow: 20 clocks a cycle
        bench.sim.setAsicReg("A", 1, 0x6904, 0x0505); // fast: 10
    }
    // Reads the emulator's image directly, so it sends no frame and leaves sent() alone.
    uint32_t asicReg(uint16_t address) { return bench.sim.asicReg("A", 1, address); }
    std::vector<uint32_t> asicRegs(uint16_t first, int n)
    {
        std::vector<uint32_t> out;
        for (int i = 0; i < n; ++i)
            out.push_back(asicReg(uint16_t(first + i)));
        return out;
    }
    // J and K as the ASIC answers them (they are worked out, not stored).
    std::vector<uint32_t> frameGeometry()
    {
        unsigned int jk[2] = {};
        // This read goes over the link, so after mark() it appears as ra4008[2] in sent().
        EXPECT_TRUE(kavri.ReadASICBlock(0x4008, 2, jk, kAsic, false, false)) << error();
        return {jk[0], jk[1]};
    }
    bool set(RampAcqConfig& r, ExposureConfig& e) { return kavri.SetExposureParameters(&r, &e, kAsic, kCard); }
};

TEST_F(Exposure, PixelTimes)
{
    // In the table, the divider's two bytes add up to n (0x0A0A gives 20, 0xFFFF gives 510). The
    // pixel time is 10 x n clocks slow or 4 x n fast: 10 x 20 / 20 MHz = 10 us, and 4 x 10 / 20
    // MHz = 2 us.
    struct Case {
        unsigned clockCode;
        uint32_t divider;
        bool fast;
        double seconds;
    } cases[] = {
        {79, 0x0A0A, false, 10e-6},          // 20 MHz, n = 20
        {111, 0x0A0A, false, 200 / 28e6},    // 28 MHz
        {112, 0x0A0A, false, 200 / 28.5e6},  // 28.5 MHz
        {79, 0x0505, true, 2e-6},            // fast: 4 clocks per cycle
        {0, 0x0100, false, 10 / 0.25e6},     // 0.25 MHz, n = 1
        {255, 0xFFFF, true, 4 * 510 / 100e6}, // 100 MHz, n = 510
        {79, 0x0000, false, 0},              // no divider: no pixel time
    };
    for (const Case& c : cases) {
        bench.sim.setCardReg("A", 1, 0x0010, uint16_t(c.clockCode));
        bench.sim.setAsicReg("A", 1, c.fast ? 0x6904 : 0x6905, c.divider);
        EXPECT_FLOAT_EQ(kavri.GetHxRGPixelTime(c.fast, kCard, kAsic), float(c.seconds)) << c.clockCode;
    }
    // Restores the divider so the next failure comes from the clock read alone.
    bench.sim.setAsicReg("A", 1, 0x6905, 0x0A0A);
    failReadAt(0x0010);
    // A failed read yields 0 seconds and leaves the read's own text, without the "Reading ASIC
    // clock divider failed" prefix the set-up adds.
    EXPECT_EQ(kavri.GetHxRGPixelTime(false, kCard, kAsic), 0.0f);
    EXPECT_EQ(error(), "ReadKAVRIRegister failed: unexpected code 0xff addr 0x0010");
    failReadAt(0x6905);
    EXPECT_EQ(kavri.GetHxRGPixelTime(false, kCard, kAsic), 0.0f);
    EXPECT_EQ(error(), "ReadASICReg failed: unexpected readback code 0xff addr 0x6905");
}

TEST_F(Exposure, SlowSetupWritesTheRegisterImageAndReadsItBack)
{
    bench.sim.setCardReg("A", 1, kScienceHeader, 0x8001); // other bits are kept
    RampAcqConfig r;
    ExposureConfig e;
    slowSetup(r, e);
    mark();
    ASSERT_TRUE(set(r, e)) << error();
    // Polls of 0x6900 are folded, so the list does not depend on how long the sequence ran. The
    // order is: clock and divider reads, the header read-modify-write, four block writes, the
    // preamp word, the geometry read, then read 0x6900, write 2 and poll.
    EXPECT_EQ(briefsFoldingPolls(sent(), "ra6900"),
              (std::vector<std::string>{"rc0010", "ra6905", "rc0180", "wc0180=8201", "wa4000[8]", "wa400a[2]",
                                        "wa4010[20]", "wa4050[6]", "wa5100=1234", "ra4008[2]", "ra6900", "wa6900=2",
                                        "ra6900"}));
    EXPECT_EQ(bench.sim.cardReg("A", 1, kScienceHeader), 0x8201);
    // Each count is distinct, so the block reads as nResets, nReads, a third word, nRamps,
    // nGroups, nDrops, nExtraPixels, nExtraLines.
    EXPECT_EQ(asicRegs(0x4000, 8), (std::vector<uint32_t>{2, 4, 1 + 4 + 16, 3, 5, 6, 8, 7}));
    EXPECT_EQ(asicRegs(0x400A, 2), (std::vector<uint32_t>{50000, 0})); // 1 s at 10 us: 50000 double samples
    // Its second word is nOutputs (32), and its last four words are the window as xStart, xStop,
    // yStart, yStop.
    EXPECT_EQ(asicRegs(0x4010, 20), (std::vector<uint32_t>{2, 32, 1, 1, 0, 1, 3, 2, 3, 2, 11, 3, 5, 2, 3, 1, 10, 521,
                                                           20, 531}));
    // Ends with compCap 33 and lowPassFilter 7.
    EXPECT_EQ(asicRegs(0x4050, 6), (std::vector<uint32_t>{1, 3, 1, 2, 33, 7}));
    EXPECT_EQ(asicReg(0x5100), 0x1234u);
    EXPECT_EQ(asicReg(0x6900) & 2, 0u); // the sequence has run

    RampAcqConfig rb;
    ExposureConfig eb;
    eb.sfiRows = 77; // inputs the read-back keeps
    eb.bSubFrame = 1;
    eb.bVertWindowFirmware = 1;
    // The read-back takes the ExposureConfig before the RampAcqConfig, the reverse of the set.
    ASSERT_TRUE(kavri.GetExposureParameters(eb, rb, kAsic, kCard)) << error();
    ExposureConfig expected = e;
    expected.sfiRows = 77;
    expected.bSubFrame = 1;
    expected.bVertWindowFirmware = 1;
    EXPECT_EQ(fields(eb), fields(expected));
    EXPECT_EQ(fields(rb), fields(r));
    EXPECT_FLOAT_EQ(rb.expTime, 1.0f);
    // The window of 512 x 512 on 32 outputs: 16 + 8 extra pixels a row, 512 + 7 extra rows.
    EXPECT_EQ(frameGeometry(), (std::vector<uint32_t>{24, 519}));
    // 24 x 519 x 10 us = 0.12456 s.
    EXPECT_FLOAT_EQ(rb.frameTime, 24 * 519 * kPixelTime);
}

TEST_F(Exposure, SlowExposureTimes)
{
    // Half the exposure time in pixel times (1 s: 50000), worked out in single precision.
    for (float seconds : {0.0f, 1.0f, 2000.0f, 85000.0f}) {
        RampAcqConfig r, rb;
        ExposureConfig e, eb;
        slowSetup(r, e);
        r.expTime = seconds;
        ASSERT_TRUE(set(r, e)) << seconds << " " << error();
        // At 10 us, 85000 s gives 4.25e9, just under the 32-bit limit of about 4.295e9; 86000 s is
        // refused in a later test.
        const uint32_t count = uint32_t(seconds / kPixelTime * 0.5f);
        // The count is split into low and high 16-bit words at 0x400A and 0x400B.
        EXPECT_EQ(asicRegs(0x400A, 2), (std::vector<uint32_t>{count & 0xFFFF, count >> 16})) << seconds;
        ASSERT_TRUE(kavri.GetExposureParameters(eb, rb, kAsic, kCard)) << error();
        // The tolerance scales with the time, so 0 s must read back exactly 0.
        EXPECT_NEAR(rb.expTime, seconds, seconds * 1e-6) << seconds;
    }
    EXPECT_EQ(uint32_t(1.0f / kPixelTime * 0.5f), 50000u);
}

TEST_F(Exposure, SlowPreampInputPerScheme)
{
    // Schemes 0 and 1 write their own fixed words and ignore preampInput; schemes 2 and 3 write
    // the caller's 0x1234.
    struct Case {
        uint8_t scheme;
        uint32_t word;
    } cases[] = {{0, 0x4A0A}, {1, 0x4502}, {2, 0x1234}, {3, 0x1234}};
    for (const Case& c : cases) {
        RampAcqConfig r;
        ExposureConfig e;
        slowSetup(r, e);
        e.preampScheme = c.scheme;
        ASSERT_TRUE(set(r, e)) << error();
        EXPECT_EQ(asicReg(0x5100), c.word) << int(c.scheme);
    }
}

TEST_F(Exposure, FastSetupWritesEveryPreampGroupAndReadsBack)
{
    bench.sim.setAsicReg("A", 1, 0x6101, 0xFFFF); // bits 10-15 are kept
    bench.sim.setAsicReg("A", 1, 0x6102, 0xFABC); // bits 0-11 are kept
    RampAcqConfig r;
    ExposureConfig e;
    fastSetup(r, e);
    mark();
    ASSERT_TRUE(set(r, e)) << error();
    // Fast mode reads neither clock nor divider and runs no sequence. 0x400C gets 100, shown in
    // hex as 64, and the three words of group 0 are read once.
    std::vector<std::string> expected = {"rc0180", "wc0180=200", "wa4000[8]", "wa400a[2]", "wa400c=64", "ra6100[3]"};
    for (int k = 0; k < 32; ++k) {
        char group[16];
        // Thirty-two groups, four addresses apart; the last starts at 0x6100 + 4 x 31 = 0x617C.
        std::snprintf(group, sizeof group, "wa%04x[3]", 0x6100 + 4 * k);
        expected.push_back(group);
    }
    EXPECT_EQ(briefs(sent()), expected); // no pixel time, no sequence
    EXPECT_EQ(asicRegs(0x400A, 3), (std::vector<uint32_t>{200, 100, 100}));
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ(asicRegs(uint16_t(0x6100 + 4 * k), 3),
                  (std::vector<uint32_t>{0xAAAA, 0xFC00 | 5 | 0x2A << 4, 0x0ABC | 9 << 12}))
            << k;

    RampAcqConfig rb;
    ExposureConfig eb;
    // The caller supplies bFastMode, muxType and serialMode; the rest is worked out from the ASIC
    // and the card.
    eb.bFastMode = 1;
    eb.muxType = 2;
    eb.serialMode = 1;
    ASSERT_TRUE(kavri.GetExposureParameters(eb, rb, kAsic, kCard)) << error();
    EXPECT_EQ(rb.yStart, 100);
    EXPECT_EQ(rb.yStop, 199);
    // In fast mode xStart, xStop and the exposure time read back as 0.
    EXPECT_EQ(rb.xStart, 0);
    EXPECT_EQ(rb.xStop, 0);
    EXPECT_EQ(rb.expTime, 0.0f);
    EXPECT_EQ(rb.nResets, 2);
    EXPECT_EQ(rb.nExtraPixels, 8);
    EXPECT_EQ(eb.sfiRows, 100);
    EXPECT_EQ(eb.preampInput, 0xAAAA);
    EXPECT_EQ(eb.preampScheme, 2);
    EXPECT_EQ(eb.gain, 5);
    EXPECT_EQ(eb.compCap, 0x2A);
    EXPECT_EQ(eb.lowPassFilter, 9);
    EXPECT_EQ(eb.nOutputs, 32);
    EXPECT_EQ(eb.bWindowMode, 1);
    EXPECT_EQ(eb.scanDirection, 4);
    EXPECT_EQ(eb.dataMode, 10);
    EXPECT_EQ(eb.bLvds, 1);
    EXPECT_EQ(eb.serialMode, 1); // the caller's
    EXPECT_EQ(eb.bOutputResetFrames, 1);
    EXPECT_EQ(eb.idleMode, 2);
    EXPECT_EQ(eb.bSciHeader, 1);
    // No geometry was written in fast mode: the ASIC's full H2RG frame on 32 outputs.
    EXPECT_EQ(frameGeometry(), (std::vector<uint32_t>{64 + 8, 2048 + 7}));
    // 72 x 2055 x 2 us = 0.29592 s, at the fast pixel time.
    EXPECT_FLOAT_EQ(rb.frameTime, 72 * 2055 * 2e-6f);

    fastSetup(r, e);
    // Scheme 0 puts 0x5A0A in every group's first word, whatever preampInput holds.
    e.preampScheme = 0; // single-ended
    e.bVertWindowFirmware = 0;
    e.bSubFrame = 0;
    mark();
    ASSERT_TRUE(set(r, e)) << error();
    const auto frames = briefs(sent());
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ(asicReg(uint16_t(0x6100 + 4 * k)), 0x5A0Au) << k;
    // With sub-frame and vertical-window firmware both off, neither the two-word 0x400A write nor
    // the 0x400C write is sent.
    EXPECT_EQ(std::count(frames.begin(), frames.end(), "wa400a[2]"), 0);
    EXPECT_EQ(std::count(frames.begin(), frames.end(), "wa400c=64"), 0);
}

// Set and then Get in fast mode over the serial link at its line rate: the
// 32 preamp groups are still on the line when the first read goes out.
TEST_F(Exposure, FastSetThenGetOverTheSerialLink)
{
    // Switches the fixture's interface to the serial link.
    useLink(KAVRI_IF_UART);
    RampAcqConfig r, rb;
    ExposureConfig e, eb;
    fastSetup(r, e);
    ASSERT_TRUE(set(r, e)) << error();
    eb.bFastMode = 1;
    eb.muxType = 2;
    ASSERT_TRUE(kavri.GetExposureParameters(eb, rb, kAsic, kCard)) << error();
    EXPECT_EQ(eb.preampInput, 0xAAAA);
    EXPECT_EQ(rb.nResets, 2);
}

TEST_F(Exposure, FastReadBackDerivesTheWindow)
{
    // rows is the word at 0x400A; the other fields are what the read-back derives from it and
    // muxType. For muxType 4, 0x1000 reads as full height with yStop 4095, while 0x1800 reads as a
    // window with yStop 0x07FF. muxType 2 gives 32 outputs; 1 and 4 give 16.
    struct Case {
        uint8_t muxType;
        uint32_t rows; // 0x400A
        uint8_t windowMode;
        uint8_t outputs;
        uint16_t yStop;
    } cases[] = {{2, 1024, 1, 32, 1023}, {2, 2048, 0, 32, 2047}, {1, 1024, 0, 16, 1023}, {4, 0x1800, 1, 16, 0x07FF},
                   // An H4RG's whole height needs bit 12.
                   {4, 0x1000, 0, 16, 4095}, {4, 4095, 1, 16, 4094}};
    for (const Case& c : cases) {
        bench.sim.setAsicReg("A", 1, 0x400A, c.rows);
        RampAcqConfig rb;
        ExposureConfig eb;
        eb.bFastMode = 1;
        eb.muxType = c.muxType;
        ASSERT_TRUE(kavri.GetExposureParameters(eb, rb, kAsic, kCard)) << error();
        EXPECT_EQ(eb.bWindowMode, c.windowMode) << c.rows;
        EXPECT_EQ(eb.nOutputs, c.outputs) << c.rows;
        EXPECT_EQ(rb.yStop, c.yStop) << c.rows;
        EXPECT_EQ(eb.muxType, c.muxType);
    }
}

// A failed read of 0x0180 must not be written back as 0, wiping the card's other bits.
TEST_F(Exposure, ScienceHeaderReadFailureWritesNothing)
{
    bench.sim.setCardReg("A", 1, kScienceHeader, 0x1234);
    for (uint8_t fast : {0, 1}) {
        RampAcqConfig r;
        ExposureConfig e;
        // Both modes read-modify-write the register, and a failed read must stop each before any
        // write.
        fast ? fastSetup(r, e) : slowSetup(r, e);
        failReadAt(kScienceHeader);
        mark();
        EXPECT_FALSE(set(r, e));
        EXPECT_EQ(error(), "Configuring science header enable mode failed");
        EXPECT_FALSE(anyWrite(sent()));
        EXPECT_EQ(bench.sim.cardReg("A", 1, kScienceHeader), 0x1234);
    }
}

TEST_F(Exposure, ExposureTimesTheCountCannotHoldAreRefusedBeforeAnyWrite)
{
    // 86000 s at 10 us is 4.3e9 half pixel times, past the 32-bit count. -1e-9 shows that any
    // negative time is refused, however small.
    for (float seconds : {-1.0f, -1e-9f, 86000.0f, 1e30f, std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        RampAcqConfig r;
        ExposureConfig e;
        slowSetup(r, e);
        r.expTime = seconds;
        mark();
        EXPECT_FALSE(set(r, e)) << seconds;
        EXPECT_EQ(error().rfind("Invalid exposure time ", 0), 0u) << error();
        EXPECT_FALSE(anyWrite(sent())) << seconds;
    }
}

TEST_F(Exposure, ConfigurationSequencePoll)
{
    RampAcqConfig r;
    ExposureConfig e;
    shortSequenceWindow(r, e);

    // With the sequence set to 40, the set-up must not return before 40 ms have passed.
    control("sequence A 1 40");
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(set(r, e)) << error();
    EXPECT_GE(clock.elapsed(), 40);

    // A poll read that fails zeroes its value: that is no sign of the end.
    control("sequence A 1 never");
    failAt(kavrisim::FaultKind::WrongStatus, 0x6900, 1, -1);
    clock.restart();
    EXPECT_FALSE(set(r, e));
    EXPECT_EQ(error(), "Run configuration sequence failed");
    // The poll gives up only at its limit, about three frame times (99.84 ms), well under 3 s.
    EXPECT_GE(clock.elapsed(), 99);
    EXPECT_LT(clock.elapsed(), 3000);
    bench.sim.clearFaults();

    // Rows 0: the frame time and the limit are 0.
    r.yStop = 0;
    r.yStart = 1;
    control("sequence A 1 50");
    EXPECT_FALSE(set(r, e));
    EXPECT_EQ(error(), "Run configuration sequence failed");
    // With a sequence of 0 the same zero-row set-up succeeds, so only the sequence's length made
    // the previous call fail.
    control("sequence A 1 0");
    EXPECT_TRUE(set(r, e)) << error();
}

// Slowest clock, largest divider and geometry: three frame times are about
// 2.6e11 ms, more than 32 bits hold.
TEST_F(Exposure, ConfigurationSequenceLimitBeyond32Bits)
{
    // Pixel time is 10 x 510 / 0.25 MHz = 20.4 ms. At 0xFFFF x 0xFFFF pixel times a frame is about
    // 8.8e7 s, so three frames come to about 2.6e11 ms, past 2^32 ms (about 4.3e9).
    bench.sim.setCardReg("A", 1, 0x0010, 0);        // 0.25 MHz
    bench.sim.setAsicReg("A", 1, 0x6905, 0xFFFF); // n = 510
    RampAcqConfig r;
    ExposureConfig e;
    slowSetup(r, e);
    r.nExtraPixels = 0xFFFF;
    r.nExtraLines = 0xFFFF;
    control("sequence A 1 30");
    ASSERT_TRUE(set(r, e)) << error();
    EXPECT_EQ(frameGeometry(), (std::vector<uint32_t>{0xFFFF, 0xFFFF}));
}

TEST_F(Exposure, SetFailureTexts)
{
    struct Case {
        bool fast;
        kavrisim::FaultKind kind;
        int address;
        // How many frames at the address pass before the fault. A value of 1 lets the read of a
        // read-modify-write through and fails its write.
        int skip;
        std::string text;
    };
    // Read faults give the 0xff status seen in the texts; write faults give the link's write text.
    const auto read = kavrisim::FaultKind::WrongStatus;
    const auto write = kavrisim::FaultKind::UsbWriteFail;
    const std::string usb = "Failed to write to USB port!";
    // In these texts len is the word count less one: the 8-word write at 0x4000 shows len 7, and
    // the 20-word write at 0x4010 shows len 19.
    const Case cases[] = {
        {false, read, 0x0010, 0,
         "Reading ASIC clock divider failed: ReadKAVRIRegister failed: unexpected code 0xff addr 0x0010"},
        {false, read, 0x6905, 0,
         "Reading ASIC clock divider failed: ReadASICReg failed: unexpected readback code 0xff addr 0x6905"},
        {false, write, 0x0180, 1, "Configuring science header enable mode failed"},
        {false, write, 0x4000, 0, "Writing ASIC block h4000 len 7 failed: " + usb},
        {false, write, 0x400A, 0, "Writing ASIC block h400a len 1 failed: " + usb},
        {false, write, 0x4010, 0, "Writing ASIC block h4010 len 19 failed: " + usb},
        {false, write, 0x4050, 0, "Writing ASIC block h4050 len 5 failed: " + usb},
        {false, write, 0x5100, 0, "Writing ASIC register h5100 to configure preamp input failed: " + usb},
        {false, read, 0x4008, 0, "Read ASIC block h4008 len 1 for frame time failed"},
        {false, read, 0x6900, 0, "Reading and writing ASIC h6900 to set up exposure configuration failed"},
        {false, write, 0x6900, 1, "Reading and writing ASIC h6900 to set up exposure configuration failed"},
        {true, write, 0x0180, 1, "Configuring science header enable mode failed"},
        {true, write, 0x4000, 0, "Writing ASIC block h4000 len 7 failed: " + usb},
        {true, write, 0x400A, 0, "Writing ASIC block h400a for vertical start and number of rows failed" + usb},
        {true, write, 0x400C, 0, "Writing ASIC h400c for sub-frame integration failed" + usb},
        {true, read, 0x6100, 0,
         "Reading ASIC block h6100 len 2 failedReadASICBlock failed: readback code=0xff addr=0x6100 len=0x0002"},
        {true, write, 0x6100, 1, "Writing ASIC block h6100 len 2 failed: " + usb},
        {true, write, 0x617C, 0, "Writing ASIC block h6100 len 2 failed: " + usb},
    };
    for (const Case& c : cases) {
        RampAcqConfig r;
        ExposureConfig e;
        c.fast ? fastSetup(r, e) : slowSetup(r, e);
        failAt(c.kind, c.address, c.skip);
        EXPECT_FALSE(set(r, e)) << c.text;
        EXPECT_EQ(error(), c.text);
        bench.sim.clearFaults();
    }
    // A zero divider gives no pixel time, and the slow set-up refuses it with the divider prefix.
    bench.sim.setAsicReg("A", 1, 0x6905, 0);
    RampAcqConfig r;
    ExposureConfig e;
    slowSetup(r, e);
    EXPECT_FALSE(set(r, e));
    EXPECT_EQ(error().rfind("Reading ASIC clock divider failed: ", 0), 0u) << error();
}

TEST_F(Exposure, GetFailureTexts)
{
    // These seeds give the fast failure texts recognisable readback values: 0x0234 from the header
    // register, 5a0a and 0025 from group 0.
    bench.sim.setCardReg("A", 1, kScienceHeader, 0x0234);
    bench.sim.setAsicReg("A", 1, 0x6100, 0x5A0A);
    bench.sim.setAsicReg("A", 1, 0x6101, 0x0025);
    struct Case {
        bool fast;
        int address;
        std::string text;
    };
    // The slow read-back reads 36 words from 0x4000 (len 0x0023) and 6 from 0x4050 (len 0x0005).
    const Case cases[] = {
        {false, 0x0180,
         "GetExposureParameters - Reading KAVRI science header enable mode (0180) failed: ReadKAVRIRegister failed: "
         "unexpected code 0xff addr 0x0180"},
        {false, 0x4000,
         "GetExposureParameters at addr h4000 n=36 failed: ReadASICBlock failed: readback code=0xff addr=0x4000 "
         "len=0x0023"},
        {false, 0x4050,
         "GetExposureParameters at addr h4050 n=6 failed: ReadASICBlock failed: readback code=0xff addr=0x4050 "
         "len=0x0005"},
        {false, 0x5100, "ReadASICReg h5000 for preamp input setting failed"},
        // Each names the word read before the failing read.
        {true, 0x6100, "GetExposureParameters failed at Reading ASIC h6101, readback=0234"},
        {true, 0x6101, "GetExposureParameters failed at Reading ASIC h6101, readback=5a0a"},
        {true, 0x6102, "GetExposureParameters failed at Reading ASIC h6102, readback=0025"},
    };
    for (const Case& c : cases) {
        RampAcqConfig rb;
        ExposureConfig eb;
        eb.bFastMode = c.fast;
        failReadAt(c.address);
        EXPECT_FALSE(kavri.GetExposureParameters(eb, rb, kAsic, kCard)) << c.text;
        EXPECT_EQ(error(), c.text);
    }

    // Without a pixel time the read-back goes on, with no frame or exposure time.
    bench.sim.setAsicReg("A", 1, 0x400A, 50000);
    // 0x4010 holds 2, the muxType the read-back reports below.
    bench.sim.setAsicReg("A", 1, 0x4010, 2);
    RampAcqConfig rb;
    ExposureConfig eb;
    failReadAt(0x0010);
    // The clock read fails, yet the call succeeds. Frame and exposure time stay 0, and the other
    // fields are still read.
    ASSERT_TRUE(kavri.GetExposureParameters(eb, rb, kAsic, kCard)) << error();
    EXPECT_EQ(rb.frameTime, 0.0f);
    EXPECT_EQ(rb.expTime, 0.0f);
    EXPECT_EQ(eb.muxType, 2);
}
