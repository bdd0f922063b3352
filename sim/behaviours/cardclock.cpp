// The card clock: register 0x0010 holds the 8-bit rate code of the clock
// synthesizer (0.25 MHz steps up to code 111, 0.5 MHz steps above), so bits
// 8-15 of a write are dropped. The Camera Link phase shift 0x0011 is a plain
// 16-bit register.
#include "behaviours/behaviours.h"

namespace kavrisim {

namespace {
constexpr uint16_t kClockRegister = 0x0010;

class CardClock : public Behaviour {
public:
    bool writeCard(Bus&, Card& card, uint16_t address, uint16_t value, Clock::time_point) override
    {
        if (address != kClockRegister)
            return false;
        card.setReg(address, value & 0xFF);
        return true;
    }
};
}

void installCardClock(Simulator& sim) { sim.addBehaviour(std::make_shared<CardClock>()); }

} // namespace kavrisim
