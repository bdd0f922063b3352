/*
 * Builds frame-file names from a base path plus numbered suffixes; RampNames turns a read's flat
 * index in acquisition order back into its ramp, group and read numbers.
 */
#include "rampnames.h"

namespace {
QString padded(uint64_t n, int width)
{
    // The width is a minimum, so 12345 keeps all five digits.
    return QStringLiteral("%1").arg(qulonglong(n), width, 10, QLatin1Char('0'));
}
} // namespace

QString rampReadSuffix(uint64_t ramp, uint64_t group, uint64_t read)
{
    return QStringLiteral("_R") + padded(ramp, 4) + QStringLiteral("_M") + padded(group, 4) + QStringLiteral("_N") +
           padded(read, 4);
}

QString resetFrameSuffix(uint64_t ramp, uint64_t frame)
{
    return QStringLiteral("_R") + padded(ramp, 4) + QStringLiteral("_R") + padded(frame, 4);
}

QString patternFrameSuffix(uint64_t frame) { return QStringLiteral("_N") + padded(frame, 5); }

RampNames::RampNames(QString base, uint64_t ramps, uint64_t groups, uint64_t reads, bool patternSeries)
    : m_base(std::move(base))
    , m_ramps(ramps)
    , m_groups(groups)
    , m_reads(reads)
    , m_patternSeries(patternSeries)
{
}

QString RampNames::readName(uint64_t index) const
{
    // A pattern series names frame `index` directly, from 0, ignoring ramps and groups.
    if (m_patternSeries)
        return m_base + patternFrameSuffix(index);
    // Guards the divisions below against a zero count.
    if (m_reads == 0 || m_groups == 0) // no reads: no name to give
        return QString();
    // With 3 reads and 2 groups, index 7 gives read 1, group 0 and ramp 1, which become
    // "_R0002_M0001_N0002".
    const uint64_t read = index % m_reads;
    const uint64_t group = (index / m_reads) % m_groups;
    const uint64_t ramp = index / m_reads / m_groups;
    return m_base + rampReadSuffix(ramp + 1, group + 1, read + 1);
}

QString RampNames::resetName(uint64_t ramp, uint64_t frame) const
{
    // The numbers are used as given; the schedule passes them counted from 1.
    return m_base + resetFrameSuffix(ramp, frame);
}
