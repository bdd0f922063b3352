// Firmware reload: writing 1 or 2 to 0x1008 makes the card configure itself
// from that EEPROM slot. Until the slot's load time has passed, 0xFFFB reads
// 0; then it reads the slot's kind word, and the ASICs answer as that kind.
// A slot without a kind word never finishes loading.
#include "behaviours/discovery_behaviours.h"

#include <map>

namespace kavrisim {

namespace {
constexpr uint16_t kLoadRegister = 0x1008;

class FirmwareReload : public Behaviour {
public:
    bool writeCard(Bus&, Card& card, uint16_t address, uint16_t value, Clock::time_point now) override
    {
        if (address != kLoadRegister)
            return false;
        if (value == 1 || value == 2) {
            const FirmwareSlot& slot = card.firmware[value - 1];
            m_loads[&card] = Load{now + std::chrono::milliseconds(slot.loadMs), slot.kindWord};
            card.setReg(kFirmwareTypeRegister, 0);
        }
        return false; // the word written stays readable
    }

    std::optional<uint16_t> readCard(Bus&, Card& card, uint16_t address, Clock::time_point now) override
    {
        if (address != kFirmwareTypeRegister)
            return {};
        auto it = m_loads.find(&card);
        if (it == m_loads.end())
            return {};
        if (now < it->second.doneAt || it->second.kindWord == 0)
            return uint16_t(0);
        card.setReg(kFirmwareTypeRegister, it->second.kindWord);
        m_loads.erase(it);
        return {};
    }

private:
    struct Load {
        Clock::time_point doneAt;
        uint16_t kindWord;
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
