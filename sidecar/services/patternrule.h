#pragma once
// What the card's test pattern holds: pixel p of frame f is (p + step x f)
// mod the modulus; 16-bit pixels step 256 from frame to frame, the fast
// format's 12-bit pixels 512.
#include <QStringList>

#include <cstddef>
#include <cstdint>

struct PatternRule {
    uint32_t modulus;
    uint32_t step;
    uint16_t expected(uint64_t frame, uint64_t pixel) const
    {
        return uint16_t((frame % modulus * step + pixel) % modulus);
    }
};
PatternRule patternRule(bool fastMode);

// The first pixel of frame 0 that differs, or -1.
int64_t firstPatternMismatch(const uint16_t* pixels, size_t count, const PatternRule& rule);

// The mismatch lines of frame `frame` of a series: every differing pixel
// among 0 to 4, then the first one beyond them ends the check.
QStringList patternMismatchLines(const uint16_t* pixels, size_t count, const PatternRule& rule, uint64_t frame);
