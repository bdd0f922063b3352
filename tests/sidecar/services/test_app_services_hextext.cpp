/*
 * Checks the hex formatters: lower-case digits after 0x, zero-padded to four digits for an
 * unsigned short, two for a byte, six for an unsigned int, and four for two bytes (first byte
 * high), with any longer value kept whole; hexDisplay drops the prefix and pads to four digits or
 * to a given width.
 */
#include "services/hextext.h"
#include "qtprint.h"

#include <gtest/gtest.h>

#include <utility>

TEST(AppHexTexts, PaddedLowerCaseNeverCut)
{
    const std::pair<QString, const char*> cases[] = {
        {ushort2hStr(0), "0x0000"},        {ushort2hStr(26), "0x001a"},
        {ushort2hStr(65535), "0xffff"},    {byte2hStr(0), "0x00"},
        {byte2hStr(171), "0xab"},          {uint2hStr(0), "0x000000"},
        {uint2hStr(26), "0x00001a"},       {uint2hStr(0xABCDEF), "0xabcdef"},
        {uint2hStr(0x1234567), "0x1234567"}, {uint2hStr(0xFFFFFFFFu), "0xffffffff"},
        {bytes2hStr(1, 10), "0x010a"},     {bytes2hStr(255, 0), "0xff00"},
        {bytes2hStr(0, 0xAB), "0x00ab"},   {hexDisplay(0x1F), "001f"},
        {hexDisplay(0xABCDE), "abcde"},    {hexDisplay(0x12, 6), "000012"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(text.toStdString(), expected);
}
