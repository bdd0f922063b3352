#pragma once
// The frames a SIDECAR ramp sends after its start word, in order, with when
// each leaves (the end of its frame time) and how long its pixels integrated.
//
// Idle mode n (0x4002 bits 3-4) first finishes n idle frames. Each ramp
// (0x4003) then clocks its reset frames (0x4000), sent only when 0x4002 bit 0
// is set, and its groups (0x4004; two in Fowler sampling, 0x4018 bit 0 of the
// slow layout) of reads (0x4001), all sent; between two groups it clocks the
// drop frames (0x4005), or in Fowler sampling waits the exposure time (0x400A
// + 65536 x 0x400B, in two pixel times). Pixels integrate from the end of the
// ramp's last reset frame (from the ramp's start without one). Frames are
// numbered from 0 in the order they are sent.
#include "model/cardmodel.h"

#include <cstdint>

namespace kavrisim {

struct RampSettings {
    uint32_t resets = 0, reads = 0, groups = 0, drops = 0, ramps = 0, idleFrames = 0;
    bool sendResets = false;
    bool fowler = false;
    double frameTime = 0;  // seconds
    double fowlerTime = 0; // seconds between the two Fowler groups

    // From the ASIC's registers; frameTime from the caller (pixel time x J x K).
    static RampSettings of(const Asic& asic, bool fastLayout, double pixelTime, double frameTime);
};

struct PlannedFrame {
    enum Kind { Reset, Read } kind = Read;
    uint32_t ramp = 0, group = 0, read = 0, reset = 0; // from 1 (group, read: 0 for a reset frame)
    uint64_t index = 0;   // sent frames before this one
    double begins = 0;    // seconds after the start: the frame is clocked from here ...
    double leaves = 0;    // ... to here, when it is sent
    double integration = 0;
    bool afterFirstGroup() const { return kind == Read && group >= 2; }
};

class RampPlan {
public:
    explicit RampPlan(const RampSettings& settings);

    // The next frame sent; false after the last.
    bool next(PlannedFrame& frame);
    // When the ASIC is done: the end of the last frame clocked.
    double end() const;
    // All frames sent, computed without walking the ramp.
    uint64_t framesSent() const;

private:
    double at() const { return double(m_slots) * m_s.frameTime + double(m_fowlerGaps) * m_s.fowlerTime; }

    RampSettings m_s;
    uint32_t m_groups;
    // Where the walk stands: ramp r (from 1), within it resets, then group g read k.
    uint32_t m_ramp = 1, m_reset = 0, m_group = 1, m_read = 0;
    uint64_t m_slots = 0, m_fowlerGaps = 0, m_index = 0;
    double m_resetEnd = 0;
    bool m_started = false;
};

} // namespace kavrisim
