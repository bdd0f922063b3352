#pragma once
#include "simulator.h"

namespace kavrisim {
// The cards' Camera Link test frames: a trigger makes a card push frames into
// its chain's FIFO, which the Camera Link output sends to the frame grabber;
// with the control command "camlink" (see sim/README.md).
void installCamLinkTrigger(Simulator& sim);
}
