/*
 * Turns a FrameContent into one continuous little-endian byte stream: produce maps the byte
 * position to a frame number and an offset, renders that frame once into m_frame and copies bytes,
 * splitting a pixel at either end. reset must come before produce, which reads m_content.
 */
#include "science/framestream.h"

#include "generators/framepattern.h"

#include <algorithm>
#include <cstring>

namespace kavrisim {

void FrameStream::reset(uint64_t framePixels, uint64_t frames)
{
    reset(std::make_shared<PatternContent>(framePixels), frames);
}

void FrameStream::reset(std::shared_ptr<const FrameContent> content, uint64_t frames)
{
    m_content = std::move(content);
    m_framePixels = m_content ? m_content->framePixels() : 0;
    m_frames = frames;
    m_position = 0;
    // No frame rendered yet, so the first frame() call renders frame 0; shrink_to_fit frees a
    // larger buffer of the previous content.
    m_rendered = UINT64_MAX;
    m_frame.clear();
    m_frame.shrink_to_fit();
}

uint64_t FrameStream::remaining() const
{
    if (m_frames == 0 || m_framePixels == 0)
        return m_framePixels == 0 ? 0 : UINT64_MAX;
    const uint64_t total = m_frames * frameBytes();
    return total > m_position ? total - m_position : 0;
}

const uint16_t* FrameStream::frame(uint64_t number)
{
    if (m_rendered != number) {
        m_frame.resize(size_t(m_framePixels));
        m_content->render(number, m_frame.data());
        m_rendered = number;
    }
    return m_frame.data();
}

size_t FrameStream::produce(uint8_t* out, size_t n)
{
    n = size_t(std::min<uint64_t>(n, remaining()));
    const uint64_t frameLength = frameBytes();
    size_t done = 0;
    while (done < n) {
        // Example: 6-byte frames at position 9 give frame 1, byte 3, pixel 1; the odd byte sends
        // its high byte first.
        const uint16_t* pixels = frame(m_position / frameLength);
        uint64_t byte = m_position % frameLength;
        const size_t span = size_t(std::min<uint64_t>(n - done, frameLength - byte));
        uint8_t* p = out + done;
        size_t left = span;
        uint64_t pixel = byte / 2;
        if (byte & 1) { // the stream was cut inside a pixel: its high byte comes first
            *p++ = uint8_t(pixels[pixel++] >> 8);
            --left;
        }
        for (; left >= 2; left -= 2, p += 2) {
            const uint16_t v = pixels[pixel++];
            p[0] = uint8_t(v);
            p[1] = uint8_t(v >> 8);
        }
        if (left == 1)
            *p = uint8_t(pixels[pixel]);
        done += span;
        m_position += span;
    }
    return n;
}

} // namespace kavrisim
