#pragma once
// The frame names of a ramp, made one at a time: a ramp can hold up to
// 65535 x 65535 x 65535 reads, far more names than memory would take.
#include <QString>

#include <cstdint>

// "_R" ramp "_M" group "_N" read, 4 digits each (more when needed), from 1.
QString rampReadSuffix(uint64_t ramp, uint64_t group, uint64_t read);
// "_R" ramp "_R" reset frame, 4 digits each, from 1.
QString resetFrameSuffix(uint64_t ramp, uint64_t frame);
// "_N" frame, 5 digits, from 0.
QString patternFrameSuffix(uint64_t frame);

// The reads of a ramp acquisition in acquisition order (ramp, group, read,
// the read changing fastest), or the frames of a test-pattern series.
class RampNames {
public:
    RampNames(QString base, uint64_t ramps, uint64_t groups, uint64_t reads, bool patternSeries);

    uint64_t count() const { return m_ramps * m_groups * m_reads; }
    // The path (without extension) of read `index`, from 0.
    QString readName(uint64_t index) const;
    QString resetName(uint64_t ramp, uint64_t frame) const;

private:
    QString m_base;
    uint64_t m_ramps;
    uint64_t m_groups;
    uint64_t m_reads;
    bool m_patternSeries;
};
