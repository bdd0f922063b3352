#pragma once
// The byte stream of a card's frame source: frames of 16-bit pixels, low byte
// first, one frame after the other with nothing between them. The stream can
// be cut anywhere, also inside a pixel, so the links deliver it in pieces
// that have nothing to do with frame borders. The pixels come from a frame
// content (the emulator's test frames unless a card engine gives another).
#include "generators/framecontent.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kavrisim {

class FrameStream {
public:
    // frames = 0: endless. The emulator's test frames of framePixels pixels.
    void reset(uint64_t framePixels, uint64_t frames);
    // Frames of a card engine's content.
    void reset(std::shared_ptr<const FrameContent> content, uint64_t frames);

    uint64_t framePixels() const { return m_framePixels; }
    uint64_t frameBytes() const { return 2 * m_framePixels; }
    uint64_t frames() const { return m_frames; }
    uint64_t position() const { return m_position; } // bytes produced so far
    bool finished() const { return m_frames != 0 && m_position >= m_frames * frameBytes(); }
    uint64_t remaining() const; // UINT64_MAX when endless

    // Writes the next min(n, remaining()) bytes to out and returns their count.
    size_t produce(uint8_t* out, size_t n);

private:
    const uint16_t* frame(uint64_t number); // rendered once per frame

    std::shared_ptr<const FrameContent> m_content;
    std::vector<uint16_t> m_frame;
    uint64_t m_rendered = UINT64_MAX;
    uint64_t m_framePixels = 0;
    uint64_t m_frames = 0;
    uint64_t m_position = 0;
};

} // namespace kavrisim
