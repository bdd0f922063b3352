#include "fitsfilewriting.h"

#include "fitskeywordwriter.h"

#include <fitsio.h>

#include <cctype>

namespace {

// Keywords that describe the image itself. CFITSIO writes them when it creates
// the image; a second card of one (CFITSIO writes any name it is given) would
// make other readers see another image, or cut the header short (END).
const char* const kImageKeywords[] = {"SIMPLE", "BITPIX", "NAXIS",  "EXTEND", "BZERO",    "BSCALE",
                                      "END",    "PCOUNT", "GCOUNT", "GROUPS", "XTENSION"};

bool describesTheImage(const std::string& key)
{
    // As CFITSIO spells the name in the file: upper case, without blanks.
    std::string name;
    for (const char c : key)
        if (c != ' ')
            name += char(std::toupper(static_cast<unsigned char>(c)));
    for (const char* keyword : kImageKeywords)
        if (name == keyword)
            return true;
    const bool axisLength = name.size() > 5 && name.compare(0, 5, "NAXIS") == 0 &&
                            name.find_first_not_of("0123456789", 5) == std::string::npos;
    return axisLength;
}

std::string cfitsioText(int status)
{
    char text[FLEN_STATUS] = {};
    ffgerr(status, text);
    return text;
}

FitsWriteResult failed(std::string error, int status, bool onClose = false)
{
    FitsWriteResult result;
    result.error = std::move(error);
    result.failedOnClose = onClose;
    if (status > 0)
        result.cfitsioText = cfitsioText(status);
    return result;
}

} // namespace

std::string fitsStatusText(int status)
{
    return cfitsioText(status) + " (CFITSIO status " + std::to_string(status) + ")";
}

FitsWriteResult writeFitsImageFile(const std::string& file, int bitpix, int datatype, const void* pixels,
                                   uint64_t count, const std::vector<long>& axes, const FitsHeader& header)
{
    // The disk-file call takes the name as it stands and refuses a file that
    // exists already.
    int status = 0;
    fitsfile* fptr = nullptr;
    if (ffdkinit(&fptr, file.c_str(), &status) > 0)
        return failed("Cannot create " + file + ": " + fitsStatusText(status), status);

    std::string step = "creating the image";
    std::vector<long> sizes = axes; // CFITSIO takes a non-const list
    ffcrim(fptr, bitpix, int(sizes.size()), sizes.data(), &status);
    if (count > 0 && status <= 0) {
        step = "writing the pixels";
        // CFITSIO converts the values into buffers of its own; the caller's
        // pixels are only read.
        ffppr(fptr, datatype, 1, LONGLONG(count), const_cast<void*>(pixels), &status);
    }
    // The keywords in key order; the first failure ends the walk.
    std::string refusedKey;
    for (auto entry = header.Begin(); entry != header.End() && status == 0; ++entry) {
        if (describesTheImage(entry->first)) {
            refusedKey = entry->first;
            break;
        }
        step = "writing keyword " + entry->first;
        writeFitsKeyword(fptr, entry->first, entry->second, &status);
    }
    const bool writtenBeforeClose = status <= 0;
    if (writtenBeforeClose)
        step = "closing the file";
    ffclos(fptr, &status); // also after a failure: the file stays, incomplete
    if (status > 0)
        return failed("Writing " + file + " failed at " + step + ": " + fitsStatusText(status), status,
                      writtenBeforeClose && refusedKey.empty());
    if (!refusedKey.empty())
        return failed("Writing " + file + " failed at keyword " + refusedKey +
                          ": it describes the image, which CFITSIO has written already",
                      0);
    FitsWriteResult result;
    result.ok = true;
    return result;
}
