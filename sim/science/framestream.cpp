#include "science/framestream.h"

#include "science/framepattern.h"

#include <algorithm>
#include <cstring>

namespace kavrisim {

void FrameStream::reset(uint64_t framePixels, uint64_t frames)
{
    m_framePixels = framePixels;
    m_frames = frames;
    m_position = 0;
}

uint64_t FrameStream::remaining() const
{
    if (m_frames == 0 || m_framePixels == 0)
        return m_framePixels == 0 ? 0 : UINT64_MAX;
    const uint64_t total = m_frames * frameBytes();
    return total > m_position ? total - m_position : 0;
}

size_t FrameStream::produce(uint8_t* out, size_t n)
{
    n = size_t(std::min<uint64_t>(n, remaining()));
    const uint64_t frameLength = frameBytes();
    size_t done = 0;
    while (done < n) {
        const uint64_t frame = m_position / frameLength;
        uint64_t byte = m_position % frameLength;
        const size_t span = size_t(std::min<uint64_t>(n - done, frameLength - byte));
        uint8_t* p = out + done;
        size_t left = span;
        uint64_t pixel = byte / 2;
        if (byte & 1) { // the stream was cut inside a pixel: its high byte comes first
            *p++ = uint8_t(patternPixel(frame, pixel++) >> 8);
            --left;
        }
        for (; left >= 2; left -= 2, p += 2) {
            const uint16_t v = patternPixel(frame, pixel++);
            p[0] = uint8_t(v);
            p[1] = uint8_t(v >> 8);
        }
        if (left == 1)
            *p = uint8_t(patternPixel(frame, pixel));
        done += span;
        m_position += span;
    }
    return n;
}

} // namespace kavrisim
