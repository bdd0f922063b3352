/*
 * Each mode is a function-local static, built on the first call and returned by reference, so
 * every caller shares one object. The numbers follow ShortMode's field order: ramps, resets,
 * reads, groups and drops, then the pattern frames.
 */
#include "shortmodes.h"

const ShortMode& singleFrameMode()
{
    // One ramp with one read gives one frame; its suffix list holds a single empty suffix rather
    // than none.
    static const ShortMode mode{QStringLiteral("Reference"),
                                QStringLiteral("Acquiring single frame...."),
                                QStringLiteral("Reset=1, reads=1, group=1, drop=0, ramp=1"),
                                1, 1, 1, 1, 0, 1,
                                {QString()}};
    return mode;
}

const ShortMode& cdsMode()
{
    static const ShortMode mode{QStringLiteral("CDS"),
                                QStringLiteral("Acquire CDS...."),
                                QStringLiteral("Reset=1, reads=2, group=1, drop=0, ramp=1"),
                                1, 1, 2, 1, 0, 2,
                                {QStringLiteral("_R01_M01_N01"), QStringLiteral("_R01_M01_N02")}};
    return mode;
}

const ShortMode& cdsNoiseMode()
{
    // Two ramps of two reads give four pattern frames and four suffixes. R01 and R02 vary with the
    // ramp, N01 and N02 with the read.
    static const ShortMode mode{QStringLiteral("CDSNoise"),
                                QStringLiteral("Acquire CDS Noise Frames...."),
                                QStringLiteral("Reset=1, reads=2, group=1, drop=0, ramp=2"),
                                2, 1, 2, 1, 0, 4,
                                {QStringLiteral("_R01_M01_N01"), QStringLiteral("_R01_M01_N02"),
                                 QStringLiteral("_R02_M01_N01"), QStringLiteral("_R02_M01_N02")}};
    return mode;
}
