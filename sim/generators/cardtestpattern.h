#pragma once
// The card's own test pattern, as its pattern generator makes it for the port
// FIFOs (0x01C2/0x01D2/0x01E2 and the next two words) and the ASIC FIFOs
// (0x01B2-0x01B4): pixel p of frame f, frames counted from 0 at each start,
// is (p + 256 f) mod 65536. In the fast format (science word format 3) each
// width word carries two pixels and they count (p + 512 f) mod 4096.
#include "generators/framecontent.h"

namespace kavrisim {

struct CardPatternShape {
    uint32_t widthWords = 1; // the width register + 1
    uint32_t height = 1;     // the height register + 1
    bool fast = false;       // two 12-bit pixels per width word

    // From the width and height registers (value - 1 each).
    static CardPatternShape fromRegisters(uint16_t widthRegister, uint16_t heightRegister, bool fast);
    uint32_t width() const { return fast ? 2 * widthWords : widthWords; }
    uint64_t pixels() const { return uint64_t(width()) * height; }
};

class CardTestPattern : public FrameContent {
public:
    explicit CardTestPattern(CardPatternShape shape) : m_shape(shape) {}

    static uint16_t pixel(uint64_t frame, uint64_t p, bool fast)
    {
        return fast ? uint16_t((p + 512 * frame) & 0x0FFF) : uint16_t(p + 256 * frame);
    }

    const CardPatternShape& shape() const { return m_shape; }
    uint64_t framePixels() const override { return m_shape.pixels(); }
    void render(uint64_t frame, uint16_t* out) const override;

private:
    CardPatternShape m_shape;
};

} // namespace kavrisim
