#pragma once
// Where a chain's ASIC frames enter the card: the SIDECAR ramp engine hands
// each frame over as it leaves the ASIC, and the router pushes it whole into
// the chain's science FIFO (model/sciencefifo.h), in the form of the output
// that will send it: while a card of the chain has its Camera Link output on
// (0x01C0 bit 0), rows of the frame's width each followed by the layout's
// overhead words (in 12-bit mode padded to whole clocks of two pixels); else
// the frame as it is, for GigE or USB.
//
// The ASIC cannot wait for the card: a frame the FIFO has no room for is
// lost (and counted by the FIFO). Only the FIFO's held flow keeps frames
// back, here, until there is room. A FIFO reset drops what the card held; the
// ASIC's later frames enter the emptied FIFO.
#include "generators/framelayout.h"
#include "simulator.h"

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kavrisim {

class FrameRouter : public std::enable_shared_from_this<FrameRouter> {
public:
    explicit FrameRouter(Simulator& sim) : m_sim(sim) {}

    // Loop thread, model mutex not held. `width`: pixels of one image row.
    void deliver(const std::string& bus, const std::vector<uint16_t>& frame, uint32_t width,
                 const FrameLayout& layout);

private:
    struct Chain {
        uint64_t run = 0;                           // the ASIC frames' run in the chain's FIFO
        std::deque<std::vector<uint8_t>> waiting;   // held flow: frames the FIFO has not taken yet
        bool retryQueued = false;
    };

    // Model mutex held.
    std::vector<uint8_t> cardFrame(Bus& bus, const std::vector<uint16_t>& frame, uint32_t width,
                                   const FrameLayout& layout) const;
    void pushWaiting(const std::string& bus);

    Simulator& m_sim;
    std::map<std::string, Chain> m_chains; // loop thread, model mutex held
};

} // namespace kavrisim
