// The ramp's schedule as a table: every frame of up-the-ramp, Fowler, reset
// frames and pattern series with its name and time-out, the starts of ramps
// and groups between them, and what a halted read leaves out.
#include "qtprint.h"
#include "services/rampschedule.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {
// Frame time 1.5 s, one reset, no drops: trigger (1 + 2 + idle) x 1500 +
// 5000, group 3 x 1500 + 2000 = 6500, frame 2.5 x 1000 + 2000 = 4500.
RampAcqConfig timing(uint16_t ramps, uint16_t groups, uint16_t reads, uint16_t resets = 1)
{
    RampAcqConfig r;
    r.frameTime = 1.5f;
    r.nResets = resets;
    r.nDrops = 0;
    r.nRamps = ramps;
    r.nGroups = groups;
    r.nReads = reads;
    r.expTime = 7.25f; // Fowler's group wait: 7250 + 10000
    return r;
}

ExposureConfig exposure(bool fowler, bool resetFrames, uint8_t idleMode = 2)
{
    ExposureConfig e;
    e.bFowler = fowler;
    e.bOutputResetFrames = resetFrames;
    e.idleMode = idleMode;
    return e;
}

// The walk as lines: "ramp r", "resets", "group g", and "NAME timeout" per
// frame, the base name left out. A read listed in `skipAt` (by its count of
// frames from the start) leaves the rest of its group out; `endAt` ends the walk.
QStringList walked(const RampSchedule& schedule, int skipAt = -1, int endAt = -1, bool* finished = nullptr)
{
    QStringList lines;
    int frames = 0;
    RampSchedule::Walker walker;
    walker.rampStarts = [&](uint32_t r) { lines << QString("ramp %1").arg(r); };
    walker.resetFramesStart = [&] { lines << "resets"; };
    walker.groupStarts = [&](uint32_t g) { lines << QString("group %1").arg(g); };
    walker.frame = [&](const RampSchedule::Frame& f) {
        lines << QString("%1 %2").arg(f.name.mid(QString("B/Frame").size())).arg(f.timeoutMs);
        const int at = frames++;
        if (at == endAt)
            return RampSchedule::Next::End;
        return at == skipAt ? RampSchedule::Next::SkipGroup : RampSchedule::Next::Go;
    };
    const bool done = schedule.walk(walker);
    if (finished)
        *finished = done;
    return lines;
}
} // namespace

TEST(AppRampSchedule, FramesNamesAndTimeouts)
{
    struct Case {
        const char* name;
        RampSchedule schedule;
        QStringList expected;
    };
    const Case cases[] = {
        {"up the ramp, a new ramp waits for the trigger again",
         RampSchedule::ramp("B/Frame", timing(2, 2, 2), exposure(false, false)),
         {"ramp 1", "group 1", "_R0001_M0001_N0001 12500", "_R0001_M0001_N0002 4500", "group 2",
          "_R0001_M0002_N0001 6500", "_R0001_M0002_N0002 4500", "ramp 2", "group 1", "_R0002_M0001_N0001 12500",
          "_R0002_M0001_N0002 4500", "group 2", "_R0002_M0002_N0001 6500", "_R0002_M0002_N0002 4500"}},
        {"Fowler reads two groups whatever the count, the second after the exposure",
         RampSchedule::ramp("B/Frame", timing(1, 7, 2), exposure(true, false)),
         {"ramp 1", "group 1", "_R0001_M0001_N0001 12500", "_R0001_M0001_N0002 4500", "group 2",
          "_R0001_M0002_N0001 17250", "_R0001_M0002_N0002 4500"}},
        {"reset frames open each ramp, and the first read then waits one frame",
         RampSchedule::ramp("B/Frame", timing(2, 1, 1, 2), exposure(false, true, 0)),
         {"ramp 1", "resets", "_R0001_R0001 4500", "_R0001_R0002 4500", "group 1", "_R0001_M0001_N0001 4500",
          "ramp 2", "resets", "_R0002_R0001 4500", "_R0002_R0002 4500", "group 1", "_R0002_M0001_N0001 4500"}},
        {"reset frames only when the ASIC outputs them",
         RampSchedule::ramp("B/Frame", timing(1, 1, 1, 2), exposure(false, false, 0)),
         {"ramp 1", "group 1", "_R0001_M0001_N0001 11000"}},
        {"a pattern series: frames from 0, every one 8000 ms",
         RampSchedule::patternSeries("B/Frame", 3, timing(4, 5, 6), exposure(true, false)),
         {"ramp 1", "group 1", "_N00000 8000", "_N00001 8000", "_N00002 8000"}},
        {"a pattern series keeps the reset frames of the records",
         RampSchedule::patternSeries("B/Frame", 1, timing(1, 1, 1), exposure(false, true)),
         {"ramp 1", "resets", "_R0001_R0001 8000", "group 1", "_N00000 8000"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(walked(c.schedule), c.expected) << c.name;
}

TEST(AppRampSchedule, CountsOfTheLogLine)
{
    const RampSchedule fowler = RampSchedule::ramp("B/Frame", timing(3, 7, 5), exposure(true, true));
    EXPECT_EQ(fowler.ramps(), 3u);
    EXPECT_EQ(fowler.groups(), 2u);
    EXPECT_EQ(fowler.reads(), 5u);
    EXPECT_EQ(fowler.resetFrames(), 1u);
    EXPECT_EQ(fowler.names().count(), 30u);
    const RampSchedule series = RampSchedule::patternSeries("B/Frame", 65535, timing(3, 7, 5), exposure(true, false));
    EXPECT_EQ(series.ramps(), 1u);
    EXPECT_EQ(series.groups(), 1u);
    EXPECT_EQ(series.reads(), 65535u);
    EXPECT_EQ(series.resetFrames(), 0u);
}

// A halted read leaves the rest of its group out and is not counted: the
// reads after it are named one place back.
TEST(AppRampSchedule, SkippedGroupAndEnd)
{
    const RampSchedule schedule = RampSchedule::ramp("B/Frame", timing(1, 2, 3), exposure(false, false));
    bool finished = false;
    EXPECT_EQ(walked(schedule, 1, -1, &finished),
              (QStringList{"ramp 1", "group 1", "_R0001_M0001_N0001 12500", "_R0001_M0001_N0002 4500", "group 2",
                           "_R0001_M0001_N0002 6500", "_R0001_M0001_N0003 4500", "_R0001_M0002_N0001 4500"}));
    EXPECT_TRUE(finished);
    EXPECT_EQ(walked(schedule, -1, 3, &finished),
              (QStringList{"ramp 1", "group 1", "_R0001_M0001_N0001 12500", "_R0001_M0001_N0002 4500",
                           "_R0001_M0001_N0003 4500", "group 2", "_R0001_M0002_N0001 6500"}));
    EXPECT_FALSE(finished);
}
