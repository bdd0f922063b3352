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
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kavrisim {

class FrameRouter : public std::enable_shared_from_this<FrameRouter> {
public:
    // A frame of the chain as it leaves the ASICs: `bytes` holds its pixels
    // low byte first, the form GigE and USB send, or nothing when it was not
    // made (a frame the FIFO would have lost); then `make` makes its pixels
    // should the FIFO take it after all.
    struct ChainFrame {
        std::vector<uint8_t> bytes;
        bool made = false;
        uint64_t pixels = 0;
        uint32_t width = 0; // pixels of one image row
        FrameLayout layout;
        std::function<void(std::vector<uint16_t>&)> make;
        // When it left the ASIC: a frame handed over late still leaves at
        // the link's pace from then on (the outputs catch up).
        Clock::time_point due{};
    };

    explicit FrameRouter(Simulator& sim) : m_sim(sim) {}

    // Loop thread, model mutex not held.
    void deliver(const std::string& bus, ChainFrame frame);

    // Model mutex held: whether a frame of `pixels` leaving now would be lost.
    bool wouldLose(Bus& bus, uint64_t pixels, uint32_t width, const FrameLayout& layout) const;

private:
    struct Chain {
        uint64_t run = 0;                           // the ASIC frames' run in the chain's FIFO
        struct Waiting {
            std::vector<uint8_t> bytes;
            Clock::time_point due;
        };
        std::deque<Waiting> waiting; // held flow: frames the FIFO has not taken yet
        bool retryQueued = false;
    };

    // Model mutex held. The card's Camera Link output, if one is on.
    const Card* camLinkCard(Bus& bus) const;
    FrameLayout cableLayout(const Card& camLink, uint32_t width, const FrameLayout& layout) const;
    uint64_t cardBytes(Bus& bus, uint64_t pixels, uint32_t width, const FrameLayout& layout) const;
    // The frame in the form of the output that will send it.
    void toCardForm(Bus& bus, ChainFrame& frame) const;
    void pushWaiting(const std::string& bus);

    Simulator& m_sim;
    std::map<std::string, Chain> m_chains; // loop thread, model mutex held
};

} // namespace kavrisim
