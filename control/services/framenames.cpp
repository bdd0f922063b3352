/*
 * Builds the file names of one acquisition from a base path. The constructor fixes the digit
 * widths from the exposure and read-frame counts, and each name pads its numbers with zeros to
 * those widths.
 */
#include "framenames.h"

namespace {

QString padded(int64_t number, int width)
{
    return QStringLiteral("%1").arg(number, width, 10, QLatin1Char('0'));
}

constexpr int kResetWidth = 4;

} // namespace

// Counts the powers of ten below n. For n = 10 the loop stops at power 10 with width 1; for n = 11
// it reaches 100 with width 2. The guard returns before multiplying by 10 could overflow int64.
int DecimalWidth(int64_t n)
{
    int width = 0;
    for (int64_t power = 1; power < n; ++width) {
        if (power > INT64_MAX / 10)
            return width + 1;
        power *= 10;
    }
    return width;
}

FrameNames::FrameNames(const QString& base, int64_t exposures, int64_t readFrames)
    : m_base(base), m_exposureWidth(DecimalWidth(exposures)), m_readWidth(DecimalWidth(readFrames))
{
}

QString FrameNames::ResetBase(int64_t exposure) const
{
    // The arg field width is a minimum, so a number wider than the width is written in full, never
    // cut.
    return m_base + QStringLiteral("_E") + padded(exposure, m_exposureWidth) + QStringLiteral("_RST");
}

QString FrameNames::ReadBase(int64_t exposure) const
{
    return m_base + QStringLiteral("_E") + padded(exposure, m_exposureWidth) + QStringLiteral("_N");
}

QString FrameNames::ResetFrame(int64_t exposure, int64_t frame) const
{
    // Reset frames always use 4 digits, whatever the frame count.
    return ResetBase(exposure) + padded(frame, kResetWidth);
}

QString FrameNames::ReadFrame(int64_t exposure, int64_t frame) const
{
    return ReadBase(exposure) + padded(frame, m_readWidth);
}

QString FrameNames::AsicFrame(const QString& frame, int position)
{
    return frame + QStringLiteral("_ASIC") + QString::number(position);
}
