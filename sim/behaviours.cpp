#include "behaviours.h"

namespace kavrisim {

void installBehaviours(Simulator& sim)
{
    // One line per behaviour, in the order they look at an access.
    installCardClock(sim);
    installErrorCounters(sim);
    installAsicResetLine(sim);
    installTelemetryEngine(sim);
    installSidecarExposure(sim);
}

} // namespace kavrisim
