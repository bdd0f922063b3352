/*
 * Turns the width and height registers into a pattern shape, and writes every pixel of a frame
 * from the static pixel formula.
 */
#include "generators/cardtestpattern.h"

namespace kavrisim {

CardPatternShape CardPatternShape::fromRegisters(uint16_t widthRegister, uint16_t heightRegister, bool fast)
{
    return CardPatternShape{uint32_t(widthRegister) + 1, uint32_t(heightRegister) + 1, fast};
}

void CardTestPattern::render(uint64_t frame, uint16_t* out) const
{
    const uint64_t n = m_shape.pixels();
    for (uint64_t p = 0; p < n; ++p)
        out[p] = pixel(frame, p, m_shape.fast);
}

} // namespace kavrisim
