/*
 * Checks the test-pattern helpers against fixed tables: which card registers hold width, height
 * and frame count on each link, how a Set turns text fields into register words or a refusal, and
 * how a Get turns words read back into a frame or a refusal. Each test walks a table of cases, so
 * a new case is covered by adding a row. Refusals are compared by exact text, so the strings below
 * must match the service's messages word for word.
 */
#include "services/testpattern.h"
#include "qtprint.h"

#include <gtest/gtest.h>

namespace {
const char* kInvalid = "Invalid pattern parameters. Frame [x, y] should be in the range of [1, 4096], number of "
                       "frames should be [1, 65535]";
const char* kOdd = "Invalid frameX for fast mode. Expect even number";
const char* kReadFailed = "Read pattern configuration (frameX, frameY or number of frames) failed";
}

TEST(AppTestPattern, RegistersPerLink)
{
    struct Case {
        KAVRI_InterfaceType link;
        unsigned short width, height, frames;
    };
    // UART and no link share the same three registers, 0x01C2 to 0x01C4; only GigE and USB have
    // their own.
    const Case cases[] = {
        {KAVRI_IF_GIGE, 0x01D2, 0x01D3, 0x01D4},
        {KAVRI_IF_USB, 0x01E2, 0x01E3, 0x01E4},
        {KAVRI_IF_UART, 0x01C2, 0x01C3, 0x01C4},
        {KAVRI_IF_NONE, 0x01C2, 0x01C3, 0x01C4},
    };
    for (const Case& c : cases) {
        const TestPatternRegisters regs = testPatternRegisters(c.link);
        EXPECT_EQ(regs.width, c.width);
        EXPECT_EQ(regs.height, c.height);
        EXPECT_EQ(regs.frames, c.frames);
    }
}

TEST(AppTestPattern, SetChecksAndRegisterValues)
{
    struct Case {
        const char *x, *y, *n;
        bool fast;
        const char* refusal; // null: accepted with the words below
        unsigned short widthWord = 0, heightWord = 0, framesWord = 0;
        unsigned int pixels = 0;
    };
    // Size words hold one less than the value: width 4096 gives 0x0FFF and height 1 gives 0. In
    // fast mode the width word is also halved, so 2048 gives 0x03FF (1024 - 1). The frames word
    // holds the count itself, so 3 gives 0x0003.
    const Case cases[] = {
        {"4096", "1", "65535", false, nullptr, 0x0FFF, 0x0000, 0xFFFF, 4096},
        {"1", "4096", "1", false, nullptr, 0x0000, 0x0FFF, 0x0001, 4096},
        {"2048", "2048", "3", true, nullptr, 0x03FF, 0x07FF, 0x0003, 2048 * 2048},
        {"2", "1", "1", true, nullptr, 0x0000, 0x0000, 0x0001, 2},
        {"2047", "2048", "1", true, kOdd},
        {"0", "2048", "1", false, kInvalid},
        {"4097", "2048", "1", false, kInvalid},
        {"2048", "0", "1", false, kInvalid},
        {"2048", "4097", "1", false, kInvalid},
        {"2048", "2048", "0", false, kInvalid},
        {"2048", "2048", "65536", false, kInvalid},
        {"abc", "2048", "1", false, kInvalid},
        {"4294969344", "2048", "1", false, kInvalid}, // beyond 32 bits: no number
    };
    for (const Case& c : cases) {
        const TestPatternSet set = checkTestPatternSet(c.x, c.y, c.n, c.fast);
        // A refusing row checks only the text; its words keep their defaults and are never
        // compared.
        if (c.refusal) {
            EXPECT_EQ(set.refusal, c.refusal) << c.x << " " << c.y << " " << c.n;
            continue;
        }
        // ASSERT stops this case here, so no word is read from a refused set.
        ASSERT_TRUE(set.accepted()) << c.x << " " << c.y << " " << c.n;
        EXPECT_EQ(set.widthWord, c.widthWord);
        EXPECT_EQ(set.heightWord, c.heightWord);
        EXPECT_EQ(set.framesWord, c.framesWord);
        EXPECT_EQ(set.frameX, QString(c.x).toUInt()); // the full width, also in fast mode
        EXPECT_EQ(set.framePixels, c.pixels);
    }
}

// The Get takes what the card holds, which need not be what a Set wrote: a
// frame outside 1-4096 a side is refused rather than wrapped to 16 bits.
TEST(AppTestPattern, GetRefusesFramesTheSetCannotWrite)
{
    struct Case {
        unsigned int widthWord, heightWord, framesWord;
        bool fast;
        int frameX, frameY; // -1: refused
    };
    // Reading back inverts the Set: in fast mode the width is (word + 1) x 2, so 0x07FF gives 4096
    // and 0x0800 gives 4098, which is refused. frameY of refused rows is never read.
    const Case cases[] = {
        {0x07FF, 0x07FF, 5, false, 2048, 2048},
        {0x03FF, 0x07FF, 5, true, 2048, 2048},
        {0x0FFF, 0x0000, 0xFFFF, false, 4096, 1},
        {0x07FF, 0x0FFF, 1, true, 4096, 4096},
        {0x0800, 0x0000, 1, true, -1, 0},     // 4098 wide in fast mode
        {0x1000, 0x0000, 1, false, -1, 0},    // 4097 wide
        {0x0000, 0x1000, 1, false, -1, 0},    // 4097 high
        {0xFFFF, 0x0000, 1, false, -1, 0},    // 65536 wide: wraps to 0 in 16 bits
        {0x7FFF, 0x0000, 1, true, -1, 0},     // 65536 wide in fast mode
        {0x0000, 0xFFFF, 1, false, -1, 0},
    };
    for (const Case& c : cases) {
        const TestPatternGet get = testPatternFromRegisters(c.widthWord, c.heightWord, c.framesWord, c.fast);
        if (c.frameX < 0) {
            EXPECT_EQ(get.refusal, kReadFailed) << std::hex << c.widthWord << " " << c.heightWord;
            continue;
        }
        ASSERT_TRUE(get.accepted());
        EXPECT_EQ(get.frameX, c.frameX);
        EXPECT_EQ(get.frameY, c.frameY);
        // The product is at most 4096 x 4096, which fits in unsigned.
        EXPECT_EQ(get.framePixels, unsigned(c.frameX * c.frameY));
        EXPECT_EQ(get.frames, c.framesWord);
    }
}
