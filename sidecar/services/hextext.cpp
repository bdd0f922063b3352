/*
 * Formats unsigned values as lower-case hex text with leading zeros, and the fixed-width helpers
 * put "0x" before hexDisplay's digits.
 */
#include "services/hextext.h"

QString hexDisplay(unsigned int value, int minDigits)
{
    // The width is only a minimum, so 0x1234567 asked for 4 digits keeps all 7.
    return QStringLiteral("%1").arg(value, minDigits, 16, QLatin1Char('0'));
}

QString ushort2hStr(unsigned short value) { return QStringLiteral("0x") + hexDisplay(value, 4); }
QString byte2hStr(unsigned char value) { return QStringLiteral("0x") + hexDisplay(value, 2); }
QString uint2hStr(unsigned int value) { return QStringLiteral("0x") + hexDisplay(value, 6); }
QString bytes2hStr(unsigned char first, unsigned char second)
{
    return QStringLiteral("0x") + hexDisplay(first, 2) + hexDisplay(second, 2);
}
