// HxRG frames of the emulated SIDECAR: the geometry against kavriapp's own,
// the frame time, reference pixels, and the CDS that kavriapp's analysis
// core makes of two emulated frames, known in advance.
#include "analysis/pixelops.h"
#include "analysis/referencecorrection.h"
#include "generators/hxrgreadout.h"
#include "generators/hxrgscene.h"
#include "services/hxrgconfig.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kavrisim;

namespace {
// The registers SetExposureParameters writes (slow layout) for a configuration.
Asic slowAsic(const ExposureConfig& e, const RampAcqConfig& r)
{
    Asic asic(1, 1);
    asic.setReg(0x4010, e.muxType);
    asic.setReg(0x4011, e.nOutputs);
    // 0x4018 holds Fowler in bit 0 and window mode in bit 1; any nonzero window flag becomes 2.
    asic.setReg(0x4018, e.bFowler + 2 * (e.bWindowMode != 0));
    // The window lands at 0x4020-0x4023 in x start, x stop, y start, y stop order, with inclusive
    // bounds as kavriapp's config keeps them.
    const uint16_t window[] = {r.xStart, r.xStop, r.yStart, r.yStop};
    for (uint16_t i = 0; i < 4; ++i)
        asic.setReg(uint16_t(0x4020 + i), window[i]);
    asic.setReg(0x4051, e.refOutput);
    asic.setReg(0x4052, e.bInterleavedRef);
    return asic;
}

// A fast microcode of that detector, a vertical-window build when rows are given.
Asic fastAsic(uint32_t mux, bool verticalWindow, uint16_t rowsEnd = 0, uint16_t firstRow = 0)
{
    Asic asic(1, 1);
    // The mark goes in first: MicrocodeKind::of reads the kind word only when the mark is present,
    // and without it the ASIC counts as slow, as the unmarked case below checks.
    asic.setReg(MicrocodeKind::kMarkAddress, MicrocodeKind::kMark);
    asic.setReg(MicrocodeKind::kKindAddress, MicrocodeKind::word(true, verticalWindow, false, mux));
    // Fast vertical-window rows: 0x400A is one past the last row and 0x400B the first, so 200 and
    // 100 give rows 100-199.
    asic.setReg(0x400A, rowsEnd);
    asic.setReg(0x400B, firstRow);
    return asic;
}

HxrgScene quietScene()
{
    // Zero read noise makes every pixel a deterministic value the tests can compare exactly.
    HxrgScene s = HxrgScene::forAsic(1);
    s.sigma = 0;
    return s;
}
}

TEST(HxrgReadout, FrameGeometryAgreesWithKavriapps)
{
    // A reference output adds one output's columns: 32 outputs of 64 give 2112 for H2RG, 32 of 128
    // give 4224 for H4RG; the interleaved H4RG keeps 4096 columns and halves the rows, also in its
    // 100 × 50 window; a window is stop − start + 1 wide, so 10-521 gives 512.
    struct Case {
        const char* name;
        uint8_t mux, outputs, window, refOutput, interleaved;
        uint16_t xStart, xStop, yStart, yStop;
        uint32_t width, height;
    } cases[] = {
        {"H2RG full field", 2, 32, 0, 0, 0, 0, 0, 0, 0, 2048, 2048},
        {"H2RG, reference output", 2, 32, 0, 3, 0, 0, 0, 0, 0, 2112, 2048},
        {"H4RG, reference output", 4, 32, 0, 3, 0, 0, 0, 0, 0, 4224, 4096},
        {"H4RG interleaved", 4, 32, 0, 0, 1, 0, 0, 0, 0, 4096, 2048},
        {"H1RG, 16 outputs", 1, 16, 0, 0, 0, 0, 0, 0, 0, 1024, 1024},
        {"window 0-511", 2, 32, 1, 0, 0, 0, 511, 0, 511, 512, 512},
        {"window 10-521 x 20-99", 2, 4, 1, 1, 0, 10, 521, 20, 99, 512, 80},
        {"H4RG interleaved window", 4, 16, 1, 0, 1, 0, 99, 0, 99, 100, 50},
    };
    for (const Case& c : cases) {
        ExposureConfig e{};
        RampAcqConfig r{};
        e.muxType = c.mux;
        e.nOutputs = c.outputs;
        e.bWindowMode = c.window;
        e.refOutput = c.refOutput;
        e.bInterleavedRef = c.interleaved;
        r.xStart = c.xStart;
        r.xStop = c.xStop;
        r.yStart = c.yStart;
        r.yStop = c.yStop;
        // The emulator derives its geometry from the registers, kavriapp from its own configs; the
        // two have to agree in every case.
        const HxrgReadout readout = HxrgReadout::of(slowAsic(e, r));
        const FrameGeometry g = frameGeometry(e, r);
        EXPECT_EQ(readout.width, c.width) << c.name;
        EXPECT_EQ(readout.height, c.height) << c.name;
        EXPECT_EQ(readout.width, g.frameX) << c.name;
        EXPECT_EQ(readout.height, g.frameY) << c.name;
    }
    // A vertical-window build: whole rows 100-199.
    ExposureConfig e{};
    RampAcqConfig r{};
    e.bFastMode = 1;
    e.bVertWindowFirmware = 1;
    e.bWindowMode = 1;
    e.muxType = 2;
    r.yStart = 100;
    r.yStop = 199;
    // kavriapp's inclusive rows 100-199 against the register pair 200 and 100, whose end is
    // exclusive; both must give 100 rows starting at row 100.
    const HxrgReadout vw = HxrgReadout::of(fastAsic(2, true, 200, 100));
    EXPECT_EQ(vw.width, frameGeometry(e, r).frameX);
    EXPECT_EQ(vw.height, frameGeometry(e, r).frameY);
    EXPECT_EQ(vw.height, 100u);
    EXPECT_EQ(vw.y0, 100u);
}

TEST(HxrgReadout, ClocksPerRowAndRowsFollowTheLayout)
{
    struct Case {
        const char* name;
        Asic asic;
        uint32_t j, k, outputs;
    };
    Asic slow(1, 1);
    // Slow rows are 2048 / 32 = 64 pixels per output plus 8 extra; the 7 extra lines give 2055
    // rows.
    slow.setReg(0x4006, 8); // extra pixels and lines are clocked, not sent
    slow.setReg(0x4007, 7);
    Asic fastH4rg = fastAsic(4, false);
    fastH4rg.setReg(0x4006, 2);
    // Fast H4RG uses 16 outputs, 4096 / 16 = 256 pixels plus 2 extra; the vertical window
    // 1000-2999 on a 1024-row H1RG is cut to its last 24 rows.
    Case cases[] = {
        {"slow H2RG, 32 outputs by default", slow, 64 + 8, 2048 + 7, 32},
        {"fast H2RG: 32 outputs", fastAsic(2, false), 64, 2048, 32},
        {"fast H1RG: 16 outputs", fastAsic(1, false), 64, 1024, 16},
        {"fast H4RG", fastH4rg, 256 + 2, 4096, 16},
        {"fast vertical window: its rows", fastAsic(2, true, 200, 100), 64, 100, 32},
        {"fast vertical window past the detector", fastAsic(1, true, 3000, 1000), 64, 24, 16},
        {"a slow microcode ignores the fast rows", Asic(1, 1), 64, 2048, 32},
    };
    // Set after building the array because each case holds its own copy of the ASIC; this slow
    // microcode must still give 2048 rows.
    cases[6].asic.setReg(0x400A, 200);
    for (Case& c : cases) {
        const HxrgReadout r = HxrgReadout::of(c.asic);
        EXPECT_EQ(r.pixelsPerRow, c.j) << c.name;
        EXPECT_EQ(r.rows, c.k) << c.name;
        EXPECT_EQ(r.outputs, c.outputs) << c.name;
    }
    EXPECT_FALSE(MicrocodeKind::of(Asic(1, 1)).fast);
    Asic unmarked = fastAsic(2, true);
    unmarked.setReg(MicrocodeKind::kMarkAddress, 0x1234);
    EXPECT_FALSE(MicrocodeKind::of(unmarked).fast) << "the kind word counts only behind its mark";
}

TEST(HxrgReadout, PixelTimeFromClockAndDivider)
{
    // In the slow cases the time is ten clock periods times the sum of the divider's two bytes:
    // 0x0A0A sums to 20, and 10 × 20 / 20 MHz is 10 µs; the fast flag gives a different time, and
    // a divider of 0 yields 0.
    EXPECT_DOUBLE_EQ(hxrgPixelTime(79, 0x0A0A, false), 10e-6); // 20 MHz, n = 20
    EXPECT_DOUBLE_EQ(hxrgPixelTime(79, 0x0505, true), 2e-6);
    EXPECT_DOUBLE_EQ(hxrgPixelTime(111, 0x0001, false), 10.0 / 28e6);
    EXPECT_DOUBLE_EQ(hxrgPixelTime(112, 0x0001, false), 10.0 / 28.5e6);
    EXPECT_DOUBLE_EQ(hxrgPixelTime(255, 0x0101, false), 0.2e-6);
    EXPECT_EQ(hxrgPixelTime(255, 0, false), 0.0);
}

// Reference pixels carry the bias, their output's offset and their row's
// drift only; active pixels add the signal.
TEST(HxrgScene, ReferencePixelsCarryBiasOffsetAndDriftOnly)
{
    Asic asic(1, 1);
    asic.setReg(0x4010, 1);
    asic.setReg(0x4011, 16);
    asic.setReg(0x4051, 1); // a reference output: 64 more columns
    const HxrgReadout r = HxrgReadout::of(asic);
    // H1RG with 16 outputs of 64 columns: 1024 plus the reference output's 64 gives 1088.
    ASSERT_EQ(r.width, 1088u);
    HxrgScene s = quietScene();
    s.rowDrift = 1;
    std::vector<uint16_t> frame(size_t(r.pixels()));
    renderHxrgFrame(r, s, IpcGrid{}, 1, HxrgExposure{3, 2.5, false}, frame.data());
    auto at = [&](uint32_t x, uint32_t y) { return frame[size_t(y) * r.width + x]; };
    // Expected reference level: bias 1000, 5 counts per output, a fixed 2 × 3 for this exposure
    // and 3 counts per row; column 1024 onward is the reference output, counted as output 16.
    auto level = [&](uint32_t output, uint32_t y) { return 1000 + 5 * output + 2 * 3 + 3 * y; };
    EXPECT_EQ(at(0, 0), level(0, 0));
    EXPECT_EQ(at(3, 500), level(0, 500));
    EXPECT_EQ(at(1020, 700), level(15, 700));
    EXPECT_EQ(at(600, 1023), level(9, 1023));
    EXPECT_EQ(at(1024, 10), level(16, 10)) << "the reference output";
    EXPECT_EQ(at(1087, 999), level(16, 999));
    EXPECT_EQ(at(4, 4), level(0, 4) + 250) << "an active pixel: 100 counts/s for 2.5 s";
    EXPECT_EQ(at(1019, 1019), level(15, 1019) + 250);
    EXPECT_TRUE(hxrgReference(r, 3, 100));
    EXPECT_FALSE(hxrgReference(r, 4, 4));
    // Columns 0-3 and the reference output's columns are reference pixels; (4, 4) is the first
    // active one.
    EXPECT_TRUE(hxrgReference(r, 1050, 500));
}

// kavriapp's CDS with both reference corrections (bands of 64 columns, row
// windows of 9) takes the offsets and the drift of two emulated frames out:
// what is left is the flux times the time between them.
TEST(HxrgScene, CorrectedCdsShowsTheKnownSignal)
{
    Asic asic(1, 1);
    asic.setReg(0x4010, 1);
    asic.setReg(0x4011, 4); // outputs of 256 columns: the analysis' bands of 64 lie within them
    const HxrgReadout r = HxrgReadout::of(asic);
    HxrgScene s = quietScene();
    s.flux = 1000;
    s.rowDrift = 0.125;
    std::vector<uint16_t> first(size_t(r.pixels())), second(first.size());
    // Frames at 0.5 s and 0.75 s differ by 0.25 s, so at 1000 counts/s the CDS should be 250 on
    // every active pixel.
    renderHxrgFrame(r, s, IpcGrid{}, 1, HxrgExposure{1, 0.5, false}, first.data());
    renderHxrgFrame(r, s, IpcGrid{}, 1, HxrgExposure{2, 0.75, false}, second.data());
    std::vector<double> cds(first.size());
    analysiscore::cds(first.data(), second.data(), cds.data(), cds.size(), 1);
    analysiscore::FrameCorrection c;
    // 16 outputs over 1024 columns give the correction bands of 64 columns; the row correction
    // runs before the column correction, both on the CDS in place.
    c.rows.nOutputs = 16;
    ASSERT_EQ(analysiscore::correctRows(cds.data(), cds.size(), 1024, c.rows, 1), analysiscore::Status::Ok);
    ASSERT_EQ(analysiscore::correctColumns(cds.data(), cds.size(), 1024, c.columns, 1), analysiscore::Status::Ok);
    double worst = 0;
    // Only active pixels, 4 to 1019 on both axes, are checked; the tolerance of about 1 allows for
    // each frame's rounding to whole counts.
    for (uint32_t y = 4; y < 1020; ++y)
        for (uint32_t x = 4; x < 1020; ++x)
            worst = std::max(worst, std::fabs(cds[size_t(y) * 1024 + x] - 250.0));
    EXPECT_LT(worst, 1.01) << "the signal of 0.25 s at 1000 counts/s, but for rounding";
}

TEST(HxrgScene, ReadNoiseHasItsSigmaAndFollowsTheSeed)
{
    Asic asic(1, 1);
    asic.setReg(0x4010, 1);
    const HxrgReadout r = HxrgReadout::of(asic);
    HxrgScene noisy = HxrgScene::forAsic(2);
    noisy.sigma = 12;
    std::vector<uint16_t> quiet(size_t(r.pixels())), a(quiet.size()), b(quiet.size()), c(quiet.size());
    // A noise-free copy of the same scene gives the baseline, so subtracting it leaves just each
    // pixel's noise.
    HxrgScene plain = noisy;
    plain.sigma = 0;
    renderHxrgFrame(r, plain, IpcGrid{}, 2, HxrgExposure{5, 1, false}, quiet.data());
    renderHxrgFrame(r, noisy, IpcGrid{}, 2, HxrgExposure{5, 1, false}, a.data());
    renderHxrgFrame(r, noisy, IpcGrid{}, 2, HxrgExposure{5, 1, false}, b.data());
    EXPECT_EQ(a, b) << "the same seed, ASIC and frame give the same noise";
    // Changing the seed must change the noise for the same ASIC and frame.
    noisy.seed = 2;
    renderHxrgFrame(r, noisy, IpcGrid{}, 2, HxrgExposure{5, 1, false}, c.data());
    EXPECT_NE(a, c);
    double sum = 0, squares = 0;
    uint64_t n = 0;
    // Over the 1016 × 1016 active pixels, about a million samples, mean and standard deviation
    // must land within 0.1 of 0 and 12.
    for (uint32_t y = 4; y < 1020; ++y)
        for (uint32_t x = 4; x < 1020; ++x) {
            const double d = double(a[size_t(y) * 1024 + x]) - quiet[size_t(y) * 1024 + x];
            sum += d;
            squares += d * d;
            ++n;
        }
    const double mean = sum / double(n), sigma = std::sqrt(squares / double(n) - mean * mean);
    EXPECT_NEAR(mean, 0, 0.1);
    EXPECT_NEAR(sigma, 12, 0.1);
    EXPECT_EQ(a[0], quiet[0]) << "reference pixels have no noise";
    EXPECT_NE(hxrgNormal(1, 1, 0, 10), hxrgNormal(1, 2, 0, 10)) << "each ASIC its own noise";
}

// After the first group the grid pixels hold the programmed level and each
// of their four neighbours gains the set fraction of it.
TEST(HxrgScene, IpcGridAfterTheFirstGroup)
{
    Asic asic(1, 1);
    asic.setReg(0x4010, 1);
    asic.setReg(0x4057, 0x1000 | 511);    // 511 / 1023 x 2 V, on
    asic.setReg(0x4058, 10 << 8 | 5);     // rows from 10, columns from 5
    asic.setReg(0x4059, 100 << 8 | 20);   // every 100th row, every 20th column
    const IpcGrid grid = IpcGrid::of(asic);
    ASSERT_TRUE(grid.on);
    // 25 = 5 + 20 and 110 = 10 + 100 lie on the grid; column 26 does not.
    EXPECT_TRUE(grid.holds(25, 110));
    EXPECT_FALSE(grid.holds(26, 110));
    const HxrgReadout r = HxrgReadout::of(asic);
    HxrgScene s = quietScene();
    s.ipcFraction = 0.1;
    std::vector<uint16_t> plain(size_t(r.pixels())), injected(plain.size());
    renderHxrgFrame(r, s, grid, 1, HxrgExposure{4, 1, false}, plain.data());
    // The same frame rendered again with the after-first-group flag set; comparing the two
    // isolates the grid's effect.
    renderHxrgFrame(r, s, grid, 1, HxrgExposure{4, 1, true}, injected.data());
    // The level in counts: 511/1023 of 2 V over a 3.3 V full scale of 65535, about 19840.
    const double level = 2.0 * 511 / 1023 / 3.3 * 65535;
    auto at = [&](const std::vector<uint16_t>& f, uint32_t x, uint32_t y) { return f[size_t(y) * 1024 + x]; };
    EXPECT_EQ(at(injected, 25, 110), std::lround(level));
    EXPECT_EQ(at(injected, 5, 1010), std::lround(level));
    // Grid pixels are set to the level, not added to; their left, right, upper and lower
    // neighbours gain 10 % of it on top of their plain value.
    EXPECT_EQ(at(injected, 26, 110), at(plain, 26, 110) + std::lround(0.1 * level));
    EXPECT_EQ(at(injected, 25, 109), at(plain, 25, 109) + std::lround(0.1 * level));
    EXPECT_EQ(at(injected, 26, 111), at(plain, 26, 111)) << "a diagonal neighbour";
    EXPECT_EQ(at(injected, 5, 10), std::lround(level)) << "the first grid point";
    size_t changed = 0;
    // 51 columns from 5 to 1005 by 11 rows from 10 to 1010, each changing itself and four
    // neighbours, give 2805 pixels, so nothing else may differ.
    for (size_t i = 0; i < plain.size(); ++i)
        changed += plain[i] != injected[i];
    // Columns 5, 25, ... 1005 (51) by rows 10, 110, ... 1010 (11), each with its four
    // neighbours, all on active pixels.
    EXPECT_EQ(changed, 51u * 11u * 5u);
}

TEST(HxrgScene, FastFramesHaveTwelveBits)
{
    const HxrgReadout r = HxrgReadout::of(fastAsic(1, false));
    HxrgScene s = quietScene();
    s.bias = 5000;
    std::vector<uint16_t> frame(size_t(r.pixels()));
    // A bias of 5000 exceeds the 12-bit range, so the largest pixel must clip at 4095.
    renderHxrgFrame(r, s, IpcGrid{}, 1, HxrgExposure{0, 0, false}, frame.data());
    EXPECT_EQ(*std::max_element(frame.begin(), frame.end()), 4095);
}
