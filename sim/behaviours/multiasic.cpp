/*
 * Models the card's multi-ASIC FIFO block mode. MultiAsicFifo replaces writes to the block-size
 * word with a card's stuck value when one is set. MultiAsicMode::of reads the mode from the
 * chain's lowest-slot card. The multiasic control command sets or clears the stuck value under the
 * model mutex.
 */
#include "behaviours/multiasic.h"

#include "behaviours/behaviours.h"
#include "behaviours/devicestate.h"
#include "core/control.h"

#include <mutex>
#include <optional>
#include <stdexcept>

namespace kavrisim {

namespace {
constexpr uint16_t kBlockMode = 0x01B5;
constexpr uint16_t kBlockSize = 0x01B6;
constexpr uint16_t kBlockModeOn = 0x1000;

class MultiAsicFifo : public Behaviour {
public:
    bool writeCard(Bus& bus, Card& card, uint16_t address, uint16_t, Clock::time_point) override
    {
        if (address != kBlockSize)
            return false;
        const std::optional<uint16_t>& stuck = stuckSizes.of(bus, card.slot());
        if (!stuck)
            return false;
        card.setReg(kBlockSize, *stuck);
        // Returning true marks the write as handled, so the written value is dropped and 0x01B6
        // keeps the stuck word.
        return true;
    }

    PerDevice<std::optional<uint16_t>> stuckSizes;
};
}

MultiAsicMode MultiAsicMode::of(const Bus& bus)
{
    MultiAsicMode m;
    // Slots 1 to 8 are tried in order and the first present card decides; with no card the mode
    // stays off with block 0.
    for (int slot = 1; slot <= 8; ++slot)
        if (const Card* card = bus.card(slot)) {
            m.on = (card->reg(kBlockMode) & kBlockModeOn) != 0;
            // 0x01B6 holds the size minus one, so 0x00FF gives a 256-pixel block.
            m.block = m.on ? uint64_t(card->reg(kBlockSize)) + 1 : 0;
            break;
        }
    return m;
}

void installMultiAsicFifo(Simulator& sim)
{
    auto fifo = std::make_shared<MultiAsicFifo>();
    sim.addBehaviour(fifo);
    const std::string usage = "multiasic BUS CARD stuck VALUE|off   (0x01B6 keeps VALUE whatever is written)";
    sim.addControlCommand("multiasic", usage, [&sim, fifo, usage](const ControlArgs& a) -> std::string {
        if (a.size() != 5 || a[3] != "stuck")
            throw std::invalid_argument("usage: " + usage);
        std::lock_guard<std::mutex> lock(sim.modelMutex());
        Card& card = controlCard(sim, a[1], a[2]);
        std::optional<uint16_t>& stuck = fifo->stuckSizes.of(sim.bus(a[1]), card.slot());
        if (a[4] == "off") {
            stuck.reset();
        } else {
            const unsigned long v = parseNumber(a[4]);
            if (v > 0xFFFF)
                throw std::invalid_argument("VALUE is a 16-bit word");
            stuck = uint16_t(v);
            // Storing the value at once shows the stuck word before any write arrives.
            card.setReg(kBlockSize, *stuck);
        }
        return "";
    });
}

} // namespace kavrisim
