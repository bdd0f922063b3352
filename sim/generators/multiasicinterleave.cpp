/*
 * Joins the frames of several ASICs into one frame. MultiAsicContent renders frame f of each share
 * into a buffer of its own, interleaveBlocks lays those buffers out block by block in share order,
 * and the joined result is copied into the caller's buffer.
 */
#include "generators/multiasicinterleave.h"

#include <algorithm>
#include <cstring>

namespace kavrisim {

std::vector<uint16_t> interleaveBlocks(const std::vector<std::vector<uint16_t>>& shares, uint64_t block)
{
    uint64_t total = 0, longest = 0;
    for (const auto& s : shares) {
        total += s.size();
        longest = std::max<uint64_t>(longest, s.size());
    }
    std::vector<uint16_t> out;
    out.reserve(total);
    if (block == 0) {
        for (const auto& s : shares)
            out.insert(out.end(), s.begin(), s.end());
        return out;
    }
    // Example: two shares of 5 pixels with block 2 give A0 A1 B0 B1 A2 A3 B2 B3 A4 B4. A share
    // shorter than the longest sits out the later rounds.
    for (uint64_t at = 0; at < longest; at += block)
        for (const auto& s : shares)
            if (at < s.size()) {
                const uint64_t n = std::min<uint64_t>(block, s.size() - at);
                out.insert(out.end(), s.begin() + long(at), s.begin() + long(at + n));
            }
    return out;
}

MultiAsicContent::MultiAsicContent(std::vector<std::shared_ptr<const FrameContent>> shares, uint64_t block)
    : m_shares(std::move(shares)), m_block(block)
{
    for (const auto& s : m_shares)
        m_pixels += s->framePixels();
}

void MultiAsicContent::render(uint64_t frame, uint16_t* out) const
{
    std::vector<std::vector<uint16_t>> shares;
    for (const auto& s : m_shares) {
        shares.emplace_back(size_t(s->framePixels()));
        s->render(frame, shares.back().data());
    }
    const std::vector<uint16_t> joined = interleaveBlocks(shares, m_block);
    std::memcpy(out, joined.data(), joined.size() * sizeof(uint16_t));
}

} // namespace kavrisim
