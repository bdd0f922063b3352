// The EEPROM name window: card registers 0x3F80-0x4000 show the name record
// of one firmware slot, read through the card's SPI controller. The window
// serves a record only after the set-up the controller needs, in order: the
// five set-up words at 0x1000-0x1004 with the interface off (0x1002 = 0x1000,
// 0x1003 = the slot selector 0x009F or 0x00EF, 0x1004 = 2), then 0x1000 := 1
// (interface on), then 0x1001 := 4 (read mode). Otherwise the window
// registers are plain memory.
#include "behaviours/discoverybehaviours.h"

#include <map>

namespace kavrisim {

namespace {
constexpr uint16_t kControl = 0x1000;
constexpr uint16_t kMode = 0x1001;
constexpr uint16_t kCommand = 0x1002;
constexpr uint16_t kSelector = 0x1003;
constexpr uint16_t kLength = 0x1004;
constexpr uint16_t kWindowFirst = 0x3F80;
constexpr uint16_t kWindowLast = 0x4000;
constexpr int kNameBytes = 126;

struct SlotSelector {
    uint16_t selector;
    int slot;
};
constexpr SlotSelector kSelectors[] = {{0x009F, 0}, {0x00EF, 1}};

enum class Spi { Off, Configured, Enabled, Reading };

class EepromNameWindow : public Behaviour {
public:
    bool writeCard(Bus&, Card& card, uint16_t address, uint16_t value, Clock::time_point) override
    {
        if (address < kControl || address > kLength)
            return false;
        State& s = m_state[&card];
        switch (address) {
        case kControl:
            s.spi = (value == 1 && s.spi == Spi::Configured) ? Spi::Enabled : Spi::Off;
            break;
        case kMode:
            if (s.spi == Spi::Enabled || s.spi == Spi::Reading)
                s.spi = value == 4 ? Spi::Reading : Spi::Enabled;
            break;
        case kLength:
            s.spi = Spi::Off;
            if (value == 2 && card.reg(kControl) == 0 && card.reg(kCommand) == 0x1000)
                for (const SlotSelector& sel : kSelectors)
                    if (card.reg(kSelector) == sel.selector) {
                        s.spi = Spi::Configured;
                        s.slot = sel.slot;
                    }
            break;
        default: // set-up words while the interface is on unsettle the controller
            if (s.spi != Spi::Off)
                s.spi = Spi::Off;
            break;
        }
        return false; // the words stay readable as written
    }

    std::optional<uint16_t> readCard(Bus&, Card& card, uint16_t address, Clock::time_point) override
    {
        if (address < kWindowFirst || address > kWindowLast)
            return {};
        auto it = m_state.find(&card);
        if (it == m_state.end() || it->second.spi != Spi::Reading)
            return {};
        return recordWord(card.firmware[it->second.slot], address - kWindowFirst);
    }

    void cardReset(Bus&, Card& card) override { m_state.erase(&card); }

private:
    // Word i of a slot's name record: two markers, 126 name bytes in the low
    // byte of a word each (the high byte reads as erased EEPROM), one spare word.
    static uint16_t recordWord(const FirmwareSlot& slot, int i)
    {
        if (!slot.markers)
            return 0xFFFF;
        if (i == 0)
            return 0xA596;
        if (i == 1)
            return 0x7744;
        const int byte = i - 2;
        if (byte >= kNameBytes)
            return 0xFFFF;
        const uint8_t c = byte < int(slot.name.size()) ? uint8_t(slot.name[size_t(byte)]) : uint8_t(slot.padding);
        return uint16_t(0xFF00 | c);
    }

    struct State {
        Spi spi = Spi::Off;
        int slot = 0;
    };
    std::map<const Card*, State> m_state;
};
} // namespace

std::shared_ptr<Behaviour> makeEepromNameWindow() { return std::make_shared<EepromNameWindow>(); }

} // namespace kavrisim
