// Frame sources make frames at their own rate, whether a link takes them or
// not; an output that cannot carry them makes the card's FIFO lose whole
// frames, counted on the card and reported by the control channel; with the
// held flow (benchmarks) the sources wait instead. Frames the FIFO loses are
// never made, and a link whose loop was held up sends what it owes.
#include "cardframes.h"
#include "engines/framesource.h"
#include "generators/framepattern.h"
#include "model/sciencefifo.h"
#include "waituntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <sstream>
#include <thread>

using namespace simtest;
using Clock = std::chrono::steady_clock;

namespace {

// Key and value pairs of a status reply ("sent 3 pending 0 ...", or one a line).
std::map<std::string, uint64_t> pairs(const std::string& text)
{
    std::istringstream in(text);
    std::map<std::string, uint64_t> out;
    std::string key, value;
    while (in >> key >> value)
        out[key] = std::strtoull(value.c_str(), nullptr, 10);
    return out;
}

// The emulator's test frames, counting the frames made.
class CountedFrames : public kavrisim::FrameContent {
public:
    explicit CountedFrames(uint64_t pixels) : m_pixels(pixels) {}
    uint64_t framePixels() const override { return m_pixels; }
    void render(uint64_t frame, uint16_t* out) const override
    {
        ++made;
        kavrisim::fillPatternFrame(frame, out, size_t(m_pixels));
    }
    mutable std::atomic<uint64_t> made{0};

private:
    uint64_t m_pixels;
};

// The same frames, the first one made only once the test lets it: a renderer
// held up as fresh memory holds it up on a slow machine.
class HeldFirstFrame : public CountedFrames {
public:
    using CountedFrames::CountedFrames;
    void render(uint64_t frame, uint16_t* out) const override
    {
        if (frame == 0) {
            held = true;
            m_release.wait();
        }
        CountedFrames::render(frame, out);
    }
    void release() { m_releaser.set_value(); }
    mutable std::atomic<bool> held{false};

private:
    std::promise<void> m_releaser;
    std::shared_future<void> m_release = m_releaser.get_future().share();
};

// A link that keeps up, as the FIFO's reader on the emulator's loop: from when
// frame 0 entered it takes a frame every frame time, half a frame time into
// each (a frame not there yet as soon as it comes), and notes which frame of
// the emulator's test frames it got (-1: none). Its times and the source's
// are timers of the same loop: a loaded machine makes both late and puts
// neither before the other.
class PacedReader : public std::enable_shared_from_this<PacedReader> {
public:
    PacedReader(kavrisim::Simulator& sim, uint64_t bytes, uint64_t frames, Clock::duration frameTime)
        : m_sim(sim), m_bytes(bytes), m_frames(frames), m_frameTime(frameTime)
    {
    }
    // On the loop, as every member.
    void attach()
    {
        std::weak_ptr<PacedReader> weak = shared_from_this();
        m_previous = fifo().onData;
        fifo().onData = [weak, previous = m_previous] {
            if (previous)
                previous();
            if (auto self = weak.lock())
                self->entered();
        };
    }
    void detach() { fifo().onData = m_previous; }
    std::vector<int64_t> taken;

private:
    kavrisim::ScienceFifo& fifo() { return m_sim.bus("A").scienceFifo(); }
    void entered()
    {
        if (m_first == Clock::time_point{}) {
            m_first = Clock::now();
            return next();
        }
        if (m_waiting)
            m_sim.loop().post(task());
    }
    std::function<void()> task()
    {
        std::weak_ptr<PacedReader> weak = shared_from_this();
        return [weak] {
            if (auto self = weak.lock())
                self->take();
        };
    }
    void next() { m_sim.loop().at(m_first + m_frameTime * taken.size() + m_frameTime / 2, task()); }
    void take()
    {
        m_waiting = fifo().held() < m_bytes;
        if (m_waiting)
            return;
        std::vector<uint16_t> pixels(m_bytes / 2);
        fifo().take(reinterpret_cast<uint8_t*>(pixels.data()), m_bytes);
        int64_t number = -1;
        for (uint64_t f = 0; f < m_frames && number < 0; ++f)
            if (kavrisim::firstPatternMismatch(f, pixels.data(), pixels.size()) == pixels.size())
                number = int64_t(f);
        taken.push_back(number);
        next();
    }

    kavrisim::Simulator& m_sim;
    uint64_t m_bytes, m_frames;
    Clock::duration m_frameTime;
    std::function<void()> m_previous;
    Clock::time_point m_first{};
    bool m_waiting = false;
};

class Sources : public ::testing::Test {
protected:
    Sources()
    {
        sim.addBus("A").addCard(1, 0x0101, 0xAC1E);
        sim.start();
    }
    std::map<std::string, uint64_t> science() { return pairs(control(sim, "science A status")); }
    std::map<std::string, uint64_t> camlink() { return pairs(control(sim, "camlink status")); }
    // Camera Link output on, frames of 64 x 16 pixels (2048 bytes).
    void camLinkOn()
    {
        sim.setCardReg("A", 1, 0x01C2, 63);
        sim.setCardReg("A", 1, 0x01C3, 15);
        writeCard(sim, "A", 0x01, 0x01C0, 0x11);
    }
    // Runs on the emulator's loop, as the source does.
    template <class F>
    auto onLoop(F f)
    {
        decltype(f()) result{};
        sim.loop().call([&] { result = f(); });
        return result;
    }
    // Takes the FIFO's next frame of `bytes` on the loop: the number of the pattern frame it holds, or -1.
    int64_t takeFrame(uint64_t bytes, uint64_t from, uint64_t to)
    {
        std::vector<uint16_t> pixels(bytes / 2);
        const size_t got = onLoop([&] {
            return sim.bus("A").scienceFifo().take(reinterpret_cast<uint8_t*>(pixels.data()), bytes);
        });
        if (got != bytes)
            return -1;
        for (uint64_t f = from; f < to; ++f)
            if (kavrisim::firstPatternMismatch(f, pixels.data(), pixels.size()) == pixels.size())
                return int64_t(f);
        return -1;
    }
    kavrisim::Simulator sim;
};

} // namespace

TEST_F(Sources, ASourceRunsAtItsRateWithoutALink)
{
    const auto start = Clock::now();
    control(sim, "science A start 1000 frames=10 rate=100000"); // 2000-byte frames, 50 a second
    ASSERT_TRUE(waitUntil([&] { return science()["produced"] == 10; }));
    EXPECT_GE(std::chrono::duration<double>(Clock::now() - start).count(), 9 * 2000 / 100000.0);
    const auto s = science();
    EXPECT_EQ(s.at("running"), 0u);
    EXPECT_EQ(s.at("lost"), 0u);
    EXPECT_EQ(s.at("held"), 20000u) << "no link is on: the FIFO holds them";
    EXPECT_EQ(s.at("sent"), 0u);
}

TEST_F(Sources, CameraLinkLosesWhatItsCableCannotCarry)
{
    control(sim, "fifo A size=8192"); // four frames
    control(sim, "science rate camlink 20000"); // ten frames a second
    control(sim, "camlink rate 0");
    camLinkOn();
    control(sim, "camlink send A 1 20");
    ASSERT_TRUE(waitUntil([&] {
        const auto c = camlink();
        return c.at("pending") == 0 && c.at("sent") + c.at("lost") == 20;
    }));
    const uint64_t lost = camlink().at("lost");
    EXPECT_GT(lost, 0u);
    EXPECT_EQ(uint64_t(readCard(sim, "A", 0x01, 0x0184)), lost) << "Main FIFO Error";
    EXPECT_EQ(pairs(control(sim, "fifo A")).at("lost"), lost);
    EXPECT_EQ(camlink().at("made"), 20 - lost) << "a frame the FIFO loses is not made";
}

TEST_F(Sources, HeldFlowKeepsTheSourcesWaitingInstead)
{
    control(sim, "fifo A size=8192 flow=held");
    control(sim, "science rate camlink 200000");
    camLinkOn();
    control(sim, "science A start 1024 frames=20 rate=unpaced"); // the FIFO takes four at a time
    ASSERT_TRUE(waitUntil([&] { return camlink().at("sent") == 20; }));
    EXPECT_EQ(science().at("lost"), 0u);
    EXPECT_EQ(science().at("produced"), 20u);
    control(sim, "camlink rate 0"); // the Camera Link sequence waits too
    control(sim, "camlink send A 1 12");
    ASSERT_TRUE(waitUntil([&] { return camlink().at("sent") == 32; }));
    EXPECT_EQ(camlink().at("lost"), 0u);
    EXPECT_EQ(readCard(sim, "A", 0x01, 0x0184), 0);
}

// A reader that does not take frames: the FIFO holds two, the rest is lost
// and counted without being made, small frames (made on the loop) and large
// ones (made on the renderer's thread) alike. Once there is room again the
// next frame stored is the one due then, made for that number.
TEST_F(Sources, LostFramesAreCountedWithoutBeingMade)
{
    for (const uint64_t pixels : {1000ull, 600000ull}) {
        SCOPED_TRACE(pixels);
        const uint64_t bytes = 2 * pixels;
        control(sim, "fifo A size=" + std::to_string(2 * bytes)); // also empties it
        const auto content = std::make_shared<CountedFrames>(pixels);
        const auto source = std::make_shared<kavrisim::FrameSource>(sim, "A");
        const uint64_t framesBefore = onLoop([&] { return sim.bus("A").scienceFifo().framesStored(); });
        const long errorsBefore = readCard(sim, "A", 0x01, 0x0184);
        // A frame every 20 ms, 100 of them: none leaves, no output is on.
        onLoop([&] {
            std::lock_guard<std::mutex> lock(sim.modelMutex());
            source->start(content, 100, double(bytes) / 0.020);
            return true;
        });
        ASSERT_TRUE(waitUntil([&] { return onLoop([&] { return source->lost(); }) >= 3; }));
        EXPECT_EQ(content->made.load(), 2u) << "only the frames the FIFO took were made";

        // Room for two frames again: the first two out, the next stored is the one due next.
        uint64_t due = 0;
        onLoop([&] {
            due = source->produced();
            return true;
        });
        EXPECT_EQ(takeFrame(bytes, 0, 100), 0);
        EXPECT_EQ(takeFrame(bytes, 1, 100), 1);
        // The frames that fell due by the time one is seen stored: the test's
        // own steps may take several frame times.
        uint64_t dueWhenSeen = 0;
        ASSERT_TRUE(waitUntil([&] {
            return onLoop([&] {
                dueWhenSeen = source->produced();
                return sim.bus("A").scienceFifo().frames();
            }) >= 1;
        }));
        const int64_t next = takeFrame(bytes, 2, 100);
        EXPECT_GE(next, int64_t(due)) << "a frame due after the room came";
        EXPECT_LT(next, int64_t(dueWhenSeen)) << "a frame that fell due, made for its own number";
        onLoop([&] {
            source->stop();
            return true;
        });
        const uint64_t stored = onLoop([&] { return sim.bus("A").scienceFifo().framesStored(); }) - framesBefore;
        const uint64_t lost = onLoop([&] { return source->lost(); });
        EXPECT_GE(content->made.load(), stored);
        EXPECT_LE(content->made.load(), stored + 1) << "lost frames are not made; one may be made ahead";
        EXPECT_EQ(uint64_t(readCard(sim, "A", 0x01, 0x0184) - errorsBefore), lost) << "Main FIFO Error";
    }
}

// A card's pattern generator never lacks data: a source whose first frame
// takes five frame times to make starts its clock once it is made, and a
// reader that takes the frames at the source's pace from the first one on,
// with room for three in the FIFO, loses none. A clock that ran meanwhile
// would offer frames 1-5 at once and lose those the FIFO has no room for.
TEST_F(Sources, ASlowFirstFrameLosesNoFrameToAReaderThatKeepsUp)
{
    constexpr uint64_t kPixels = 600000; // made on the renderer's thread
    constexpr uint64_t kBytes = 2 * kPixels;
    constexpr uint64_t kFrames = 8;
    constexpr auto kFrameTime = std::chrono::milliseconds(200);
    control(sim, "fifo A size=" + std::to_string(3 * kBytes));
    const long errorsBefore = readCard(sim, "A", 0x01, 0x0184);
    const auto content = std::make_shared<HeldFirstFrame>(kPixels);
    const auto source = std::make_shared<kavrisim::FrameSource>(sim, "A");
    const auto reader = std::make_shared<PacedReader>(sim, kBytes, kFrames, kFrameTime);
    const auto start = Clock::now();
    onLoop([&] {
        reader->attach();
        std::lock_guard<std::mutex> lock(sim.modelMutex());
        source->start(content, kFrames, double(kBytes) / std::chrono::duration<double>(kFrameTime).count());
        return true;
    });
    EXPECT_TRUE(waitUntil([&] { return content->held.load(); })); // released all the same: the renderer ends
    std::this_thread::sleep_until(start + 5 * kFrameTime);
    content->release();

    EXPECT_TRUE(waitUntil([&] { return onLoop([&] { return !source->running(); }); }));
    ASSERT_TRUE(waitUntil([&] { return onLoop([&] { return reader->taken.size() + source->lost() >= kFrames; }); }));
    const std::vector<int64_t> taken = onLoop([&] {
        reader->detach();
        return reader->taken;
    });
    EXPECT_EQ(taken, (std::vector<int64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(onLoop([&] { return source->lost(); }), 0u);
    EXPECT_EQ(readCard(sim, "A", 0x01, 0x0184), errorsBefore) << "Main FIFO Error";
}

// The emulator's loop held up for twenty frame times while the Camera Link
// cable keeps up with the source: on the card the cable would have drained
// the FIFO meanwhile, so the frames that fell due wait for its turn and none
// is lost, though the FIFO holds only four.
TEST_F(Sources, ALoopHeldUpLosesNoFrameToALinkThatKeepsUp)
{
    control(sim, "fifo A size=8192");
    control(sim, "science rate camlink 2000000"); // twice the source's pace
    camLinkOn();
    control(sim, "science A start 1024 frames=60 rate=1000000"); // 2048-byte frames, one every 2 ms
    ASSERT_TRUE(waitUntil([&] { return science().at("sent") >= 4 * 2048; }));
    sim.loop().call([] { std::this_thread::sleep_for(std::chrono::milliseconds(40)); });
    ASSERT_TRUE(waitUntil([&] { return science().at("running") == 0 && science().at("held") == 0; }));
    EXPECT_EQ(science().at("lost"), 0u);
    EXPECT_EQ(science().at("sent"), 60u * 2048);
    EXPECT_EQ(readCard(sim, "A", 0x01, 0x0184), 0) << "Main FIFO Error";
}

// The emulator's loop held up for 400 ms: afterwards the source offers the
// frames that fell due meanwhile and the link sends what it owes for that
// time, so the stream is soon back on the link's schedule.
TEST_F(Sources, ALinkHeldUpByTheLoopSendsWhatItOwes)
{
    constexpr double kRate = 1e6; // bytes per second, of the source and of the cable
    control(sim, "science rate camlink 1000000");
    camLinkOn();
    const auto start = Clock::now();
    control(sim, "science A start 1024 rate=1000000"); // the cable's frames of 2048 bytes, endless
    const auto owed = [&] {
        return kRate * std::chrono::duration<double>(Clock::now() - start).count() - double(science().at("sent"));
    };
    ASSERT_TRUE(waitUntil([&] { return science().at("sent") >= 100000; }));
    sim.loop().call([] { std::this_thread::sleep_for(std::chrono::milliseconds(400)); });
    // Within 100 ms of the schedule again; a link that made up no more than
    // 20 ms would stay nearly 400 ms behind.
    EXPECT_TRUE(waitUntil([&] { return owed() < 100000.0; }, 3000)) << owed();
    control(sim, "science A stop");
    EXPECT_EQ(science().at("lost"), 0u);
}
