#pragma once
#include <cstdint>

namespace analysiscore {

// Element-wise operations over `count` values, split over `threads` (0: all
// the process may use); every value depends on its own inputs only.

// out[i] = second[i] - first[i], exactly (16-bit counts differ by less than 2^17).
void cds(const uint16_t* first, const uint16_t* second, double* out, uint64_t count, unsigned threads = 0);

// out[i] = in[i] rounded to the nearest float.
void toFloat(const double* in, float* out, uint64_t count, unsigned threads = 0);

// out[i] = (second[i] - first[i]) / sqrt(2), computed in double and rounded
// once to float: the noise of two CDS images.
void noise(const float* first, const float* second, float* out, uint64_t count, unsigned threads = 0);

constexpr double kSqrt2 = 1.4142135623730951;

} // namespace analysiscore
