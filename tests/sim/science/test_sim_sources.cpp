// Frame sources make frames at their own rate, whether a link takes them or
// not; an output that cannot carry them makes the card's FIFO lose whole
// frames, counted on the card and reported by the control channel; with the
// held flow (benchmarks) the sources wait instead.
#include "cardframes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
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

bool waitUntil(const std::function<bool()>& condition, int ms = 20000)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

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
