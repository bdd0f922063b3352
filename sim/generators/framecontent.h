#pragma once
// The pixels of a sequence of frames, whole frame by whole frame. Pure: a
// frame number always gives the same pixels, so a receiver can compute what
// it should have got and the links can cut the stream anywhere.
#include <cstdint>

namespace kavrisim {

class FrameContent {
public:
    virtual ~FrameContent() = default;
    // 16-bit pixels of every frame of the sequence.
    virtual uint64_t framePixels() const = 0;
    // Writes frame `frame` (counted from 0) to out[0 .. framePixels()).
    virtual void render(uint64_t frame, uint16_t* out) const = 0;
};

} // namespace kavrisim
