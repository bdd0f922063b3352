#include "behaviours/behaviours.h"

#include "science/camlink_output.h"
#include "behaviours/discovery_behaviours.h"
#include "science/science_output.h"

namespace kavrisim {

void installBehaviours(Simulator& sim)
{
    // One line per behaviour, in the order they look at an access.
    installCardClock(sim);
    installErrorCounters(sim);
    installAsicResetLine(sim);
    installTelemetryEngine(sim);
    installSidecarExposure(sim);
    installGigePower(sim);
    installCamLinkOutput(sim);
    installDiscoveryBehaviours(sim);
    installScienceOutput(sim);
}

} // namespace kavrisim
