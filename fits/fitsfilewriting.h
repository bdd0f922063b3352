#pragma once
// Internal to kavrifits: the one routine that creates a FITS file, its image,
// pixels and keywords, used by FitsImage and WriteFitsPixels alike.
#include "fitsheader.h"
#include "fitspixelwriter.h"

#include <cstdint>
#include <string>
#include <vector>

// CFITSIO's text for a status, with the status number.
std::string fitsStatusText(int status);

// `pixels` holds `count` values of `datatype` (count 0: no data written);
// count must not exceed the product of the axes.
FitsWriteResult writeFitsImageFile(const std::string& file, int bitpix, int datatype, const void* pixels,
                                   uint64_t count, const std::vector<long>& axes, const FitsHeader& header);
