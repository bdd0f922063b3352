#include "fitsimage.h"

#include "fitsfilewriting.h"

#include <fitsio.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// The CFITSIO image type (for creating) and pixel data type of each pixel type.
template <typename T> struct PixelTypes;
template <> struct PixelTypes<unsigned short> {
    static constexpr int image = USHORT_IMG;
    static constexpr int data = TUSHORT;
};
template <> struct PixelTypes<float> {
    static constexpr int image = FLOAT_IMG;
    static constexpr int data = TFLOAT;
};
template <> struct PixelTypes<double> {
    static constexpr int image = DOUBLE_IMG;
    static constexpr int data = TDOUBLE;
};

// CFITSIO moves width * height values of the data type through the pixel
// vector, so a data type whose values are wider than T would run past it.
struct DataTypeSize {
    int datatype;
    size_t bytes;
};
constexpr DataTypeSize kDataTypeSizes[] = {
    {TBYTE, sizeof(unsigned char)}, {TSBYTE, sizeof(signed char)},  {TUSHORT, sizeof(unsigned short)},
    {TSHORT, sizeof(short)},        {TUINT, sizeof(unsigned int)},  {TINT, sizeof(int)},
    {TULONG, sizeof(unsigned long)}, {TLONG, sizeof(long)},          {TFLOAT, sizeof(float)},
    {TULONGLONG, sizeof(ULONGLONG)}, {TLONGLONG, sizeof(LONGLONG)}, {TDOUBLE, sizeof(double)},
};

bool dataTypeFits(int datatype, size_t pixelBytes)
{
    for (const DataTypeSize& entry : kDataTypeSizes)
        if (entry.datatype == datatype)
            return entry.bytes == pixelBytes;
    return false;
}

// The optional keywords the reader files in the header, in the order it reads
// them: the first one missing ends the reading.
struct OptionalKeyword {
    const char* name;
    int datatype; // TUSHORT is filed with AddInt, TSTRING with AddString
    const char* comment;
};
constexpr OptionalKeyword kOptionalKeywords[] = {
    {"MUXTYPE", TUSHORT, "1:H1RG, 2:H2RG"},
    {"CAMLINK", TUSHORT, "If Camlink readout enabled (1 enabled)"},
    {"ACQTYPE", TSTRING, "local computer time"},
    {"FASTMODE", TUSHORT, "fast mode vs. slow mode (1 fast mode)"},
};

uint64_t saturatingProduct(const std::vector<LONGLONG>& axes)
{
    if (axes.empty())
        return 0;
    uint64_t product = 1;
    for (const LONGLONG axis : axes) {
        if (axis <= 0)
            return 0;
        if (product > UINT64_MAX / uint64_t(axis))
            return UINT64_MAX;
        product *= uint64_t(axis);
    }
    return product;
}

// Empty when the primary image has at least `count` pixels and the file
// really holds their data; otherwise why not. Checked before the pixel vector
// is allocated, so that a header claiming a huge image cannot make the reader
// ask for memory that no file backs.
std::string missingPixelData(fitsfile* fptr, uint64_t count, int* status)
{
    int naxis = 0;
    int bitpix = 0;
    ffgidm(fptr, &naxis, status);
    ffgidt(fptr, &bitpix, status);
    std::vector<LONGLONG> axes(size_t(naxis > 0 ? naxis : 0));
    if (!axes.empty())
        ffgiszll(fptr, naxis, axes.data(), status);
    LONGLONG headStart = 0, dataStart = 0, dataEnd = 0;
    ffghadll(fptr, &headStart, &dataStart, &dataEnd, status);
    if (*status > 0)
        return "cannot read the image's layout: " + fitsStatusText(*status);

    const uint64_t imagePixels = saturatingProduct(axes);
    if (count > imagePixels)
        return "NAXIS1 x NAXIS2 (" + std::to_string(count) + " pixels) exceeds the image's " +
               std::to_string(imagePixels) + " pixels";
    const uint64_t bytes = count * uint64_t(std::abs(bitpix) / 8); // count < 2^32, at most 8 bytes each
    const LONGLONG fileBytes = fptr->Fptr->filesize - dataStart;
    if (fileBytes < 0 || bytes > uint64_t(fileBytes))
        return "the header claims " + std::to_string(bytes) + " bytes of pixel data but the file holds " +
               std::to_string(fileBytes < 0 ? 0 : fileBytes);
    return {};
}

// CFITSIO's disk-file open still reads "name.gz" (or .Z, .z, .zip) when
// "name" is missing, and inflates compressed content into memory as large as
// the compressed file claims, before any check of ours can run. So the named
// file must exist and must not start like a file CFITSIO takes for
// compressed (it looks at these first bytes only).
struct Signature {
    const char* bytes;
    size_t size;
};
constexpr Signature kCompressedSignatures[] = {
    {"\x1F\x8B", 2}, {"\x1F\x9D", 2}, {"\x1F\x1E", 2}, {"\x1F\xA0", 2}, {"PK", 2}, {"BZh", 3},
};

std::string notPlainFile(const std::string& file)
{
    std::FILE* stream = std::fopen(file.c_str(), "rb");
    if (!stream)
        return std::strerror(errno);
    char start[4] = {};
    const size_t got = std::fread(start, 1, sizeof start, stream);
    std::fclose(stream);
    for (const Signature& signature : kCompressedSignatures)
        if (got >= signature.size && std::memcmp(start, signature.bytes, signature.size) == 0)
            return "the file is compressed; only uncompressed FITS files are read";
    return {};
}

// CFITSIO looks for a keyword from where its previous look ended, wrapping
// round at the end. Every look here starts at the top of the header instead,
// so that a keyword that occurs twice is always read from its first card,
// the one CFITSIO checked when it opened the file.
void rewindHeader(fitsfile* fptr, int* status)
{
    ffgrec(fptr, 0, nullptr, status);
}

// CFITSIO's conversion of a keyword value to an integer overruns a message
// buffer of its own, and so ends the program, when a value of 29 characters
// or more is not a number. No number that fits 16 bits needs more than 24
// characters, so a longer value is taken as one that does not convert.
constexpr size_t kMaxNumberText = 24;

bool readSmallNumber(fitsfile* fptr, const char* name, unsigned short* value, int* status)
{
    char text[FLEN_VALUE] = {};
    char comment[FLEN_COMMENT] = {};
    rewindHeader(fptr, status);
    if (ffgkey(fptr, name, text, comment, status) > 0)
        return false;
    if (std::strlen(text) > kMaxNumberText) {
        *status = BAD_INTKEY;
        return false;
    }
    rewindHeader(fptr, status);
    return ffgky(fptr, TUSHORT, name, value, nullptr, status) <= 0;
}

// The whole value, also one the writer continued over CONTINUE cards (a
// single-card read would end at the first card's "&").
bool readString(fitsfile* fptr, const char* name, std::string& value, int* status)
{
    // A keyword without a value counts as missing, as the single-card read
    // took it; the long read would give "".
    char firstCard[FLEN_VALUE] = {};
    char comment[FLEN_COMMENT] = {};
    rewindHeader(fptr, status);
    if (ffgkey(fptr, name, firstCard, comment, status) > 0)
        return false;
    if (!firstCard[0]) {
        *status = VALUE_UNDEFINED;
        return false;
    }
    char* text = nullptr; // CFITSIO allocates it
    rewindHeader(fptr, status);
    ffgkls(fptr, name, &text, nullptr, status);
    if (*status <= 0 && text)
        value = text;
    int freeStatus = 0;
    if (text)
        fffree(text, &freeStatus);
    return *status <= 0;
}

void readOptionalKeywords(fitsfile* fptr, FitsHeader& header, int* status)
{
    for (const OptionalKeyword& keyword : kOptionalKeywords) {
        if (keyword.datatype == TSTRING) {
            std::string value;
            if (!readString(fptr, keyword.name, value, status))
                return;
            header.AddString(keyword.name, value, keyword.comment);
        } else {
            unsigned short value = 0;
            if (!readSmallNumber(fptr, keyword.name, &value, status))
                return;
            header.AddInt(keyword.name, value, keyword.comment);
        }
    }
}

} // namespace

template <typename T>
bool FitsImage<T>::fail(std::string text)
{
    m_errorString = std::move(text);
    return false;
}

template <typename T>
bool FitsImage<T>::WriteFitsFile(const std::string& file, const FitsHeader& header)
{
    return WriteFitsFileWithType_(file, PixelTypes<T>::image, PixelTypes<T>::data, header);
}

template <typename T>
bool FitsImage<T>::ReadFitsFile(const std::string& file, FitsHeader& header)
{
    return ReadFitsFileWithType_(file, PixelTypes<T>::image, PixelTypes<T>::data, header);
}

template <typename T>
bool FitsImage<T>::WriteFitsFileWithType_(const std::string& file, int bitpix, int datatype,
                                          const FitsHeader& header)
{
    m_errorString.clear();
    if (!dataTypeFits(datatype, sizeof(T)))
        return fail("CFITSIO data type " + std::to_string(datatype) + " does not fit pixels of " +
                    std::to_string(sizeof(T)) + " bytes");
    const uint64_t count = uint64_t(width) * height;
    if (!pixels.empty() && pixels.size() != count)
        return fail("The image holds " + std::to_string(pixels.size()) + " pixels, not width x height = " +
                    std::to_string(count));

    const FitsWriteResult result = writeFitsImageFile(file, bitpix, datatype, pixels.data(), pixels.size(),
                                                      {long(width), long(height)}, header);
    if (!result.ok)
        return fail(result.error);
    return true;
}

template <typename T>
bool FitsImage<T>::ReadFitsFileWithType_(const std::string& file, int /*bitpix*/, int datatype,
                                         FitsHeader& header)
{
    m_errorString.clear();
    if (!dataTypeFits(datatype, sizeof(T)))
        return fail("CFITSIO data type " + std::to_string(datatype) + " does not fit pixels of " +
                    std::to_string(sizeof(T)) + " bytes");

    const std::string notPlain = notPlainFile(file);
    if (!notPlain.empty())
        return fail("Cannot open " + file + ": " + notPlain);
    int status = 0;
    fitsfile* fptr = nullptr;
    if (ffdkopn(&fptr, file.c_str(), READONLY, &status) > 0)
        return fail("Cannot open " + file + ": " + fitsStatusText(status));

    // Read into locals: the image changes only when the whole read succeeded.
    unsigned short newWidth = 0;
    unsigned short newHeight = 0;
    readSmallNumber(fptr, "NAXIS1", &newWidth, &status);
    readSmallNumber(fptr, "NAXIS2", &newHeight, &status);
    std::string problem;
    if (status > 0)
        problem = "cannot read NAXIS1 and NAXIS2 as 0 to 65535: " + fitsStatusText(status);
    const uint64_t count = uint64_t(newWidth) * newHeight;
    if (problem.empty())
        problem = missingPixelData(fptr, count, &status);

    std::vector<T> data;
    if (problem.empty()) {
        try {
            data.resize(count);
        } catch (const std::bad_alloc&) {
            problem = "no memory for " + std::to_string(count) + " pixels";
        }
    }
    if (problem.empty()) {
        std::vector<long> firstPixel(2, 1);
        int naxis = 0;
        ffgidm(fptr, &naxis, &status);
        if (naxis > 2)
            firstPixel.resize(size_t(naxis), 1);
        int anyUndefined = 0;
        ffgpxv(fptr, datatype, firstPixel.data(), LONGLONG(count), nullptr, data.data(), &anyUndefined, &status);
        if (status > 0)
            problem = "cannot read the pixels: " + fitsStatusText(status);
        else
            readOptionalKeywords(fptr, header, &status);
    }
    ffclos(fptr, &status);
    if (!problem.empty())
        return fail("Reading " + file + " failed: " + problem);

    width = newWidth;
    height = newHeight;
    pixels.swap(data);
    return true;
}

template class FitsImage<unsigned short>;
template class FitsImage<float>;
template class FitsImage<double>;
