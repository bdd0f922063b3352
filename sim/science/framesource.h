#pragma once
// The chain's frame source: it pushes whole frames of a frame content (the
// control channel's test frames of framepattern.h for "science BUS start", or
// a card's test pattern) into its chain's FIFO at its own rate, whether or not
// anything takes them out. It is one producer of the FIFO
// (model/sciencefifo.h); a FIFO reset ends its run.
#include "simulator.h"
#include "science/framestream.h"

#include <memory>
#include <string>
#include <vector>

namespace kavrisim {

class FrameSource : public std::enable_shared_from_this<FrameSource> {
public:
    static constexpr double kDefaultRate = 100e6; // bytes per second, below the GigE link's pace

    FrameSource(Simulator& sim, std::string bus) : m_sim(sim), m_bus(std::move(bus)) {}

    // Loop thread, model mutex held (a card's write starts its pattern).
    // frames = 0: endless; rate in bytes per second, 0: as fast as the loop turns.
    void start(std::shared_ptr<const FrameContent> content, uint64_t frames, double rate);
    void stop() { m_running = false; }

    bool running();
    bool finished() const { return m_stream.finished(); }
    uint64_t framePixels() const { return m_stream.framePixels(); }
    uint64_t frameBytes() const { return m_stream.frameBytes(); }
    uint64_t frames() const { return m_stream.frames(); }
    uint64_t produced() const { return m_produced; } // frames offered to the FIFO
    uint64_t lost() const { return m_lost; }

private:
    void schedule(Clock::time_point when);
    void tick(uint64_t generation);

    Simulator& m_sim;
    std::string m_bus;
    FrameStream m_stream;
    uint64_t m_run = 0;
    uint64_t m_generation = 0; // timers of an earlier start do nothing
    double m_rate = kDefaultRate;
    bool m_running = false;
    bool m_waitingForRoom = false;
    Clock::time_point m_base{}; // when frame 0 was due
    uint64_t m_produced = 0, m_lost = 0;
    std::vector<uint8_t> m_frame; // made, not yet taken (held flow)
};

} // namespace kavrisim
