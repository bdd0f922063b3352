#pragma once
// What the register behaviours share: state kept per card or per ASIC, and
// the lookups of their control commands.
#include "model/cardmodel.h"

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace kavrisim {

class Simulator;

// State of a behaviour for each card (or ASIC), keyed by bus and slot.
template <class State>
class PerDevice {
public:
    State& of(const Bus& bus, int slot) { return m_states[{&bus, slot}]; }

private:
    std::map<std::pair<const Bus*, int>, State> m_states;
};

// The card or ASIC that a control command names by its BUS and SLOT words;
// throws std::invalid_argument with the reason. Call with the model mutex held.
Card& controlCard(Simulator& sim, const std::string& bus, const std::string& slot);
Asic& controlAsic(Simulator& sim, const std::string& bus, const std::string& slot);

// A delay in milliseconds, or "never" for none.
std::optional<Clock::duration> parseDelay(const std::string& word);

} // namespace kavrisim
