#pragma once
#include "science/science_output.h"
#include "simulator.h"

#include <memory>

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
void installCardTestPatterns(Simulator& sim, std::shared_ptr<ScienceFifo> science);
void installExternalTrigger(Simulator& sim);
}
