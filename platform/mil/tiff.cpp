// The images MbufSave writes: uncompressed grey TIFF files (libtiff).
#include "milstate.h"

#include <tiffio.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>

namespace milsim {

// The name is taken by value and lowercased, so the suffix must itself be lowercase; "SCAN.TIFF"
// matches ".tiff".
bool hasSuffix(std::string name, const char* suffix)
{
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const size_t n = std::strlen(suffix);
    return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
}

namespace {

// Kept per thread because libtiff's error handler is process-wide, while each save must read only
// its own error.
thread_local std::string t_tiffError;

void tiffErrorHandler(const char* module, const char* format, va_list args)
{
    // Longer libtiff messages are cut to 199 characters.
    char text[200];
    std::vsnprintf(text, sizeof text, format, args);
    t_tiffError = std::string(module ? module : "libtiff") + ": " + text;
}

} // namespace

bool saveTiff(const char* fileName, const Buffer& b, std::string& why)
{
    static std::once_flag handlers;
    // The handlers are installed once per process; warnings are silenced by a null handler.
    std::call_once(handlers, [] {
        TIFFSetErrorHandler(tiffErrorHandler);
        TIFFSetWarningHandler(nullptr);
    });
    // Cleared so that an error from an earlier save is not reported for this one.
    t_tiffError.clear();
    TIFF* tif = TIFFOpen(fileName, "w");
    if (!tif) {
        why = t_tiffError.empty() ? "cannot create the file" : t_tiffError;
        return false;
    }
    // Any depth above 8 is written as 16 bits; rowBytes for a 640-wide 16-bit buffer is 1280.
    const uint16_t bits = uint16_t(b.bits > 8 ? 16 : 8);
    const uint64_t rowBytes = uint64_t(b.sizeX) * (bits / 8);
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(b.sizeX)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(b.sizeY)) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) &&
              TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    // Writing stops at the first failed field or row, but the file is closed in every case.
    for (int64_t y = 0; ok && y < b.sizeY; ++y)
        ok = TIFFWriteScanline(tif, b.data + uint64_t(y) * rowBytes, uint32_t(y), 0) == 1;
    TIFFClose(tif);
    if (!ok)
        why = t_tiffError.empty() ? "writing the file failed" : t_tiffError;
    return ok;
}

} // namespace milsim
