#pragma once
// Names of the image files of one acquisition, from the base path that
// Utility::CreateImageFileName made: exposure numbers padded to
// ceil(log10(exposures)) digits, read frames to ceil(log10(groups x reads)),
// reset frames to 4. So 10 exposures are E1 to E10 and 11 are E01 to E11.
#include <QString>

#include <cstdint>

// ceil(log10(n)) in integers; 0 for n <= 1.
int DecimalWidth(int64_t n);

class FrameNames {
public:
    FrameNames(const QString& base, int64_t exposures, int64_t readFrames);

    // Exposures and frames are numbered from 1.
    QString ResetBase(int64_t exposure) const; // base_E<E>_RST
    QString ReadBase(int64_t exposure) const;  // base_E<E>_N
    QString ResetFrame(int64_t exposure, int64_t frame) const;
    QString ReadFrame(int64_t exposure, int64_t frame) const;

    // One file per ASIC of a split frame: position 1 is the first selected ASIC.
    static QString AsicFrame(const QString& frame, int position);

private:
    QString m_base;
    int m_exposureWidth;
    int m_readWidth;
};
