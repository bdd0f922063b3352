// The emulated card's side of the register protocol.
#include "model/protocol.h"

#include <gtest/gtest.h>

using namespace kavrisim;
using Bytes = std::vector<uint8_t>;

TEST(SimProtocol, FrameLengthFromTheCommandByte)
{
    struct Case {
        Bytes start;
        size_t length;
    } cases[] = {
        {{0x08}, 6},                     // card write
        {{0x88}, 4},                     // card read
        {{0xC8}, 6},                     // card block read
        {{0x48, 1, 0, 0, 0}, 0},         // card block write: count not yet known
        {{0x48, 1, 0, 0, 0, 2}, 6 + 6},  // three 16-bit values
        {{0x00}, 6},                     // ASIC write, 16-bit
        {{0x30}, 7},                     // ASIC write, 24-bit, DMA
        {{0x80}, 4}, {{0xB0}, 4}, {{0xC0}, 6}, {{0xF0}, 6},
        {{0x50, 1, 0x70, 0, 0, 2}, 6 + 9}, // three 24-bit values
        {{0x48, 1, 0, 0, 0xFF, 0xFF}, 6 + 2 * 65536},
        {{0x01}, 1}, {{0x0C}, 1}, {{0x18}, 1}, {{0x28}, 1}, // unknown commands: one byte dropped
    };
    for (const Case& c : cases)
        EXPECT_EQ(frameLength(c.start.data(), c.start.size()), c.length) << std::hex << int(c.start[0]);
}

TEST(SimProtocol, AssemblerCutsFramesFromAnyChunks)
{
    const Bytes stream = {0x08, 0x01, 0x00, 0x10, 0x12, 0x34,      // card write
                          0x07,                                    // garbage byte
                          0x48, 0x03, 0x00, 0x20, 0x00, 0x01, 0xAA, 0xBB, 0xCC, 0xDD,
                          0x90, 0x02, 0x70, 0x00};                 // 24-bit ASIC read
    for (size_t chunk : {size_t(1), size_t(2), size_t(5), stream.size()}) {
        FrameAssembler a;
        std::vector<Frame> frames;
        for (size_t off = 0; off < stream.size(); off += chunk) {
            a.feed(stream.data() + off, std::min(chunk, stream.size() - off));
            while (auto f = a.next())
                frames.push_back(*f);
        }
        ASSERT_EQ(frames.size(), 4u) << chunk;
        EXPECT_TRUE(frames[0].valid);
        EXPECT_EQ(frames[0].values, (std::vector<uint32_t>{0x1234}));
        EXPECT_FALSE(frames[1].valid);
        EXPECT_EQ(frames[2].count, 2);
        EXPECT_EQ(frames[2].values, (std::vector<uint32_t>{0xAABB, 0xCCDD}));
        EXPECT_EQ(frames[2].mask, 0x03);
        EXPECT_TRUE(frames[3].isRead());
        EXPECT_TRUE(frames[3].isData24());
        EXPECT_EQ(frames[3].address, 0x7000);
        EXPECT_EQ(a.pending(), 0u);
    }
}

class SimExecute : public ::testing::Test {
protected:
    SimExecute() : bus("A")
    {
        bus.addCard(2, 0x0202, 0xAC1E);
        bus.addCard(5, 0x0505, 0xAC1E);
        bus.addAsic(3);
        bus.addAsic(4);
    }
    std::optional<Bytes> run(const Bytes& raw) { return execute(bus, decodeFrame(raw.data(), raw.size()), Clock::now()); }
    Bus bus;
};

// Writes reach every card the mask selects. Which card answers a read that
// selects several is the emulator's choice (the lowest present one), not the card's.
TEST_F(SimExecute, WritesReachEverySelectedCardReadsTheLowest)
{
    EXPECT_FALSE(run({0x08, 0xFF, 0x12, 0x34, 0xBE, 0xEF}));
    EXPECT_EQ(bus.card(2)->reg(0x1234), 0xBEEF);
    EXPECT_EQ(bus.card(5)->reg(0x1234), 0xBEEF);
    bus.card(5)->setReg(0x1234, 0x5555);
    EXPECT_EQ(run({0x88, 0x10, 0x12, 0x34}), (Bytes{0x40, 0x12, 0x34, 0x55, 0x55}));
    EXPECT_EQ(run({0x88, 0x12, 0x12, 0x34}), (Bytes{0x40, 0x12, 0x34, 0xBE, 0xEF}));
    EXPECT_FALSE(run({0x88, 0x01, 0x12, 0x34})); // slot 1 is empty: no answer
    EXPECT_FALSE(run({0x88, 0x00, 0x12, 0x34}));
    EXPECT_EQ(run({0xC8, 0x02, 0xFF, 0xFB, 0x00, 0x01}), (Bytes{0xC0, 0xFF, 0xFB, 0x00, 0x01, 0xAC, 0x1E, 0x02, 0x02}));
}

TEST_F(SimExecute, AsicDataWidthFollowsTheFrame)
{
    EXPECT_FALSE(run({0x10, 0x04, 0x70, 0x00, 0x12, 0x34, 0x56}));
    EXPECT_EQ(run({0x90, 0x0C, 0x70, 0x00}), (Bytes{0x00, 0x70, 0x00, 0x12, 0x34, 0x56}));
    EXPECT_EQ(run({0xA0, 0x04, 0x70, 0x00}), (Bytes{0x20, 0x70, 0x00, 0x34, 0x56}));
    EXPECT_EQ(run({0xD0, 0x04, 0x70, 0x00, 0x00, 0x00}), (Bytes{0xA0, 0x70, 0x00, 0x00, 0x00, 0x12, 0x34, 0x56}));
    EXPECT_EQ(run({0xE0, 0x04, 0x70, 0x00, 0x00, 0x00}), (Bytes{0x80, 0x70, 0x00, 0x00, 0x00, 0x34, 0x56}));
    EXPECT_FALSE(run({0x80, 0x03, 0x70, 0x00})); // ASICs 1 and 2 are absent
    EXPECT_FALSE(run({0x00, 0x08, 0x40, 0x00, 0xFF, 0xFF}));
    EXPECT_EQ(bus.asic(3)->reg(0x4000), 0u);
    EXPECT_EQ(bus.asic(4)->reg(0x4000), 0xFFFFu);
}

// With ACADIA firmware an ASIC block steps the address only while bit 0 of
// its card's 0x0102 (address increment) is set; other firmware always steps.
TEST(SimAcadiaAddressIncrement, Bit0Of0102DecidesWhetherBlocksStep)
{
    struct Case {
        uint16_t firmware;
        uint16_t increment;
        bool steps;
    } cases[] = {{0xACDA, 0x0000, false}, {0xACDA, 0x0001, true}, {0xACDA, 0x0006, false},
                 {0xAC1E, 0x0000, true},  {0xBCDE, 0x0000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.firmware) + " " + std::to_string(c.increment));
        Bus bus("A");
        bus.addCard(1, 0x0101, c.firmware).setReg(0x0102, c.increment);
        bus.addAsic(1);
        auto run = [&bus](const Bytes& raw) { return execute(bus, decodeFrame(raw.data(), raw.size()), Clock::now()); };
        run({0x40, 0x01, 0x20, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03});
        EXPECT_EQ(bus.asic(1)->reg(0x2000), c.steps ? 1u : 3u);
        EXPECT_EQ(bus.asic(1)->reg(0x2001), c.steps ? 2u : 0u);
        EXPECT_EQ(bus.asic(1)->reg(0x2002), c.steps ? 3u : 0u);
        bus.asic(1)->setReg(0x2001, 0x0055);
        EXPECT_EQ(run({0xC0, 0x01, 0x20, 0x00, 0x00, 0x01}),
                  c.steps ? (Bytes{0x80, 0x20, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x55})
                          : (Bytes{0x80, 0x20, 0x00, 0x00, 0x01, 0x00, 0x03, 0x00, 0x03}));
    }
}
