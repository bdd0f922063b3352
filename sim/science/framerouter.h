#pragma once
// Where a chain's ASIC frames leave the card: on the Camera Link cable of the
// chain's first card whose Camera Link output is on (0x01C0 bit 0), as rows
// of the frame's width each followed by the layout's overhead words; else
// into the chain's science FIFO, which sends them on GigE or USB as the
// output words say.
#include "generators/framelayout.h"
#include "science/camlink_output.h"
#include "science/science_output.h"

#include <memory>
#include <string>
#include <vector>

namespace kavrisim {

class FrameRouter {
public:
    FrameRouter(Simulator& sim, std::shared_ptr<ScienceFifo> science, std::shared_ptr<CamLinkFrames> camLink)
        : m_sim(sim), m_science(std::move(science)), m_camLink(std::move(camLink))
    {
    }

    // Loop thread, model mutex not held. `width`: pixels of one image row.
    void deliver(const std::string& bus, const std::vector<uint16_t>& frame, uint32_t width,
                 const FrameLayout& layout);

private:
    Simulator& m_sim;
    std::shared_ptr<ScienceFifo> m_science;
    std::shared_ptr<CamLinkFrames> m_camLink;
};

} // namespace kavrisim
