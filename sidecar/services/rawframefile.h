#pragma once
// Writing one raw frame as a FITS file: a plain disk file from the UTF-8
// name, written straight from the caller's buffer and never over an existing
// file. Without pixels the image is made but no data written.
#include "fitsheader.h"

#include <QString>

// What became of one frame file; `error` says why it failed.
struct RawFrameWrite {
    bool ok = false;
    QString error;
};

RawFrameWrite writeRawFrame(const QString& fileName, long width, long height, const unsigned short* pixels,
                            const FitsHeader& header);
