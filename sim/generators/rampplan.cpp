/*
 * Reads a SIDECAR ramp's settings from the ASIC's registers and walks the ramp frame by frame.
 * RampPlan::next keeps a cursor (ramp, reset, group, read) and a clock counted in frame-time slots
 * plus Fowler waits. end and framesSent compute the same totals in closed form, so they must be
 * kept in step with any change to the walk.
 */
#include "generators/rampplan.h"

namespace kavrisim {

namespace {
constexpr uint16_t kResets = 0x4000, kReads = 0x4001, kMode = 0x4002, kRamps = 0x4003, kGroups = 0x4004,
                   kDrops = 0x4005, kExposureLow = 0x400A, kExposureHigh = 0x400B, kFrameMode = 0x4018;
constexpr uint32_t kSendResets = 0x0001;
}

RampSettings RampSettings::of(const Asic& asic, bool fastLayout, double pixelTime, double frameTime)
{
    RampSettings s;
    s.resets = asic.reg(kResets) & 0xFFFF;
    s.reads = asic.reg(kReads) & 0xFFFF;
    s.ramps = asic.reg(kRamps) & 0xFFFF;
    s.groups = asic.reg(kGroups) & 0xFFFF;
    s.drops = asic.reg(kDrops) & 0xFFFF;
    s.sendResets = asic.reg(kMode) & kSendResets;
    s.idleFrames = asic.reg(kMode) >> 3 & 3;
    s.fowler = !fastLayout && (asic.reg(kFrameMode) & 1);
    s.frameTime = frameTime;
    const uint64_t count = (uint64_t(asic.reg(kExposureHigh) & 0xFFFF) << 16) | (asic.reg(kExposureLow) & 0xFFFF);
    // The exposure count is in units of two pixel times: a count of 1000 at 10 µs per pixel gives
    // 20 ms.
    s.fowlerTime = 2.0 * double(count) * pixelTime;
    return s;
}

RampPlan::RampPlan(const RampSettings& settings) : m_s(settings), m_groups(settings.fowler ? 2 : settings.groups) {}

uint64_t RampPlan::framesSent() const
{
    // Example: 2 groups of 3 reads and 1 sent reset give 7 frames per ramp, so 4 ramps send 28.
    const uint64_t perRamp = uint64_t(m_groups) * m_s.reads + (m_s.sendResets ? m_s.resets : 0);
    return perRamp * m_s.ramps;
}

double RampPlan::end() const
{
    const bool gaps = m_s.reads > 0 && m_groups > 1;
    const uint64_t perRamp = m_s.resets + uint64_t(m_groups) * m_s.reads +
                             (gaps && !m_s.fowler ? uint64_t(m_groups - 1) * m_s.drops : 0);
    const uint64_t fowlerGaps = gaps && m_s.fowler ? m_s.ramps : 0;
    return double(m_s.idleFrames + perRamp * m_s.ramps) * m_s.frameTime + double(fowlerGaps) * m_s.fowlerTime;
}

bool RampPlan::next(PlannedFrame& f)
{
    if (!m_started) {
        m_started = true;
        m_slots = m_s.idleFrames;
        m_resetEnd = at();
    }
    while (m_ramp <= m_s.ramps) {
        if (m_reset < m_s.resets) {
            ++m_reset;
            const double begins = at();
            ++m_slots;
            m_resetEnd = at();
            // An unsent reset still takes a slot and moves the integration start, so reads
            // integrate from the last reset even when no reset is sent.
            if (!m_s.sendResets)
                continue;
            f = PlannedFrame{};
            f.kind = PlannedFrame::Reset;
            f.ramp = m_ramp;
            f.reset = m_reset;
            f.index = m_index++;
            f.begins = begins;
            f.leaves = m_resetEnd;
            return true;
        }
        if (m_group <= m_groups && m_read < m_s.reads) {
            if (m_read == 0 && m_group > 1) { // the gap between two groups
                if (m_s.fowler)
                    ++m_fowlerGaps;
                else
                    m_slots += m_s.drops;
            }
            ++m_read;
            f = PlannedFrame{};
            f.kind = PlannedFrame::Read;
            f.ramp = m_ramp;
            f.group = m_group;
            f.read = m_read;
            f.index = m_index++;
            f.begins = at();
            ++m_slots;
            f.leaves = at();
            // Example: with frame time 1 s, no idle frames and one reset, the reset ends at 1 s
            // and read 1 leaves at 2 s, giving 1 s of integration.
            f.integration = f.leaves - m_resetEnd;
            if (m_read == m_s.reads) {
                m_read = 0;
                ++m_group;
            }
            return true;
        }
        // The ramp is done: the next one starts with its resets.
        ++m_ramp;
        m_reset = 0;
        m_group = 1;
        m_read = 0;
        // A ramp without resets integrates from here, the end of the previous ramp.
        m_resetEnd = at();
    }
    return false;
}

} // namespace kavrisim
