// The card's external trigger: 0x01F0 bit 0 arms it, 0x01F1 names an ASIC
// register and 0x01F2 holds the word the card writes there, to every ASIC it
// serves that answers (powered), when the trigger fires; a card reloading its
// firmware does not fire. The trigger input is the control command
//   trigger BUS [CARD]     (every armed card of the chain, or that one)
// which fails when no card it names is armed. The card stays armed.
#include "behaviours/behaviours.h"

#include "behaviours/devicestate.h"
#include "core/control.h"

#include <mutex>
#include <stdexcept>

namespace kavrisim {

namespace {
constexpr uint16_t kArm = 0x01F0, kAsicAddress = 0x01F1, kAsicWord = 0x01F2;
}

void installExternalTrigger(Simulator& sim)
{
    const std::string usage = "trigger BUS [CARD]   (fires the external trigger of the armed cards)";
    sim.addControlCommand("trigger", usage, [&sim, usage](const ControlArgs& a) -> std::string {
        if (a.size() != 2 && a.size() != 3)
            throw std::invalid_argument("usage: " + usage);
        std::lock_guard<std::mutex> lock(sim.modelMutex());
        Bus& bus = sim.bus(a[1]);
        std::vector<Card*> cards;
        if (a.size() == 3)
            cards.push_back(&controlCard(sim, a[1], a[2]));
        else
            cards = bus.cards(0xFF);
        int fired = 0;
        const auto now = Clock::now();
        for (Card* card : cards) {
            if (!bus.answers(*card, now) || !(card->reg(kArm) & 1))
                continue;
            ++fired;
            for (Asic* asic : bus.asicsOfCard(*card))
                if (bus.answers(*asic, now)) // an unpowered ASIC takes no write
                    bus.writeAsic(*asic, card->reg(kAsicAddress), card->reg(kAsicWord), now);
        }
        if (fired == 0)
            throw std::invalid_argument("no armed external trigger (0x01F0 bit 0) on " + a[1] +
                                        (a.size() == 3 ? " card " + a[2] : std::string()));
        return "fired " + std::to_string(fired) + "\n";
    });
}

} // namespace kavrisim
