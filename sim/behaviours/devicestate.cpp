/*
 * Resolves the BUS and SLOT words of control commands to a card or ASIC, throwing
 * std::invalid_argument when the slot is empty, and reads delay words, where "never" means no
 * delay and any other word is milliseconds.
 */
#include "behaviours/devicestate.h"

#include "core/control.h"
#include "simulator.h"

#include <stdexcept>

namespace kavrisim {

Card& controlCard(Simulator& sim, const std::string& bus, const std::string& slot)
{
    Card* card = sim.bus(bus).card(int(parseNumber(slot)));
    if (!card)
        throw std::invalid_argument("no card in slot " + slot + " of bus " + bus);
    return *card;
}

Asic& controlAsic(Simulator& sim, const std::string& bus, const std::string& slot)
{
    Asic* asic = sim.bus(bus).asic(int(parseNumber(slot)));
    if (!asic)
        throw std::invalid_argument("no ASIC in slot " + slot + " of bus " + bus);
    return *asic;
}

std::optional<Clock::duration> parseDelay(const std::string& word)
{
    if (word == "never")
        return std::nullopt;
    return std::chrono::milliseconds(parseNumber(word));
}

} // namespace kavrisim
