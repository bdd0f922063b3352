/*
 * Tests phase shift text in three ways. phaseShiftSetting writes four lower-case hex digits, and
 * phaseShiftFromSetting reads stored text back, giving 0 for non-hex text or text over 0xFFFF.
 * checkPhaseShift accepts field input only within 0 to 0x1FF and otherwise returns a fixed
 * refusal.
 */
#include "services/phaseshift.h"
#include "qtprint.h"

#include <gtest/gtest.h>

TEST(AppPhaseShift, SettingTextRoundTrip)
{
    EXPECT_EQ(phaseShiftSetting(0x1F), "001f");
    EXPECT_EQ(phaseShiftSetting(0x1FF), "01ff");
    EXPECT_EQ(phaseShiftSetting(0), "0000");

    // Upper-case and unpadded text read fine, while "10000" is over 16 bits and "-1" is signed, so
    // both give 0 like empty text.
    const std::pair<const char*, unsigned int> stored[] = {
        {"1ff", 0x1FF}, {"001f", 0x1F}, {"FFFF", 0xFFFF}, {"10000", 0}, {"xyz", 0}, {"", 0}, {"-1", 0},
    };
    for (const auto& [text, phase] : stored)
        EXPECT_EQ(phaseShiftFromSetting(QString::fromLatin1(text)), phase) << text;
    // The round trip holds across the 16-bit range, with 0xFFFF written as "ffff".
    for (unsigned int phase : {0u, 1u, 0x1Fu, 0x1FFu, 0xFFFFu})
        EXPECT_EQ(phaseShiftFromSetting(phaseShiftSetting(phase)), phase);
}

TEST(AppPhaseShift, FieldTakesZeroTo1ff)
{
    // Blanks are trimmed, and 0x200 is one past the limit. A phase of -1 in this table marks a
    // refusal.
    const std::pair<const char*, int> cases[] = {
        {"1ff", 0x1FF}, {" 0 ", 0}, {"01FF", 0x1FF}, {"200", -1}, {"ffffffff", -1}, {"", -1}, {"g", -1},
    };
    for (const auto& [text, phase] : cases) {
        const PhaseShiftInput input = checkPhaseShift(QString::fromLatin1(text));
        if (phase < 0) {
            EXPECT_EQ(input.refusal, "Invalid phase shift. Expect [0x0000, 0x01ff]") << text;
        } else {
            EXPECT_TRUE(input.accepted()) << text;
            EXPECT_EQ(input.phase, unsigned(phase)) << text;
        }
    }
}
