// The set-up plans: what the ramp, the test pattern, its FIFO routing and the
// science path will write, time-outs and frame counts, and the refusals.
#include "services/acqsetup.h"

#include "qtprint.h"

#include <gtest/gtest.h>

#include <climits>

using KAVRI_Global::AcqParam;
using KAVRI_Global::TestPattern;

// gtest picks up these overloads to print mismatching writes as hex address and value (plus the
// failure text) instead of raw bytes.
void PrintTo(const AsicWrite& w, std::ostream* os)
{
    *os << std::hex << "{0x" << w.address << ", 0x" << w.value << ", \"" << w.failure.toStdString() << "\"}";
}
void PrintTo(const CardWrite& w, std::ostream* os) { *os << std::hex << "{0x" << w.address << ", 0x" << w.value << "}"; }

namespace {

// Only the four ramp registers are set; every other field keeps AcqParam's defaults.
AcqParam rampGroup()
{
    AcqParam g;
    g.readAddr = 0x4001;
    g.resetAddr = 0x4002;
    g.groupAddr = 0x4003;
    g.dropAddr = 0x4004;
    return g;
}

// The second field is fixed at "1", which the succeeded line reports as Exposures: 1. The last
// flag is false, which leaves the CLKDRP bit cleared.
RampFields rampFields(const char* reads, const char* groups, const char* drops, const char* resets, bool send)
{
    return {reads, "1", groups, drops, resets, send, false};
}

} // namespace

TEST(AcqSetup, RampTimeoutsAndFrames)
{
    const AcqParam g = rampGroup();
    // With reads 2, groups 4, drops 0 and resets 3, the flag set gives groups × reads = 8 frames.
    // Cleared, it gives groups × (reads + resets) = 4 × 5 = 20, and the trigger time-out grows
    // from 8000 to 12500 ms.
    RampPlan sent = PlanAsicRamp(rampFields("2", "4", "0", "3", true), g);
    ASSERT_TRUE(sent.ok);
    EXPECT_EQ(sent.triggerTimeoutMs, 8000);
    EXPECT_EQ(sent.frameTimeoutMs, 6500);
    EXPECT_EQ(sent.frames, 8);
    const RampPlan kept = PlanAsicRamp(rampFields("2", "4", "0", "3", false), g);
    EXPECT_EQ(kept.triggerTimeoutMs, 12500);
    EXPECT_EQ(kept.frames, 20);
    // The writes come in the order reads, resets, groups, drops, each with its own failure text,
    // and a drop count of 0 is still written.
    EXPECT_EQ(sent.writes, (QVector<AsicWrite>{
                               {0x4001, 2, "Configuration for number of read frames failed "},
                               {0x4002, 3, "Configuration for number of reset frames failed "},
                               {0x4003, 4, "Configuration for number of groups failed "},
                               {0x4004, 0, "Configuration for number of drops to ASIC failed "},
                           }));
    EXPECT_EQ(sent.succeededLine,
              "ASIC configuration succeeded. Resets: 3, Reads: 2, Groups: 4, Drops: 0, Exposures: 1");
}

TEST(AcqSetup, RampCountsAreWideAndTimeoutsClamped)
{
    // Counts are computed wide: 65535 × (65535 + 65535) = 8,589,672,450 frames, above 2^32.
    // Time-outs that would overflow stop at INT_MAX instead of wrapping.
    AcqParam g = rampGroup();
    g.timeout = 65535;
    g.dropWait = INT32_MAX;
    // 65535 groups of 65535 reads and 65535 resets: 8.6e9 frames, beyond 32 bits.
    const RampPlan plan = PlanAsicRamp(rampFields("65535", "65535", "2147483647", "65535", false), g);
    ASSERT_TRUE(plan.ok);
    EXPECT_EQ(plan.frames, int64_t(65535) * (65535 + 65535));
    EXPECT_EQ(plan.triggerTimeoutMs, INT_MAX);
    EXPECT_EQ(plan.frameTimeoutMs, INT_MAX);
}

TEST(AcqSetup, DropsSplitOverTwoRegisters)
{
    AcqParam g;
    g.dropAddr = 0x4004;
    g.drop2Addr = 0x4005;
    // 70000 is 0x11170. The low 16 bits, 0x1170, go to DROP and the rest, 1, to DROP2; the read,
    // group and reset writes are absent here.
    const RampPlan plan = PlanAsicRamp(rampFields("1", "1", "70000", "0", false), g);
    EXPECT_EQ(plan.writes, (QVector<AsicWrite>{
                               {0x4004, 0x1170, "Configuration for  number of drops failed "},
                               {0x4005, 1, "Configuration for number of drops to ASIC failed "},
                           }));
    // With the DROP address 0, only one of the two writes remains.
    g.dropAddr = 0;
    EXPECT_EQ(PlanAsicRamp(rampFields("1", "1", "70000", "0", false), g).writes.size(), 1);
}

TEST(AcqSetup, SwitchBitsAreBitNumbersBothWays)
{
    AcqParam g;
    g.sendRstAddr = 0x4010;
    g.sendRstBit = 3;
    g.clkDrpAddr = 0x4011;
    g.clkDrpBit = 2;
    RampFields fields = rampFields("1", "1", "0", "0", true);
    // Switches are read-modify-write: Apply takes the word read back and sets or clears one bit.
    // Bit 3 gives 0x8, not the value 3.
    const RampPlan on = PlanAsicRamp(fields, g);
    ASSERT_EQ(on.switches.size(), 2);
    EXPECT_EQ(on.switches[0].address, 0x4010);
    EXPECT_EQ(on.switches[0].Apply(0x0), 0x8u); // bit 3 set, not the mask 3
    EXPECT_EQ(on.switches[1].Apply(0xFF), 0xFBu); // chkClkDrop unchecked: bit 2 cleared
    fields.sendResetFrames = false;
    // Clearing the flag clears the same bit, so 0xFF becomes 0xF7. readFailure is the line for a
    // failed read of that word.
    const RampPlan off = PlanAsicRamp(fields, g);
    EXPECT_EQ(off.switches[0].Apply(0xFF), 0xF7u);
    EXPECT_EQ(off.switches[0].readFailure, "Reading configuration of sending reset frame failed");
}

TEST(AcqSetup, RampRefusalsWriteNothing)
{
    AcqParam g = rampGroup();
    const QString range = "Invalid number of read frames / exposures / groups. Should be in the range [1, 65535]";
    struct Refusal {
        RampFields fields;
        AcqParam group;
        QString line;
    };
    // The parser accepts a negative DROPWAIT and bits over 23; the ramp plan is where they are
    // refused.
    AcqParam negativeWait = g;
    negativeWait.dropWait = -1;
    AcqParam bigSendBit = g;
    bigSendBit.sendRstAddr = 0x4010;
    bigSendBit.sendRstBit = 24;
    AcqParam bigClockBit = g;
    bigClockBit.clkDrpAddr = 0x4011;
    bigClockBit.clkDrpBit = 31;
    // Zero groups, zero reads and an unreadable exposures field share one range message. Drops of
    // -1, a negative DROPWAIT and each bad bit number have their own message.
    const Refusal refusals[] = {
        {rampFields("1", "0", "0", "0", false), g, range},
        {rampFields("0", "1", "0", "0", false), g, range},
        {{"1", "x", "1", "0", "0", false, false}, g, range},
        {rampFields("1", "1", "-1", "0", false), g, "Invalid number of drops. Should be in the range [0, 2147483647]"},
        {rampFields("1", "1", "0", "0", false), negativeWait,
         "Invalid DROPWAIT -1 in Config_Acquire.ini. Should be >= 0"},
        {rampFields("1", "1", "0", "0", false), bigSendBit,
         "Invalid SENDRST bit number 24 in Config_Acquire.ini. Should be in the range [0, 23]"},
        {rampFields("1", "1", "0", "0", false), bigClockBit,
         "Invalid CLKDRP bit number 31 in Config_Acquire.ini. Should be in the range [0, 23]"},
    };
    // Each refusal happens before any write is planned: ok is false, there are no writes and there
    // is exactly one log line.
    for (const Refusal& r : refusals) {
        const RampPlan plan = PlanAsicRamp(r.fields, r.group);
        EXPECT_FALSE(plan.ok) << r.line.toStdString();
        EXPECT_TRUE(plan.writes.isEmpty());
        EXPECT_EQ(plan.log, QStringList{r.line});
    }
}

TEST(AcqSetup, TestPatternRegistersFollowTheModeInAnyCase)
{
    AcqParam g;
    g.trgDest = false;
    // QVector::value(0) returns a default-constructed write when the plan is empty, so a refused
    // plan yields address 0 here rather than indexing past the end.
    const auto blockOf = [&g](const char* mode, ScienceLink link) {
        g.testPattern = mode;
        return PlanTestPattern("64", "32", "5", g, link).writes.value(0).address;
    };
    // For PORT_FIFO the block depends on the science link; the ASIC FIFO modes size 0x01B2
    // whatever the link.
    EXPECT_EQ(blockOf("PORT_FIFO", ScienceLink::GigE), 0x01D2);
    EXPECT_EQ(blockOf("PORT_FIFO", ScienceLink::Usb), 0x01E2);
    EXPECT_EQ(blockOf("PORT_FIFO", ScienceLink::CameraLink), 0x01C2);
    EXPECT_EQ(blockOf("ASIC_FIFO_1X", ScienceLink::GigE), 0x01B2);
    // Lower case routes the FIFOs, so it must size the same block.
    EXPECT_EQ(blockOf("asic_fifo_2x", ScienceLink::Usb), 0x01B2);

    g.testPattern = "PORT_FIFO";
    const TestPatternPlan plan = PlanTestPattern("64", "32", "5", g, ScienceLink::GigE);
    // Width and height go out as side - 1 (64 → 63, 32 → 31) and the read count as written, in
    // three consecutive registers. Both time-outs are 8000 ms.
    EXPECT_EQ(plan.writes, (QVector<CardWrite>{{0x01D2, 63}, {0x01D3, 31}, {0x01D4, 5}}));
    EXPECT_EQ(plan.frames, 5);
    EXPECT_EQ(plan.triggerTimeoutMs, 8000);
    EXPECT_EQ(plan.frameTimeoutMs, 8000);
    // Sides up to 65535 (the card takes side - 1 in 16 bits), none below 1.
    EXPECT_EQ(PlanTestPattern("65535", "40000", "1", g, ScienceLink::GigE).writes.value(1).value, 39999);
    // Zero, negative, over-65535 and non-numeric sides are all refused with the same single line.
    for (const char* bad : {"0", "-4", "65536", "x"}) {
        const TestPatternPlan refused = PlanTestPattern(bad, "32", "5", g, ScienceLink::GigE);
        EXPECT_FALSE(refused.ok) << bad;
        EXPECT_EQ(refused.log, QStringList{"Invalid Image width, height and number of reads. Should be in the range "
                                           "[1, 65535]"});
    }
}

TEST(AcqSetup, PatternFifoRoutingCardByCard)
{
    AcqParam g;
    g.trgDest = false;
    g.testPattern = "asic_fifo_2x";
    // The selected ASICs are grouped per card, one entry per card in card order, each with its
    // routing bits.
    const PatternFifoPlan plan = PlanPatternFifo(g, ScienceLink::GigE, 0x90); // chkASIC5 and chkASIC8
    ASSERT_TRUE(plan.needed);
    ASSERT_EQ(plan.cards.size(), 2);
    EXPECT_EQ(plan.cards[0].card, 3);
    EXPECT_EQ(plan.cards[0].bits, 1);
    EXPECT_EQ(plan.cards[1].card, 4);
    EXPECT_EQ(plan.cards[1].bits, 4);
    // Bits of an earlier run are cleared; other bits of the card stay.
    EXPECT_EQ(plan.RoutedWord(0x0, 1), 0x1);
    EXPECT_EQ(plan.RoutedWord(0x5 | 0x100, 1), 0x101);
    EXPECT_EQ(plan.CardFailure(3), "Configuration for KAVRI 3 pattern (FIFO_2X) failed. ");
    EXPECT_EQ(plan.SucceededLine(), "Configuration for KAVRI FIFO_2X succeeded");

    g.testPattern = "ASIC_FIFO_1X";
    const PatternFifoPlan one = PlanPatternFifo(g, ScienceLink::Usb, 0x05);
    ASSERT_EQ(one.cards.size(), 2);
    EXPECT_EQ(one.cards[1].card, 3);
    // The second position's bit of a 2X run goes too: the card would send its FIFO as well.
    EXPECT_EQ(one.RoutedWord(0x7, 1), 0x3);
    EXPECT_EQ(one.SucceededLine(), "Configuraiton for KAVRI FIFO_1X succeeded");

    g.testPattern = "port_fifo";
    // Routing is needed only for the ASIC FIFO modes off Camera Link. An unknown pattern is
    // refused with a log line, but with trgDest true nothing is planned and the pattern is not
    // checked.
    EXPECT_FALSE(PlanPatternFifo(g, ScienceLink::GigE, 1).needed);
    g.testPattern = "ASIC_FIFO_2X";
    EXPECT_FALSE(PlanPatternFifo(g, ScienceLink::CameraLink, 1).needed);
    g.testPattern = "FIFO";
    const PatternFifoPlan odd = PlanPatternFifo(g, ScienceLink::GigE, 1);
    EXPECT_FALSE(odd.ok);
    EXPECT_EQ(odd.log, QStringList{"Unexpected KAVRI Test Pattern in Config_Acquire.ini file"});
    g.trgDest = true;
    EXPECT_FALSE(PlanPatternFifo(g, ScienceLink::GigE, 1).needed);
}

TEST(AcqSetup, SciencePlanSizesAndModeWords)
{
    AcqParam g;
    // On GigE with 2048 × 2048, third field 1792, extra "100" and mask 0x05 (bits 0 and 2, names
    // "1" and "3"), the frame is (4194304 + 1792 + 100) × 2 = 8,392,392 for the two selected
    // ASICs.
    ScienceFields f{ScienceLink::GigE, 2048, 2048, 1792, "100", 0x05, true, false, "20"};
    SciencePlan plan = PlanScienceInterface(f, g);
    ASSERT_TRUE(plan.ok);
    EXPECT_EQ(plan.asicNames, (QStringList{"1", "3"}));
    EXPECT_EQ(plan.framePixels, (2048u * 2048 + 1792 + 100) * 2);
    EXPECT_EQ(plan.blockSize, 2048);
    EXPECT_EQ(plan.modeWord, 0);

    g.trgDest = false;
    g.testPattern = "Port_Fifo";
    g.dataFormat = 1;
    f.link = ScienceLink::Usb;
    f.dualPipe = true;
    plan = PlanScienceInterface(f, g);
    // With the test pattern on the card, data format 1 and dual pipe, USB gives mode word 0x171
    // and Camera Link gives 0x50. The USB buffer count comes from its text field.
    EXPECT_EQ(plan.modeWord, 0x171);
    EXPECT_EQ(plan.usbBuffers, 20);
    f.link = ScienceLink::CameraLink;
    plan = PlanScienceInterface(f, g);
    EXPECT_EQ(plan.modeWord, 0x50);
    EXPECT_EQ(plan.framePixels, 2048u * 2048 * 2 + 1792 * 2); // no extra pixels on Camera Link
    f.extraPixels = "70000"; // read as 16 bits: counts as 0
    f.link = ScienceLink::GigE;
    EXPECT_EQ(PlanScienceInterface(f, g).framePixels, (2048u * 2048 + 1792) * 2);
}

TEST(AcqSetup, SciencePlanRefusals)
{
    AcqParam g;
    // Each refusal row expects ok false and exactly one log line.
    AcqParam format4 = g;
    format4.dataFormat = 4;
    AcqParam noChannels = g;
    noChannels.sortMode = 1;
    noChannels.sortChans = 0;
    struct Refusal {
        ScienceFields f;
        AcqParam group;
        QString line;
    };
    // 65535 × 65535 × 2 = 8,589,672,450 exceeds 4,294,967,295, so the size must be formed in 64
    // bits before it is refused. The 64 × 64 two-ASIC row, with its first flag false, fails
    // earlier on block size.
    const Refusal refusals[] = {
        {{ScienceLink::GigE, 64, 64, 0, "", 0x00, false, false, ""}, g, "WARNING: At least one ASIC should be selected"},
        {{ScienceLink::GigE, 64, 64, 0, "", 0x03, false, false, ""}, g,
         "WARING: Invalid block size for the Multi-ASIC setup"},
        {{ScienceLink::GigE, 65535, 65535, 0, "", 0x03, true, false, ""}, g,
         "Invalid frame size: 8589672450 pixels per frame exceed 32 bits"},
        {{ScienceLink::Usb, 64, 64, 0, "", 0x01, false, false, "0"}, g, "Invalid USB buffer size"},
        {{ScienceLink::GigE, 64, 64, 0, "", 0x01, false, false, ""}, format4,
         "Invalid KAVRI science data format (0=16-bit words, 1=24-bit words, 2=32-bit words, 3=32 bit words)"},
        {{ScienceLink::GigE, 64, 64, 0, "", 0x01, false, false, ""}, noChannels,
         "Invalid SORTCHANS 0 for SORTMODE 1 in Config_Acquire.ini. Should be in the range [1, 255]"},
    };
    for (const Refusal& r : refusals) {
        const SciencePlan plan = PlanScienceInterface(r.f, r.group);
        EXPECT_FALSE(plan.ok) << r.line.toStdString();
        EXPECT_EQ(plan.log, QStringList{r.line});
    }
    // Camera Link does not look at the data format.
    EXPECT_TRUE(PlanScienceInterface({ScienceLink::CameraLink, 64, 64, 0, "", 0x01, false, false, ""}, format4).ok);
}
