#include "engines/framesource.h"

#include "engines/framerenderer.h"
#include "model/sciencefifo.h"

#include <mutex>

namespace kavrisim {

namespace {
constexpr uint64_t kBytesPerTurn = 8u << 20; // then the loop serves the links
constexpr uint64_t kLargestLoopFrame = 1u << 20; // larger frames are made on the renderer's thread
constexpr auto kLongestLag = std::chrono::seconds(1);
}

FrameSource::FrameSource(Simulator& sim, std::string bus) : m_sim(sim), m_bus(std::move(bus)) {}

FrameSource::~FrameSource() = default;

void FrameSource::start(std::shared_ptr<const FrameContent> content, uint64_t frames, double rate)
{
    m_run = m_sim.bus(m_bus).scienceFifo().beginRun();
    m_content = std::move(content);
    m_frames = frames;
    m_next = 0;
    m_rate = rate;
    m_running = true;
    m_waitingForRoom = false;
    m_lost = 0;
    m_linksFirstFor = UINT64_MAX;
    m_prepared.number = UINT64_MAX; // a frame of an earlier run; its buffer serves again
    m_prepared.ready = false;
    m_clockStarted = frameBytes() <= kLargestLoopFrame; // small frames are made as they fall due
    m_base = Clock::now();
    schedule(m_base);
}

bool FrameSource::clockStarted()
{
    if (m_clockStarted)
        return true;
    if (!m_prepared.ready || m_prepared.number != 0) {
        prepare(0); // the renderer calls again once it is made
        return false;
    }
    m_clockStarted = true;
    m_base = Clock::now();
    return true;
}

bool FrameSource::running()
{
    if (m_running && m_sim.bus(m_bus).scienceFifo().runEnded(m_run))
        m_running = false;
    return m_running;
}

std::function<void()> FrameSource::nextTick()
{
    const uint64_t generation = ++m_generation;
    std::weak_ptr<FrameSource> weak = shared_from_this();
    return [weak, generation] {
        if (auto self = weak.lock())
            self->tick(generation);
    };
}

void FrameSource::schedule(Clock::time_point when)
{
    if (when <= Clock::now())
        m_sim.loop().post(nextTick());
    else
        m_sim.loop().at(when, nextTick());
}

Clock::time_point FrameSource::due(uint64_t frame) const
{
    return m_base + std::chrono::duration_cast<Clock::duration>(
                        std::chrono::duration<double>(double(frame) * double(frameBytes()) / m_rate));
}

// The memory of the frame made last, else the one made ready with the first
// frame, else a frame the outputs emptied; fresh memory only without them.
std::vector<uint8_t> FrameSource::frameBuffer()
{
    std::vector<uint8_t> buffer = std::move(m_prepared.bytes);
    if (buffer.capacity() < frameBytes() && m_spare.capacity() >= frameBytes())
        buffer = std::move(m_spare);
    if (buffer.capacity() < frameBytes()) {
        std::lock_guard<std::mutex> lock(m_sim.modelMutex());
        std::vector<uint8_t> spare = m_sim.bus(m_bus).scienceFifo().spareFrame();
        if (spare.capacity() >= frameBytes())
            buffer = std::move(spare);
    }
    return buffer;
}

void FrameSource::prepare(uint64_t number)
{
    if (m_prepared.number == number || m_rendering)
        return; // made or being made; or the renderer is still busy, and calls again
    std::vector<uint8_t> buffer = frameBuffer();
    m_prepared.number = number;
    m_prepared.ready = false;
    if (frameBytes() <= kLargestLoopFrame) {
        FrameRenderer::render(*m_content, number, m_pixels, buffer);
        m_prepared.bytes = std::move(buffer);
        m_prepared.ready = true;
        return;
    }
    if (!m_renderer) {
        std::weak_ptr<FrameSource> weak = shared_from_this();
        EventLoop& loop = m_sim.loop();
        m_renderer = std::make_unique<FrameRenderer>([weak, &loop] {
            loop.post([weak] {
                if (auto self = weak.lock())
                    self->collectRendered();
            });
        });
    }
    m_rendering = true;
    if (m_clockStarted)
        m_renderer->start(m_content, number, std::move(buffer));
    else
        m_renderer->startFirst(m_content, number, std::move(buffer), std::move(m_spare));
}

void FrameSource::collectRendered()
{
    uint64_t number = 0;
    std::vector<uint8_t> bytes;
    if (!m_renderer || !m_renderer->collect(number, bytes))
        return;
    m_rendering = false;
    std::vector<uint8_t> spare = m_renderer->takeSpare();
    if (spare.capacity() > 0)
        m_spare = std::move(spare);
    m_prepared.bytes = std::move(bytes);
    m_prepared.ready = m_prepared.number == number; // else it was made for an earlier run
    if (!m_prepared.ready)
        m_prepared.number = UINT64_MAX;
    tick(m_generation);
}

// Held flow: the same frame again once the outputs have made room.
void FrameSource::waitForRoom()
{
    m_waitingForRoom = true;
    std::weak_ptr<FrameSource> weak = shared_from_this();
    const uint64_t current = ++m_generation; // a pending timer would push past the wait
    m_sim.bus(m_bus).scienceFifo().whenRoom([weak, current] {
        if (auto self = weak.lock())
            self->m_sim.loop().post([weak, current] {
                if (auto again = weak.lock())
                    again->tick(current);
            });
    });
}

// Offers every frame that is due, a turn's worth of made frames at most.
void FrameSource::tick(uint64_t generation)
{
    if (generation != m_generation || !running() || !clockStarted())
        return;
    ScienceFifo& fifo = m_sim.bus(m_bus).scienceFifo();
    if (m_waitingForRoom) { // the held flow let the source wait: it goes on from now
        m_waitingForRoom = false;
        m_base = Clock::now() - std::chrono::duration_cast<Clock::duration>(
                                    std::chrono::duration<double>(m_rate > 0 ? m_next * frameBytes() / m_rate : 0));
    }
    const bool large = frameBytes() > kLargestLoopFrame;
    uint64_t budget = kBytesPerTurn;
    while (!finished()) {
        if (m_rate > 0) {
            const auto when = due(m_next);
            const auto now = Clock::now();
            if (when > now) {
                // Made meanwhile, unless the FIFO could not take it now: then
                // it is probably lost, and made only if it is not.
                if (large && fifo.hasRoom(frameBytes()))
                    prepare(m_next);
                return schedule(when);
            }
            if (now - when > kLongestLag) // held far too long: the schedule starts anew
                m_base += (now - when) - kLongestLag;
        }
        if (budget == 0)
            return schedule(Clock::now());
        ScienceFifo::Push fate;
        {
            std::lock_guard<std::mutex> lock(m_sim.modelMutex());
            // On the card the links drain the FIFO while frames come. Here
            // they take their turns on the loop, which a loaded machine may
            // hold up while frames fall due: a frame that finds no room lets
            // them take what they owe first.
            if (!fifo.hasRoom(frameBytes()) && m_linksFirstFor != m_next) {
                m_linksFirstFor = m_next;
                m_sim.loop().at(Clock::now(), nextTick()); // behind the links' posted and due turns
                return;
            }
            fate = fifo.admit(m_run, frameBytes());
        }
        if (fate == ScienceFifo::Push::Stored) {
            if (!m_prepared.ready || m_prepared.number != m_next) {
                prepare(m_next); // small frames are made here; large ones come back through the renderer
                if (!m_prepared.ready || m_prepared.number != m_next)
                    return;
            }
            std::lock_guard<std::mutex> lock(m_sim.modelMutex());
            fate = fifo.push(m_run, std::move(m_prepared.bytes), 0, m_rate > 0 ? due(m_next) : Clock::now());
        }
        switch (fate) {
        case ScienceFifo::Push::Held:
            return waitForRoom();
        case ScienceFifo::Push::Ended:
            m_running = false;
            return;
        case ScienceFifo::Push::Lost: // counted by the FIFO; made only if it was made ahead
            ++m_lost;
            break;
        case ScienceFifo::Push::Stored:
            budget -= std::min(budget, frameBytes());
            break;
        }
        if (m_prepared.number == m_next) {
            m_prepared.number = UINT64_MAX;
            m_prepared.ready = false;
        }
        ++m_next;
        if (large && !finished() && fifo.hasRoom(frameBytes()))
            prepare(m_next);
    }
    m_running = false;
}

} // namespace kavrisim
