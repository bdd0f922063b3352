#pragma once
// The power model of a card: the ASIC supplies that its power registers
// (0x0300, the switch words 0x0320 / 0x0340 and the DAC words 0x0321-0x0333,
// 0x0341-0x0353) program, the load the emulated ASICs put on them, and the
// card's own rails. Telemetry reads it; an ASIC answers only while its
// digital supplies are up.
#include "model/cardmodel.h"

namespace kavrisim {

constexpr uint16_t kAsicSwitches[2] = {0x0320, 0x0340};
constexpr uint16_t kAsicDacs[2] = {0x0321, 0x0341};
constexpr uint16_t kLastPowerRegister = 0x0353;

// Volts of a telemetry voltage item, mA of a current item (0x0400-0x045F).
double powerModelValue(const Card& card, uint16_t item);
// The raw telemetry result of an item as the card codes it.
uint16_t powerModelCode(const Card& card, uint16_t item);

// An ASIC position (0 or 1) is powered while its digital supplies VDDLOW and
// VDDIO both give at least kAsicPoweredVolts.
constexpr double kAsicPoweredVolts = 1.0;
bool asicPowered(const Card& card, int position);

// Card register writes (address, value) that bring both ASIC positions up as
// a lab's start-up does: the 5 V rail, VDDLOW at 2.5 V and VDDIO at 3.3 V,
// their current limits at the top of their range.
std::vector<std::pair<uint16_t, uint16_t>> asicPowerUpWrites();

} // namespace kavrisim
