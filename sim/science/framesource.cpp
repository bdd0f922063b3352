/*
 * Pushes whole frames of a FrameStream into its chain's science FIFO on the simulator's loop,
 * frame k being due at m_base plus k times frameBytes divided by the rate. start opens a FIFO run
 * and posts the first tick; a tick pushes due frames until the next is not yet due, the turn's
 * budget is spent, the FIFO holds the flow or the run ends. Each loop task carries the generation
 * it was made for, so tasks left from an earlier start do nothing.
 */
#include "science/framesource.h"

#include "model/sciencefifo.h"

#include <mutex>

namespace kavrisim {

namespace {
// A frame is pushed while any budget is left, so 3 MiB frames give three per tick: 8, 5, 2, then
// 0.
constexpr uint64_t kBytesPerTurn = 8u << 20; // then the loop serves the links
constexpr auto kLargestLag = std::chrono::milliseconds(4);
}

void FrameSource::start(std::shared_ptr<const FrameContent> content, uint64_t frames, double rate)
{
    // The run id lets runEnded tell whether a FIFO reset has ended this run.
    m_run = m_sim.bus(m_bus).scienceFifo().beginRun();
    m_stream.reset(std::move(content), frames);
    m_rate = rate;
    m_running = true;
    m_waitingForRoom = false;
    m_produced = m_lost = 0;
    m_frame.clear();
    m_base = Clock::now();
    schedule(m_base);
}

bool FrameSource::running()
{
    if (m_running && m_sim.bus(m_bus).scienceFifo().runEnded(m_run))
        m_running = false;
    return m_running;
}

void FrameSource::schedule(Clock::time_point when)
{
    // Raising the generation leaves every tick posted or timed before without effect; the weak
    // pointer makes a task do nothing once the source is destroyed.
    const uint64_t generation = ++m_generation;
    std::weak_ptr<FrameSource> weak = shared_from_this();
    auto task = [weak, generation] {
        if (auto self = weak.lock())
            self->tick(generation);
    };
    if (when <= Clock::now())
        m_sim.loop().post(task);
    else
        m_sim.loop().at(when, task);
}

// Pushes every frame that is due, a turn's worth at most.
void FrameSource::tick(uint64_t generation)
{
    if (generation != m_generation || !running())
        return;
    // Example: 10 frames of 1 MB at 100e6 bytes per second put m_base 0.1 s before now, so frame
    // 10 is due at once and no burst follows.
    if (m_waitingForRoom) { // the held flow let the source wait: it goes on from now
        m_waitingForRoom = false;
        m_base = Clock::now() - std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(m_rate > 0 ? m_produced * frameBytes() / m_rate : 0));
    }
    uint64_t budget = kBytesPerTurn;
    while (!m_stream.finished() || !m_frame.empty()) {
        if (m_rate > 0) {
            const auto due = m_base + std::chrono::duration_cast<Clock::duration>(
                                          std::chrono::duration<double>(m_produced * frameBytes() / m_rate));
            const auto now = Clock::now();
            if (due > now)
                return schedule(due);
            // Frames held up while the emulator's loop was busy come late
            // rather than all at once: the links, which run on the same
            // loop, could not drain meanwhile either.
            if (now - due > kLargestLag)
                m_base += (now - due) - kLargestLag;
        }
        if (budget == 0)
            return schedule(Clock::now());
        // A frame the FIFO held earlier is offered again, so the stream does not advance past it.
        if (m_frame.empty()) {
            m_frame.resize(size_t(frameBytes()));
            m_stream.produce(m_frame.data(), m_frame.size());
        }
        ScienceFifo::Push result;
        {
            std::lock_guard<std::mutex> lock(m_sim.modelMutex());
            result = m_sim.bus(m_bus).scienceFifo().push(m_run, std::move(m_frame));
        }
        switch (result) {
        // The room callback posts a tick for the generation current now, so it does nothing if
        // start ran meanwhile, and tick runs as its own loop task.
        case ScienceFifo::Push::Held: {
            m_waitingForRoom = true;
            std::weak_ptr<FrameSource> weak = shared_from_this();
            const uint64_t current = m_generation;
            m_sim.bus(m_bus).scienceFifo().whenRoom([weak, current] {
                if (auto self = weak.lock())
                    self->m_sim.loop().post([weak, current] {
                        if (auto again = weak.lock())
                            again->tick(current);
                    });
            });
            return;
        }
        case ScienceFifo::Push::Ended:
            m_running = false;
            return;
        // A lost frame still counts as produced and uses budget.
        case ScienceFifo::Push::Lost:
            ++m_lost;
            [[fallthrough]];
        case ScienceFifo::Push::Stored:
            m_frame.clear();
            ++m_produced;
            budget -= std::min(budget, frameBytes());
            break;
        }
    }
    m_running = false;
}

} // namespace kavrisim
