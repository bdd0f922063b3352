#include "behaviours.h"

#include "discovery_behaviours.h"

namespace kavrisim {

void installBehaviours(Simulator& sim)
{
    // One line per behaviour, in the order they look at an access.
    installDiscoveryBehaviours(sim);
}

} // namespace kavrisim
