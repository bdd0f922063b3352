// The ramp plan: which frames a SIDECAR ramp sends, when, and how long their
// pixels integrated, in frame times.
#include "generators/rampplan.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace kavrisim;

namespace {
// "R1.2@3/2" reset 2 of ramp 1 leaving at 3 T, integrated 2 T; "N1.2.3@9/8" ramp 1 group 2 read 3.
std::string walk(const RampSettings& s)
{
    // Walks the plan to its end, checking that indices run 0, 1, 2 … without gaps and that each
    // frame lasts exactly one frame time.
    RampPlan plan(s);
    std::ostringstream out;
    PlannedFrame f;
    uint64_t expectIndex = 0;
    while (plan.next(f)) {
        EXPECT_EQ(f.index, expectIndex++);
        EXPECT_DOUBLE_EQ(f.leaves - f.begins, s.frameTime);
        if (f.kind == PlannedFrame::Reset)
            out << "R" << f.ramp << "." << f.reset;
        else
            out << "N" << f.ramp << "." << f.group << "." << f.read;
        // Times are printed in frame times, so a leave at 1.5 s with 0.5 s frames prints as 3.
        out << "@" << f.leaves / s.frameTime << "/" << f.integration / s.frameTime << (f.afterFirstGroup() ? "i" : "")
            << " ";
    }
    // framesSent must equal the number of frames next delivered.
    EXPECT_EQ(plan.framesSent(), expectIndex);
    return out.str();
}

RampSettings settings(uint32_t resets, uint32_t reads, uint32_t groups, uint32_t drops, uint32_t ramps,
                      bool sendResets, uint32_t idle = 0)
{
    RampSettings s;
    s.resets = resets;
    s.reads = reads;
    s.groups = groups;
    s.drops = drops;
    s.ramps = ramps;
    s.sendResets = sendResets;
    s.idleFrames = idle;
    // Half a second is exact in binary, so the divided times printed by walk come out as whole
    // numbers.
    s.frameTime = 0.5;
    return s;
}
}

TEST(RampPlan, FramesInOrderWithTheirTimes)
{
    // In the drops case the sent reset leaves at 1, reads at 2 and 3, three dropped frames fill 4
    // to 6 and group 2 reads at 7 and 8; integration counts from the reset's end, hence 6 and 7.
    struct Case {
        const char* name;
        RampSettings s;
        const char* frames;
        double end; // frame times
    } cases[] = {
        {"one read", settings(0, 1, 1, 0, 1, false), "N1.1.1@1/1 ", 1},
        {"resets not sent still take their time", settings(2, 2, 1, 0, 1, false), "N1.1.1@3/1 N1.1.2@4/2 ", 4},
        {"resets sent, then two groups with drops between", settings(1, 2, 2, 3, 1, true),
         "R1.1@1/0 N1.1.1@2/1 N1.1.2@3/2 N1.2.1@7/6i N1.2.2@8/7i ", 8},
        {"two ramps each start with their resets", settings(1, 1, 2, 0, 2, true),
         "R1.1@1/0 N1.1.1@2/1 N1.2.1@3/2i R2.1@4/0 N2.1.1@5/1 N2.2.1@6/2i ", 6},
        {"idle mode 2 finishes two idle frames first", settings(0, 1, 1, 0, 1, false, 2), "N1.1.1@3/1 ", 3},
        {"no ramps: nothing", settings(1, 1, 1, 0, 0, true), "", 0},
        {"no reads: only the resets", settings(2, 0, 3, 5, 1, true), "R1.1@1/0 R1.2@2/0 ", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(walk(c.s), c.frames);
        EXPECT_DOUBLE_EQ(RampPlan(c.s).end(), c.end * c.s.frameTime);
    }
}

// Fowler sampling: two groups whatever the count says, the exposure time
// between them instead of drops.
TEST(RampPlan, FowlerWaitsTheExposureTimeBetweenItsTwoGroups)
{
    // Seven groups and four drops are overridden: group 1 ends at 3 T, the 2 s exposure adds 4 T,
    // and group 2 reads at 8 and 9 T; the one unsent reset still delays the first read to 2 T.
    RampSettings s = settings(1, 2, 7, 4, 1, false);
    s.fowler = true;
    s.fowlerTime = 2.0; // four frame times
    EXPECT_EQ(walk(s), "N1.1.1@2/1 N1.1.2@3/2 N1.2.1@8/7i N1.2.2@9/8i ");
    EXPECT_DOUBLE_EQ(RampPlan(s).end(), 9 * 0.5);
}

TEST(RampPlan, SettingsFromTheExposureRegisters)
{
    Asic asic(1, 1);
    // 0x4002 packs the send-resets flag in bit 0 and the idle count from bit 3, so 0x0001 | 2 << 3
    // gives sendResets and 2 idle frames.
    const uint32_t words[] = {3, 4, 0x0001 | 2 << 3, 5, 6, 7}; // 0x4000-0x4005
    for (uint16_t i = 0; i < 6; ++i)
        asic.setReg(uint16_t(0x4000 + i), words[i]);
    asic.setReg(0x400A, 50000);
    asic.setReg(0x400B, 1);
    asic.setReg(0x4018, 1);
    const RampSettings slow = RampSettings::of(asic, false, 10e-6, 0.25);
    EXPECT_EQ(slow.resets, 3u);
    EXPECT_EQ(slow.reads, 4u);
    EXPECT_TRUE(slow.sendResets);
    EXPECT_EQ(slow.idleFrames, 2u);
    EXPECT_EQ(slow.ramps, 5u);
    EXPECT_EQ(slow.groups, 6u);
    EXPECT_EQ(slow.drops, 7u);
    EXPECT_TRUE(slow.fowler);
    // 0x400B is the high and 0x400A the low half of one count, 1 × 65536 + 50000 = 115536, doubled
    // and scaled by the 10e-6 argument to 2.31072 s.
    EXPECT_DOUBLE_EQ(slow.fowlerTime, 2.0 * (65536 + 50000) * 10e-6);
    EXPECT_FALSE(RampSettings::of(asic, true, 10e-6, 0.25).fowler) << "the fast layout has no Fowler sampling";
}
