#pragma once
// How an ASIC's frame leaves the card, as tests set it for a chain: guide
// windows between full-field rows, extra pixels after the frame, header words
// and read-out channels interleaved sample by sample in every row (mirrored
// for sort modes other than 1), and Camera Link rows with overhead words.
// Each undoes as the control program's guide split and pixel sort undo it.
#include <cstdint>
#include <vector>

namespace kavrisim {

// gx x gy windows read `reads` times; a block is one window's reads.
struct GuideWindows {
    uint16_t width = 0;       // gx
    uint16_t height = 0;      // gy
    uint16_t reads = 0;       // reads per window
    uint16_t startRows = 0;   // full-field rows before the first window
    uint16_t betweenRows = 0; // full-field rows between two windows
    bool endWindow = false;   // one more window after the last full-field row

    bool on() const { return width && height && reads && betweenRows; }
    uint64_t blockPixels() const { return uint64_t(width) * height * reads; }
    // Windows between the rows of an image `rows` high: after startRows rows,
    // then after every betweenRows rows while rows are left.
    uint32_t innerWindows(uint32_t rows) const;
    // Guide pixels of a frame, the end window included.
    uint64_t pixels(uint32_t rows) const;
};

// Each row: `headers` header words, then `channels` channels interleaved
// sample by sample; mode 1 sends the samples in order, any other non-zero
// mode sends odd sample a from the channel's position n - a.
struct ChannelInterleave {
    uint8_t mode = 0;
    uint8_t channels = 0;
    uint8_t headers = 0;

    bool on() const { return mode != 0 && channels != 0; }
};

struct FrameLayout {
    GuideWindows guide;
    ChannelInterleave channels;
    uint32_t extraPixels = 0;     // after the frame
    uint32_t camLinkOverhead = 0; // words after each row on Camera Link
    uint16_t camLinkFill = 0;     // value of those words

    // Nothing to change: the image leaves as it is.
    bool plain() const { return !guide.on() && !channels.on() && channels.headers == 0 && extraPixels == 0; }
    // Pixels the card sends for a width x height image.
    uint64_t sentPixels(uint32_t width, uint32_t height) const;
    // The frame as it leaves the card.
    std::vector<uint16_t> apply(const uint16_t* image, uint32_t width, uint32_t height, uint64_t frame) const;
    // The image with its first `headers` pixels of each row replaced by the
    // header words: what a receiver's sort gives back (with mode 1 or an even
    // sample count) once the guide windows are cut out.
    std::vector<uint16_t> withHeaders(const uint16_t* image, uint32_t width, uint32_t height, uint64_t frame) const;
    // The blocks of a frame in the order they leave.
    std::vector<uint16_t> guideBlocks(uint32_t height, uint64_t frame) const;
    // Camera Link: rows of `width` pixels, each followed by the overhead words
    // (a short last row is padded with zeros).
    std::vector<uint16_t> camLinkRows(const std::vector<uint16_t>& frame, uint32_t width) const;

    static uint16_t headerWord(uint64_t frame, uint32_t row, uint32_t word);
    static uint16_t guidePixel(uint64_t frame, uint32_t window, uint32_t read, uint64_t index);
    static uint16_t extraPixel(uint64_t frame, uint64_t index);
};

// One row as the card sends it: the inverse of the control program's sort.
void interleaveRow(const uint16_t* row, uint16_t* out, uint32_t width, const ChannelInterleave& c);

} // namespace kavrisim
