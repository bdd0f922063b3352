// The image classes against bad input: pixel counts that do not match the
// image, headers that claim more data than the file holds, reads that fail,
// data types wider than the pixels, and file names that CFITSIO's extended
// syntax would read as instructions.
#include "fitschecks.h"
#include "fitsimage.h"

#include <fitsio.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace {

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The image a caller holds before a read; a failed read must leave it so.
template <typename T>
FitsImage<T> heldImage()
{
    FitsImage<T> image;
    image.width = 2;
    image.height = 2;
    image.pixels = {T(1), T(2), T(3), T(4)};
    return image;
}

template <typename T>
void expectUnchanged(const FitsImage<T>& image)
{
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.height, 2u);
    EXPECT_EQ(image.pixels, (std::vector<T>{T(1), T(2), T(3), T(4)}));
}

std::vector<unsigned char> bigEndianFloats(const std::vector<float>& values)
{
    std::vector<unsigned char> bytes;
    for (const float value : values) {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(static_cast<unsigned char>(bits >> shift));
    }
    return bytes;
}

struct BadFile {
    const char* name;
    std::vector<std::string> cards; // empty: `content` is the whole file
    std::vector<unsigned char> data;
    std::string content;
    const char* textPart; // expected in the error text
    bool sixteenBitOnly = false;
};

const char* const kSimple = "SIMPLE  =                    T";

std::vector<BadFile> badFiles()
{
    return {
        {"missing", {}, {}, "", "Cannot open"},
        {"empty", {}, {}, "", "Cannot open"},
        {"not FITS", {}, {}, "just some text\n", "Cannot open"},
        // CFITSIO would inflate it into as much memory as its last bytes claim.
        {"gzip content", {}, {}, "", "compressed"},
        {"zip signature", {}, {}, std::string("PK\xFF\xFF\xFF\xFF", 6) + std::string(130, '\xFF'), "compressed"},
        {"NAXIS1 70000",
         {kSimple, "BITPIX  =                    8", "NAXIS   =                    2",
          "NAXIS1  =                70000", "NAXIS2  =                    1"},
         std::vector<unsigned char>(70000, 7),
         "",
         "NAXIS1 and NAXIS2"},
        {"NAXIS2 70000",
         {kSimple, "BITPIX  =                    8", "NAXIS   =                    2",
          "NAXIS1  =                    1", "NAXIS2  =                70000"},
         std::vector<unsigned char>(70000, 7),
         "",
         "NAXIS1 and NAXIS2"},
        {"no NAXIS2",
         {kSimple, "BITPIX  =                   16", "NAXIS   =                    1",
          "NAXIS1  =                   10"},
         std::vector<unsigned char>(20, 0),
         "",
         "NAXIS1 and NAXIS2"},
        // The pixel read itself fails: 1e10 does not fit 16 bits.
        {"value beyond 16 bits",
         {kSimple, "BITPIX  =                  -32", "NAXIS   =                    2",
          "NAXIS1  =                    3", "NAXIS2  =                    1"},
         bigEndianFloats({1.0f, 1.0e10f, 2.0f}),
         "",
         "cannot read the pixels",
         true},
        // Headers that claim far more than the file holds: read as they
        // claim, they would ask for up to 29 GB.
        {"60000 x 60000 doubles in one block",
         {kSimple, "BITPIX  =                  -64", "NAXIS   =                    2",
          "NAXIS1  =                60000", "NAXIS2  =                60000"},
         std::vector<unsigned char>(2880, 0),
         "",
         "claims"},
        {"65535 x 65535 x 9 without data",
         {kSimple, "BITPIX  =                   16", "NAXIS   =                    3",
          "NAXIS1  =                65535", "NAXIS2  =                65535", "NAXIS3  =                    9"},
         {},
         "",
         "claims"},
        {"truncated 100 x 100",
         {kSimple, "BITPIX  =                   16", "NAXIS   =                    2",
          "NAXIS1  =                  100", "NAXIS2  =                  100"},
         std::vector<unsigned char>(100, 1),
         "",
         "claims"},
        // NAXIS2 as a plain keyword of a one-axis image: more pixels than the image has.
        {"NAXIS2 beyond the image",
         {kSimple, "BITPIX  =                   16", "NAXIS   =                    1",
          "NAXIS1  =                 1000", "NAXIS2  =                60000"},
         std::vector<unsigned char>(2000, 1),
         "",
         "exceeds the image"},
    };
}

// A valid 16-bit frame, gzip-compressed.
const char* const kGzipFrame = FITS_CORPUS "/gzip_content_u16.fits";

void makeBadFile(const std::string& path, const BadFile& bad)
{
    if (std::string(bad.name) == "gzip content")
        std::filesystem::copy_file(kGzipFrame, path, std::filesystem::copy_options::overwrite_existing);
    else if (!bad.cards.empty())
        writeHandmadeFits(path, bad.cards, bad.data);
    else if (std::string(bad.name) != "missing")
        writeWholeFile(path, bad.content);
}

template <typename T>
void expectEveryBadFileRefused(const TempFolder& folder)
{
    for (const BadFile& bad : badFiles()) {
        if (bad.sixteenBitOnly && sizeof(T) != 2)
            continue;
        SCOPED_TRACE(bad.name);
        const std::string path = folder.file(std::string(bad.name) + ".fits");
        makeBadFile(path, bad);
        FitsImage<T> image = heldImage<T>();
        FitsHeader header;
        header.AddInt("KEPT", 1, "");
        EXPECT_FALSE(image.ReadFitsFile(path, header));
        EXPECT_TRUE(contains(image.ErrorString(), bad.textPart)) << image.ErrorString();
        expectUnchanged(image);
        EXPECT_EQ(std::next(header.Begin()), header.End());
    }
}

} // namespace

TEST(FitsFaults, BadFilesFailWithATextAndLeaveTheImageAsItWas)
{
    TempFolder folder;
    expectEveryBadFileRefused<unsigned short>(folder);
    expectEveryBadFileRefused<float>(folder);
    expectEveryBadFileRefused<double>(folder);
}

TEST(FitsFaults, APixelCountOtherThanWidthTimesHeightCreatesNoFile)
{
    struct Case {
        uint32_t width, height;
        size_t count;
    };
    // The last case overflows 32 bits: its product is 2^32, not 0.
    const Case cases[] = {{4, 3, 11}, {4, 3, 13}, {0, 5, 1}, {65536, 65536, 1}};
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << " with " << c.count);
        FitsImage<double> image;
        image.width = c.width;
        image.height = c.height;
        image.pixels.assign(c.count, 1.5);
        const std::string file = folder.file("mismatch.fits");
        EXPECT_FALSE(image.WriteFitsFile(file, FitsHeader()));
        EXPECT_TRUE(contains(image.ErrorString(), "not width x height")) << image.ErrorString();
        EXPECT_FALSE(fileExists(file));
    }
}

// The type-taking calls move width * height values of the data type through
// the pixel vector: a wider type would run past it.
TEST(FitsFaults, ADataTypeWiderThanThePixelsIsRefused)
{
    TempFolder folder;
    FitsImage<unsigned short> image;
    image.width = 2;
    image.height = 2;
    image.pixels = {1, 2, 3, 4};
    const std::string file = folder.file("wide.fits");
    EXPECT_FALSE(image.WriteFitsFileWithType_(file, DOUBLE_IMG, TDOUBLE, FitsHeader()));
    EXPECT_FALSE(image.WriteFitsFileWithType_(file, USHORT_IMG, TSTRING, FitsHeader()));
    EXPECT_TRUE(contains(image.ErrorString(), "does not fit")) << image.ErrorString();
    EXPECT_FALSE(fileExists(file));

    // A type of the same width is the caller's choice.
    ASSERT_TRUE(image.WriteFitsFileWithType_(file, SHORT_IMG, TSHORT, FitsHeader())) << image.ErrorString();
    expectSoundFile(file);
    FitsHeader header;
    FitsImage<unsigned short> back = heldImage<unsigned short>();
    EXPECT_FALSE(back.ReadFitsFileWithType_(file, 0, TDOUBLE, header));
    EXPECT_FALSE(back.ReadFitsFileWithType_(file, 0, TLONGLONG, header));
    expectUnchanged(back);
    ASSERT_TRUE(back.ReadFitsFileWithType_(file, 0, TUSHORT, header));
    EXPECT_EQ(back.pixels, image.pixels);
}

// CFITSIO ends the program when it converts a long value that is not a
// number; such optional keywords count as not convertible: the reading of
// keywords stops there and the read still succeeds.
TEST(FitsFaults, LongOptionalValuesEndTheKeywordsWithoutEndingTheProgram)
{
    struct Case {
        const char* name;
        std::vector<std::string> keywords;
        std::vector<std::string> filed;
    };
    const std::string quoted = "'" + std::string(40, 'B') + "'";
    const Case cases[] = {
        {"quoted text", {"MUXTYPE = " + quoted}, {}},
        {"40 digits", {"MUXTYPE =                    2", "CAMLINK = " + std::string(40, '9')}, {"MUXTYPE"}},
        {"30 letters",
         {"MUXTYPE =                    2", "CAMLINK =                    1", "ACQTYPE = 'dark'",
          "FASTMODE= " + std::string(30, 'A')},
         {"ACQTYPE", "CAMLINK", "MUXTYPE"}},
        {"24 characters still read", {"MUXTYPE = 2.0000000000000000000000"}, {"MUXTYPE"}},
        // Every keyword is read from its first card, whatever came before.
        {"second cards with long values",
         {"MUXTYPE =                    2", "CAMLINK =                    0", "MUXTYPE = " + quoted,
          "NAXIS1  = " + quoted, "NAXIS2  = " + std::string(40, '9')},
         {"CAMLINK", "MUXTYPE"}},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> cards = {kSimple, "BITPIX  =                   16", "NAXIS   =                    2",
                                          "NAXIS1  =                    2", "NAXIS2  =                    1"};
        cards.insert(cards.end(), c.keywords.begin(), c.keywords.end());
        const std::string path = folder.file(std::string(c.name) + ".fits");
        writeHandmadeFits(path, cards, {0, 1, 0, 2});
        FitsImage<unsigned short> image;
        FitsHeader header;
        ASSERT_TRUE(image.ReadFitsFile(path, header)) << image.ErrorString();
        EXPECT_EQ(image.width, 2u);
        EXPECT_EQ(image.pixels, (std::vector<unsigned short>{1, 2}));
        std::vector<std::string> filed;
        for (auto entry = header.Begin(); entry != header.End(); ++entry)
            filed.push_back(entry->first);
        EXPECT_EQ(filed, c.filed);
    }
}

// Names are plain paths: "!" does not clobber, brackets and parentheses
// select nothing, ".gz" compresses nothing, and UTF-8 passes as it is.
TEST(FitsFaults, FileNamesAreJustNames)
{
    TempFolder folder;
    char* previous = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(folder.path().c_str()), 0); // CFITSIO reads "!" only at the start of a name
    writeWholeFile("lead.fits", "keep me");
    const char* const names[] = {
        "!lead.fits", "a[1].fits", "b(2).fits", "c.fits.gz", "d.fits[compress]", "e.fits(tmpl.fits)",
        "-",          "stdout",    "mem:x.fits", "\xCE\xA9mega \xC3\xA9t\xC3\xA9.fits",
    };
    for (const char* name : names) {
        SCOPED_TRACE(name);
        FitsImage<float> image;
        image.width = 3;
        image.height = 2;
        image.pixels = {1, 2, 3, 4, 5, 6};
        FitsHeader header;
        header.AddInt("MUXTYPE", 2, "");
        ASSERT_TRUE(image.WriteFitsFile(name, header)) << image.ErrorString();
        ASSERT_TRUE(fileExists(name));
        EXPECT_EQ(readWholeFile(name).compare(0, 9, "SIMPLE  ="), 0) << "not a plain FITS file";
        expectSoundFile(folder.file(name));

        FitsImage<float> back;
        FitsHeader backHeader;
        ASSERT_TRUE(back.ReadFitsFile(name, backHeader)) << back.ErrorString();
        EXPECT_EQ(back.pixels, image.pixels);
        EXPECT_FALSE(image.WriteFitsFile(name, header)); // it exists now
    }
    EXPECT_EQ(readWholeFile("lead.fits"), "keep me");

    // A missing name is missing, even with a compressed file of that name
    // and ".gz" beside it.
    std::filesystem::copy_file(kGzipFrame, "frame.fits.gz");
    FitsImage<unsigned short> frame;
    FitsHeader header;
    EXPECT_FALSE(frame.ReadFitsFile("frame.fits", header));
    EXPECT_TRUE(contains(frame.ErrorString(), "Cannot open frame.fits")) << frame.ErrorString();
    ASSERT_EQ(::chdir(previous), 0);
    std::free(previous);
}
