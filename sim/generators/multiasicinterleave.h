#pragma once
// The card's multi-ASIC FIFO block mode (0x01B5, block size 0x01B6 + 1): the
// frames of several ASICs leave as one frame, interleaved in blocks: ASIC 1's
// first block, ASIC 2's first block, ..., then ASIC 1's second block. The
// card takes blocks round and round until every share is out, so a share that
// ends in a shorter block sends it in its turn of the last round: with equal
// shares, one shorter block per ASIC after all whole blocks, in ASIC order.
// Without block mode the shares leave whole, one after another.
#include "generators/framecontent.h"

#include <memory>
#include <vector>

namespace kavrisim {

// block 0: the shares one after another.
std::vector<uint16_t> interleaveBlocks(const std::vector<std::vector<uint16_t>>& shares, uint64_t block);

// Frame f is frame f of each ASIC's content, interleaved.
class MultiAsicContent : public FrameContent {
public:
    MultiAsicContent(std::vector<std::shared_ptr<const FrameContent>> shares, uint64_t block);

    uint64_t framePixels() const override { return m_pixels; }
    void render(uint64_t frame, uint16_t* out) const override;

private:
    std::vector<std::shared_ptr<const FrameContent>> m_shares;
    uint64_t m_block;
    uint64_t m_pixels = 0;
};

} // namespace kavrisim
