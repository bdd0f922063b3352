// The science FIFO of a chain: whole frames in, bytes out in order, whole
// frames lost when there is no room, two halves in the two-FIFO layout, the
// held flow of benchmarks, and the reset that ends the sources' runs.
#include "model/sciencefifo.h"

#include <gtest/gtest.h>

using kavrisim::ScienceFifo;
using Push = ScienceFifo::Push;

namespace {
std::vector<uint8_t> frameOf(size_t n, uint8_t value) { return std::vector<uint8_t>(n, value); }

std::vector<uint8_t> takeAll(ScienceFifo& fifo)
{
    std::vector<uint8_t> out(size_t(fifo.held()));
    out.resize(fifo.take(out.data(), out.size()));
    return out;
}

// A FIFO of 100 bytes with a run begun, counting the losses it reports to the card.
struct CountingFifo {
    CountingFifo()
    {
        fifo.setCapacity(100);
        fifo.onLost = [this](uint64_t n) { lostCalls += n; };
    }
    ScienceFifo fifo;
    uint64_t lostCalls = 0;
    const uint64_t run = fifo.beginRun();
};
} // namespace

TEST(ScienceFifo, WholeFramesAreStoredOrLost)
{
    CountingFifo counting;
    ScienceFifo& fifo = counting.fifo;
    const uint64_t run = counting.run;
    struct Case {
        size_t bytes;
        Push result;
        uint64_t held;
    } cases[] = {{40, Push::Stored, 40}, {40, Push::Stored, 80}, {40, Push::Lost, 80}, {20, Push::Stored, 100},
                 {1, Push::Lost, 100}};
    uint8_t value = 1;
    for (const Case& c : cases) {
        auto frame = frameOf(c.bytes, value++);
        EXPECT_EQ(fifo.push(run, std::move(frame)), c.result) << c.bytes;
        EXPECT_EQ(fifo.held(), c.held);
    }
    EXPECT_EQ(fifo.framesStored(), 3u);
    EXPECT_EQ(fifo.framesLost(), 2u);
    EXPECT_EQ(fifo.bytesLost(), 41u);
    EXPECT_EQ(counting.lostCalls, 2u);
    EXPECT_TRUE(fifo.full(0));

    // Bytes leave in order, a frame taken in pieces; the lost frame (3) is not among them.
    uint8_t piece[50];
    ASSERT_EQ(fifo.take(piece, 50), 50u);
    EXPECT_EQ(piece[39], 1);
    EXPECT_EQ(piece[40], 2);
    EXPECT_FALSE(fifo.full(0)) << "room again for a frame like the last one offered";
    const auto rest = takeAll(fifo);
    ASSERT_EQ(rest.size(), 50u);
    EXPECT_EQ(rest[29], 2);
    EXPECT_EQ(rest[30], 4);
    EXPECT_EQ(fifo.held(), 0u);
}

TEST(ScienceFifo, TwoFifoLayoutHalvesTheCapacity)
{
    ScienceFifo fifo;
    fifo.setCapacity(100);
    fifo.setLayout(ScienceFifo::Layout::Split);
    const uint64_t run = fifo.beginRun();
    EXPECT_EQ(fifo.push(run, frameOf(50, 1), 0), Push::Stored);
    EXPECT_EQ(fifo.push(run, frameOf(10, 2), 0), Push::Lost) << "FIFO1 holds half";
    EXPECT_EQ(fifo.push(run, frameOf(30, 3), 1), Push::Stored);
    EXPECT_EQ(fifo.push(run, frameOf(20, 4), 1), Push::Stored);
    EXPECT_EQ(fifo.held(0), 50u);
    EXPECT_EQ(fifo.held(1), 50u);
    EXPECT_TRUE(fifo.full(0));
    EXPECT_TRUE(fifo.full(1));
    const auto all = takeAll(fifo); // in the order they came, whatever their half
    ASSERT_EQ(all.size(), 100u);
    EXPECT_EQ(all[49], 1);
    EXPECT_EQ(all[50], 3);
    EXPECT_EQ(all[80], 4);
}

TEST(ScienceFifo, HeldFlowKeepsTheSourceWaitingInsteadOfLosing)
{
    ScienceFifo fifo;
    fifo.setCapacity(100);
    fifo.setFlow(ScienceFifo::Flow::Held);
    const uint64_t run = fifo.beginRun();
    EXPECT_EQ(fifo.push(run, frameOf(80, 1)), Push::Stored);
    auto waiting = frameOf(80, 2);
    EXPECT_EQ(fifo.push(run, std::move(waiting)), Push::Held);
    EXPECT_EQ(waiting.size(), 80u) << "a frame not taken stays with its source";
    int retries = 0;
    fifo.whenRoom([&] { ++retries; });
    uint8_t piece[10];
    fifo.take(piece, 10);
    EXPECT_EQ(retries, 1);
    fifo.take(piece, 10);
    EXPECT_EQ(retries, 1) << "a call-back runs once";
    EXPECT_EQ(fifo.framesLost(), 0u);
    uint8_t rest[60];
    fifo.take(rest, 60);
    EXPECT_EQ(fifo.push(run, frameOf(300, 3)), Push::Stored) << "an empty FIFO takes a frame larger than itself";
}

TEST(ScienceFifo, ResetEmptiesItAndEndsTheRuns)
{
    ScienceFifo fifo;
    const uint64_t before = fifo.beginRun();
    EXPECT_EQ(fifo.push(before, frameOf(10, 1)), Push::Stored);
    fifo.link.data = frameOf(5, 9);
    fifo.reset();
    EXPECT_EQ(fifo.held(), 0u);
    EXPECT_EQ(fifo.link.bytes(), 0u);
    EXPECT_TRUE(fifo.runEnded(before));
    EXPECT_EQ(fifo.push(before, frameOf(10, 1)), Push::Ended);
    const uint64_t after = fifo.beginRun();
    EXPECT_FALSE(fifo.runEnded(after));
    EXPECT_EQ(fifo.push(after, frameOf(10, 1)), Push::Stored);
}

// A source asks before it makes a frame: a frame without room is counted lost
// then and never made; with room nothing is stored until the frame comes.
TEST(ScienceFifo, FramesAreAdmittedBeforeTheyAreMade)
{
    CountingFifo counting;
    ScienceFifo& fifo = counting.fifo;
    const uint64_t run = counting.run;
    EXPECT_EQ(fifo.admit(run, 60), Push::Stored);
    EXPECT_EQ(fifo.held(), 0u) << "admitted, not stored";
    EXPECT_EQ(fifo.push(run, frameOf(60, 1)), Push::Stored);
    EXPECT_FALSE(fifo.hasRoom(60));
    EXPECT_EQ(fifo.admit(run, 60), Push::Lost);
    EXPECT_EQ(fifo.framesLost(), 1u);
    EXPECT_EQ(fifo.bytesLost(), 60u);
    EXPECT_EQ(counting.lostCalls, 1u) << "counted on the card as a pushed frame would be";
    EXPECT_TRUE(fifo.full(0));
    EXPECT_EQ(fifo.admit(run, 40), Push::Stored);
    fifo.reset();
    EXPECT_EQ(fifo.admit(run, 40), Push::Ended);
}

// The memory of a frame the outputs have emptied serves the next frame.
TEST(ScienceFifo, EmptiedFramesComeBackAsSpareBuffers)
{
    ScienceFifo fifo;
    const uint64_t run = fifo.beginRun();
    EXPECT_TRUE(fifo.spareFrame().empty());
    auto frame = frameOf(4096, 7);
    const uint8_t* memory = frame.data();
    ASSERT_EQ(fifo.push(run, std::move(frame)), Push::Stored);
    uint8_t piece[1000];
    fifo.take(piece, sizeof piece);
    EXPECT_TRUE(fifo.spareFrame().empty()) << "still being sent";
    takeAll(fifo);
    const auto spare = fifo.spareFrame();
    EXPECT_EQ(spare.data(), memory);
    EXPECT_EQ(spare.size(), 4096u);
    EXPECT_TRUE(fifo.spareFrame().empty());
}
