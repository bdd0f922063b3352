// The FIFO status words 0x01A0-0x01AB, the layout word 0xFFFE, the FIFO reset
// 0x01A1 and the count of lost frames in 0x0184, as the card answers them.
#include "cardframes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

using namespace simtest;

namespace {

// Two cards share bus A. The FIFO is set to 40000 bytes, which is four of the test frames.
class FifoStatus : public ::testing::Test {
protected:
    FifoStatus()
    {
        kavrisim::Bus& bus = sim.addBus("A");
        bus.addCard(1, 0x0101, 0xAC1E);
        bus.addCard(2, 0x0202, 0xAC1E);
        sim.start();
        control(sim, "fifo A size=40000");
    }
    // Index i holds register 0x01A0 + i, read through card 1.
    std::vector<long> words()
    {
        std::vector<long> w;
        for (uint16_t a = 0x01A0; a <= 0x01AB; ++a)
            w.push_back(readCard(sim, "A", 0x01, a));
        return w;
    }
    // Frames of 10000 bytes, pushed at once.
    void frames(int n)
    {
        // Polls the status up to 1000 times, 5 ms apart, until "running 0". FAIL only returns from
        // this helper; the test goes on.
        control(sim, "science A start 5000 frames=" + std::to_string(n) + " rate=unpaced");
        for (int i = 0; i < 1000; ++i) {
            std::istringstream in(control(sim, "science A status"));
            std::string key, value;
            while (in >> key >> value)
                if (key == "running" && value == "0")
                    return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        FAIL() << "the source did not finish";
    }
    kavrisim::Simulator sim;
};

// Bits of word 0x01A0, which is words()[0].
constexpr long kMainFull = 0x0001, kMainEmpty = 0x0010, kLinksEmpty = 0x0060;
constexpr long kFifo1Full = 0x0100, kFifo1Empty = 0x0400, kFifo2Empty = 0x0800;

} // namespace

TEST_F(FifoStatus, WordsFollowWhatTheFifoHolds)
{
    EXPECT_EQ(readCard(sim, "A", 0x01, 0xFFFE), 0x8000) << "one main FIFO";
    EXPECT_EQ(words(), (std::vector<long>{kMainEmpty | kLinksEmpty, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    frames(3); // 30000 bytes: 15000 16-bit words = 3 x 4096 + 2712
    // Word 2 counts whole blocks of 4096 and word 3 the rest: 3 x 4096 + 2712 = 15000.
    EXPECT_EQ(words(), (std::vector<long>{kLinksEmpty, 0, 3, 2712, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(readCard(sim, "A", 0x01, 0x0184), 0);

    frames(2); // the first fits, the second is lost
    EXPECT_EQ(words()[0], kMainFull | kLinksEmpty);
    // The fourth frame brings the total to 40000 bytes, which is 20000 words, and the fifth has no
    // room.
    EXPECT_EQ(words()[2] * 4096 + words()[3], 20000);
    EXPECT_EQ(readCard(sim, "A", 0x01, 0x0184), 1) << "Main FIFO Error";
    EXPECT_EQ(readCard(sim, "A", 0x02, 0x0184), 1) << "on every card of the chain";
    EXPECT_NE(control(sim, "fifo A").find("lost 1\n"), std::string::npos);

    // Writing 15 to 0x01A1 empties the FIFO.
    writeCard(sim, "A", 0x01, 0x01A1, 15);
    EXPECT_EQ(words()[0], kMainEmpty | kLinksEmpty);
    EXPECT_EQ(readCard(sim, "A", 0x01, 0x01A1), 15) << "the reset word reads back as written";
    EXPECT_EQ(readCard(sim, "A", 0x01, 0x0184), 1) << "the reset clears the FIFO, not its error counter";
}

TEST_F(FifoStatus, TwoFifoLayoutCountsEachHalf)
{
    // Each half holds 20000 bytes. Words 8-9 count FIFO1 and words 10-11 count FIFO2.
    control(sim, "fifo A layout=split");
    EXPECT_EQ(readCard(sim, "A", 0x01, 0xFFFE), 0x0002);
    EXPECT_EQ(words()[0], kMainEmpty | kLinksEmpty | kFifo1Empty | kFifo2Empty);
    frames(3); // the test frames go to FIFO1, which holds half: two fit
    const auto w = words();
    EXPECT_EQ(w[0], kMainFull | kLinksEmpty | kFifo1Full | kFifo2Empty);
    EXPECT_EQ(w[2] * 4096 + w[3], 10000);
    EXPECT_EQ(w[8] * 4096 + w[9], 10000);
    EXPECT_EQ(w[10] * 4096 + w[11], 0);
}

TEST_F(FifoStatus, TestsCanPinAnyWord)
{
    // A pinned word reads the same through every card of the chain, as the read of 0xFFFE through
    // card 2 shows.
    control(sim, "fifo A pin 0x01A0 0x0C01");
    control(sim, "fifo A pin 0xFFFE 0x1234");
    EXPECT_EQ(readCard(sim, "A", 0x01, 0x01A0), 0x0C01);
    EXPECT_EQ(readCard(sim, "A", 0x02, 0xFFFE), 0x1234);
    writeCard(sim, "A", 0x01, 0x01A0, 0x7777); // status words cannot be written
    control(sim, "fifo A pin 0x01A0 live");
    EXPECT_EQ(readCard(sim, "A", 0x01, 0x01A0), kMainEmpty | kLinksEmpty);
    // rfind(..., 0) tests only for the prefix. The reply for 0x0150, which is not a status word,
    // starts with "error: ".
    EXPECT_NE(sim.control("fifo A pin 0x0150 1").rfind("error: ", 0), std::string::npos);
}
