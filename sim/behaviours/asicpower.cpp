// ASIC power: an ASIC answers only while its card powers it (its digital
// supplies up, see powermodel.h). An ASIC whose supply goes away loses its
// registers and microcode: it comes back with every register at 0.
//
// Control command "power BUS CARD on|off": on powers both ASIC positions of the
// card as a lab's start-up does (the writes of asicPowerUpWrites()), off
// switches those supplies off; either way the card comes up so from power-on,
// also after a firmware reload.
#include "behaviours/behaviours.h"
#include "behaviours/devicestate.h"
#include "behaviours/powermodel.h"
#include "core/control.h"

#include <mutex>
#include <stdexcept>

namespace kavrisim {

namespace {

struct AsicState {
    bool down = true; // lost its memory since it was last powered
};

bool isPowerRegister(uint16_t address) { return address >= kPowerControlRegister && address <= kLastPowerRegister; }

class AsicPower : public Behaviour {
public:
    bool writeCard(Bus& bus, Card& card, uint16_t address, uint16_t value, Clock::time_point) override
    {
        if (!isPowerRegister(address))
            return false;
        card.setReg(address, value);
        for (Asic* asic : bus.asicsOfCard(card))
            follow(bus, *asic, card);
        return true;
    }

    bool silencesAsic(Bus& bus, Asic& asic, Clock::time_point) override
    {
        Card* card = bus.cardOfAsic(asic);
        return !card || !follow(bus, asic, *card);
    }

private:
    // Whether the ASIC is powered now; one that lost power loses its memory.
    bool follow(Bus& bus, Asic& asic, const Card& card)
    {
        AsicState& s = m_states.of(bus, asic.slot());
        const bool powered = asicPowered(card, asic.position());
        if (!powered && !s.down) {
            s.down = true;
            bus.resetAsic(asic);
        } else if (powered) {
            s.down = false;
        }
        return powered;
    }

    PerDevice<AsicState> m_states;
};

} // namespace

void powerAsics(Simulator& sim, const std::string& busName, int cardSlot, bool on)
{
    std::lock_guard<std::mutex> lock(sim.modelMutex());
    Bus& bus = sim.bus(busName);
    Card* card = bus.card(cardSlot);
    if (!card)
        throw std::invalid_argument("no card in slot " + std::to_string(cardSlot) + " of bus " + busName);
    const auto now = Clock::now();
    for (const auto& [address, value] : asicPowerUpWrites()) {
        const bool switchWord = address == kPowerControlRegister || address == kAsicSwitches[0] || address == kAsicSwitches[1];
        const uint16_t word = on ? uint16_t(switchWord ? card->reg(address) | value : value)
                                 : uint16_t(switchWord ? card->reg(address) & ~value : 0);
        card->setPowerOnValue(address, word);
        bus.writeCard(*card, address, word, now);
    }
}

void installAsicPower(Simulator& sim)
{
    sim.addBehaviour(std::make_shared<AsicPower>());
    const std::string usage = "power BUS CARD on|off   (the card's ASIC supplies from power-on, and now)";
    sim.addControlCommand("power", usage, [&sim, usage](const ControlArgs& a) -> std::string {
        if (a.size() != 4 || (a[3] != "on" && a[3] != "off"))
            throw std::invalid_argument("usage: " + usage);
        powerAsics(sim, a[1], int(parseNumber(a[2])), a[3] == "on");
        return "";
    });
}

} // namespace kavrisim
