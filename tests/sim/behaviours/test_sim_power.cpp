// What the emulated card does to its ASICs: power from its supplies, the
// reset line, and a firmware reload that brings the card and its ASICs back
// to their power-on state.
#include "cardframes.h"
#include "core/topologyfile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

using namespace simtest;

namespace {

// Chain A: card 1 (SIDECAR) serves ASICs 1 and 2, card 2 serves ASIC 3.
class EmulatedAsics : public ::testing::Test {
protected:
    // extra lines are appended after the shared chain, so a fixture can add supplies, cards or
    // firmware.
    explicit EmulatedAsics(const std::string& extra = "")
    {
        std::istringstream in("bus A\ncard A 1 0x0101 sidecar\ncard A 2 0x0202 sidecar\n"
                              "asic A 1\nasic A 2\nasic A 3 card=2\n" +
                              extra);
        kavrisim::loadTopology(sim, in);
    }
    kavrisim::Simulator sim;
};

} // namespace

class AsicPower : public EmulatedAsics {};

TEST_F(AsicPower, AnUnpoweredAsicAnswersNothingAndLosesItsMemory)
{
    // In these masks bit n-1 selects ASIC n, or card n for card registers: 0x03 is the first two,
    // 0x04 the third.
    EXPECT_EQ(readAsic(sim, "A", 0x01, 0x4000), -1) << "the card comes up with its ASIC supplies off";
    writeAsic(sim, "A", 0x01, 0x4000, 0x1111); // reaches nothing
    // Powers card 1's supplies, so ASICs 1 and 2 answer; ASIC 3 on card 2 stays off.
    control(sim, "power A 1 on");
    EXPECT_EQ(readAsic(sim, "A", 0x01, 0x4000), 0);
    writeAsic(sim, "A", 0x03, 0x4000, 0x1234);
    EXPECT_EQ(readAsic(sim, "A", 0x02, 0x4000), 0x1234);
    EXPECT_EQ(readAsic(sim, "A", 0x04, 0x4000), -1) << "card 2 does not power its ASIC";

    // Each case turns one of ASIC 1's supplies off and back on through a card register. For
    // 0x032B, 0.5 V gives (1 - 0.5/4.089) x 3792, about 3328, and 2.5 V gives about 1473.
    struct Case {
        const char* what;
        uint16_t address, off, on;
    } cases[] = {
        {"VDDIO of ASIC 1 switched off", 0x0320, 0x0200, 0x0600},
        {"VDDLOW of ASIC 1 switched off", 0x0320, 0x0400, 0x0600},
        {"VDDLOW of ASIC 1 at 0.5 V", 0x032B, uint16_t((1 - 0.5 / 4.089) * 3792), uint16_t((1 - 2.5 / 4.089) * 3792)},
        {"VDDIO current limit at 0 mA", 0x0330, 0, 4095},
    };
    // 0x5678 is written to both ASICs first. After power returns, ASIC 1 reads 0, which shows its
    // memory was lost, while ASIC 2 keeps the value.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeAsic(sim, "A", 0x03, 0x4001, 0x5678);
        writeCard(sim, "A", 0x01, c.address, c.off);
        EXPECT_EQ(readAsic(sim, "A", 0x01, 0x4001), -1);
        EXPECT_EQ(readAsic(sim, "A", 0x02, 0x4001), 0x5678) << "ASIC 2 has supplies of its own";
        writeCard(sim, "A", 0x01, c.address, c.on);
        EXPECT_EQ(readAsic(sim, "A", 0x01, 0x4001), 0) << "its registers are lost";
        EXPECT_EQ(readAsic(sim, "A", 0x02, 0x4001), 0x5678);
    }
    writeCard(sim, "A", 0x01, 0x0300, 0); // the 5 V rail of all ASIC supplies
    // -1 with mask 0x03 means neither ASIC answered.
    EXPECT_EQ(readAsic(sim, "A", 0x03, 0x4001), -1);
}

// Which ASIC answers a read that selects several is the emulator's choice:
// the lowest-numbered one that answers.
TEST_F(AsicPower, AReadOfSeveralIsAnsweredByTheLowestPoweredOne)
{
    // With ASIC 1 off, ASIC 2 answers the read that selects both.
    control(sim, "power A 1 on");
    writeAsic(sim, "A", 0x02, 0x4000, 0x0202);
    writeCard(sim, "A", 0x01, 0x0320, 0); // ASIC 1 off
    EXPECT_EQ(readAsic(sim, "A", 0x03, 0x4000), 0x0202);
}

class AsicResetLine : public EmulatedAsics {
protected:
    // Both cards' supplies are on, so ASIC 3 answers too and its unchanged value can be checked.
    AsicResetLine() : EmulatedAsics("power A 1 on\npower A 2 on\n") {}
};

// From the cases, only a change of bit 3 followed directly by the change back resets ASICs. A
// write between the two changes leaves them untouched.
TEST_F(AsicResetLine, APulseResetsTheCardsAsicsAnEdgeDoesNot)
{
    struct Case {
        const char* what;
        std::vector<uint16_t> writes; // to 0x0210 of card 1, whose line is bit 3 (SIDECAR)
        bool reset;
    } cases[] = {
        {"high pulse", {0x0008, 0x0000}, true},
        {"low pulse from high", {0x0008, 0x0000, 0x0008}, true},
        {"one edge", {0x0008}, false},
        {"other bits only", {0x0001, 0x0000}, false},
        {"an edge, a write without one, the edge back", {0x0008, 0x0009, 0x0001}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with the line low on both cards and card 1's recorded line history
        // cleared, so an earlier case leaves no edge behind.
        writeCard(sim, "A", 0x03, 0x0210, 0);
        control(sim, "resetline A 1 clear");
        writeAsic(sim, "A", 0x07, 0x6900, 0x00F0);
        for (uint16_t w : c.writes)
            writeCard(sim, "A", 0x01, 0x0210, w);
        EXPECT_EQ(readAsic(sim, "A", 0x01, 0x6900), c.reset ? 0 : 0x00F0);
        EXPECT_EQ(readAsic(sim, "A", 0x02, 0x6900), c.reset ? 0 : 0x00F0);
        EXPECT_EQ(readAsic(sim, "A", 0x04, 0x6900), 0x00F0) << "card 2's line did not move";
    }
}

class FirmwareReload : public EmulatedAsics {
protected:
    // Card 3, with ASIC 5 (mask 0x10), has a slot 1 that never loads and a slot 2 that loads as a
    // different kind.
    FirmwareReload()
        : EmulatedAsics("card A 3 0x0303 sidecar status=0x0011\nasic A 5 card=3\npower A 3 on\n"
                        "firmware A 3 1 none \"never ends\"\n"
                        "firmware A 3 2 acadia \"ACADIA\" load=50\n")
    {
    }
};

TEST_F(FirmwareReload, TheCardComesBackAtItsPowerOnValues)
{
    // State is changed before the reload so that the checks below can show it reset. Writing 2 to
    // 0x1008 loads slot 2.
    writeCard(sim, "A", 0x04, 0x0150, 0x4321);
    control(sim, "errcount A 3 21 7");
    writeAsic(sim, "A", 0x10, 0x4000, 0x0005);
    writeCard(sim, "A", 0x04, 0x1008, 2);

    // Until it is done the card answers nothing; what reaches it meanwhile is lost.
    long kind = -1;
    // Reads give -1 while the card is silent. The loop tries up to 500 times, 2 ms apart.
    for (int i = 0; i < 500 && kind == -1; ++i) {
        writeCard(sim, "A", 0x04, 0x0151, 9);
        kind = readCard(sim, "A", 0x04, 0xFFFB);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(kind, 0xACDA);
    // A write after the load is kept, unlike the values written before it.
    writeCard(sim, "A", 0x04, 0x0152, 3);
    EXPECT_EQ(readCard(sim, "A", 0x04, 0xFFFC), 0x0303) << "its id stays";
    EXPECT_EQ(readCard(sim, "A", 0x04, 0x0008), 0x0011) << "its status word from power-on";
    EXPECT_EQ(readCard(sim, "A", 0x04, 0x1008), 2) << "the slot it loaded";
    EXPECT_EQ(readCard(sim, "A", 0x04, 0x0150), 0);
    EXPECT_EQ(readCard(sim, "A", 0x04, 0x0184), 0) << "error counters cleared";
    EXPECT_EQ(readCard(sim, "A", 0x04, 0x0152), 3);
    EXPECT_EQ(readAsic(sim, "A", 0x10, 0x4000), 0) << "the ASIC's memory is lost; its supplies come up as declared";
    EXPECT_EQ(readAsic(sim, "A", 0x10, 0x04F9), 0xA501) << "it answers as the new kind";
}

TEST_F(FirmwareReload, ASlotThatNeverLoadsLeavesTheCardSilent)
{
    // Slot 1 never finishes loading, so after 100 ms card 3 and ASIC 5 still read -1.
    writeCard(sim, "A", 0x04, 0x1008, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(readCard(sim, "A", 0x04, 0xFFFC), -1);
    EXPECT_EQ(readAsic(sim, "A", 0x10, 0x4000), -1);
    // Mask 0x03 reads card 1's id, so the chain still answers around the silent card.
    EXPECT_EQ(readCard(sim, "A", 0x03, 0xFFFC), 0x0101) << "the other cards of the chain still answer";
}
