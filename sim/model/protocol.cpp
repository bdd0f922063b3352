/*
 * Parses and runs register frames. The first byte is a command whose bits select read, block, DMA,
 * 24-bit data and card rather than ASIC. frameLength sizes a frame from that byte. decodeFrame
 * splits a frame into mask, address, count and write values. FrameAssembler buffers stream bytes
 * and yields one whole frame at a time. execute writes to every answering target the mask selects,
 * and builds a read's reply from the lowest answering one.
 */
#include "model/protocol.h"

namespace kavrisim {

// For example, 0x08 (card write) is known, 0x18 (card with 24-bit data) is not, and 0x01 is not.
bool knownCommand(uint8_t command)
{
    if (command & 0x07)
        return false;
    if ((command & cmd::Card) && (command & (cmd::Dma | cmd::Data24)))
        return false;
    return true;
}

// Card registers always take 2 bytes. ASIC values take 3 bytes with Data24, else 2.
static size_t valueWidth(uint8_t command)
{
    if (command & cmd::Card)
        return 2;
    return (command & cmd::Data24) ? 3 : 2;
}

// A frame is the command, mask and two address bytes, then for blocks two bytes holding count - 1,
// then a write's values. For example, 0x50 (24-bit ASIC block write) with count bytes 00 02 holds
// 3 values of 3 bytes, so 6 + 9 = 15.
size_t frameLength(const uint8_t* p, size_t n)
{
    if (n < 1)
        return 0;
    const uint8_t c = p[0];
    // An unknown byte counts as a 1-byte frame, so the stream moves past it instead of stalling.
    if (!knownCommand(c))
        return 1;
    // Reads carry no data, so their length is fixed even when fewer bytes have arrived. The caller
    // compares it with what is available.
    if (c & cmd::Read)
        return (c & cmd::Block) ? 6 : 4;
    if (c & cmd::Block) {
        if (n < 6)
            return 0;
        const size_t count = (size_t(p[4]) << 8 | p[5]) + 1;
        return 6 + count * valueWidth(c);
    }
    return 4 + valueWidth(c);
}

// Expects a length from frameLength. An invalid frame keeps only raw and command. Values are taken
// while a whole value still fits in length.
Frame decodeFrame(const uint8_t* p, size_t length)
{
    Frame f;
    f.raw.assign(p, p + length);
    f.command = p[0];
    f.valid = knownCommand(f.command) && length >= 4;
    if (!f.valid)
        return f;
    f.mask = p[1];
    f.address = uint16_t(p[2] << 8 | p[3]);
    size_t dataOffset = 4;
    f.count = 1;
    if (f.isBlock()) {
        f.count = (int(p[4]) << 8 | p[5]) + 1;
        dataOffset = 6;
    }
    if (!f.isRead()) {
        const size_t width = valueWidth(f.command);
        for (size_t off = dataOffset; off + width <= length; off += width) {
            uint32_t v = 0;
            for (size_t k = 0; k < width; ++k)
                v = v << 8 | p[off + k];
            f.values.push_back(v);
        }
    }
    return f;
}

// When everything fed before has been consumed, the buffer starts over instead of growing.
void FrameAssembler::feed(const uint8_t* data, size_t n)
{
    if (m_offset > 0 && m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    }
    m_buffer.insert(m_buffer.end(), data, data + n);
}

// Yields nothing until the whole frame is buffered, so callers never see a partial frame.
std::optional<Frame> FrameAssembler::next()
{
    const size_t available = pending();
    const uint8_t* p = m_buffer.data() + m_offset;
    const size_t length = frameLength(p, available);
    if (length == 0 || length > available)
        return std::nullopt;
    Frame f = decodeFrame(p, length);
    m_offset += length;
    // Consumed bytes are erased only after more than 64 KiB were consumed and they fill over half
    // the buffer, so the erase cost is spread over many frames.
    if (m_offset > 65536 && m_offset * 2 > m_buffer.size()) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + long(m_offset));
        m_offset = 0;
    }
    return f;
}

void FrameAssembler::clear()
{
    m_buffer.clear();
    m_offset = 0;
}

// Big-endian. Width 3 adds the high byte first.
static void putValue(std::vector<uint8_t>& out, uint32_t v, size_t width)
{
    if (width == 3)
        out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// Status codes of the replies: the library accepts (code & 0xF8) = 0x40 for a
// card register, 0xC0 for a card block, (code & 0xD8) = 0 for an ASIC
// register and 0x80 / 0xA0 (by data width) for an ASIC block.
static uint8_t replyStatus(const Frame& f)
{
    if (f.isCard())
        return f.isBlock() ? 0xC0 : 0x40;
    if (f.isBlock())
        return f.isData24() ? 0xA0 : 0x80;
    // A single ASIC register read answers 0x20 when the request had the DMA bit, else 0.
    return f.command & cmd::Dma;
}

// With ACADIA firmware the card steps the address of an ASIC block only
// while the address increment (bit 0 of its 0x0102) is on; otherwise every
// value of the block goes to (comes from) the first address. Other firmware
// always steps.
static bool blockStepsAddress(const Bus& bus, const Frame& f, const Asic& asic)
{
    if (!f.isBlock())
        return true;
    const Card* card = bus.cardOfAsic(asic);
    return !card || card->reg(kFirmwareTypeRegister) != kAcadiaFirmware || (card->reg(kAcadiaAddressIncrement) & 1);
}

std::optional<std::vector<uint8_t>> execute(Bus& bus, const Frame& f, Clock::time_point now)
{
    if (!f.valid)
        return std::nullopt;
    const size_t width = valueWidth(f.command);
    if (!f.isRead()) {
        // Each answering selected card gets the values at consecutive addresses. The uint16_t cast
        // wraps, so 2 values at 0xFFFF go to 0xFFFF and 0x0000.
        if (f.isCard()) {
            for (Card* card : bus.cards(f.mask))
                if (bus.answers(*card, now))
                    for (size_t i = 0; i < f.values.size(); ++i)
                        bus.writeCard(*card, uint16_t(f.address + i), uint16_t(f.values[i]), now);
        } else {
            for (Asic* asic : bus.asics(f.mask)) {
                if (!bus.answers(*asic, now))
                    continue;
                // Decided per ASIC, since the selected ASICs may belong to different cards with
                // different firmware.
                const bool step = blockStepsAddress(bus, f, *asic);
                for (size_t i = 0; i < f.values.size(); ++i)
                    bus.writeAsic(*asic, uint16_t(f.address + (step ? i : 0)),
                                  f.values[i] & (width == 3 ? 0xFFFFFF : 0xFFFF), now);
            }
        }
        return std::nullopt;
    }

    std::vector<uint8_t> reply;
    reply.push_back(replyStatus(f));
    // After the status byte, the reply echoes the request's mask and address bytes, plus the count
    // bytes for blocks. A card block read therefore starts 0xC0, mask, address high, address low,
    // count high, count low.
    reply.insert(reply.end(), f.raw.begin() + 2, f.raw.begin() + (f.isBlock() ? 6 : 4));
    if (f.isCard()) {
        // Only the lowest-numbered answering target is read. When none answers, no reply is sent.
        Card* card = bus.firstAnswering(f.mask, now);
        if (!card)
            return std::nullopt;
        for (int i = 0; i < f.count; ++i)
            putValue(reply, bus.readCard(*card, uint16_t(f.address + i), now), 2);
    } else {
        Asic* asic = bus.firstAnsweringAsic(f.mask, now);
        if (!asic)
            return std::nullopt;
        const bool step = blockStepsAddress(bus, f, *asic);
        for (int i = 0; i < f.count; ++i)
            putValue(reply, bus.readAsic(*asic, uint16_t(f.address + (step ? i : 0)), now), width);
    }
    return reply;
}

} // namespace kavrisim
