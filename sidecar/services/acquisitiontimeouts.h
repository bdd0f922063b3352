#pragma once
// How long an acquisition waits for its frames, in milliseconds, from the
// stored ramp timing. Worked out in single precision as the program always
// has, taken up to the next millisecond, and held within an int: a frame
// time read back from the ASIC can be anything.
#include "exposureconfig.h"

#include <cstdint>

// The single-frame, CDS and CDS noise modes.
struct ShortModeTimeouts {
    int64_t trigger = 0; // the trigger and the first CDS (noise) frame
    int64_t fifo = 0;    // every other frame
};
ShortModeTimeouts shortModeTimeouts(const RampAcqConfig& ramp, bool cdsNoise);

struct RampTimeouts {
    int64_t trigger = 0; // the trigger and a ramp's first read without reset frames
    int64_t group = 0;   // the first read of a later group
    int64_t frame = 0;   // every other read and every reset frame
};
// A normal ramp; idleMode is the stored one (0x4002 bits 3-4), which decides
// how many idle frames the ASIC clocks before the ramp.
RampTimeouts rampTimeouts(const RampAcqConfig& ramp, bool fowler, unsigned idleMode);
// A card test-pattern series waits 8000 ms for every frame.
RampTimeouts patternSeriesTimeouts();

// The wait after a stop, for the frame in progress: 200 ms + a frame time.
int64_t stopWaitMs(const RampAcqConfig& ramp);

// A timeout as the waits take it.
int timeoutAsInt(int64_t ms);
