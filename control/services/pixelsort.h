#pragma once
// The row pixel sort of saved frames. The card sends each row as `headers`
// words, then `channels` read-out channels interleaved sample by sample
// (channel 0 sample 0, channel 1 sample 0, ..., channel 0 sample 1, ...).
// The sort gathers each channel's n = (width - headers) / channels samples:
// in order for mode 1; for any other mode the odd samples run backwards from
// the channel's end (sample a at n - a). With an odd n those positions meet
// even ones: the later sample wins and the channel's odd positions keep the
// input row's values. Header words and the (width - headers) mod channels
// pixels after the sorted part stay where they were.
#include <cstddef>
#include <cstdint>
#include <vector>

class PixelSort {
public:
    PixelSort(uint8_t mode, uint8_t channels, uint8_t headers);

    // Sorting is asked for but has no channels to sort into.
    bool Refused() const { return m_mode != 0 && m_channels == 0; }
    bool Active() const { return m_mode != 0 && m_channels != 0; }

    // Sorts the rows of a width x height image in place; nothing happens
    // when no sort is active or a row has no whole sample.
    void SortRows(uint16_t* image, size_t width, size_t height);

private:
    uint8_t m_mode;
    uint8_t m_channels;
    uint8_t m_headers;
    std::vector<uint16_t> m_row; // the input row, kept between rows
};
