#pragma once
// The card's register protocol as the card speaks it: frame lengths from the
// command byte, execution on the cards and ASICs that the mask selects, and
// the replies to reads.
#include "model/cardmodel.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kavrisim {

namespace cmd {
constexpr uint8_t Read = 0x80;
constexpr uint8_t Block = 0x40;
constexpr uint8_t Dma = 0x20;
constexpr uint8_t Data24 = 0x10;
constexpr uint8_t Card = 0x08;
}

struct Frame {
    std::vector<uint8_t> raw;
    bool valid = false; // false: a byte that starts no frame the card knows
    uint8_t command = 0;
    uint8_t mask = 0;
    uint16_t address = 0;
    int count = 0;                // values addressed: n for blocks, 1 otherwise
    std::vector<uint32_t> values; // data of writes

    bool isRead() const { return command & cmd::Read; }
    bool isBlock() const { return command & cmd::Block; }
    bool isCard() const { return command & cmd::Card; }
    bool isData24() const { return command & cmd::Data24; }
};

// Whether the card knows this command byte: bits 2-0 are always 0, and card
// register frames carry neither the DMA nor the 24-bit bit.
bool knownCommand(uint8_t command);

// Length of the frame that starts at p, or 0 when more bytes are needed to tell.
size_t frameLength(const uint8_t* p, size_t n);

// Cuts a byte stream into frames; frames may arrive in any chunks.
class FrameAssembler {
public:
    void feed(const uint8_t* data, size_t n);
    std::optional<Frame> next();
    size_t pending() const { return m_buffer.size() - m_offset; }
    void clear();

private:
    std::vector<uint8_t> m_buffer;
    size_t m_offset = 0;
};

Frame decodeFrame(const uint8_t* p, size_t length);

// Runs the frame on the bus. For a read answered by a card or ASIC the reply
// bytes are returned; writes and reads that select nobody present get none.
std::optional<std::vector<uint8_t>> execute(Bus& bus, const Frame& frame, Clock::time_point now);

} // namespace kavrisim
