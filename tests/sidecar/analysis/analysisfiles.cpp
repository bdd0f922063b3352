/*
 * Writes synthetic 16-bit raw frames to FITS files through FitsImage and reads result files back
 * with direct CFITSIO calls into a ResultImage, so tests can check pixels and header keywords on
 * their own. readResult reads the image's type, its size and every pixel as float. It then
 * collects every header card that is not one of the fixed image keywords. Errors never throw: each
 * step passes the CFITSIO status on, and one check at the end turns a bad status or a non-2-D
 * image into result.failure.
 */
#include "analysisfiles.h"

#include "fitsheader.h"
#include "fitsimage.h"

#include <QDir>
#include <QFile>

#include <fitsio.h>
#include <gtest/gtest.h>

#include <set>

void writeRawFrame(const QString& path, uint32_t width, uint32_t height, const std::function<uint16_t(uint64_t)>& pixel,
                   int muxType)
{
    // The old file is removed first, so the write always starts from nothing.
    QFile::remove(path);
    FitsImage<unsigned short> image;
    image.width = width;
    image.height = height;
    // Width is widened to 64 bits before the multiply, so width * height cannot wrap in 32 bits.
    image.pixels.resize(uint64_t(width) * height);
    for (uint64_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = pixel(i);
    FitsHeader header;
    if (muxType != 0)
        header.AddInt("MUXTYPE", muxType, "1:H1RG, 2:H2RG");
    // ASSERT_TRUE in a void helper returns from this helper only, so the calling test goes on
    // after a failed write.
    ASSERT_TRUE(image.WriteFitsFile(QFile::encodeName(path).toStdString(), header)) << image.ErrorString();
}

ResultImage readResult(const QString& path)
{
    // These cards belong to any 2-D image, and COMMENT lines are skipped too, so keywords keeps
    // only the cards the program added.
    static const std::set<std::string> imageKeywords = {"SIMPLE", "BITPIX", "NAXIS", "NAXIS1",
                                                        "NAXIS2", "EXTEND", "COMMENT"};
    ResultImage result;
    int status = 0;
    fitsfile* file = nullptr;
    // A failed open leaves no file to close, so the function returns at once with only failure
    // set.
    if (ffdkopn(&file, QFile::encodeName(path).constData(), READONLY, &status) > 0) {
        result.failure = "cannot open " + path.toStdString();
        return result;
    }
    int naxis = 0;
    long axes[2] = {0, 0};
    // CFITSIO calls do nothing once status is nonzero, so an error here falls through to the
    // status check after ffclos.
    ffgidt(file, &result.bitpix, &status);
    ffgidm(file, &naxis, &status);
    ffgisz(file, 2, axes, &status);
    result.width = axes[0];
    result.height = axes[1];
    // A file that is not 2-D can leave axes at 0, which gives an empty pixel vector.
    result.pixels.resize(size_t(axes[0] * axes[1]));
    long first[2] = {1, 1};
    int anyNull = 0;
    // TFLOAT makes CFITSIO convert whatever BITPIX the file holds to float; the null pointer asks
    // for no null substitution.
    ffgpxv(file, TFLOAT, first, LONGLONG(result.pixels.size()), nullptr, result.pixels.data(), &anyNull, &status);
    int count = 0;
    ffghsp(file, &count, nullptr, &status);
    for (int i = 1; i <= count && status == 0; ++i) {
        char name[FLEN_KEYWORD] = {}, value[FLEN_VALUE] = {}, comment[FLEN_COMMENT] = {};
        ffgkyn(file, i, name, value, comment, &status);
        if (imageKeywords.count(name))
            continue;
        std::string text = value;
        // A quoted string such as 'ABC   ' becomes ABC; numbers and logicals are kept as CFITSIO
        // returns them.
        if (text.size() >= 2 && text.front() == '\'') { // a string: unquote, drop trailing blanks
            text = text.substr(1, text.size() - 2);
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
        }
        result.keywords.push_back({name, text, comment});
    }
    ffclos(file, &status);
    // The result counts as read only when every call succeeded and the image had exactly two axes.
    result.read = status == 0 && naxis == 2;
    if (!result.read)
        result.failure = "CFITSIO status " + std::to_string(status) + ", NAXIS " + std::to_string(naxis);
    return result;
}

QStringList folderEntries(const QString& folder)
{
    // NoDotAndDotDot drops . and .., and Hidden keeps dot files, so a test sees every real file
    // the analysis left.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}
