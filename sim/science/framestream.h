#pragma once
// The byte stream of a card's frame source: test-pattern frames of 16-bit
// pixels, low byte first, one frame after the other with nothing between
// them. The stream can be cut anywhere, also inside a pixel, so the links
// deliver it in pieces that have nothing to do with frame borders.
#include <cstddef>
#include <cstdint>

namespace kavrisim {

class FrameStream {
public:
    // frames = 0: endless.
    void reset(uint64_t framePixels, uint64_t frames);

    uint64_t framePixels() const { return m_framePixels; }
    uint64_t frameBytes() const { return 2 * m_framePixels; }
    uint64_t frames() const { return m_frames; }
    uint64_t position() const { return m_position; } // bytes produced so far
    bool finished() const { return m_frames != 0 && m_position >= m_frames * frameBytes(); }
    uint64_t remaining() const; // UINT64_MAX when endless

    // Writes the next min(n, remaining()) bytes to out and returns their count.
    size_t produce(uint8_t* out, size_t n);

private:
    uint64_t m_framePixels = 0;
    uint64_t m_frames = 0;
    uint64_t m_position = 0;
};

} // namespace kavrisim
