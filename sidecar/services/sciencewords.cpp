/*
 * Builds the mode and start words that an acquisition writes, and formats and compares lists of
 * FIFO error counters. The functions share no state.
 */
#include "sciencewords.h"

uint16_t scienceModeWord(ScienceLink link, bool fastMode, bool testPattern, bool dualPipe)
{
    if (link == ScienceLink::GigE || link == ScienceLink::Usb) {
        // For example, USB in fast mode with the test pattern and the second pipe gives 3 | 0x70 |
        // 0x100 = 0x173.
        uint16_t word = (fastMode ? 3 : 0) | (testPattern ? 0x70 : 0);
        if (link == ScienceLink::Usb && dualPipe)
            word |= 0x100;
        return word;
    }
    return testPattern ? 0x50 : 0;
}

uint16_t asicStartWord(bool lineBoundary, bool overwrite)
{
    return uint16_t(0x8001 | (lineBoundary ? 0x0002 : 0) | (overwrite ? 0x0004 : 0));
}

QString counterListText(const QVector<uint32_t>& counters)
{
    QString text;
    for (const uint32_t value : counters)
        text += QLatin1Char(' ') + QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0'));
    return text;
}

bool countersChanged(const QVector<uint32_t>& before, const QVector<uint32_t>& after)
{
    for (int i = 0; i < before.size(); ++i)
        if (before.at(i) != (i < after.size() ? after.at(i) : 0u))
            return true;
    return false;
}
