#pragma once
// What card discovery and the firmware operations expect of a card: firmware
// reload through 0x1008, the EEPROM name window, the ASIC presence registers
// and the clearing of the LED error counters. (The status word 0x0008 is
// card memory, set when the card is made: see kCardStatusDefault.)
#include "simulator.h"

namespace kavrisim {

std::shared_ptr<Behaviour> makeFirmwareReload();
std::shared_ptr<Behaviour> makeEepromNameWindow();
std::shared_ptr<Behaviour> makeAsicPresence();

// Adds all of them, and the "firmware" control command.
void installDiscoveryBehaviours(Simulator& sim);

// A topology line "firmware BUS CARD SLOT KIND NAME [load=MS] [markers=yes|no]
// [padding=blank|zero]", split into words: sets one EEPROM slot of a card.
void declareFirmwareSlot(Simulator& sim, const std::vector<std::string>& words);

// The kind word the card runs now, as its register 0xFFFB reads (0 while it
// reconfigures).
uint16_t runningFirmware(Bus& bus, Card& card, Clock::time_point now);

} // namespace kavrisim
