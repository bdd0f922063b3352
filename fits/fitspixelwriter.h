#pragma once
// Writing a frame straight from the caller's pixel buffer, without copying it
// into a FitsImage first. Shares file creation, keyword checks and error
// texts with FitsImage::WriteFitsFile.
#include "fitsheader.h"

#include <cstdint>
#include <string>
#include <vector>

// What became of writing one FITS file.
struct FitsWriteResult {
    bool ok = false;
    bool failedOnClose = false; // everything was written; only closing the file failed
    std::string error;          // why it failed: file, step and CFITSIO's text
    std::string cfitsioText;    // CFITSIO's own text for its status; "" when the refusal was ours
};

// Creates `file` with a primary image of unsigned 16-bit pixels read from
// `pixels`, NAXIS1 = axes[0] (fastest), NAXIS2 = axes[1], ..., and the
// header's keywords in key order. `pixels` holds the product of the axes
// (it may be null when that is 0) and is only read.
//
// The name is a plain path (no CFITSIO extended syntax: "!" does not
// clobber, brackets select nothing), and an existing file is never replaced.
// A failure after creation still closes the file, which then stays,
// incomplete.
FitsWriteResult WriteFitsPixels(const std::string& file, const uint16_t* pixels, const std::vector<uint32_t>& axes,
                                const FitsHeader& header = FitsHeader());

// The image without pixel data (CFITSIO leaves the data unwritten; readers
// see zeros): the file, its size and the header's keywords, as the raw-frame
// writer makes them when it is given no pixels.
FitsWriteResult WriteFitsImageWithoutPixels(const std::string& file, const std::vector<uint32_t>& axes,
                                            const FitsHeader& header = FitsHeader());

// A two-dimensional image; `error` gets the reason when it fails.
bool WriteFitsPixels(const std::string& file, const uint16_t* pixels, uint32_t width, uint32_t height,
                     const FitsHeader& header, std::string& error);
