// The SIDECAR microcode's acquisition: the start word at 0x6900 runs the
// ramps of its exposure registers and the ASIC sends its frames at the frame
// time (pixel time x 0x4008 x 0x4009); the stop word ends them.
//
// 0x6900, as this engine reads the words written there:
// - bit 15 set: a command; bit 0 set starts (0x8001, with the options 0x0002
//   line boundary and 0x0004 overwrite, which change nothing here), clear
//   stops (0x8000). The command bits are not kept: the register then reads
//   bit 1 (the configuration sequence, behaviours/exposure.cpp) and bit 0.
// - bit 0 reads 1 while the ASIC acquires; a write cannot set it, and a
//   write without bit 15 that clears it while busy stops the acquisition.
// ASICs started by one frame run together on the first one's schedule (the
// plan of generators/rampplan.h) and leave as one frame per step, in the
// chain's multi-ASIC block mode or one after another. A start while busy is
// ignored. A stop lets the frame being clocked finish and be sent; the ASIC
// is busy until then, or until the last frame of the ramps has been clocked.
//
// Each frame is rendered on a thread of its run from what the registers,
// the scene and the layout held at the start, unless the card would lose it;
// the loop thread only hands it to the card (science/framerouter.h).
//
// An ASIC that loses its registers (power off, a reset pulse, its card's
// firmware reload) stops at once: its frame being clocked does not leave; the
// ASICs that run with it go on without its share.
//
// Control commands:
//   ramp BUS                       the runs of the chain and the frames they sent
//   ramp BUS made                  frames the chain's runs rendered, and of them those
//                                  that needed memory no output had emptied
//   ramp BUS stuck ASIC on|off     a hung microcode: 0x6900 reads busy, commands do nothing
#include "engines/sidecarramp.h"

#include "behaviours/devicestate.h"
#include "behaviours/multiasic.h"
#include "core/control.h"
#include "engines/framerenderer.h"
#include "generators/asicramp.h"
#include "model/sciencefifo.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kavrisim {

namespace {
constexpr uint16_t kControl = 0x6900;
constexpr uint32_t kCommand = 0x8000, kBusy = 0x0001, kSequence = 0x0002;
constexpr uint16_t kCardClock = 0x0010;
constexpr uint64_t kLargestLoopFrame = 1u << 20; // bytes; larger frames of one ASIC are made on a renderer

// One ASIC's image of a planned frame, as a renderer makes it.
class AsicFrame : public FrameContent {
public:
    AsicFrame(std::shared_ptr<const std::vector<AsicRamp>> jobs, const PlannedFrame& frame)
        : m_jobs(std::move(jobs)), m_frame(frame)
    {
    }
    uint64_t framePixels() const override { return m_jobs->front().readout.pixels(); }
    void render(uint64_t, uint16_t* out) const override { renderAsicFrame(m_jobs->front(), m_frame, out); }

private:
    std::shared_ptr<const std::vector<AsicRamp>> m_jobs;
    PlannedFrame m_frame;
};

struct Run {
    uint64_t id = 0;
    std::string bus;
    std::vector<AsicRamp> jobs;
    FrameLayout layout;
    MultiAsicMode multi;
    Clock::time_point start;

    std::mutex mutex;
    std::condition_variable wake;
    bool stopRequested = false; // mutex
    bool abort = false;         // mutex: the emulator goes away
    bool rendered = false;      // mutex: the run's renderer has made a frame
    std::set<int> lost;         // mutex: ASICs reset during the run

    // The ASICs still running (mutex held).
    std::vector<AsicRamp> running() const
    {
        std::vector<AsicRamp> out;
        for (const AsicRamp& job : jobs)
            if (!lost.count(job.slot))
                out.push_back(job);
        return out;
    }
    bool gone() const { return lost.size() == jobs.size(); }
    std::atomic<uint64_t> sent{0};
    std::atomic<uint64_t> made{0};  // frames rendered
    std::atomic<uint64_t> fresh{0}; // of them, into memory no output had emptied
    uint64_t planned = 0;
    std::thread thread;
};

class SidecarRamp : public Behaviour, public std::enable_shared_from_this<SidecarRamp> {
public:
    SidecarRamp(Simulator& sim, std::shared_ptr<FrameSettings> settings, std::shared_ptr<FrameRouter> router)
        : m_sim(sim), m_settings(std::move(settings)), m_router(std::move(router))
    {
    }

    ~SidecarRamp() override { shutDown(); }

    // Each run's thread looks its chain up for every frame.
    void shutDown() override
    {
        for (auto& run : m_runs) {
            {
                std::lock_guard<std::mutex> lock(run->mutex);
                run->abort = true;
            }
            run->wake.notify_all();
        }
        for (auto& run : m_runs)
            if (run->thread.joinable())
                run->thread.join();
    }

    // Model mutex held, loop thread.
    bool writeAsic(Bus& bus, Asic& asic, uint16_t address, uint32_t value, Clock::time_point) override
    {
        if (address != kControl)
            return false;
        if (m_stuck.count({bus.name(), asic.slot()})) { // the microcode hangs: it acts on nothing
            if (!(value & kCommand))
                asic.setReg(kControl, value | kBusy);
            return true;
        }
        const uint32_t old = asic.reg(kControl);
        const bool busy = old & kBusy;
        if (value & kCommand) {
            if ((value & 1) && !busy) {
                asic.setReg(kControl, (old & kSequence) | kBusy);
                queueStart(bus, asic);
            } else if (!(value & 1)) {
                stop(bus, asic);
            }
            return true;
        }
        asic.setReg(kControl, (value & ~kBusy) | (busy ? kBusy : 0));
        if (!(value & 1) && busy)
            stop(bus, asic);
        return true;
    }

    // Model mutex held, loop thread.
    void asicReset(Bus& bus, Asic& asic) override;

    std::string status(const std::string& busName);
    std::string made(const std::string& busName);
    void setStuck(const std::string& busName, const std::string& asicSlot, bool stuck);

private:
    void queueStart(Bus& bus, Asic& asic);
    void begin();
    void stop(Bus& bus, Asic& asic);
    void work(Run& run, const std::weak_ptr<SidecarRamp>& weak);
    void finish(uint64_t id);
    // Waits until `when`; true when the wait ended for `stopRequested`
    // (when heeded), every ASIC of the run reset, or an abort.
    static bool waitUntil(Run& run, Clock::time_point when, bool heedStop);

    Simulator& m_sim;
    std::shared_ptr<FrameSettings> m_settings;
    std::shared_ptr<FrameRouter> m_router;
    // Loop thread (model mutex held where the model is touched).
    std::map<std::string, std::vector<AsicRamp>> m_pending; // started by the frame being handled
    bool m_beginQueued = false;
    std::list<std::unique_ptr<Run>> m_runs;
    std::map<std::pair<std::string, int>, uint64_t> m_runOfAsic;
    std::map<std::string, uint64_t> m_lastSent; // frames the chain's last finished run sent
    std::map<std::string, uint64_t> m_made, m_fresh; // frames made on the loop, and by finished runs
    std::set<std::pair<std::string, int>> m_stuck; // ASICs whose microcode hangs
    uint64_t m_nextId = 1;
};

void SidecarRamp::queueStart(Bus& bus, Asic& asic)
{
    const Card* card = bus.cardOfAsic(asic);
    m_pending[bus.name()].push_back(
        AsicRamp::of(asic, card ? card->reg(kCardClock) : 0, m_settings->scene(bus.name(), asic.slot())));
    if (m_beginQueued)
        return;
    m_beginQueued = true;
    std::weak_ptr<SidecarRamp> weak = shared_from_this();
    m_sim.loop().post([weak] {
        if (auto self = weak.lock())
            self->begin();
    });
}

void SidecarRamp::begin()
{
    std::lock_guard<std::mutex> lock(m_sim.modelMutex());
    m_beginQueued = false;
    for (auto& [busName, jobs] : m_pending) {
        if (jobs.empty())
            continue;
        auto run = std::make_unique<Run>();
        run->id = m_nextId++;
        run->bus = busName;
        run->jobs = std::move(jobs);
        run->layout = m_settings->layout(busName);
        run->multi = MultiAsicMode::of(m_sim.bus(busName));
        run->planned = RampPlan(run->jobs.front().ramp).framesSent();
        run->start = Clock::now();
        for (const AsicRamp& job : run->jobs)
            m_runOfAsic[{busName, job.slot}] = run->id;
        Run* r = run.get();
        std::weak_ptr<SidecarRamp> weak = shared_from_this();
        run->thread = std::thread([this, r, weak] { work(*r, weak); });
        m_runs.push_back(std::move(run));
    }
    m_pending.clear();
}

void SidecarRamp::stop(Bus& bus, Asic& asic)
{
    auto& pending = m_pending[bus.name()];
    for (auto it = pending.begin(); it != pending.end(); ++it)
        if (it->slot == asic.slot()) { // not begun: it never runs
            pending.erase(it);
            asic.setReg(kControl, asic.reg(kControl) & ~kBusy);
            return;
        }
    auto owner = m_runOfAsic.find({bus.name(), asic.slot()});
    if (owner == m_runOfAsic.end())
        return;
    for (auto& run : m_runs)
        if (run->id == owner->second) {
            {
                std::lock_guard<std::mutex> lock(run->mutex);
                run->stopRequested = true;
            }
            run->wake.notify_all();
        }
}

bool SidecarRamp::waitUntil(Run& run, Clock::time_point when, bool heedStop)
{
    std::unique_lock<std::mutex> lock(run.mutex);
    const auto ends = [&] { return run.abort || run.gone() || (heedStop && run.stopRequested); };
    run.wake.wait_until(lock, when, ends);
    return ends();
}

// The run's thread: renders each frame while it is clocked and hands it to
// the loop thread when its frame time is over. A frame the card would lose
// (no room in its FIFO as the frame is clocked) is not made; the card counts
// it when it leaves, or makes it then should there be room after all. Its
// pixels go into the buffers the outputs have emptied. A large frame of one
// ASIC is made on a renderer (engines/framerenderer.h), which goes on to the
// next frame as soon as it is done, while this one is still clocked, when
// the FIFO has room then: so the ASIC keeps its frame time though a frame
// costs nearly as long to make.
void SidecarRamp::work(Run& run, const std::weak_ptr<SidecarRamp>& weak)
{
    RampPlan plan(run.jobs.front().ramp);
    const auto at = [this, &run](double seconds) { return run.start + m_sim.asicTime(seconds); };
    const uint64_t id = run.id;
    using Jobs = std::shared_ptr<const std::vector<AsicRamp>>;
    std::vector<uint16_t> pixels; // the run thread's scratch
    uint64_t lastPixels = 0;      // of the frame before: the next one is as large
    const auto wouldLose = [this, &run](uint64_t framePixels, uint32_t width) {
        std::lock_guard<std::mutex> lock(m_sim.modelMutex());
        return m_router->wouldLose(m_sim.bus(run.bus), framePixels, width, run.layout);
    };
    const auto spare = [this, &run](std::vector<uint8_t>& bytes, uint64_t size) {
        if (bytes.capacity() < size) {
            std::lock_guard<std::mutex> lock(m_sim.modelMutex());
            bytes = m_sim.bus(run.bus).scienceFifo().spareFrame();
        }
        if (bytes.capacity() < size)
            ++run.fresh;
    };
    const auto make = [&](const Jobs& jobs, const PlannedFrame& f, FrameRouter::ChainFrame& frame) {
        renderChainFrame(*jobs, f, run.layout, run.multi.block, pixels);
        spare(frame.bytes, 2 * pixels.size());
        FrameRenderer::store(pixels, frame.bytes);
        frame.pixels = pixels.size();
        ++run.made;
    };

    std::unique_ptr<FrameRenderer> renderer;
    uint64_t ahead = UINT64_MAX; // the frame on the renderer
    Jobs aheadJobs;
    const auto largeFrames = [&run](const std::vector<AsicRamp>& jobs) {
        return jobs.size() == 1 && run.layout.plain() && 2 * jobs.front().readout.pixels() > kLargestLoopFrame;
    };
    const auto startAhead = [&](const Jobs& jobs, const PlannedFrame& f) {
        if (!renderer)
            renderer = std::make_unique<FrameRenderer>([&run] {
                {
                    std::lock_guard<std::mutex> lock(run.mutex);
                    run.rendered = true;
                }
                run.wake.notify_all();
            });
        std::vector<uint8_t> bytes;
        spare(bytes, 2 * jobs->front().readout.pixels());
        renderer->start(std::make_shared<AsicFrame>(jobs, f), f.index, std::move(bytes));
        ahead = f.index;
        aheadJobs = jobs;
        ++run.made;
    };
    // The frame on the renderer, once it is made (`wait`), else if it is;
    // false without it, or when the emulator goes away.
    const auto collectAhead = [&](std::vector<uint8_t>& bytes, bool wait, Clock::time_point until) {
        uint64_t number = 0;
        while (!renderer->collect(number, bytes)) {
            std::unique_lock<std::mutex> lock(run.mutex);
            const auto woken = [&run] { return run.rendered || run.abort; };
            if (wait)
                run.wake.wait(lock, woken);
            else if (!run.wake.wait_until(lock, until, woken))
                return false;
            run.rendered = false;
            if (run.abort)
                return false;
        }
        ahead = UINT64_MAX;
        return true;
    };

    PlannedFrame planned;
    while (plan.next(planned)) {
        if (waitUntil(run, at(planned.begins), true))
            break; // stopped, or every ASIC reset, before this frame was clocked
        auto jobs = std::make_shared<std::vector<AsicRamp>>();
        {
            std::lock_guard<std::mutex> lock(run.mutex);
            *jobs = run.running();
        }
        FrameRouter::ChainFrame frame;
        frame.width = chainRowWidth(*jobs);
        frame.layout = run.layout;
        bool onRenderer = ahead == planned.index && aheadJobs->size() == jobs->size();
        if (ahead != UINT64_MAX && !onRenderer)
            collectAhead(frame.bytes, true, {}); // made for ASICs of which one was reset since
        frame.made = onRenderer || lastPixels == 0 || !wouldLose(lastPixels, frame.width);
        if (frame.made && !onRenderer) {
            onRenderer = largeFrames(*jobs);
            if (onRenderer)
                startAhead(jobs, planned);
            else
                make(jobs, planned, frame);
        }
        RampPlan rest = plan;
        PlannedFrame following;
        const bool more = rest.next(following);
        if (onRenderer && collectAhead(frame.bytes, false, at(planned.leaves))) {
            onRenderer = false;
            frame.pixels = frame.bytes.size() / 2;
            if (more && !wouldLose(frame.pixels, frame.width))
                startAhead(jobs, following);
        }
        waitUntil(run, at(planned.leaves), false);
        bool stopped = false, reset = false;
        {
            std::lock_guard<std::mutex> lock(run.mutex);
            if (run.abort)
                return; // the emulator goes away
            if (run.gone())
                break;
            stopped = run.stopRequested; // this frame was the one being clocked
            reset = run.running().size() != jobs->size(); // an ASIC was reset while it was clocked
            if (reset)
                jobs = std::make_shared<std::vector<AsicRamp>>(run.running());
        }
        if (onRenderer && !collectAhead(frame.bytes, true, {}))
            return;
        if (onRenderer)
            frame.pixels = frame.bytes.size() / 2;
        if (reset) {
            frame.width = chainRowWidth(*jobs);
            if (frame.made)
                make(jobs, planned, frame);
        }
        if (!frame.made)
            frame.pixels = lastPixels;
        lastPixels = frame.pixels;
        frame.due = at(planned.leaves);
        const PlannedFrame shot = planned;
        const FrameLayout layout = run.layout;
        const uint64_t block = run.multi.block;
        const std::string bus = run.bus;
        frame.make = [weak, bus, jobs, shot, layout, block](std::vector<uint16_t>& out) {
            renderChainFrame(*jobs, shot, layout, block, out);
            if (auto self = weak.lock()) // the model mutex is held
                ++self->m_made[bus];
        };
        // The ASIC is idle as its last frame leaves: a start that follows the
        // frame must find it so.
        const bool last = stopped || (!more && plan.end() <= planned.leaves);
        if (last)
            renderer.reset(); // a frame made ahead is waited for here, not where the loop ends the run
        ++run.sent;
        auto shared = std::make_shared<FrameRouter::ChainFrame>(std::move(frame));
        m_sim.loop().post([weak, bus, shared, last, id] {
            if (auto self = weak.lock()) {
                self->m_router->deliver(bus, std::move(*shared));
                if (last)
                    self->finish(id);
            }
        });
        if (last)
            return;
    }
    renderer.reset();
    if (waitUntil(run, at(plan.end()), true)) {
        std::lock_guard<std::mutex> lock(run.mutex);
        if (run.abort)
            return;
    }
    m_sim.loop().post([weak, id] {
        if (auto self = weak.lock())
            self->finish(id);
    });
}

void SidecarRamp::asicReset(Bus& bus, Asic& asic)
{
    const std::pair<std::string, int> key{bus.name(), asic.slot()};
    m_stuck.erase(key); // the hung microcode went with the rest
    auto& pending = m_pending[bus.name()];
    pending.erase(std::remove_if(pending.begin(), pending.end(),
                                 [&asic](const AsicRamp& job) { return job.slot == asic.slot(); }),
                  pending.end());
    auto owner = m_runOfAsic.find(key);
    if (owner == m_runOfAsic.end())
        return;
    for (auto& run : m_runs)
        if (run->id == owner->second) {
            {
                std::lock_guard<std::mutex> lock(run->mutex);
                run->lost.insert(asic.slot());
            }
            run->wake.notify_all();
        }
    m_runOfAsic.erase(owner);
}

void SidecarRamp::finish(uint64_t id)
{
    std::lock_guard<std::mutex> lock(m_sim.modelMutex());
    for (auto it = m_runs.begin(); it != m_runs.end(); ++it) {
        Run& run = **it;
        if (run.id != id)
            continue;
        Bus& bus = m_sim.bus(run.bus);
        for (const AsicRamp& job : run.jobs) {
            auto owner = m_runOfAsic.find({run.bus, job.slot});
            if (owner == m_runOfAsic.end() || owner->second != id)
                continue;
            m_runOfAsic.erase(owner);
            if (Asic* asic = bus.asic(job.slot))
                asic->setReg(kControl, asic->reg(kControl) & ~kBusy);
        }
        m_lastSent[run.bus] = run.sent;
        m_made[run.bus] += run.made;
        m_fresh[run.bus] += run.fresh;
        run.thread.join(); // it has nothing left to do but return
        m_runs.erase(it);
        return;
    }
}

void SidecarRamp::setStuck(const std::string& busName, const std::string& asicSlot, bool stuck)
{
    std::lock_guard<std::mutex> lock(m_sim.modelMutex());
    Asic& asic = controlAsic(m_sim, busName, asicSlot);
    const std::pair<std::string, int> key{busName, asic.slot()};
    if (stuck) {
        m_stuck.insert(key);
        asic.setReg(kControl, asic.reg(kControl) | kBusy);
    } else if (m_stuck.erase(key) && !m_runOfAsic.count(key)) {
        asic.setReg(kControl, asic.reg(kControl) & ~kBusy);
    }
}

// Frames the chain's runs rendered, and how many of them needed new memory.
std::string SidecarRamp::made(const std::string& busName)
{
    std::lock_guard<std::mutex> lock(m_sim.modelMutex());
    m_sim.bus(busName);
    uint64_t made = m_made[busName], fresh = m_fresh[busName];
    for (const auto& run : m_runs)
        if (run->bus == busName) {
            made += run->made;
            fresh += run->fresh;
        }
    return "made " + std::to_string(made) + " new " + std::to_string(fresh) + "\n";
}

std::string SidecarRamp::status(const std::string& busName)
{
    std::lock_guard<std::mutex> lock(m_sim.modelMutex());
    m_sim.bus(busName);
    std::ostringstream out;
    for (const auto& run : m_runs) {
        if (run->bus != busName)
            continue;
        out << "run " << run->id << " asics";
        for (const AsicRamp& job : run->jobs)
            out << " " << job.slot;
        out << " sent " << run->sent << " of " << run->planned << "\n";
    }
    out << "last " << m_lastSent[busName] << "\n";
    return out.str();
}
}

void installSidecarRamp(Simulator& sim, std::shared_ptr<FrameSettings> settings, std::shared_ptr<FrameRouter> router)
{
    auto ramp = std::make_shared<SidecarRamp>(sim, std::move(settings), std::move(router));
    sim.addBehaviour(ramp);
    std::weak_ptr<SidecarRamp> weak = ramp;
    const std::string usage = "ramp BUS | ramp BUS made | ramp BUS stuck ASIC on|off";
    sim.addControlCommand("ramp", usage, [weak, usage](const ControlArgs& a) -> std::string {
        auto self = weak.lock();
        if (self && a.size() == 2)
            return self->status(a[1]);
        if (self && a.size() == 3 && a[2] == "made")
            return self->made(a[1]);
        if (self && a.size() == 5 && a[2] == "stuck" && (a[4] == "on" || a[4] == "off")) {
            self->setStuck(a[1], a[3], a[4] == "on");
            return "";
        }
        throw std::invalid_argument("usage: " + usage);
    });
}

} // namespace kavrisim
