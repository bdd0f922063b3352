#pragma once
// The card's clock-rate code (card register 0x0010): steps of 0.25 MHz up to
// 28 MHz (codes 0-111), steps of 0.5 MHz above (codes 112-255).
#include <cmath>

namespace kavriclock {

constexpr float kMinMHz = 0.25f;  // code 0
constexpr float kMaxMHz = 100.0f; // code 255
constexpr unsigned kFirstHalfMHzCode = 112;

inline float mhzFromCode(unsigned code)
{
    return code >= kFirstHalfMHzCode ? float(code - 55) * 0.5f : float(code + 1) * 0.25f;
}

// Only for rates in [kMinMHz, kMaxMHz]; lround takes halves away from zero.
inline unsigned codeFromMHz(float mhz)
{
    return mhz <= 28.0f ? unsigned(std::lround(4.0f * mhz) - 1) : unsigned(std::lround(2.0f * mhz) + 55);
}

} // namespace kavriclock
