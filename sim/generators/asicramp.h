#pragma once
// ASICs read out together: what each reads out, fixed when the start word
// came, and the frame the chain sends for each frame of their ramp: every
// ASIC's HxRG frame in the chain's layout, interleaved in the multi-ASIC
// block mode (block 0: one after another, in ASIC order).
#include "generators/framelayout.h"
#include "generators/hxrgscene.h"
#include "generators/rampplan.h"

#include <vector>

namespace kavrisim {

struct AsicRamp {
    int slot = 0;
    HxrgReadout readout;
    HxrgScene scene;
    IpcGrid ipc;
    RampSettings ramp;
    double pixelTime = 0; // seconds
    double frameTime = 0; // pixel time x J x K

    // From the ASIC's registers and its card's clock code (0x0010).
    static AsicRamp of(const Asic& asic, uint16_t cardClock, const HxrgScene& scene);
};

std::vector<uint16_t> renderChainFrame(const std::vector<AsicRamp>& asics, const PlannedFrame& frame,
                                       const FrameLayout& layout, uint64_t block);
// One ASIC's image of the frame (readout.pixels() pixels), the chain's frame
// when it is the only ASIC and the layout is plain.
void renderAsicFrame(const AsicRamp& asic, const PlannedFrame& frame, uint16_t* out);
// The same into `out`, whose memory serves again where the frame is one ASIC's plain image.
void renderChainFrame(const std::vector<AsicRamp>& asics, const PlannedFrame& frame, const FrameLayout& layout,
                      uint64_t block, std::vector<uint16_t>& out);
// Pixels of one image row over all the ASICs (their images side by side).
uint32_t chainRowWidth(const std::vector<AsicRamp>& asics);

} // namespace kavrisim
