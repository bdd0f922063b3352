// Clearing the error counters of the two ASIC positions: a write to 0x0117
// clears each counter 0x0118-0x011F whose bit (0-7) the word carries, a write
// to 0x0127 likewise 0x0128-0x012F; the word itself stays readable. The ASIC
// probe's LED reset (0x0104 SIDECAR, 0x0012 ACADIA) clears counters 2 or 1
// and 4; 0xFFFF clears all eight.
#include "discovery_behaviours.h"

namespace kavrisim {

namespace {
constexpr uint16_t kClearRegisters[] = {0x0117, 0x0127};

class LedErrorCounters : public Behaviour {
public:
    bool writeCard(Bus&, Card& card, uint16_t address, uint16_t value, Clock::time_point) override
    {
        for (uint16_t clear : kClearRegisters)
            if (address == clear)
                for (int bit = 0; bit < 8; ++bit)
                    if (value >> bit & 1)
                        card.setReg(uint16_t(clear + 1 + bit), 0);
        return false;
    }
};
} // namespace

std::shared_ptr<Behaviour> makeLedErrorCounters() { return std::make_shared<LedErrorCounters>(); }

} // namespace kavrisim
