// The analysis core on small synthetic images: what each correction removes
// and keeps, its edge rules, its refusals, and results that do not depend on
// the thread count or on whether the steps run fused.
#include "services/frameanalysis.h"
#include "analysis/fowleraccumulator.h"
#include "analysis/pixelops.h"
#include "analysis/referencecorrection.h"
#include "analysis/resultimages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace analysiscore;

namespace {

// A row-major grid of doubles in the same layout the corrections take, filled by calling
// value(row, column) for each pixel.
struct Image {
    int64_t width = 0;
    int64_t height = 0;
    std::vector<double> values;

    Image(int64_t w, int64_t h, const std::function<double(int64_t row, int64_t column)>& value)
        : width(w), height(h), values(size_t(w * h))
    {
        for (int64_t row = 0; row < h; ++row)
            for (int64_t column = 0; column < w; ++column)
                values[size_t(row * w + column)] = value(row, column);
    }
    // Index row * width + column; no bounds check.
    double at(int64_t row, int64_t column) const { return values[size_t(row * width + column)]; }
};

// Every value against the expected one, naming the first that differs.
void expectImage(const Image& actual, const std::function<double(int64_t row, int64_t column)>& expected)
{
    for (int64_t row = 0; row < actual.height; ++row)
        for (int64_t column = 0; column < actual.width; ++column)
            if (actual.at(row, column) != expected(row, column)) {
                ADD_FAILURE() << "row " << row << ", column " << column << ": " << actual.at(row, column)
                              << ", expected " << expected(row, column);
                // Stops at the first mismatch, so one wrong correction gives one failure line
                // instead of thousands.
                return;
            }
}

// A bitwise compare, stricter than ==: -0.0 and 0.0 differ here, so the fused and stepwise paths
// must agree to the bit.
bool sameBits(const void* a, const void* b, size_t bytes)
{
    return std::memcmp(a, b, bytes) == 0;
}

// ---------------------------------------------------------------- rows

// 16 columns in 4 bands. Band k holds (k + 1) times: 10 in rows 0-1, 14 in
// rows 2-3, 34 in rows h-4 .. h-3, 30 in rows h-2 .. h-1, and 50 + the column
// elsewhere. So the band offsets are (k + 1) times: top four rows 12, bottom
// four 32, both edges of four (12 + 32) / 2 = 22, both edges of two 20.
constexpr int64_t kRowWidth = 16;
constexpr int64_t kRowHeight = 12;
// Example for column 5 (band 1, scale 2): rows 0-1 give 20, rows 2-3 give 28, rows 10-11 give 60,
// and row 6 gives 100 + 5 = 105. After TOP4 (offset 12 * 2 = 24), row 6 should hold 81.
double referenceRowsValue(int64_t row, int64_t column)
{
    const double scale = double(column / 4 + 1);
    if (row < 2)
        return 10 * scale;
    if (row < 4)
        return 14 * scale;
    if (row >= kRowHeight - 2)
        return 30 * scale;
    if (row >= kRowHeight - 4)
        return 34 * scale;
    return 50 * scale + double(column);
}

struct RowCase {
    const char* name;
    const char* refMode;
    const char* detectorType;
    // Multiplied by the column's band scale in the test, e.g. 22 becomes 44 in band 1.
    double offset; // per band, times (band + 1)
};
const RowCase kRowCases[] = {
    {"TOP4 uses rows 0 to 3", "TOP4", "H2RG", 12},
    {"BOTTOM4 uses the last 4 rows", "BOTTOM4", "H2RG", 32},
    {"both edges of 4 rows by default", "DEFAULT", "H2RG", 22},
    {"lower-case top4 counts as both edges", "top4", "H2RG", 22},
    {"lower-case bottom4 counts as both edges", "bottom4", "H4RG", 22},
    {"H2RG36 takes two rows per edge", "DEFAULT", "H2RG36", 20},
    {"h2rg36 in any case and blanks takes two rows", "DEFAULT", " h2Rg36\t", 20},
    {"TOP4 ignores the detector type", "TOP4", "H2RG36", 12},
};

TEST(RowCorrection, EachReferenceRemovesItsOwnBandOffset)
{
    for (const RowCase& c : kRowCases) {
        SCOPED_TRACE(c.name);
        Image image(kRowWidth, kRowHeight, referenceRowsValue);
        QString err = "stale";
        // Four outputs over 16 columns give the 4-column bands that column / 4 assumes.
        ASSERT_TRUE(Analysis::RefPixelScheme2(image.values, kRowWidth, 4, err, c.detectorType, c.refMode));
        // err starts as "stale", so this checks that a successful call clears it.
        EXPECT_TRUE(err.isEmpty());
        expectImage(image, [&](int64_t row, int64_t column) {
            return referenceRowsValue(row, column) - c.offset * double(column / 4 + 1);
        });
    }
}

TEST(RowCorrection, ConstantAndPerBandOffsetsVanish)
{
    // 64-column bands as a full frame has them; signal only between the
    // reference rows.
    const auto signal = [](int64_t row, int64_t column) {
        // Rows 0-3 and 12-15 carry no signal, so both edges of 4 rows see only the offset.
        return row >= 4 && row < 12 ? double(row * 7 + column % 5) : 0.0;
    };
    const std::function<double(int64_t, int64_t)> offsets[] = {
        [](int64_t, int64_t) { return 1000.0; },
        [](int64_t, int64_t column) { return 500.0 + 37.25 * double(column / 64); },
    };
    for (const auto& offset : offsets) {
        Image image(256, 16, [&](int64_t row, int64_t column) { return offset(row, column) + signal(row, column); });
        // 256 columns over 4 outputs give the 64-column bands; the result must equal the signal
        // exactly, with no leftover offset.
        ASSERT_EQ(correctRows(image.values.data(), image.values.size(), 256, {4, RowReference::BothEdges, 4}),
                  Status::Ok);
        expectImage(image, signal);
    }
}

// ---------------------------------------------------------------- columns

struct ColumnCase {
    const char* name;
    int64_t width, height;
    // Half window, number of reference columns per side used in the statistics, and whether each
    // half uses only its own side.
    ColumnCorrection correction;
    std::function<double(int64_t, int64_t)> input;
    std::function<double(int64_t, int64_t)> expected;
};

// Reference columns 0-3 and w-4 .. w-1; the test images are 12 columns wide.
bool edgeColumn(int64_t column, int64_t width)
{
    // Assumes width of at least 8, so the two sides do not overlap.
    return column < 4 || column >= width - 4;
}

std::vector<ColumnCase> columnCases()
{
    std::vector<ColumnCase> cases;
    // A drift common to every column of a row is what the correction removes.
    cases.push_back({"a row drift is removed", 12, 20, {0, 4, false},
                     [](int64_t row, int64_t column) { return 3.0 * double(row) + (column == 6 ? 5 : 0); },
                     [](int64_t, int64_t column) { return column == 6 ? 5.0 : 0.0; }});
    // Edge values r^2 in row r; the window of row 0 is rows 0-4, that of the
    // last row (11) rows 7-11, of row 5 rows 1-9.
    cases.push_back({"windows at the first and last rows", 12, 12, {4, 4, false},
                     [](int64_t row, int64_t column) { return edgeColumn(column, 12) ? double(row * row) : 0.0; },
                     [](int64_t row, int64_t column) {
                         // Each entry is the mean of r^2 over the clipped window. Row 0 covers
                         // rows 0-4 (0+1+4+9+16 = 30, over 5), row 4 covers 0-8 (204 / 9), row 11
                         // covers 7-11 (49+64+81+100+121 = 415, over 5).
                         const double means[12] = {30.0 / 5,  55.0 / 6,  91.0 / 7,  140.0 / 8,
                                                   204.0 / 9, 285.0 / 9, 384.0 / 9, 501.0 / 9,
                                                   492.0 / 8, 476.0 / 7, 451.0 / 6, 415.0 / 5};
                         return (edgeColumn(column, 12) ? double(row * row) : 0.0) - means[row];
                     }});
    // One wild value in a reference column must not move its neighbours.
    cases.push_back({"an outlier in a reference column is rejected", 12, 20, {4, 4, false},
                     [](int64_t row, int64_t column) { return row == 5 && column == 0 ? 1000.0 : 10.0; },
                     [](int64_t row, int64_t column) { return row == 5 && column == 0 ? 990.0 : 0.0; }});
    // Constant edges (s = 0 after trimming) accept median +- 6, bounds
    // included: 16 and 4 count, 16.5 and 3.5 do not.
    cases.push_back({"s = 0 accepts the median +- 6", 12, 20, {0, 4, false},
                     [](int64_t row, int64_t column) {
                         // Column 1 is a reference column; rows 2 and 11 sit exactly on median +-
                         // 6, and rows 8 and 14 lie just outside.
                         if (column == 1)
                             return row == 2 ? 16.0 : row == 8 ? 16.5 : row == 11 ? 4.0 : row == 14 ? 3.5 : 10.0;
                         return 10.0;
                     },
                     [](int64_t row, int64_t column) {
                         // With half window 0 each row has 8 reference values: row 2 gives (7 * 10
                         // + 16) / 8 = 86 / 8, and row 11 gives (70 + 4) / 8. In rows 8 and 14 the
                         // outlier is dropped, leaving 10.
                         const double offset = row == 2 ? 86.0 / 8 : row == 11 ? 74.0 / 8 : 10.0;
                         const double value = column != 1 ? 10.0
                                              : row == 2  ? 16.0
                                              : row == 8  ? 16.5
                                              : row == 11 ? 4.0
                                              : row == 14 ? 3.5
                                                          : 10.0;
                         return value - offset;
                     }});
    // Outer two columns 10, inner two 100 on each side. With two columns in
    // the statistics (H2RG36) the inner ones fall outside the range and only
    // the outer ones count (offset 10); with four all count (offset 55).
    const auto twoLevels = [](int64_t, int64_t column) {
        // Columns 0, 1, 10 and 11 hold 10, columns 2, 3, 8 and 9 hold 100, and the interior holds
        // 55. Pooling all eight gives (40 + 400) / 8 = 55.
        return column < 2 || column >= 10 ? 10.0 : edgeColumn(column, 12) ? 100.0 : 55.0;
    };
    cases.push_back({"two columns in the statistics, four in the windows", 12, 20, {4, 2, false}, twoLevels,
                     [=](int64_t row, int64_t column) { return twoLevels(row, column) - 10.0; }});
    cases.push_back({"four columns in the statistics", 12, 20, {4, 4, false}, twoLevels,
                     [=](int64_t row, int64_t column) { return twoLevels(row, column) - 55.0; }});
    // Row 3's right reference values are all out of range: the row stays.
    const auto rightSideOut = [](int64_t row, int64_t column) {
        // In row 3 all four right reference columns (8-11) hold 1000 while the left side holds 10.
        // Column 5 is 11 elsewhere, so an interior pixel is tracked too.
        return row == 3 && column >= 8 ? 1000.0 : 10.0 + double(column == 5);
    };
    cases.push_back({"an empty window side leaves its row (pooled)", 12, 20, {0, 4, false}, rightSideOut,
                     [=](int64_t row, int64_t column) { return rightSideOut(row, column) - (row == 3 ? 0 : 10); }});
    cases.push_back({"an empty window side leaves its row (split)", 12, 20, {0, 4, true}, rightSideOut,
                     [=](int64_t row, int64_t column) { return rightSideOut(row, column) - (row == 3 ? 0 : 10); }});
    // Left reference 10, right 20.
    const auto halves = [](int64_t, int64_t column) { return column < 6 ? 10.0 : 20.0; };
    cases.push_back({"split halves: each half by its own side", 12, 20, {4, 4, true}, halves,
                     [](int64_t, int64_t) { return 0.0; }});
    // Pooled offset (4 * 10 + 4 * 20) / 8 = 15, leaving -5 on the left half and +5 on the right.
    cases.push_back({"pooled: both sides together", 12, 20, {4, 4, false}, halves,
                     [](int64_t, int64_t column) { return column < 6 ? -5.0 : 5.0; }});
    // Still returns Ok; the input must come back unchanged.
    cases.push_back({"a negative half window corrects nothing", 12, 20, {-1, 4, false}, halves, halves});
    // The split is at width / 2 (column 6 of 13 belongs to the right half).
    cases.push_back({"split halves of an odd width", 13, 20, {4, 4, true},
                     [](int64_t, int64_t column) { return column < 6 ? 10.0 : 20.0; },
                     [](int64_t, int64_t) { return 0.0; }});
    return cases;
}

TEST(ColumnCorrection, Cases)
{
    // Each case builds a fresh image, so one case cannot leak into the next.
    for (const ColumnCase& c : columnCases()) {
        SCOPED_TRACE(c.name);
        Image image(c.width, c.height, c.input);
        ASSERT_EQ(correctColumns(image.values.data(), image.values.size(), c.width, c.correction), Status::Ok);
        expectImage(image, c.expected);
    }
}

TEST(ColumnCorrection, DetectorTypeAndHalfWindowReachTheCore)
{
    // The "two columns" case through the program's interface: H2RG36 in
    // any letter case and blanks, the others four columns.
    const auto twoLevels = [](int64_t, int64_t column) {
        return column < 2 || column >= 10 ? 10.0 : edgeColumn(column, 12) ? 100.0 : 55.0;
    };
    const struct {
        const char* detectorType;
        double offset;
    } cases[] = {{"H2RG36", 10}, {"  h2rg36 ", 10}, {"H2RG", 55}, {"DEFAULT", 55}, {"H2RG 36", 55}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.detectorType);
        Image image(12, 20, twoLevels);
        QString err;
        // The 4 is the half window and false keeps both sides pooled, as in the "two columns" core
        // case.
        ASSERT_TRUE(Analysis::RefPixelScheme3(image.values, 12, err, 4, c.detectorType, false));
        expectImage(image, [&](int64_t row, int64_t column) { return twoLevels(row, column) - c.offset; });
    }
}

// ---------------------------------------------------------------- refusals

TEST(Corrections, RefusalsCarryTheirTexts)
{
    const QString size = "RefPixelScheme3 failed: Invalid input image data size or image width";
    const QString outputs =
        "RefPixelScheme3 failed: Invalid input image data size or number of detector outputs(nOutputs)";
    // The columns path gives this longer text for data that is not whole rows, where the rows path
    // gives the outputs text.
    const QString rows = "RefPixelScheme3 failed: Invalid input image data size or image width, data.size() % width !=0";
    struct Case {
        const char* name;
        bool rowCorrection;
        size_t count;
        short width;
        short nOutputs;
        const char* detectorType;
        const char* refMode;
        QString text; // empty: accepted
    };
    // Cases at the boundary: 12 values of width 4 are 3 rows, one short of 4 reference rows, while
    // H2RG36 accepts 2 rows because it takes two per edge. Width 3 has too few reference columns.
    const Case cases[] = {
        {"rows: no data", true, 0, 4, 1, "H2RG", "DEFAULT", size},
        {"rows: width 0", true, 16, 0, 1, "H2RG", "DEFAULT", size},
        {"rows: negative width", true, 16, -4, 1, "H2RG", "DEFAULT", size},
        {"rows: no outputs", true, 16, 4, 0, "H2RG", "DEFAULT", outputs},
        {"rows: negative outputs", true, 16, 4, -2, "H2RG", "DEFAULT", outputs},
        {"rows: outputs not dividing the width", true, 24, 6, 4, "H2RG", "DEFAULT", outputs},
        {"rows: values not in whole rows", true, 18, 4, 2, "H2RG", "DEFAULT", outputs},
        {"rows: 3 rows for TOP4", true, 12, 4, 2, "H2RG", "TOP4", size},
        {"rows: 3 rows for BOTTOM4", true, 12, 4, 2, "H2RG", "BOTTOM4", size},
        {"rows: 3 rows for both edges of 4", true, 12, 4, 2, "H2RG", "DEFAULT", size},
        {"rows: 2 rows for both edges of 2", true, 8, 4, 2, "H2RG36", "DEFAULT", ""},
        {"rows: 3 rows for TOP4 of an H2RG36", true, 12, 4, 2, "H2RG36", "TOP4", size},
        {"rows: 4 rows for TOP4", true, 16, 4, 2, "H2RG", "TOP4", ""},
        {"columns: no data", false, 0, 4, 0, "H2RG", "", size},
        {"columns: width 0", false, 16, 0, 0, "H2RG", "", size},
        {"columns: negative width", false, 16, -4, 0, "H2RG", "", size},
        {"columns: values not in whole rows", false, 18, 4, 0, "H2RG", "", rows},
        {"columns: 3 columns", false, 9, 3, 0, "H2RG", "", size},
        {"columns: 4 columns", false, 4, 4, 0, "H2RG36", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled with 7 so any write by a refused call shows up in the check below.
        std::vector<double> data(c.count, 7.0);
        QString err = "stale";
        const bool ok = c.rowCorrection
                            ? Analysis::RefPixelScheme2(data, c.width, c.nOutputs, err, c.detectorType, c.refMode)
                            : Analysis::RefPixelScheme3(data, c.width, err, 4, c.detectorType, false);
        EXPECT_EQ(ok, c.text.isEmpty());
        EXPECT_EQ(err, c.text);
        if (!ok) {
            EXPECT_EQ(data, std::vector<double>(c.count, 7.0)) << "a refused image must stay as it was";
        }
    }
}

// ---------------------------------------------------------------- element-wise

TEST(PixelOps, CdsNoiseAndRounding)
{
    // cds gives second minus first as double, so 0 to 65535 gives +65535 and the reverse gives
    // -65535 without wrapping.
    const std::vector<uint16_t> first = {0, 65535, 100, 7};
    const std::vector<uint16_t> second = {65535, 0, 100, 9};
    std::vector<double> difference(4);
    cds(first.data(), second.data(), difference.data(), 4);
    EXPECT_EQ(difference, (std::vector<double>{65535, -65535, 0, 2}));

    // 16777217 is 2^24 + 1, which float cannot hold; it rounds to 16777216.
    const std::vector<double> doubles = {0.1, -2.5, 16777217.0, 1.0 / 3};
    std::vector<float> floats(4);
    toFloat(doubles.data(), floats.data(), 4);
    EXPECT_EQ(floats, (std::vector<float>{0.1f, -2.5f, 16777216.0f, float(1.0 / 3)}));

    const std::vector<float> a = {1.0f, 3.5f, -2.0f, 1e-3f};
    const std::vector<float> b = {3.0f, 3.5f, 2.0f, 2e-3f};
    std::vector<float> out(4);
    noise(a.data(), b.data(), out.data(), 4);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(out[i], float((double(b[i]) - double(a[i])) / 1.4142135623730951)) << i;
    noise(b.data(), b.data(), out.data(), 4);
    EXPECT_EQ(out, std::vector<float>(4, 0.0f)) << "the noise of two identical images is all zeros";
}

// ---------------------------------------------------------------- Fowler sums

TEST(FowlerAccumulator, ResultIsTheDifferenceOfTheGroupMeans)
{
    for (const uint64_t n : {1u, 3u, 4u}) {
        SCOPED_TRACE("N = " + std::to_string(n));
        // Seeded by n, so each run sees the same frames.
        std::mt19937 random{unsigned(n)};
        const uint64_t pixels = 1000;
        std::vector<std::vector<uint16_t>> frames[2];
        std::vector<double> sums[2] = {std::vector<double>(pixels), std::vector<double>(pixels)};
        FowlerAccumulator accumulator;
        ASSERT_EQ(accumulator.start(pixels, n), Status::Ok);
        // For these small n the sums fit the narrow accumulators.
        EXPECT_FALSE(accumulator.wideSums());
        for (uint64_t read = 0; read < n; ++read) {
            for (int group = 0; group < 2; ++group) {
                std::vector<uint16_t> frame(pixels);
                for (uint16_t& value : frame)
                    value = uint16_t(random());
                for (uint64_t i = 0; i < pixels; ++i)
                    sums[group][i] += frame[i];
                accumulator.add(group == 0 ? FowlerAccumulator::Group::First : FowlerAccumulator::Group::Second,
                                frame.data());
            }
        }
        std::vector<double> result(pixels);
        accumulator.result(result.data());
        for (uint64_t i = 0; i < pixels; ++i)
            ASSERT_EQ(result[i], sums[1][i] / double(n) - sums[0][i] / double(n)) << i;
    }
}

TEST(FowlerAccumulator, SumsPastThirtyTwoBitsStayExact)
{
    // 65538 reads of 65535 exceed 2^32: the sums must widen, not wrap.
    const uint64_t n = 65538;
    FowlerAccumulator accumulator;
    ASSERT_EQ(accumulator.start(2, n), Status::Ok);
    EXPECT_TRUE(accumulator.wideSums());
    const uint16_t dark[2] = {0, 1};
    const uint16_t bright[2] = {65535, 65535};
    for (uint64_t read = 0; read < n; ++read) {
        // The third argument is the thread count, here one.
        accumulator.add(FowlerAccumulator::Group::First, dark, 1);
        accumulator.add(FowlerAccumulator::Group::Second, bright, 1);
    }
    double result[2] = {};
    accumulator.result(result, 1);
    EXPECT_EQ(result[0], 65535.0);
    // 65535 - 1 = 65534: an exact value per pixel shows that neither sum wrapped.
    EXPECT_EQ(result[1], 65534.0);
}

TEST(FowlerAccumulator, RefusesNoFramesAndAWrongSize)
{
    FowlerAccumulator accumulator;
    // No frames per group is refused.
    EXPECT_EQ(accumulator.start(16, 0), Status::InvalidSize);
    ASSERT_EQ(accumulator.start(16, 1), Status::Ok);
    float out[16];
    // 5 * 3 = 15 does not match the 16 pixels given to start; the null correction means no
    // correction.
    EXPECT_EQ(accumulator.resultToFloat(5, 3, nullptr, out), Status::InvalidSize);
    EXPECT_EQ(accumulator.resultToFloat(4, 4, nullptr, out), Status::Ok);
    // No frame was added, so both groups are empty and the difference is 0.
    EXPECT_EQ(out[0], 0.0f) << "groups without frames sum to 0";
}

// ---------------------------------------------------------------- fused and threaded

// A 1024 x 1024 H1RG-like frame pair: per-band bias, a row drift, signal,
// noise and a few wild pixels in the reference columns.
struct FramePair {
    static constexpr int64_t kSide = 1024;
    std::vector<uint16_t> first, second;
    FramePair()
        : first(size_t(kSide * kSide)), second(size_t(kSide * kSide))
    {
        std::mt19937 random(42);
        std::normal_distribution<double> readNoise(0.0, 6.0);
        for (int64_t row = 0; row < kSide; ++row) {
            // A row drift common to every column, with amplitude 20; the second frame carries half
            // of it, so the CDS image keeps -0.5 * drift per row.
            const double drift = 20.0 * std::sin(double(row) / 37.0);
            for (int64_t column = 0; column < kSide; ++column) {
                // The bias steps by 150 every 64 columns, giving 16 bands that match the 16
                // outputs in kFullFrame.
                const double bias = 9000.0 + 150.0 * double(column / 64);
                // The outer 4 rows and columns are reference pixels and get no signal.
                const bool reference = row < 4 || row >= kSide - 4 || column < 4 || column >= kSide - 4;
                const double signal = reference ? 0.0 : double((row * 3 + column) % 400);
                const size_t i = size_t(row * kSide + column);
                first[i] = uint16_t(std::lround(bias + drift + readNoise(random)));
                second[i] = uint16_t(std::lround(bias + drift * 0.5 + signal + readNoise(random)));
            }
        }
        // One saturated and one zero pixel in reference columns 1 and kSide - 2 put the outlier
        // rejection to work on both sides.
        second[size_t(300 * kSide + 1)] = 65535;
        first[size_t(700 * kSide + kSide - 2)] = 0;
    }
};

// 16 outputs make 64-column bands on the 1024-wide frame; both edges of reference rows, then
// columns with half window 4, four columns and the sides pooled.
const FrameCorrection kFullFrame = {{16, RowReference::BothEdges, 4}, {4, 4, false}};

// working is taken by value, so every call starts from the same CDS image.
std::vector<float> stepByStep(std::vector<double> working, const FrameCorrection& correction, unsigned threads)
{
    const int64_t side = FramePair::kSide;
    // Rows, then columns, then rounding: the order the fused functions must reproduce bit for bit.
    EXPECT_EQ(correctRows(working.data(), working.size(), side, correction.rows, threads), Status::Ok);
    EXPECT_EQ(correctColumns(working.data(), working.size(), side, correction.columns, threads), Status::Ok);
    std::vector<float> out(working.size());
    toFloat(working.data(), out.data(), working.size(), threads);
    return out;
}

TEST(FusedPipeline, EqualsTheStepsOneAfterTheOtherForEveryThreadCount)
{
    const FramePair frames;
    const uint64_t count = frames.first.size();
    std::vector<double> working(count);
    cds(frames.first.data(), frames.second.data(), working.data(), count, 1);
    // The single-threaded stepwise result is the reference for every thread count below.
    const std::vector<float> reference = stepByStep(working, kFullFrame, 1);

    FrameCorrection splitHalves = kFullFrame;
    splitHalves.columns.splitHalves = true;
    const std::vector<float> splitReference = stepByStep(working, splitHalves, 1);

    for (const unsigned threads : {1u, 2u, 3u, 8u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        // The stepwise path itself must not depend on the thread count.
        EXPECT_EQ(stepByStep(working, kFullFrame, threads), reference);
        std::vector<float> fused(count);
        // Fused path from the raw frames: CDS, both corrections and rounding in one call.
        ASSERT_EQ(cdsToFloat(frames.first.data(), frames.second.data(), FramePair::kSide, FramePair::kSide,
                             &kFullFrame, fused.data(), threads),
                  Status::Ok);
        EXPECT_TRUE(sameBits(fused.data(), reference.data(), count * sizeof(float)));
        // The same check starting from the CDS doubles, this time with split halves.
        ASSERT_EQ(correctedToFloat(working.data(), FramePair::kSide, FramePair::kSide, &splitHalves, fused.data(),
                                   threads),
                  Status::Ok);
        EXPECT_TRUE(sameBits(fused.data(), splitReference.data(), count * sizeof(float)));
    }
}

TEST(FusedPipeline, FowlerResultEqualsTheStepsForEveryThreadCount)
{
    const FramePair frames;
    const uint64_t count = frames.first.size();
    for (const uint64_t n : {1u, 3u}) {
        std::vector<float> reference;
        for (const unsigned threads : {1u, 2u, 5u}) {
            SCOPED_TRACE("N " + std::to_string(n) + ", threads " + std::to_string(threads));
            FowlerAccumulator accumulator;
            ASSERT_EQ(accumulator.start(count, n), Status::Ok);
            for (uint64_t read = 0; read < n; ++read) {
                accumulator.add(FowlerAccumulator::Group::First, frames.first.data(), threads);
                accumulator.add(FowlerAccumulator::Group::Second, frames.second.data(), threads);
            }
            std::vector<double> working(count);
            accumulator.result(working.data(), threads);
            // Built once per n from the first thread count's sums; later thread counts must then
            // match it too.
            if (reference.empty())
                reference = stepByStep(working, kFullFrame, 1);
            std::vector<float> fused(count);
            // resultToFloat fuses the Fowler difference, the corrections and the rounding.
            ASSERT_EQ(accumulator.resultToFloat(FramePair::kSide, FramePair::kSide, &kFullFrame, fused.data(),
                                                threads),
                      Status::Ok);
            EXPECT_TRUE(sameBits(fused.data(), reference.data(), count * sizeof(float)));
        }
    }
}

TEST(FusedPipeline, UncorrectedIsOnlyRounded)
{
    const uint16_t first[6] = {10, 20, 30, 40, 50, 60};
    const uint16_t second[6] = {11, 20, 29, 1040, 0, 65535};
    float out[6];
    // A null correction means only the difference and rounding: 3 columns by 2 rows.
    ASSERT_EQ(cdsToFloat(first, second, 3, 2, nullptr, out), Status::Ok);
    // 0 - 50 = -50 and 65535 - 60 = 65475, with no clamping.
    const float expected[6] = {1, 0, -1, 1000, -50, 65475};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], expected[i]) << i;
}

TEST(FusedPipeline, RefusesAsTheCorrectionsDo)
{
    // Too few rows for the row correction, too few columns for the column
    // correction: the same outcome as the corrections one after the other.
    const std::vector<uint16_t> frame(3 * 64, 1);
    std::vector<float> out(frame.size());
    const FrameCorrection rowsFirst = {{1, RowReference::Top, 4}, {4, 4, false}};
    // 64 columns but only 3 rows, fewer than the 4 reference rows the Top reference needs.
    EXPECT_EQ(cdsToFloat(frame.data(), frame.data(), 64, 3, &rowsFirst, out.data()), Status::InvalidSize);
    const FrameCorrection narrow = {{1, RowReference::BothEdges, 2}, {4, 4, false}};
    // 64 rows but only 3 columns, too few for the column correction's 4 reference columns per
    // side.
    EXPECT_EQ(cdsToFloat(frame.data(), frame.data(), 3, 64, &narrow, out.data()), Status::InvalidSize);
}

} // namespace
