/*
 * Writes primary images of unsigned 16-bit pixels. Both public entry points and the
 * two-dimensional overload go through writeUShortImage. It turns the axes into CFITSIO's long
 * sizes, counts the pixels, and fills a refusal with the file name when it can tell the input is
 * wrong. Only then does it hand the buffer and sizes to writeFitsImageFile as USHORT_IMG with
 * TUSHORT data.
 */
#include "fitspixelwriter.h"

#include "fitsfilewriting.h"

#include <fitsio.h>

namespace {
FitsWriteResult writeUShortImage(const std::string& file, const uint16_t* pixels, bool withPixels,
                                 const std::vector<uint32_t>& axes, const FitsHeader& header)
{
    // More pixels than this cannot be held in memory anyway; the bound keeps
    // the product of the axes from wrapping.
    constexpr uint64_t kMostPixels = uint64_t(1) << 48;
    std::vector<long> sizes;
    // An empty axis list starts the count at 0; that list is refused below anyway.
    uint64_t count = axes.empty() ? 0 : 1;
    for (const uint32_t axis : axes) {
        sizes.push_back(long(axis));
        count = count > kMostPixels ? count : count * axis;
    }
    FitsWriteResult refused;
    if (axes.empty() || axes.size() > 999) // the axes FITS allows
        refused.error = "Writing " + file + " failed: " + std::to_string(axes.size()) + " axes";
    else if (count > kMostPixels)
        refused.error = "Writing " + file + " failed: the image is too large";
    else if (withPixels && count > 0 && !pixels)
        refused.error = "Writing " + file + " failed: no pixels";
    if (!refused.error.empty())
        return refused;
    // Without pixels the count handed on is 0 whatever the axes, while sizes still carries the
    // image's dimensions.
    return writeFitsImageFile(file, USHORT_IMG, TUSHORT, pixels, withPixels ? count : 0, sizes, header);
}
} // namespace

FitsWriteResult WriteFitsPixels(const std::string& file, const uint16_t* pixels, const std::vector<uint32_t>& axes,
                                const FitsHeader& header)
{
    return writeUShortImage(file, pixels, true, axes, header);
}

FitsWriteResult WriteFitsImageWithoutPixels(const std::string& file, const std::vector<uint32_t>& axes,
                                            const FitsHeader& header)
{
    return writeUShortImage(file, nullptr, false, axes, header);
}

bool WriteFitsPixels(const std::string& file, const uint16_t* pixels, uint32_t width, uint32_t height,
                     const FitsHeader& header, std::string& error)
{
    const FitsWriteResult result = WriteFitsPixels(file, pixels, {width, height}, header);
    // The caller's error text is overwritten on every call, success included.
    error = result.error;
    return result.ok;
}
