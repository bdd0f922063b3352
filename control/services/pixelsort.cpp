/*
 * Rearranges each row in place: the row's sorted part is first copied into a buffer kept between
 * rows, and the samples are then written back from that copy, one channel at a time.
 */
#include "pixelsort.h"

#include <cstring>

PixelSort::PixelSort(uint8_t mode, uint8_t channels, uint8_t headers)
    : m_mode(mode), m_channels(channels), m_headers(headers)
{
}

void PixelSort::SortRows(uint16_t* image, size_t width, size_t height)
{
    if (!Active() || width <= m_headers)
        return;
    const size_t c = m_channels;
    const size_t n = (width - m_headers) / c;
    if (n == 0)
        return;
    const size_t sorted = n * c;
    const bool mirrored = m_mode != 1;
    m_row.resize(sorted);
    for (size_t y = 0; y < height; ++y) {
        uint16_t* row = image + y * width + m_headers;
        std::memcpy(m_row.data(), row, sorted * sizeof(uint16_t));
        // In the order the card sent the samples, so that where mirrored
        // positions meet the later sample wins.
        const uint16_t* input = m_row.data();
        for (size_t a = 0; a < n; ++a, input += c) {
            // Channel k's sample a lands at k*n plus its position; with n = 4 and mirroring,
            // samples 0 to 3 go to positions 0, 3, 2 and 1.
            uint16_t* target = row + ((mirrored && a % 2 == 1) ? n - a : a);
            for (size_t k = 0; k < c; ++k)
                target[k * n] = input[k];
        }
    }
}
