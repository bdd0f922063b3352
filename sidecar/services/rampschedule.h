#pragma once
// The frames of a ramp acquisition in the order they are fetched, each with
// its file name and the time it may take to come: reset frames first in each
// ramp, then groups of reads. The first read waits for the trigger (or for a
// frame, after reset frames), a later group's first read for the frames the
// ASIC drops or integrates between groups, every other frame for one frame.
// Names are made as the walk reaches them: a ramp can hold far more reads
// than a list of names would take in memory.
#include "acquisitiontimeouts.h"
#include "exposureconfig.h"
#include "rampnames.h"

#include <QString>

#include <cstdint>
#include <functional>

class RampSchedule {
public:
    // A ramp of the stored records: up the ramp, or Fowler sampling's two
    // groups; reset frames when the ASIC outputs them.
    static RampSchedule ramp(const QString& base, const RampAcqConfig& ramp, const ExposureConfig& exposure);
    // A series of card test-pattern frames: one ramp of one group, every
    // frame given 8000 ms; reset frames as the records say.
    static RampSchedule patternSeries(const QString& base, uint32_t frames, const RampAcqConfig& ramp,
                                      const ExposureConfig& exposure);

    uint32_t ramps() const { return m_ramps; }
    uint32_t groups() const { return m_groups; }
    uint32_t reads() const { return m_reads; }
    uint32_t resetFrames() const { return m_resetFrames; }
    const RampTimeouts& timeouts() const { return m_timeouts; }
    // The reads' names by their place in the acquisition.
    const RampNames& names() const { return m_names; }

    struct Frame {
        bool reset = false;   // a reset frame, else a read
        uint32_t ramp = 0;    // from 1
        uint32_t group = 0;   // from 1; 0 for a reset frame
        uint32_t number = 0;  // the reset frame or read within its group, from 1
        uint64_t counted = 0; // reads taken before this frame
        QString name;         // path without extension
        int64_t timeoutMs = 0;
    };
    // What the walk does after a frame: the next one, the rest of its group
    // left out (for a read; the read is not counted), or no more.
    enum class Next { Go, SkipGroup, End };
    struct Walker {
        std::function<void(uint32_t ramp)> rampStarts;
        std::function<void()> resetFramesStart; // before a ramp's first reset frame
        std::function<void(uint32_t group)> groupStarts;
        std::function<Next(const Frame&)> frame;
    };
    // Goes through the frames in order; false when a frame ended the walk.
    bool walk(const Walker& walker) const;

private:
    RampSchedule(const QString& base, uint32_t ramps, uint32_t groups, uint32_t reads, uint32_t resetFrames,
                 const RampTimeouts& timeouts, bool patternSeries);
    int64_t readTimeout(uint32_t group, uint32_t read) const;

    uint32_t m_ramps;
    uint32_t m_groups;
    uint32_t m_reads;
    uint32_t m_resetFrames;
    RampTimeouts m_timeouts;
    RampNames m_names;
};
