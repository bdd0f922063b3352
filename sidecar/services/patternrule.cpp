/*
 * Picks the test-pattern rule for the data format and compares received pixels with it, either
 * finding the first mismatch in frame 0 or listing the mismatches of one frame of a series.
 */
#include "patternrule.h"

PatternRule patternRule(bool fastMode)
{
    // Fast mode uses 12-bit pixels with modulus 4096 and step 0x200; slow mode uses 16-bit pixels
    // with modulus 65536 and step 0x100.
    return fastMode ? PatternRule{4096, 0x200} : PatternRule{65536, 0x100};
}

int64_t firstPatternMismatch(const uint16_t* pixels, size_t count, const PatternRule& rule)
{
    for (size_t p = 0; p < count; ++p)
        if (pixels[p] != rule.expected(0, p))
            return int64_t(p);
    return -1;
}

QStringList patternMismatchLines(const uint16_t* pixels, size_t count, const PatternRule& rule, uint64_t frame)
{
    QStringList lines;
    for (size_t p = 0; p < count; ++p) {
        const uint16_t expect = rule.expected(frame, p);
        if (pixels[p] == expect)
            continue;
        lines << QStringLiteral("Pattern image verification failed: frame %1, pixel %2, val %3, expect %4")
                     .arg(qulonglong(frame))
                     .arg(qulonglong(p))
                     .arg(pixels[p])
                     .arg(expect);
        // Mismatches at 2, 7 and 9 give lines for 2 and 7 only: the first mismatch past pixel 4 is
        // listed and then ends the check.
        if (p > 4)
            break;
    }
    return lines;
}
