/*
 * Sets up the frame walk of a ramp acquisition or a test-pattern series and drives it. The
 * factories choose the counts and timeouts, and the private constructor gives RampNames the same
 * counts. walk visits each ramp's reset frames and then its groups of reads, calling the walker's
 * optional hooks and asking its frame callback how to go on.
 */
#include "rampschedule.h"

namespace {
uint32_t resetFramesOf(const RampAcqConfig& ramp, const ExposureConfig& exposure)
{
    // Reset frames are only walked when the ASIC is set to output them.
    return exposure.bOutputResetFrames ? ramp.nResets : 0;
}
} // namespace

RampSchedule RampSchedule::ramp(const QString& base, const RampAcqConfig& ramp, const ExposureConfig& exposure)
{
    // Fowler sampling reads two groups whatever the group count says.
    const bool fowler = exposure.bFowler;
    // The name generator gets the same group count of 2 in Fowler mode, so read names follow the
    // groups actually walked.
    return RampSchedule(base, ramp.nRamps, fowler ? 2 : ramp.nGroups, ramp.nReads, resetFramesOf(ramp, exposure),
                        rampTimeouts(ramp, fowler, exposure.idleMode), false);
}

RampSchedule RampSchedule::patternSeries(const QString& base, uint32_t frames, const RampAcqConfig& ramp,
                                         const ExposureConfig& exposure)
{
    // The frames are the reads of one ramp of one group.
    return RampSchedule(base, 1, 1, frames, resetFramesOf(ramp, exposure), patternSeriesTimeouts(), true);
}

RampSchedule::RampSchedule(const QString& base, uint32_t ramps, uint32_t groups, uint32_t reads,
                           uint32_t resetFrames, const RampTimeouts& timeouts, bool patternSeries)
    : m_ramps(ramps)
    , m_groups(groups)
    , m_reads(reads)
    , m_resetFrames(resetFrames)
    , m_timeouts(timeouts)
    , m_names(base, ramps, groups, reads, patternSeries)
{
}

int64_t RampSchedule::readTimeout(uint32_t group, uint32_t read) const
{
    // With no reset frames, group 1 read 1 waits for the trigger, group 2 read 1 waits for the
    // group timeout, and group 2 read 3 waits for one frame.
    if (read > 1)
        return m_timeouts.frame;
    if (group > 1)
        return m_timeouts.group;
    return m_resetFrames > 0 ? m_timeouts.frame : m_timeouts.trigger;
}

bool RampSchedule::walk(const Walker& walker) const
{
    // Without a frame callback nothing is walked and the result is false.
    if (!walker.frame)
        return false;
    uint64_t counted = 0;
    for (uint32_t r = 1; r <= m_ramps; ++r) {
        if (walker.rampStarts)
            walker.rampStarts(r);
        if (m_resetFrames > 0 && walker.resetFramesStart)
            walker.resetFramesStart();
        for (uint32_t i = 1; i <= m_resetFrames; ++i) {
            // Reset frames carry group 0 and leave the read count unchanged.
            const Frame reset{true, r, 0, i, counted, m_names.resetName(r, i), m_timeouts.frame};
            if (walker.frame(reset) == Next::End)
                return false;
        }
        for (uint32_t g = 1; g <= m_groups; ++g) {
            if (walker.groupStarts)
                walker.groupStarts(g);
            for (uint32_t k = 1; k <= m_reads; ++k) {
                // Names come from the reads counted so far, so after a SkipGroup the next read
                // takes the name the skipped read would have had.
                const Frame read{false, r, g, k, counted, m_names.readName(counted), readTimeout(g, k)};
                const Next next = walker.frame(read);
                if (next == Next::End)
                    return false;
                // A skipped read is not counted, and the next group starts at once.
                if (next == Next::SkipGroup)
                    break;
                ++counted;
            }
        }
    }
    return true;
}
