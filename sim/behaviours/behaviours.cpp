#include "behaviours/behaviours.h"

#include "science/camlink_trigger.h"
#include "behaviours/discovery_behaviours.h"
#include "science/science_output.h"

namespace kavrisim {

void installBehaviours(Simulator& sim)
{
    // One line per behaviour, in the order they look at an access.
    installCardClock(sim);
    installGigePower(sim); // before the ASIC power, which takes the power words for itself
    installAsicPower(sim);
    installErrorCounters(sim);
    installAsicResetLine(sim);
    installTelemetryEngine(sim);
    installSidecarExposure(sim);
    installFifoStatus(sim);
    installCamLinkTrigger(sim);
    installDiscoveryBehaviours(sim);
    installScienceOutput(sim);
}

} // namespace kavrisim
