/*
 * Turns the stored ramp timing into whole-millisecond wait bounds. Each bound is some number of
 * frame times plus a fixed margin, computed in float and passed through wholeMs, which rounds up
 * and clamps to 0 ... INT_MAX.
 */
#include "acquisitiontimeouts.h"

#include <climits>
#include <cmath>

namespace {
// ceil of a single-precision figure, within 0 ... INT_MAX (NaN: the most).
int64_t wholeMs(float ms)
{
    // Rounding up comes before the clamp. For example, 9499.2 becomes 9500, a negative figure
    // becomes 0, and NaN or a huge figure becomes INT_MAX.
    const float up = std::ceil(ms);
    if (std::isnan(up) || up >= float(INT_MAX))
        return INT_MAX;
    return up <= 0.0f ? 0 : int64_t(up);
}
} // namespace

ShortModeTimeouts shortModeTimeouts(const RampAcqConfig& ramp, bool cdsNoise)
{
    const float f = 1000.0f * ramp.frameTime;
    const float resets = float(ramp.nResets);
    ShortModeTimeouts t;
    // For example, a frame time of 1.5 s with 1 reset gives (1 + 2) x 1500 + 5000 = 9500 ms.
    t.trigger = wholeMs((resets + 2.0f) * f + 5000.0f);
    t.fifo = cdsNoise ? wholeMs((resets + 2.0f + float(ramp.nDrops)) * f + 5000.0f) : wholeMs(f + 5000.0f);
    return t;
}

RampTimeouts rampTimeouts(const RampAcqConfig& ramp, bool fowler, unsigned idleMode)
{
    const float f = 1000.0f * ramp.frameTime;
    const float resets = float(ramp.nResets);
    RampTimeouts t;
    // Each idle frame adds one frame time. With a frame time of 1.5 s, 1 reset and idleMode 2, the
    // bound is 5 x 1500 + 5000 = 12500 ms.
    t.trigger = wholeMs((resets + float(idleMode) + 2.0f) * f + 5000.0f);
    t.group = fowler ? wholeMs(1000.0f * ramp.expTime + 10000.0f)
                     : wholeMs((resets + float(ramp.nDrops) + 2.0f) * f + 2000.0f);
    t.frame = wholeMs(1000.0f * (ramp.frameTime + 1.0f) + 2000.0f);
    return t;
}

RampTimeouts patternSeriesTimeouts()
{
    RampTimeouts t;
    t.trigger = t.group = t.frame = 8000;
    return t;
}

int64_t stopWaitMs(const RampAcqConfig& ramp)
{
    return wholeMs(200.0f + 1000.0f * ramp.frameTime);
}

int timeoutAsInt(int64_t ms)
{
    // Negative values clamp to 0 and values above INT_MAX clamp to INT_MAX.
    return ms > INT_MAX ? INT_MAX : (ms < 0 ? 0 : int(ms));
}
