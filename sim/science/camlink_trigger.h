#pragma once
#include "simulator.h"

namespace kavrisim {
// The cards' Camera Link output to the frame grabber, with its control
// command "camlink" (see sim/README.md).
void installCamLinkOutput(Simulator& sim);
}
