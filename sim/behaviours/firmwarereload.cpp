// Firmware reload: writing 1 or 2 to 0x1008 makes the card configure itself
// from that EEPROM slot. It goes back to its power-on state at once (every
// register at its power-on value, error counters cleared, its ASICs' memory
// lost, its science FIFO emptied) and answers nothing on any link until the
// slot's load time has passed; then 0xFFFB reads the slot's kind word, 0x1008
// the slot it loaded, and the ASICs answer as that kind. A slot without a kind
// word never finishes loading: the card stays silent.
#include "behaviours/discoverybehaviours.h"

#include <map>

namespace kavrisim {

namespace {
constexpr uint16_t kLoadRegister = 0x1008;

class FirmwareReload : public Behaviour {
public:
    bool writeCard(Bus& bus, Card& card, uint16_t address, uint16_t value, Clock::time_point now) override
    {
        if (address != kLoadRegister)
            return false;
        if (value != 1 && value != 2)
            return false; // kept as written
        const FirmwareSlot& slot = card.firmware[value - 1];
        m_loads[&card] = Load{now + std::chrono::milliseconds(slot.loadMs), slot.kindWord, value};
        bus.resetCard(card, 0);
        for (Asic* asic : bus.asicsOfCard(card))
            bus.resetAsic(*asic);
        return true;
    }

    bool silences(Bus&, Card& card, Clock::time_point now) override
    {
        auto it = m_loads.find(&card);
        if (it == m_loads.end())
            return false;
        if (now < it->second.doneAt || it->second.kindWord == 0)
            return true;
        card.setReg(kFirmwareTypeRegister, it->second.kindWord);
        card.setReg(kLoadRegister, it->second.slot);
        m_loads.erase(it);
        return false;
    }

    std::optional<uint16_t> readCard(Bus& bus, Card& card, uint16_t address, Clock::time_point now) override
    {
        if (address == kFirmwareTypeRegister)
            silences(bus, card, now); // a load that is over has set the kind word
        return {};
    }

private:
    struct Load {
        Clock::time_point doneAt;
        uint16_t kindWord;
        uint16_t slot;
    };
    std::map<const Card*, Load> m_loads;
};
} // namespace

std::shared_ptr<Behaviour> makeFirmwareReload() { return std::make_shared<FirmwareReload>(); }

uint16_t runningFirmware(Bus& bus, Card& card, Clock::time_point now)
{
    return bus.readCard(card, kFirmwareTypeRegister, now);
}

} // namespace kavrisim
