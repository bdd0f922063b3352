#pragma once
// The chain's frame source: it pushes whole frames of a frame content (the
// control channel's test frames of generators/framepattern.h for "science BUS
// start", or a card's test pattern) into its chain's FIFO at its own rate,
// whether or not anything takes them out. It is one producer of the FIFO
// (model/sciencefifo.h); a FIFO reset ends its run.
//
// Frame k is due k frame times after its clock started. The source keeps that
// schedule also when the emulator's loop turned late: the frames due
// meanwhile follow at once (the links catch up as well), and only a loop held
// for more than kLongestLag starts the schedule anew. A frame the FIFO has no
// room for when it is due, once the links have taken what they owe, is lost
// (counted by the FIFO) without being made.
// Large frames are made on the renderer's thread (engines/framerenderer.h),
// the next one while the one before waits for its time, when the FIFO has
// room for it then; small ones on the loop when they are due. Frame buffers
// come back from the FIFO once the outputs have emptied them.
//
// A card's pattern generator never lacks data, so a source of large frames
// starts its clock only once its first frame is made and the memory of the
// second is ready: a run's first frames in fresh memory may take longer than
// a frame time to make, and with its clock already running the link would
// start behind the schedule and the FIFO lose the frames it then has no room
// for, which a card does not.
#include "simulator.h"
#include "generators/framecontent.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kavrisim {

class FrameRenderer;

class FrameSource : public std::enable_shared_from_this<FrameSource> {
public:
    static constexpr double kDefaultRate = 100e6; // bytes per second, below the GigE link's pace

    FrameSource(Simulator& sim, std::string bus);
    ~FrameSource();

    // Loop thread, model mutex held (a card's write starts its pattern).
    // frames = 0: endless; rate in bytes per second, 0: as fast as the loop turns.
    void start(std::shared_ptr<const FrameContent> content, uint64_t frames, double rate);
    void stop() { m_running = false; }

    bool running();
    bool finished() const { return m_frames != 0 && m_next >= m_frames; }
    uint64_t framePixels() const { return m_content ? m_content->framePixels() : 0; }
    uint64_t frameBytes() const { return 2 * framePixels(); }
    uint64_t frames() const { return m_frames; }
    uint64_t produced() const { return m_next; } // frames offered to the FIFO
    uint64_t lost() const { return m_lost; }

private:
    struct Prepared {
        uint64_t number = UINT64_MAX; // the frame it holds or is being made into
        bool ready = false;
        std::vector<uint8_t> bytes;
    };

    std::function<void()> nextTick(); // a tick that a later schedule makes void
    void schedule(Clock::time_point when);
    void tick(uint64_t generation);
    // Starts the clock once the first frame is made; false while it is being made.
    bool clockStarted();
    Clock::time_point due(uint64_t frame) const;
    // Frame `number` ready in m_prepared: made at once when small, else started on the renderer.
    void prepare(uint64_t number);
    std::vector<uint8_t> frameBuffer();
    void collectRendered();
    void waitForRoom();

    Simulator& m_sim;
    std::string m_bus;
    std::shared_ptr<const FrameContent> m_content;
    uint64_t m_frames = 0;
    uint64_t m_next = 0; // the next frame to offer
    uint64_t m_linksFirstFor = UINT64_MAX; // the frame that let the links drain the FIFO first
    uint64_t m_run = 0;
    uint64_t m_generation = 0; // timers of an earlier start do nothing
    double m_rate = kDefaultRate;
    bool m_running = false;
    bool m_waitingForRoom = false;
    bool m_clockStarted = false;
    Clock::time_point m_base{}; // when frame 0 was due
    uint64_t m_lost = 0;
    Prepared m_prepared;
    std::vector<uint16_t> m_pixels; // scratch of frames made on the loop
    std::unique_ptr<FrameRenderer> m_renderer; // made with the first large frame
    bool m_rendering = false;                  // a frame is on the renderer
    std::vector<uint8_t> m_spare;              // memory made ready with the first frame, for the second
};

} // namespace kavrisim
