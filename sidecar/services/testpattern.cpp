/*
 * Maps each science link to its three pattern registers and converts between the typed pattern
 * size and the register words, in both directions. The Set path parses the decimal fields and
 * checks their ranges and fast-mode evenness. It then stores width and height as their value minus
 * one, halving the width first in fast mode. The Get path reverses that encoding and refuses any
 * size outside what Set accepts.
 */
#include "services/testpattern.h"

namespace {
constexpr unsigned int kMaxSide = 4096;
constexpr unsigned int kMaxFrames = 65535;

// Both directions share the range 1 to 4096.
bool sideInRange(unsigned int side) { return side >= 1 && side <= kMaxSide; }
}

TestPatternRegisters testPatternRegisters(KAVRI_InterfaceType link)
{
    switch (link) {
    case KAVRI_IF_GIGE:
        return {0x01D2, 0x01D3, 0x01D4};
    case KAVRI_IF_USB:
        return {0x01E2, 0x01E3, 0x01E4};
    default:
        // KAVRI_IF_UART and any other value land here.
        return {0x01C2, 0x01C3, 0x01C4};
    }
}

TestPatternSet checkTestPatternSet(const QString& widthText, const QString& heightText, const QString& framesText,
                                   bool fastMode)
{
    // toUInt gives 0 for text that is not a decimal number, and 0 then fails the lower bound of 1.
    const unsigned int width = widthText.toUInt();
    const unsigned int height = heightText.toUInt();
    const unsigned int frames = framesText.toUInt();
    TestPatternSet set;
    if (!sideInRange(width) || !sideInRange(height) || frames < 1 || frames > kMaxFrames) {
        set.refusal = QStringLiteral("Invalid pattern parameters. Frame [x, y] should be in the range of [1, 4096], "
                                     "number of frames should be [1, 65535]");
        return set;
    }
    // This check runs after the range check, so a width of 4097 gets the range line rather than
    // this one.
    if (fastMode && width % 2 != 0) {
        set.refusal = QStringLiteral("Invalid frameX for fast mode. Expect even number");
        return set;
    }
    set.frameX = static_cast<unsigned short>(width);
    set.frameY = static_cast<unsigned short>(height);
    set.framePixels = width * height;
    // In fast mode a width of 2048 gives 2048/2-1 = 1023; otherwise it gives 2047. The frame count
    // is stored as typed, because 65535 fits the register.
    set.widthWord = static_cast<unsigned short>(fastMode ? width / 2 - 1 : width - 1);
    set.heightWord = static_cast<unsigned short>(height - 1);
    set.framesWord = static_cast<unsigned short>(frames);
    return set;
}

TestPatternGet testPatternFromRegisters(unsigned int widthWord, unsigned int heightWord, unsigned int framesWord,
                                        bool fastMode)
{
    // In 32 bits: a register of 0xFFFF must not wrap to a small frame.
    const unsigned int width = (widthWord + 1) * (fastMode ? 2 : 1);
    const unsigned int height = heightWord + 1;
    TestPatternGet get;
    // For example, in fast mode widthWord 2047 gives 4096 and passes, while 2048 gives 4098 and is
    // refused. The frame count is not range-checked here.
    if (!sideInRange(width) || !sideInRange(height)) {
        get.refusal = QStringLiteral("Read pattern configuration (frameX, frameY or number of frames) failed");
        return get;
    }
    get.frameX = static_cast<unsigned short>(width);
    get.frameY = static_cast<unsigned short>(height);
    get.framePixels = width * height;
    get.frames = framesWord;
    return get;
}
