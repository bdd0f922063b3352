#pragma once
#include "simulator.h"

#include <memory>
#include <vector>

namespace kavrisim {

// The cards' Camera Link output to the frame grabber, with its control
// command "camlink" (see sim/README.md). The SIDECAR ramp engine sends its
// frames through CamLinkFrames.
class CamLinkFrames {
public:
    virtual ~CamLinkFrames() = default;
    // Sends a width x height frame on the card's cable now (loop thread);
    // false when the card's Camera Link output is off.
    virtual bool pushFrame(Bus& bus, int cardSlot, uint32_t width, uint32_t height,
                           const std::vector<uint16_t>& pixels) = 0;
};

std::shared_ptr<CamLinkFrames> installCamLinkOutput(Simulator& sim);
}
