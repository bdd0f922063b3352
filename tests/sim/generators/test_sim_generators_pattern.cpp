// The card's test pattern and the multi-ASIC block interleave, alone.
#include "generators/cardtestpattern.h"
#include "generators/multiasicinterleave.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

using namespace kavrisim;

TEST(CardTestPattern, PixelsCountFromTheFrameNumber)
{
    // Slow values are frame × 256 + pixel modulo 65536, so frame 2 pixel 5 gives 517 and frame 255
    // pixel 256 wraps to 0; fast values are frame × 512 + pixel modulo 4096, so frame 8 wraps to 0
    // and frame 7 pixel 600 gives 4184 − 4096 = 88.
    struct Case {
        uint64_t frame, pixel;
        bool fast;
        uint16_t value;
    } cases[] = {
        {0, 0, false, 0},        {0, 3, false, 3},          {1, 0, false, 256},     {2, 5, false, 517},
        {0, 65535, false, 65535}, {0, 65536, false, 0},     {255, 256, false, 0},   {3, 70000, false, (70000 + 768) % 65536},
        {0, 4095, true, 4095},   {0, 4096, true, 0},        {1, 0, true, 512},      {8, 0, true, 0},
        {7, 600, true, (600 + 3584) % 4096},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CardTestPattern::pixel(c.frame, c.pixel, c.fast), c.value) << c.frame << " " << c.pixel;
}

TEST(CardTestPattern, ShapeFromTheRegistersAndWholeFrames)
{
    // The registers hold one less than the count: 63 gives 64 columns and 9 gives 10 rows, 640
    // pixels; in the fast layout 0x03FF gives twice 1024 columns in a single row.
    const CardPatternShape slow = CardPatternShape::fromRegisters(63, 9, false);
    EXPECT_EQ(slow.width(), 64u);
    EXPECT_EQ(slow.pixels(), 640u);
    const CardPatternShape fast = CardPatternShape::fromRegisters(0x03FF, 0, true); // 2048 pixels, one row
    EXPECT_EQ(fast.width(), 2048u);
    EXPECT_EQ(fast.pixels(), 2048u);

    CardTestPattern pattern(fast);
    std::vector<uint16_t> frame(size_t(pattern.framePixels()));
    // Frame 3 of the fast pattern starts at 3 × 512 = 1536, and 1536 + 2047 stays below 4096, so
    // this row never wraps.
    pattern.render(3, frame.data());
    for (size_t p = 0; p < frame.size(); ++p)
        ASSERT_EQ(frame[p], (p + 1536) % 4096) << p;
}

// Equal shares: the control program's reading (whole blocks round and round,
// then one shorter block per ASIC in ASIC order).
TEST(MultiAsicInterleave, EqualSharesEndInOneShortBlockPerAsic)
{
    const std::vector<std::vector<uint16_t>> shares = {{1, 2, 3, 4, 5}, {11, 12, 13, 14, 15}, {21, 22, 23, 24, 25}};
    EXPECT_EQ(interleaveBlocks(shares, 2),
              (std::vector<uint16_t>{1, 2, 11, 12, 21, 22, 3, 4, 13, 14, 23, 24, 5, 15, 25}));
    EXPECT_EQ(interleaveBlocks(shares, 5),
              (std::vector<uint16_t>{1, 2, 3, 4, 5, 11, 12, 13, 14, 15, 21, 22, 23, 24, 25}));
    EXPECT_EQ(interleaveBlocks(shares, 0), interleaveBlocks(shares, 5)) << "without block mode: one share after another";
    EXPECT_EQ(interleaveBlocks(shares, 9), interleaveBlocks(shares, 5)) << "a block larger than a share";
}

TEST(MultiAsicInterleave, UnequalSharesGoOnRoundAndRound)
{
    const std::vector<std::vector<uint16_t>> shares = {{1, 2, 3, 4, 5, 6, 7}, {11, 12, 13}};
    // Once the short share runs out after 13, the round skips it and the long share goes on with a
    // block of 5, 6 and then its last 7.
    EXPECT_EQ(interleaveBlocks(shares, 2), (std::vector<uint16_t>{1, 2, 11, 12, 3, 4, 13, 5, 6, 7}));
}

TEST(MultiAsicInterleave, ContentInterleavesEachFrameOfItsShares)
{
    auto a = std::make_shared<CardTestPattern>(CardPatternShape{3, 2, false});
    auto b = std::make_shared<CardTestPattern>(CardPatternShape{3, 2, false});
    MultiAsicContent joined({a, b}, 4);
    ASSERT_EQ(joined.framePixels(), 12u);
    std::vector<uint16_t> frame(12);
    joined.render(1, frame.data());
    // Shares of 6 pixels in frame 1 start at 256; blocks of 4 take 256-259 from each ASIC, then
    // the leftover 260-261 of each in ASIC order.
    EXPECT_EQ(frame, (std::vector<uint16_t>{256, 257, 258, 259, 256, 257, 258, 259, 260, 261, 260, 261}));
}
