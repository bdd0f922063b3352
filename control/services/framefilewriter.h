#pragma once
// The frame files of an acquisition (WriteFitsFilePushort): the guide
// windows cut out into N_guide.fits, the rows put into channel order, and the
// frame written to N.fits as 16-bit pixels. Each file has its own CFITSIO
// status, so a failed guide file does not cost the frame file; files are
// plain disk files and never written over.
#include "guidesplit.h"
#include "multiasicsplit.h"
#include "pixelsort.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

// Taken once when the acquisition starts.
struct FrameFileSettings {
    uint8_t sortMode = 0;    // the group's SORTMODE
    uint8_t sortChans = 32;  // SORTCHANS
    uint8_t sciHeaders = 0;  // SCIHEADERS
    GuideLayout guide;       // guide.guidePixels 0: no guide windows
};

// How a fetched frame is laid out.
struct FrameShape {
    uint32_t imageWidth = 0;  // m_imgWidth
    uint32_t imageHeight = 0; // m_imgHeight
    unsigned int nAsics = 1;  // selected ASICs
    size_t blockSize = 0;     // multi-ASIC block size
    bool splitAsics = false;  // chkProcessMultiSciData: one file per ASIC
};

class FrameFileWriter {
public:
    explicit FrameFileWriter(const FrameFileSettings& settings);

    // WriteFitsFilePushort: `data` holds dataPixels pixels, at least
    // width x height, and in guide mode the whole frame with its windows.
    // Without guide windows a sort changes `data` in place. Pixels the
    // buffer lacks are written as zero, and the result is then false.
    bool Write(const QString& name, uint32_t width, uint32_t height, uint16_t* data, size_t dataPixels,
               QStringList& log);

    // A fetched GigE or USB frame: split per ASIC (N_ASIC1, N_ASIC2, ...)
    // when asked and several ASICs were read, else one image of the ASICs
    // side by side. The first failed file ends the frame.
    bool WriteFrame(const QString& name, uint16_t* frame, size_t framePixels, const FrameShape& shape,
                    QStringList& log);

private:
    bool writeFile(const QString& file, const uint16_t* pixels, const std::vector<uint32_t>& axes,
                   const QString& savingFailed, QStringList& log);

    FrameFileSettings m_settings;
    PixelSort m_sort;
    GuideSplit m_guideSplit;
    MultiAsicSplit m_asicSplit;
    std::vector<uint16_t> m_padded; // a short buffer's pixels, zero-filled to the image
};
