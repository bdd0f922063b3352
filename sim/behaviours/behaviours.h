#pragma once
#include "simulator.h"

namespace kavrisim {
// Gives the emulated cards and ASICs every register behaviour they have
// (firmware reload, EEPROM window, telemetry, ...), with their control
// commands. Called once by the simulator's constructor.
void installBehaviours(Simulator& sim);

void installCardClock(Simulator& sim);
void installErrorCounters(Simulator& sim);
void installAsicResetLine(Simulator& sim);
void installTelemetryEngine(Simulator& sim);
void installSidecarExposure(Simulator& sim);
void installAsicPower(Simulator& sim);
void installFifoStatus(Simulator& sim);
void installGigePower(Simulator& sim);
void installExternalTrigger(Simulator& sim);

// Powers the card's two ASIC positions up as a lab's start-up does (on), or
// switches those supplies off, now and from power-on (a firmware reload);
// throws std::invalid_argument for a card that is not there.
void powerAsics(Simulator& sim, const std::string& bus, int cardSlot, bool on);
}
