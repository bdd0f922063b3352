/*
 * Formats unsigned values as "0x" followed by hex digits zero-padded to a per-type minimum width;
 * larger values keep all of their digits.
 */
#include "hextext/hexstr.h"

namespace {
QString hexText(unsigned int value, int minDigits)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value, minDigits, 16, QLatin1Char('0'));
}
}

QString ushort2hStr(unsigned short value) { return hexText(value, 4); }
QString byte2hStr(unsigned char value) { return hexText(value, 2); }
QString uint2hStr(unsigned int value) { return hexText(value, 6); }
// The high byte becomes the upper half of the value: bytes2hStr(0x12, 0x3A) gives "0x123a".
QString bytes2hStr(unsigned char high, unsigned char low) { return hexText(unsigned(high) << 8 | low, 4); }
