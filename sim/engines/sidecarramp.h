#pragma once
#include "science/framerouter.h"
#include "science/framesettings.h"
#include "simulator.h"

namespace kavrisim {
// The SIDECAR ramp engine on ASIC register 0x6900 (see sidecarramp.cpp).
void installSidecarRamp(Simulator& sim, std::shared_ptr<FrameSettings> settings, std::shared_ptr<FrameRouter> router);
}
