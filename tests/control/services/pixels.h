#pragma once
// Frames of counted pixels for the frame tests.
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

using Pixels = std::vector<uint16_t>;

// first, first + 1, ... (wrapping at 65536)
inline Pixels iota(size_t n, uint16_t first = 0)
{
    Pixels pixels(n);
    std::iota(pixels.begin(), pixels.end(), first);
    return pixels;
}
