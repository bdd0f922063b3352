// KAVRI_WriteFitsFile: files that fitsverify accepts and other tools read
// back, made as plain disk files, and nothing half-written left behind.
#include "KAVRI.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fitsio.h>

#include <cstring>
#include <vector>

namespace {
constexpr uint16_t kWidth = 64;
constexpr uint16_t kHeight = 32;

// The record is zeroed first and strncpy copies at most size - 1 bytes, so keyword and comment
// always keep a closing zero, even for long names.
KAVRI_FitsKeyword keyword(const char* name, int type, const char* comment = "")
{
    KAVRI_FitsKeyword k;
    std::memset(&k, 0, sizeof k);
    std::strncpy(k.keyword, name, sizeof k.keyword - 1);
    k.valueType = type;
    std::strncpy(k.comment, comment, sizeof k.comment - 1);
    return k;
}

std::vector<KAVRI_FitsKeyword> sampleKeywords()
{
    // One keyword of each type. Type 7 matches none of them, and READMODE must still read back as
    // the string "CDS".
    KAVRI_FitsKeyword exposure = keyword("EXPTIME", KAVRI_FITS_FLOAT, "exposure time in seconds");
    exposure.floatValue = 1.5f;
    KAVRI_FitsKeyword frame = keyword("FRAMENUM", KAVRI_FITS_INT, "frame number");
    frame.intValue = -42;
    KAVRI_FitsKeyword detector = keyword("DETECTOR", KAVRI_FITS_STRING, "detector name");
    std::strcpy(detector.stringValue, "H2RG-17");
    KAVRI_FitsKeyword mode = keyword("READMODE", 7); // any other type is a string
    std::strcpy(mode.stringValue, "CDS");
    return {exposure, frame, detector, mode};
}

std::vector<uint16_t> samplePixels()
{
    std::vector<uint16_t> pixels(size_t(kWidth) * kHeight);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint16_t(i * 37 + (i >> 3) * 1001); // covers 0 to 65535, above 32767 too
    return pixels;
}

// Output and errors come back merged. A program that cannot start or runs past 60000 ms yields
// exit code -1 and "did not run".
std::string run(const QString& program, const QStringList& args, int& exitCode)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForFinished(60000)) {
        exitCode = -1;
        return "did not run";
    }
    exitCode = process.exitCode();
    return process.readAll().toStdString();
}

// A Python with astropy: Debian's python3-astropy lives in the system Python.
QString astropyPython()
{
    // Tries the system interpreter first, then whichever python3 is on PATH. An empty result means
    // neither can import astropy.io.fits, and the caller skips the astropy check.
    for (const QString& python : {QStringLiteral("/usr/bin/python3"), QStringLiteral("python3")}) {
        int code = 0;
        run(python, {QStringLiteral("-c"), QStringLiteral("import astropy.io.fits")}, code);
        if (code == 0)
            return python;
    }
    return QString();
}

// Fields keep their defaults for whatever could not be read, so a failed open shows up as 0 by 0
// with no pixels.
struct ReadBack {
    int width = 0, height = 0, bitpix = 0;
    std::vector<uint16_t> pixels;
    float exptime = 0;
    int frame = 0;
    std::string detector, mode, exptimeComment;
};

ReadBack readWithCfitsio(const std::string& path)
{
    ReadBack r;
    fitsfile* file = nullptr;
    int status = 0;
    // ffdkopn opens the name as a plain disk file, without CFITSIO's extended filename syntax.
    // This is what lets names with brackets or ".gz" be read back as written.
    if (ffdkopn(&file, path.c_str(), READONLY, &status) > 0)
        return r;
    long axes[2] = {};
    int naxis = 0;
    // ffgipr reports BITPIX and at most two axis lengths; for this 16-bit image BITPIX must be 16.
    ffgipr(file, 2, &r.bitpix, &naxis, axes, &status);
    r.width = int(axes[0]);
    r.height = int(axes[1]);
    r.pixels.resize(size_t(axes[0] * axes[1]));
    int anyNull = 0;
    // Reading as TUSHORT applies BZERO, so stored signed words come back as the original 0 to
    // 65535 values.
    ffgpv(file, TUSHORT, 1, LONGLONG(r.pixels.size()), nullptr, r.pixels.data(), &anyNull, &status);
    char text[FLEN_VALUE] = {}, comment[FLEN_COMMENT] = {};
    // CFITSIO calls do nothing once status is nonzero. A missing keyword therefore leaves it and
    // every later field at its default.
    ffgky(file, TFLOAT, "EXPTIME", &r.exptime, comment, &status);
    r.exptimeComment = comment;
    ffgky(file, TINT, "FRAMENUM", &r.frame, nullptr, &status);
    ffgky(file, TSTRING, "DETECTOR", text, nullptr, &status);
    r.detector = text;
    ffgky(file, TSTRING, "READMODE", text, nullptr, &status);
    r.mode = text;
    ffclos(file, &status);
    return r;
}

// A string value as CFITSIO reads it whole, CONTINUE cards included.
std::string readLongString(const std::string& path, const char* key)
{
    fitsfile* file = nullptr;
    int status = 0;
    char* value = nullptr;
    ffdkopn(&file, path.c_str(), READONLY, &status);
    ffgkls(file, key, &value, nullptr, &status);
    // ffgkls allocates the joined value, CONTINUE cards included, which fffree releases. On
    // failure the text names the status, so a mismatch report shows the cause.
    std::string text = status == 0 && value ? value : "(not read: status " + std::to_string(status) + ")";
    if (value)
        fffree(value, &status);
    ffclos(file, &status);
    return text;
}

class FlatFits : public ::testing::Test {
protected:
    // QTemporaryDir deletes the folder and all it holds when the fixture ends.
    std::string path(const QString& name) const { return folder.filePath(name).toStdString(); }
    QTemporaryDir folder;
};
} // namespace

TEST_F(FlatFits, FrameAndKeywordsPassFitsverifyAndReadBack)
{
    const std::string file = path(QStringLiteral("frame.fits"));
    const auto pixels = samplePixels();
    const auto keys = sampleKeywords();
    ASSERT_EQ(KAVRI_WriteFitsFile(file.c_str(), kWidth, kHeight, pixels.data(), uint16_t(keys.size()), keys.data()), 0)
        << KAVRI_Error();

    int code = 0;
    const std::string report = run(QStringLiteral("fitsverify"), {QString::fromStdString(file)}, code);
    // fitsverify's closing summary; any warning or error changes the counts and fails the check.
    EXPECT_NE(report.find("found 0 warning(s) and 0 error(s)"), std::string::npos) << report;

    const ReadBack r = readWithCfitsio(file);
    EXPECT_EQ(r.bitpix, 16);
    EXPECT_EQ(r.width, kWidth);
    EXPECT_EQ(r.height, kHeight);
    EXPECT_EQ(r.pixels, pixels);
    EXPECT_FLOAT_EQ(r.exptime, 1.5f);
    EXPECT_EQ(r.exptimeComment, "exposure time in seconds");
    EXPECT_EQ(r.frame, -42);
    EXPECT_EQ(r.detector, "H2RG-17");
    EXPECT_EQ(r.mode, "CDS");

    const QString python = astropyPython();
    if (python.isEmpty()) {
        std::printf("note: no Python with astropy; read back with CFITSIO only\n");
        return;
    }
    // astropy must see an unsigned array (kind 'u') via BZERO 32768, with the same sum, corner
    // pixels and keyword values CFITSIO read.
    const char* script = R"(import sys
from astropy.io import fits
with fits.open(sys.argv[1]) as f:
    h, d = f[0].header, f[0].data
    print(d.shape, d.dtype.kind, int(d.astype('int64').sum()), int(d[0, 0]), int(d[-1, -1]))
    print(h['BZERO'], h['EXPTIME'], h['FRAMENUM'], h['DETECTOR'], h['READMODE']))";
    const std::string out =
        run(python, {QStringLiteral("-c"), QString::fromLatin1(script), QString::fromStdString(file)}, code);
    ASSERT_EQ(code, 0) << out;
    long long sum = 0;
    for (uint16_t p : pixels)
        sum += p;
    // The shape prints as rows then columns, (32, 64).
    const std::string expected = "(32, 64) u " + std::to_string(sum) + " " + std::to_string(pixels.front()) + " " +
                                 std::to_string(pixels.back()) + "\n32768 1.5 -42 H2RG-17 CDS\n";
    EXPECT_EQ(out, expected);
}

TEST_F(FlatFits, MakesTheFolderReplacesTheFileAndWritesHeadersAlone)
{
    const std::string file = path(QStringLiteral("new/deeper/frame.fits"));
    const auto pixels = samplePixels();
    // The first write must create both missing folders. The second replaces the file with an 8 by
    // 4 image and no pixel data.
    ASSERT_EQ(KAVRI_WriteFitsFile(file.c_str(), kWidth, kHeight, pixels.data(), 0, nullptr), 0) << KAVRI_Error();
    const auto keys = sampleKeywords();
    ASSERT_EQ(KAVRI_WriteFitsFile(file.c_str(), 8, 4, nullptr, uint16_t(keys.size()), keys.data()), 0)
        << KAVRI_Error();
    const ReadBack r = readWithCfitsio(file);
    EXPECT_EQ(r.width, 8);
    EXPECT_EQ(r.height, 4);
    EXPECT_EQ(r.pixels, std::vector<uint16_t>(32, 32768)) << "no pixel data: raw zeros, which read as BZERO";
    EXPECT_EQ(r.detector, "H2RG-17");

    // A file where the folder should be.
    const std::string blocked = path(QStringLiteral("plain"));
    // An empty file named "plain" takes the path where the folder would go, so making the
    // directory must fail.
    QFile(QString::fromStdString(blocked)).open(QIODevice::WriteOnly);
    EXPECT_EQ(KAVRI_WriteFitsFile((blocked + "/frame.fits").c_str(), 8, 4, nullptr, 0, nullptr), 1);
    EXPECT_STREQ(KAVRI_Error(), "Create fits file directory failed");
}

// The name is a file name, never CFITSIO's extended syntax.
TEST_F(FlatFits, NamesAreTakenAsPlainFileNames)
{
    // Brackets, a parenthesised template and a ".gz" suffix each mean something in CFITSIO's
    // extended filename syntax; here each must give a file of exactly that name.
    for (const char* name : {"frame[1].fits", "frame.fits(template)", "frame.fits.gz"}) {
        const std::string file = path(QString::fromLatin1(name));
        ASSERT_EQ(KAVRI_WriteFitsFile(file.c_str(), 8, 4, nullptr, 0, nullptr), 0) << name << ": " << KAVRI_Error();
        EXPECT_TRUE(QFile::exists(QString::fromStdString(file))) << name;
        EXPECT_EQ(readWithCfitsio(file).width, 8) << name;
    }
    // Exactly three files, so none of the names was turned into some other file.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 3);
}

TEST_F(FlatFits, FieldsWithoutTheirEndAreReadToTheFieldsEnd)
{
    KAVRI_FitsKeyword key = keyword("OBSERVER", KAVRI_FITS_STRING);
    // stringValue and comment are filled to their last byte with no closing zero, and the name is
    // all 'K' with none either.
    std::memset(key.stringValue, 'x', sizeof key.stringValue);
    std::memset(key.comment, 'c', sizeof key.comment);
    KAVRI_FitsKeyword longName = keyword("", KAVRI_FITS_INT);
    std::memset(longName.keyword, 'K', sizeof longName.keyword);
    const KAVRI_FitsKeyword keys[2] = {key, longName};
    const std::string file = path(QStringLiteral("fields.fits"));
    ASSERT_EQ(KAVRI_WriteFitsFile(file.c_str(), 8, 4, nullptr, 2, keys), 0) << KAVRI_Error();
    // The value comes back at the field's full length: nothing past the field is read, and nothing
    // is cut short.
    EXPECT_EQ(readLongString(file, "OBSERVER"), std::string(sizeof key.stringValue, 'x'));
}

// A value longer than one card holds is written whole (CONTINUE cards), also
// after a HIERARCH name, which leaves the value less room.
TEST_F(FlatFits, LongStringValuesAreWrittenWhole)
{
    KAVRI_FitsKeyword where = keyword("FITSFILE", KAVRI_FITS_STRING, "where it was written");
    KAVRI_FitsKeyword observer = keyword("OBSERVERID", KAVRI_FITS_STRING);
    // The value fills the field up to its closing zero, more than one card holds, so CONTINUE
    // cards are needed.
    const std::string value = "/data/lab/images/H2RG_ASIC/CDS/20261213112526/Result/CDSNoise_0017.fits";
    ASSERT_EQ(value.size(), sizeof where.stringValue - 1); // the longest the record holds
    std::strcpy(where.stringValue, value.c_str());
    std::strcpy(observer.stringValue, value.c_str());
    const KAVRI_FitsKeyword keys[2] = {where, observer};
    const std::string file = path(QStringLiteral("long.fits"));
    ASSERT_EQ(KAVRI_WriteFitsFile(file.c_str(), 8, 4, nullptr, 2, keys), 0) << KAVRI_Error();
    int code = 0;
    const std::string report = run(QStringLiteral("fitsverify"), {QString::fromStdString(file)}, code);
    EXPECT_NE(report.find("found 0 warning(s) and 0 error(s)"), std::string::npos) << report;
    EXPECT_EQ(readLongString(file, "FITSFILE"), value);
    EXPECT_EQ(readLongString(file, "OBSERVERID"), value);
}

TEST_F(FlatFits, AFailedWriteLeavesNoFile)
{
    const std::string file = path(QStringLiteral("bad.fits"));
    const auto pixels = samplePixels();
    // "BAD=KEY" is not a valid keyword name. It comes after pixels and a valid keyword, so the
    // write fails part way, yet no file may remain.
    const KAVRI_FitsKeyword keys[2] = {sampleKeywords()[0], keyword("BAD=KEY", KAVRI_FITS_INT)};
    EXPECT_EQ(KAVRI_WriteFitsFile(file.c_str(), kWidth, kHeight, pixels.data(), 2, keys), 1);
    char text[FLEN_STATUS] = {};
    ffgerr(207, text); // CFITSIO's text for a bad keyword name
    // The error text is CFITSIO's own message for that status, passed on unchanged.
    EXPECT_STREQ(KAVRI_Error(), text);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));
    // A null file name is refused. So is a keyword count of 1 with a null keyword list.
    EXPECT_EQ(KAVRI_WriteFitsFile(nullptr, 8, 4, nullptr, 0, nullptr), 1);
    EXPECT_EQ(KAVRI_WriteFitsFile(file.c_str(), 8, 4, nullptr, 1, nullptr), 1);
    EXPECT_STREQ(KAVRI_Error(), "Invalid input: a pointer argument is null");
}
