// The registers the ASIC probe reads answer by the firmware the ASIC's card
// runs now: with SIDECAR firmware 0x6928 reads 0x0FFF and 0x6A01 0x0000, with
// ACADIA firmware 0x04F9 reads 0xA501; every other case reads 0 (no ASIC of
// that kind answers there), so a reload to another kind changes the answers.
#include "behaviours/discoverybehaviours.h"

namespace kavrisim {

namespace {
struct PresenceRegister {
    uint16_t firmware;
    uint16_t address;
    uint16_t value;
};
constexpr PresenceRegister kPresence[] = {
    {0xAC1E, 0x6928, 0x0FFF},
    {0xAC1E, 0x6A01, 0x0000},
    {0xACDA, 0x04F9, 0xA501},
};

class AsicPresence : public Behaviour {
public:
    std::optional<uint32_t> readAsic(Bus& bus, Asic& asic, uint16_t address, Clock::time_point now) override
    {
        bool identifying = false;
        for (const PresenceRegister& p : kPresence)
            identifying = identifying || p.address == address;
        if (!identifying)
            return {};
        Card* card = bus.cardOfAsic(asic);
        const uint16_t running = card ? runningFirmware(bus, *card, now) : 0;
        for (const PresenceRegister& p : kPresence)
            if (p.address == address && p.firmware == running)
                return p.value;
        return 0u;
    }
};
} // namespace

std::shared_ptr<Behaviour> makeAsicPresence() { return std::make_shared<AsicPresence>(); }

} // namespace kavrisim
