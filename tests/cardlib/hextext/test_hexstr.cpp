/*
 * Checks that the hex text helpers write a 0x prefix and lower-case digits, padding each width but
 * never dropping digits.
 */
#include "hextext/hexstr.h"

#include <gtest/gtest.h>

TEST(HexTexts, PaddedLowerCaseWithAllDigitsKept)
{
    EXPECT_EQ(byte2hStr(5), "0x05");
    EXPECT_EQ(byte2hStr(0xAB), "0xab");
    EXPECT_EQ(ushort2hStr(0x12), "0x0012");
    EXPECT_EQ(ushort2hStr(0xFFFF), "0xffff");
    EXPECT_EQ(uint2hStr(0x1234), "0x001234");
    EXPECT_EQ(uint2hStr(0x12345678), "0x12345678");
    EXPECT_EQ(bytes2hStr(1, 0x0A), "0x010a");
}
