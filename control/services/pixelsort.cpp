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
    // The destination of each input pixel, in the order the card sent them
    // (the same for every row): writing in that order lets the later sample
    // win where mirrored positions meet.
    if (m_destinationsWidth != width) {
        m_destinations.resize(sorted);
        for (size_t a = 0; a < n; ++a) {
            const size_t p = (m_mode == 1 || a % 2 == 0) ? a : n - a;
            for (size_t k = 0; k < c; ++k)
                m_destinations[a * c + k] = uint32_t(k * n + p);
        }
        m_destinationsWidth = width;
    }
    m_row.resize(sorted);
    const uint32_t* destination = m_destinations.data();
    for (size_t y = 0; y < height; ++y) {
        uint16_t* row = image + y * width + m_headers;
        std::memcpy(m_row.data(), row, sorted * sizeof(uint16_t));
        const uint16_t* input = m_row.data();
        for (size_t i = 0; i < sorted; ++i)
            row[destination[i]] = input[i];
    }
}
