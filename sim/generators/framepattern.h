#pragma once
// The emulator's test frames: 16-bit pixels whose values depend on the frame
// number and the pixel's place, so that a receiver can check every pixel and
// tell a lost, repeated or shifted frame from a good one.
#include "generators/framecontent.h"

#include <cstddef>
#include <cstdint>

namespace kavrisim {

inline uint16_t patternPixel(uint64_t frame, uint64_t pixel)
{
    uint64_t v = frame * 0x9E37u + pixel * 3u + (pixel >> 16) * 0x51u;
    return uint16_t(v ^ (v >> 16));
}

inline void fillPatternFrame(uint64_t frame, uint16_t* pixels, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        pixels[i] = patternPixel(frame, i);
}

// Index of the first pixel that differs from the pattern of that frame, or count.
inline size_t firstPatternMismatch(uint64_t frame, const uint16_t* pixels, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (pixels[i] != patternPixel(frame, i))
            return i;
    return count;
}

// The pattern as frame content of a fixed size.
class PatternContent : public FrameContent {
public:
    explicit PatternContent(uint64_t pixels) : m_pixels(pixels) {}
    uint64_t framePixels() const override { return m_pixels; }
    void render(uint64_t frame, uint16_t* out) const override { fillPatternFrame(frame, out, size_t(m_pixels)); }

private:
    uint64_t m_pixels;
};

} // namespace kavrisim
