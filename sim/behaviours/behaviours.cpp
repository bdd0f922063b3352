#include "behaviours.h"

#include "camlink_output.h"
#include "discovery_behaviours.h"
#include "science_output.h"

namespace kavrisim {

void installBehaviours(Simulator& sim)
{
    // One line per behaviour, in the order they look at an access.
    installCardClock(sim);
    installErrorCounters(sim);
    installAsicResetLine(sim);
    installTelemetryEngine(sim);
    installSidecarExposure(sim);
    installCamLinkOutput(sim);
    installDiscoveryBehaviours(sim);
    installScienceOutput(sim);
}

} // namespace kavrisim
