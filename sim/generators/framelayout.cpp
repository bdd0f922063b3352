/*
 * Turns one ASIC image into the word stream the card sends. apply first overwrites each row's
 * leading words with header words, then interleaves each row's channels. It then cuts the rows
 * into runs separated by guide-window blocks and appends the extra pixels. camLinkRows can
 * afterwards pad the result into Camera Link rows. Header, guide and extra values are pure
 * functions of frame, row and index, so a receiver can recompute every one of them.
 */
#include "generators/framelayout.h"

#include <algorithm>
#include <cstring>

namespace kavrisim {

uint32_t GuideWindows::innerWindows(uint32_t rows) const
{
    if (!on() || startRows >= rows)
        return 0;
    // For example, startRows 10, betweenRows 100 and 300 rows give (300 - 10 - 1) / 100 + 1 = 3
    // windows, after rows 10, 110 and 210; when startRows is not below rows, no row follows and
    // there are none.
    return (rows - startRows - 1) / betweenRows + 1;
}

uint64_t GuideWindows::pixels(uint32_t rows) const
{
    const uint32_t n = innerWindows(rows);
    // The end window is only counted when there is at least one inner window.
    return n == 0 ? 0 : (uint64_t(n) + (endWindow ? 1 : 0)) * blockPixels();
}

uint16_t FrameLayout::headerWord(uint64_t frame, uint32_t row, uint32_t word)
{
    // Bits 8-11 hold the word index and the low byte holds (row + frame) mod 256, above the fixed
    // top bits.
    return uint16_t(0xA000 | (word & 0xF) << 8 | ((row + frame) & 0xFF));
}

uint16_t FrameLayout::guidePixel(uint64_t frame, uint32_t window, uint32_t read, uint64_t index)
{
    return uint16_t(0x4000 + (window << 10) + (read << 7) + index + 3 * frame);
}

uint16_t FrameLayout::extraPixel(uint64_t frame, uint64_t index) { return uint16_t(0xE000 + index + frame); }

uint64_t FrameLayout::sentPixels(uint32_t width, uint32_t height) const
{
    return uint64_t(width) * height + guide.pixels(height) + extraPixels;
}

void interleaveRow(const uint16_t* row, uint16_t* out, uint32_t width, const ChannelInterleave& c)
{
    std::memcpy(out, row, size_t(width) * sizeof(uint16_t));
    if (!c.on() || width <= c.headers)
        return;
    // The samples after the headers are split into n per channel; a remainder of (width - headers)
    // mod channels words keeps the plain copy made by the memcpy.
    const uint32_t n = (width - c.headers) / c.channels;
    const uint16_t* in = row + c.headers;
    uint16_t* wire = out + c.headers;
    const bool mirrored = c.mode != 1;
    for (uint32_t a = 0; a < n; ++a) {
        // In mirrored mode odd samples read from position n - a while even ones keep their own;
        // with n = 4 the positions read are 0, 3, 2, 1.
        const uint32_t position = (mirrored && a % 2 == 1) ? n - a : a;
        // The input holds each channel's n samples as one block, and the wire takes one sample
        // from each channel in turn.
        for (uint32_t k = 0; k < c.channels; ++k)
            wire[uint64_t(a) * c.channels + k] = in[uint64_t(k) * n + position];
    }
}

std::vector<uint16_t> FrameLayout::withHeaders(const uint16_t* image, uint32_t width, uint32_t height,
                                               uint64_t frame) const
{
    std::vector<uint16_t> out(image, image + uint64_t(width) * height);
    // Rows narrower than the header count are replaced entirely.
    const uint32_t words = std::min<uint32_t>(channels.headers, width);
    for (uint32_t r = 0; r < height; ++r)
        for (uint32_t j = 0; j < words; ++j)
            out[uint64_t(r) * width + j] = headerWord(frame, r, j);
    return out;
}

std::vector<uint16_t> FrameLayout::guideBlocks(uint32_t height, uint64_t frame) const
{
    std::vector<uint16_t> out;
    const uint32_t n = guide.innerWindows(height);
    if (n == 0)
        return out;
    const uint32_t windows = n + (guide.endWindow ? 1 : 0);
    const uint64_t perRead = uint64_t(guide.width) * guide.height;
    out.reserve(size_t(windows * guide.blockPixels()));
    for (uint32_t w = 0; w < windows; ++w)
        for (uint32_t r = 0; r < guide.reads; ++r)
            for (uint64_t q = 0; q < perRead; ++q)
                out.push_back(guidePixel(frame, w, r, q));
    return out;
}

std::vector<uint16_t> FrameLayout::apply(const uint16_t* image, uint32_t width, uint32_t height, uint64_t frame) const
{
    // Headers are written before interleaving, so they stay in the first slots of every sent row.
    const std::vector<uint16_t> headed = withHeaders(image, width, height, frame);
    std::vector<uint16_t> rows(headed.size());
    for (uint32_t r = 0; r < height; ++r)
        interleaveRow(headed.data() + uint64_t(r) * width, rows.data() + uint64_t(r) * width, width, channels);

    std::vector<uint16_t> out;
    out.reserve(size_t(sentPixels(width, height)));
    const std::vector<uint16_t> blocks = guideBlocks(height, frame);
    const uint32_t inner = guide.innerWindows(height);
    const uint64_t block = guide.blockPixels();
    uint64_t row = 0;
    for (uint32_t w = 0; w < inner; ++w) {
        // Window w follows startRows + w x betweenRows rows, and innerWindows keeps that below
        // height, so the row range never runs past the image.
        const uint64_t take = w == 0 ? guide.startRows : guide.betweenRows;
        out.insert(out.end(), rows.begin() + long(row * width), rows.begin() + long((row + take) * width));
        row += take;
        out.insert(out.end(), blocks.begin() + long(w * block), blocks.begin() + long((w + 1) * block));
    }
    // The rows after the last inner window follow, and then the end window, which is the final
    // block that guideBlocks made.
    out.insert(out.end(), rows.begin() + long(row * width), rows.end());
    if (inner > 0 && guide.endWindow)
        out.insert(out.end(), blocks.end() - long(block), blocks.end());
    for (uint32_t k = 0; k < extraPixels; ++k)
        out.push_back(extraPixel(frame, k));
    return out;
}

std::vector<uint16_t> FrameLayout::camLinkRows(const std::vector<uint16_t>& frame, uint32_t width) const
{
    if (width == 0)
        return {};
    // The row count rounds up; for example 10 words at width 4 give 3 rows, and the last row holds
    // 2 words and 2 zeros before its overhead words.
    const uint64_t rows = (frame.size() + width - 1) / width;
    const uint64_t rowLength = uint64_t(width) + camLinkOverhead;
    std::vector<uint16_t> out(size_t(rows * rowLength), 0);
    for (uint64_t r = 0; r < rows; ++r) {
        const uint64_t first = r * width;
        const uint64_t n = std::min<uint64_t>(width, frame.size() - first);
        std::copy(frame.begin() + long(first), frame.begin() + long(first + n), out.begin() + long(r * rowLength));
        std::fill(out.begin() + long(r * rowLength + width), out.begin() + long((r + 1) * rowLength), camLinkFill);
    }
    return out;
}

} // namespace kavrisim
