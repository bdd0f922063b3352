#include "behaviours/behaviours.h"

#include "behaviours/discoverybehaviours.h"
#include "behaviours/multiasic.h"
#include "engines/camlinktrigger.h"
#include "engines/sidecarramp.h"
#include "engines/testpatternengine.h"
#include "science/framerouter.h"
#include "science/framesettings.h"
#include "science/scienceoutput.h"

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
    installSidecarExposure(sim); // before the ramp engine: both read the words written to 0x6900
    installFifoStatus(sim);
    installCamLinkTrigger(sim);
    installDiscoveryBehaviours(sim);
    auto sources = installScienceOutput(sim);
    installMultiAsicFifo(sim);
    installCardTestPatterns(sim, sources);
    installExternalTrigger(sim);
    auto settings = installFrameSettings(sim);
    installSidecarRamp(sim, settings, std::make_shared<FrameRouter>(sim));
}

} // namespace kavrisim
