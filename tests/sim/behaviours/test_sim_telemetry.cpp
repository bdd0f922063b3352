// The telemetry engine's timing: each item takes its samples per average at
// its sample rate, from the configuration word 0x0480; and 0x0481, whose
// bit 0 alone is the busy flag.
#include "cardframes.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace simtest;

namespace {

class TelemetryTiming : public ::testing::Test {
protected:
    TelemetryTiming()
    {
        for (int slot = 1; slot <= 8; ++slot)
            sim.addBus("A").addCard(slot, uint16_t(0x0101 * slot), 0xAC1E);
    }

    // The time of the measurement the card last started, in ms.
    double measurementMs(int slot)
    {
        std::istringstream in(control(sim, "telemetry A " + std::to_string(slot)));
        std::string key;
        long busy = 0, items = 0, microseconds = 0;
        in >> key >> busy >> key >> items >> key >> microseconds;
        return microseconds / 1000.0;
    }
    kavrisim::Simulator sim;
};

// Codes: rate 0-3 = 16.7, 20, 83.3, 167 Hz; average 0-3 = 1, 2, 4, 8 samples.
uint16_t config(int vRate, int vAverage, int iRate, int iAverage)
{
    return uint16_t(1 | vRate << 8 | vAverage << 10 | iRate << 12 | iAverage << 14);
}

} // namespace

TEST_F(TelemetryTiming, EachItemTakesSamplesPerAverageOverTheSampleRate)
{
    struct Case {
        const char* what;
        uint16_t config;
        std::vector<uint16_t> items; // one item: its result register; several: a set
        double seconds;
    } cases[] = {
        {"a voltage at 167 Hz, one sample", config(3, 0, 0, 3), {0x0400}, 1 / 167.0},
        {"a current by the current codes", config(3, 0, 0, 3), {0x0440}, 8 / 16.7},
        {"a voltage at 20 Hz, four samples", config(1, 2, 3, 0), {0x0418}, 4 / 20.0},
        {"two voltages and a current", config(2, 1, 2, 0), {0x0400, 0x0401, 0x0440}, 2 * 2 / 83.3 + 1 / 83.3},
        {"the complete set at the slowest settings", config(0, 3, 0, 3), {}, 79 * 8 / 16.7},
    };
    int slot = 0;
    for (const Case& c : cases) { // each on a card of its own
        SCOPED_TRACE(c.what);
        const uint8_t mask = uint8_t(1u << slot++);
        sim.setCardReg("A", slot, 0x0480, c.config);
        if (c.items.size() == 1) {
            writeCard(sim, "A", mask, c.items[0], 0);
        } else {
            // Empty: every one of the 79 items with a channel.
            uint16_t words[6] = {0xFFFF, 0xFF8F, 0xFFFF, 0x001F, 0xFFFF, 0xFF8F};
            if (!c.items.empty())
                std::fill(std::begin(words), std::end(words), 0);
            for (uint16_t item : c.items)
                words[(item - 0x0400) / 16] |= uint16_t(1u << ((item - 0x0400) % 16));
            for (int w = 0; w < 6; ++w)
                sim.setCardReg("A", slot, uint16_t(0x0484 + w), words[w]);
            writeCard(sim, "A", mask, 0x0481, 0);
        }
        const double ms = measurementMs(slot);
        EXPECT_NEAR(ms, c.seconds * 1000, 0.01);
        if (c.items.empty()) {
            EXPECT_GT(ms, 30000) << "longer than the library waits for a set";
        }
    }
}

TEST_F(TelemetryTiming, OnlyBit0Of0481IsTheBusyFlag)
{
    control(sim, "telemetry A 1 busy never");
    control(sim, "telemetry A 2 busy 0");
    for (int slot : {1, 2})
        sim.setCardReg("A", slot, 0x0480, config(3, 0, 3, 0));
    EXPECT_EQ(readCard(sim, "A", 0x01, 0x0481) & 1, 0);
    writeCard(sim, "A", 0x03, 0x0400, 0);
    const long busy = readCard(sim, "A", 0x01, 0x0481);
    EXPECT_EQ(busy & 1, 1);
    EXPECT_NE(busy & ~1L, 0) << "the other bits are not 0";
    const long idle = readCard(sim, "A", 0x02, 0x0481);
    EXPECT_EQ(idle & 1, 0);
    EXPECT_NE(idle, 0) << "idle is bit 0 clear, not a word of 0";
}
