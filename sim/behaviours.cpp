#include "behaviours.h"

#include "science_output.h"

namespace kavrisim {

void installBehaviours(Simulator& sim)
{
    // One line per behaviour, in the order they look at an access.
    installScienceOutput(sim);
}

} // namespace kavrisim
