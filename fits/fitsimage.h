#pragma once
#include "fitsheader.h"

#include <cstdint>
#include <string>
#include <vector>

// One two-dimensional image in memory, written to and read from a FITS file
// (the primary image) through CFITSIO. Instantiated for unsigned short, float
// and double pixels.
//
// File names are plain paths in UTF-8 (or whatever bytes the file system
// takes): CFITSIO's extended file-name syntax ("!", "[...]", "mem://", ".gz"
// compression) is never applied, and only the named file is read, never a
// compressed one. Writing never replaces an existing file.
// The result of every operation is its bool; ErrorString() says why the last
// one failed.
template <typename T>
class FitsImage {
public:
    uint32_t width = 0;  // NAXIS1, columns
    uint32_t height = 0; // NAXIS2, rows
    std::vector<T> pixels; // row by row, first row first

    // Creates the file (which must not exist yet) with the image and the
    // header's keywords in key order. pixels must be empty (no data written)
    // or hold exactly width * height values.
    bool WriteFitsFile(const std::string& file, const FitsHeader& header);

    // Reads size and pixels of the primary image, then adds the optional
    // keywords MUXTYPE, CAMLINK, ACQTYPE and FASTMODE to the header, stopping
    // at the first one missing. On failure the image keeps what it held.
    bool ReadFitsFile(const std::string& file, FitsHeader& header);

    // As above with CFITSIO's image type (BITPIX) and pixel data type; the
    // data type's values must have the size of T. The reader ignores bitpix.
    bool WriteFitsFileWithType_(const std::string& file, int bitpix, int datatype, const FitsHeader& header);
    bool ReadFitsFileWithType_(const std::string& file, int bitpix, int datatype, FitsHeader& header);

    const std::string& ErrorString() const { return m_errorString; }

private:
    bool fail(std::string text);

    std::string m_errorString;
};

extern template class FitsImage<unsigned short>;
extern template class FitsImage<float>;
extern template class FitsImage<double>;
