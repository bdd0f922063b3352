// Writing and reading images of each pixel type, checked by fitsverify and
// read back by astropy; the header's order and the optional keywords.
#include "fitschecks.h"
#include "fitsimage.h"

#include <fitsio.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

namespace {

// Per pixel type: what the file must say, and sample values that use the
// type's range (both ends of 16 bits, signs, fractions, magnitudes a float
// cannot hold).
template <typename T> struct Expected;
// FITS has no unsigned 16-bit pixel type, so CFITSIO stores USHORT_IMG as signed 16-bit with BZERO
// 32768; the file must carry BITPIX 16 and a BZERO card. at() wraps through the cast, e.g. i = 16
// gives 65585, stored as 49.
template <> struct Expected<unsigned short> {
    static constexpr const char* bitpix = "16";
    static constexpr bool hasBzero = true;
    static constexpr unsigned short lowest = 0, highest = 65535;
    static unsigned short at(size_t i, size_t) { return static_cast<unsigned short>(i * 4099 + 1); }
};
// BITPIX -32 and no BZERO. lowest sits near the largest float magnitude, and highest, 1.0e-38,
// lies below the smallest normal float, so a subnormal must survive the trip. at() gives negative
// fractions, e.g. for 15 pixels, i = 1 gives -6.5 * 0.37 = -2.405.
template <> struct Expected<float> {
    static constexpr const char* bitpix = "-32";
    static constexpr bool hasBzero = false;
    static constexpr float lowest = -3.0e38f, highest = 1.0e-38f;
    static float at(size_t i, size_t count) { return (float(i) - float(count) / 2) * 0.37f; }
};
// BITPIX -64 and no BZERO. highest, 4.9e-324, is the smallest positive subnormal double, and at()
// adds 1/3 so the values have no short binary form, e.g. for 15 pixels i = 7 gives 1/3 - 0.0005.
template <> struct Expected<double> {
    static constexpr const char* bitpix = "-64";
    static constexpr bool hasBzero = false;
    static constexpr double lowest = -1.0e300, highest = 4.9e-324;
    static double at(size_t i, size_t count) { return (double(i) - double(count) / 2) * 1.0e-3 + 1.0 / 3; }
};

// Fills each pixel from at(), then puts lowest first and highest last. For one pixel, front and
// back are the same element, so it ends holding highest; a count of 0 skips the overwrite and
// gives an empty vector.
template <typename T>
std::vector<T> samplePixels(size_t count)
{
    std::vector<T> values(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = Expected<T>::at(i, count);
    if (count > 0) {
        values.front() = Expected<T>::lowest;
        values.back() = Expected<T>::highest;
    }
    return values;
}

// Converts each pixel to double so any pixel type compares with astropy's values; the conversion
// is exact for all three types.
template <typename T>
std::vector<double> asDoubles(const std::vector<T>& values)
{
    return std::vector<double>(values.begin(), values.end());
}

template <typename T>
FitsImage<T> makeImage(uint32_t width, uint32_t height)
{
    FitsImage<T> image;
    image.width = width;
    image.height = height;
    // The product is taken in size_t so width times height cannot wrap in 32 bits; a zero width or
    // height gives no pixels.
    image.pixels = samplePixels<T>(size_t(width) * height);
    return image;
}

std::vector<std::string> keywordsOf(const std::vector<AstropyCard>& cards)
{
    std::vector<std::string> names;
    for (const AstropyCard& card : cards)
        names.push_back(card.keyword);
    return names;
}

// Returns the first card with that keyword, or nullptr, which callers check before reading its
// value.
const AstropyCard* findCard(const AstropyView& view, const std::string& keyword)
{
    for (const AstropyCard& card : view.cards)
        if (card.keyword == keyword)
            return &card;
    return nullptr;
}

// A header such as a raw frame carries: every value kind, a mixed-case key.
FitsHeader frameHeader()
{
    FitsHeader header;
    header.AddInt("MUXTYPE", 2, "1:H1RG, 2:H2RG");
    header.AddString("ACQTIME", "2026-05-04T13:02:11Z", "Acquisition time in UTC");
    header.AddFloat("EXPTIME", 2.9f, "sec");
    // CFITSIO upper-cases this mixed-case key when writing it, and its comment is longer than the
    // card leaves room for.
    header.AddInt("GlbRESET", 1, "0- pixel-by-pixel or line-by-line rest; 1- global reset");
    // Kept as a string so it is written quoted rather than as a number.
    header.AddString("AMPINPUT", "0x4a0a", "Preamp input");
    header.AddInt("NEXTRAP", -3, "");
    return header;
}

// A 16-bit image with the header's keywords in key order, each written by
// CFITSIO's plain one-card writer: the file the writer made before it knew
// long strings.
std::string writtenByPlainCfitsio(const TempFolder& folder, FitsImage<unsigned short> image,
                                  const FitsHeader& header)
{
    // Each call reuses the name plain.fits, and a CFITSIO create fails on an existing file, so the
    // old one is removed first.
    const std::string file = folder.file("plain.fits");
    std::remove(file.c_str());
    // status starts at 0 and carries the first error through the chain of calls; only its value
    // after ffclos is checked.
    int status = 0;
    fitsfile* fptr = nullptr;
    // Width comes first as NAXIS1, the fastest axis; astropy then reports the shape as height,
    // width.
    long axes[2] = {long(image.width), long(image.height)};
    ffdkinit(&fptr, file.c_str(), &status);
    ffcrim(fptr, USHORT_IMG, 2, axes, &status);
    // Writes every pixel in one call, starting at element 1 since FITS counts elements from 1.
    ffppr(fptr, TUSHORT, 1, LONGLONG(image.pixels.size()), image.pixels.data(), &status);
    for (auto entry = header.Begin(); entry != header.End(); ++entry) {
        // A copy is taken because ffpky takes the value through a non-const pointer. Only string
        // and integer records are written here, and the one caller's header holds only those
        // kinds.
        FitsHeaderStruct record = entry->second;
        if (record.type == FitsHeaderStruct::TypeString)
            ffpky(fptr, TSTRING, entry->first.c_str(), record.stringValue.data(), record.comment.c_str(), &status);
        else
            ffpky(fptr, TINT, entry->first.c_str(), &record.intValue, record.comment.c_str(), &status);
    }
    ffclos(fptr, &status);
    EXPECT_EQ(status, 0);
    return file;
}

template <typename T>
class FitsImageTyped : public ::testing::Test {
protected:
    // A fresh TempFolder for each test and each pixel type.
    TempFolder folder;
};
using PixelTypes = ::testing::Types<unsigned short, float, double>;
// Each TYPED_TEST below runs once with TypeParam set to unsigned short, once with float and once
// with double.
TYPED_TEST_SUITE(FitsImageTyped, PixelTypes);

} // namespace

TYPED_TEST(FitsImageTyped, WritesAFileOthersReadAndReadsItBack)
{
    using T = TypeParam;
    FitsImage<T> image = makeImage<T>(5, 3);
    const std::string file = this->folder.file("frame.fits");
    // The write returns false on failure with the reason in ErrorString, which must stay empty on
    // success.
    ASSERT_TRUE(image.WriteFitsFile(file, frameHeader())) << image.ErrorString();
    EXPECT_EQ(image.ErrorString(), "");

    const AstropyView view = expectSoundFile(file);
    // The astropy checks run only when view.ran is set; the read-back below runs either way.
    if (view.ran) {
        // astropy lists the slowest axis first: 3 rows of 5.
        EXPECT_EQ(view.shape, (std::vector<int64_t>{3, 5}));
        // Pixels compare exactly as doubles, so for unsigned short the BZERO offset must bring
        // back 0 and 65535 unchanged.
        EXPECT_EQ(view.pixels, asDoubles(image.pixels));
        ASSERT_NE(findCard(view, "BITPIX"), nullptr);
        EXPECT_EQ(findCard(view, "BITPIX")->value, Expected<T>::bitpix);
        EXPECT_EQ(findCard(view, "BZERO") != nullptr, Expected<T>::hasBzero);
        // In key order, after CFITSIO's own keywords, named as CFITSIO writes them.
        const std::vector<AstropyCard> cards = userCards(view);
        // GLBRESET stays where GlbRESET's bytes put it, between EXPTIME and MUXTYPE, even though
        // its card name is upper case.
        ASSERT_EQ(keywordsOf(cards),
                  (std::vector<std::string>{"ACQTIME", "AMPINPUT", "EXPTIME", "GLBRESET", "MUXTYPE", "NEXTRAP"}));
        const std::map<std::string, AstropyCard> expected = {
            {"ACQTIME", {"ACQTIME", "str", "2026-05-04T13:02:11Z", "Acquisition time in UTC"}},
            {"AMPINPUT", {"AMPINPUT", "str", "0x4a0a", "Preamp input"}},
            // CFITSIO cuts a comment at the end of its 80-character card.
            {"GLBRESET", {"GLBRESET", "int", "1", "0- pixel-by-pixel or line-by-line rest; 1- glob"}},
            {"MUXTYPE", {"MUXTYPE", "int", "2", "1:H1RG, 2:H2RG"}},
            {"NEXTRAP", {"NEXTRAP", "int", "-3", ""}},
        };
        for (const AstropyCard& card : cards) {
            // The float's text is parsed back instead of matched, since its digits depend on how
            // CFITSIO formats a float.
            if (card.keyword == "EXPTIME") {
                EXPECT_EQ(card.kind, "float");
                EXPECT_EQ(std::stof(card.value), 2.9f);
                EXPECT_EQ(card.comment, "sec");
                continue;
            }
            // at throws for a keyword outside the map, so any unexpected card fails the test.
            const AstropyCard& want = expected.at(card.keyword);
            EXPECT_EQ(card.kind, want.kind) << card.keyword;
            EXPECT_EQ(card.value, want.value) << card.keyword;
            EXPECT_EQ(card.comment, want.comment) << card.keyword;
        }
    }

    FitsImage<T> back;
    FitsHeader header;
    ASSERT_TRUE(back.ReadFitsFile(file, header)) << back.ErrorString();
    EXPECT_EQ(back.width, 5u);
    EXPECT_EQ(back.height, 3u);
    EXPECT_EQ(back.pixels, image.pixels);
    // MUXTYPE is there, CAMLINK is not: the optional keywords stop after MUXTYPE.
    bool found = false;
    EXPECT_EQ(header.GetInt("MUXTYPE", found), 2);
    EXPECT_TRUE(found);
    // Only MUXTYPE is in the header, so Begin is its entry, with the comment written in the file.
    EXPECT_EQ(header.Begin()->second.comment, "1:H1RG, 2:H2RG");
    // Exactly one entry: nothing past MUXTYPE reached the header.
    EXPECT_EQ(std::next(header.Begin()), header.End());
}

// An empty header gives only CFITSIO's keywords; no pixels gives the image
// with its axes and no data call.
TYPED_TEST(FitsImageTyped, WritesAnEmptyHeaderAndAnImageWithoutPixels)
{
    using T = TypeParam;
    // withPixels false empties the vector after makeImage, while width and height stay set.
    struct Case {
        uint32_t width, height;
        bool withPixels;
    };
    // The cases are 4 x 3 with and without pixels, 0 x 3 with no pixels at all, and 1 x 1, whose
    // one pixel holds highest.
    const Case cases[] = {{4, 3, true}, {4, 3, false}, {0, 3, false}, {1, 1, true}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << (c.withPixels ? "" : " no pixels"));
        FitsImage<T> image = makeImage<T>(c.width, c.height);
        if (!c.withPixels)
            image.pixels.clear();
        // A new name per case, since a write never replaces an existing file.
        const std::string file = this->folder.file("empty" + std::to_string(n++) + ".fits");
        ASSERT_TRUE(image.WriteFitsFile(file, FitsHeader())) << image.ErrorString();
        const AstropyView view = expectSoundFile(file);
        if (view.ran) {
            EXPECT_TRUE(userCards(view).empty());
            // The shape is checked only for an image with pixels to hold; a zero width gives 0
            // here.
            if (c.width * c.height > 0) {
                EXPECT_EQ(view.shape, (std::vector<int64_t>{c.height, c.width}));
            }
            if (c.withPixels) {
                EXPECT_EQ(view.pixels, asDoubles(image.pixels));
            }
        }
        FitsImage<T> back;
        FitsHeader header;
        ASSERT_TRUE(back.ReadFitsFile(file, header)) << back.ErrorString();
        // The sizes come back even when no pixels were written, and the read gives width times
        // height pixels: 12 for the 4 x 3 written without pixels, none for 0 x 3.
        EXPECT_EQ(back.width, c.width);
        EXPECT_EQ(back.height, c.height);
        EXPECT_EQ(back.pixels.size(), size_t(c.width) * c.height);
        // The file holds none of the optional keywords, so the header stays empty.
        EXPECT_TRUE(header.IsEmpty());
    }
}

TYPED_TEST(FitsImageTyped, ReadingShrinksALargerVector)
{
    using T = TypeParam;
    FitsImage<T> image = makeImage<T>(3, 2);
    const std::string file = this->folder.file("small.fits");
    ASSERT_TRUE(image.WriteFitsFile(file, FitsHeader()));
    // back starts with 100 pixels; the read must leave exactly the file's 6, not just overwrite
    // the first 6.
    FitsImage<T> back = makeImage<T>(10, 10);
    FitsHeader header;
    ASSERT_TRUE(back.ReadFitsFile(file, header));
    EXPECT_EQ(back.pixels, image.pixels);
}

TEST(FitsImage, WritesKeywordsInByteOrderKeepingTheFirstValue)
{
    TempFolder folder;
    FitsHeader header;
    EXPECT_EQ(header.AddInt("MUXTYPE", 2, "1:H1RG, 2:H2RG"), 1);
    // GlbRESET falls between ACQTIME and MUXTYPE in byte order, whatever the order of adding.
    EXPECT_EQ(header.AddInt("GlbRESET", 0, "reset"), 1);
    EXPECT_EQ(header.AddString("ACQTIME", "2026-05-04T13:02:11Z", "Acquisition time in UTC"), 1);
    // A second MUXTYPE returns 1 but keeps 2, and only 2 reaches the file.
    EXPECT_EQ(header.AddInt("MUXTYPE", 4, "again"), 1);
    FitsImage<unsigned short> image = makeImage<unsigned short>(2, 2);
    const std::string file = folder.file("order.fits");
    ASSERT_TRUE(image.WriteFitsFile(file, header));
    const AstropyView view = expectSoundFile(file);
    if (view.ran) {
        EXPECT_EQ(keywordsOf(userCards(view)), (std::vector<std::string>{"ACQTIME", "GLBRESET", "MUXTYPE"}));
        ASSERT_NE(findCard(view, "MUXTYPE"), nullptr);
        EXPECT_EQ(findCard(view, "MUXTYPE")->value, "2");
    }
}

TEST(FitsImage, NeverWritesOverAnExistingFile)
{
    TempFolder folder;
    FitsImage<unsigned short> image = makeImage<unsigned short>(4, 4);
    const std::string fitsFile = folder.file("old.fits");
    // A 2 x 2 image writes the existing FITS file first, so a write that went through would change
    // its bytes.
    ASSERT_TRUE(makeImage<unsigned short>(2, 2).WriteFitsFile(fitsFile, FitsHeader()));
    const std::string textFile = folder.file("notes.txt");
    writeWholeFile(textFile, "keep me");
    // For an existing FITS file and for a file that is not FITS, the write must fail, say why, and
    // leave every byte as it was.
    for (const std::string& file : {fitsFile, textFile}) {
        const std::string before = readWholeFile(file);
        EXPECT_FALSE(image.WriteFitsFile(file, frameHeader())) << file;
        EXPECT_NE(image.ErrorString().find("Cannot create"), std::string::npos) << image.ErrorString();
        EXPECT_EQ(readWholeFile(file), before) << file;
    }
    // Neither a folder nor a path whose parent folder is missing can be created.
    EXPECT_FALSE(image.WriteFitsFile(folder.path(), FitsHeader())); // a folder
    EXPECT_FALSE(image.WriteFitsFile(folder.file("missing/x.fits"), FitsHeader()));
}

// A keyword CFITSIO refuses ends the walk; the file is closed and stays,
// incomplete, and the result is false.
TEST(FitsImage, AFailedKeywordEndsTheWriteWithFalse)
{
    TempFolder folder;
    struct Case {
        const char* name;
        FitsHeader header;
        const char* failedKey;
    };
    std::vector<Case> cases;
    // BAD=KEY sorts between AAA and ZZZ, so AAA is written before the refusal and ZZZ never is.
    cases.push_back({"equals sign in the name", {}, "BAD=KEY"});
    cases.back().header.AddInt("AAA", 1, "");
    cases.back().header.AddInt("BAD=KEY", 2, "");
    cases.back().header.AddInt("ZZZ", 3, "");
    cases.push_back({"not a number", {}, "EXPTIME"});
    // Here the value is refused, a NaN float, not the name.
    cases.back().header.AddFloat("EXPTIME", std::nanf(""), "sec");
    // Keywords of the image itself: CFITSIO would write a second card, and
    // other readers would take the image for another size (or the header
    // would end early).
    for (const char* key : {"NAXIS1", "naxis2", "NAXIS", "BITPIX", "BZERO", "END", "SIMPLE", "XTENSION"}) {
        // Each image keyword, given the value 7, must be refused by name.
        cases.push_back({key, {}, key});
        cases.back().header.AddInt(key, 7, "");
        cases.back().header.AddInt("zzz", 3, ""); // after every key here; written as ZZZ
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FitsImage<float> image = makeImage<float>(2, 2);
        const std::string file = folder.file(std::string(c.name) + ".fits");
        // The write returns false and the error names the refused keyword.
        EXPECT_FALSE(image.WriteFitsFile(file, c.header));
        EXPECT_NE(image.ErrorString().find(std::string("keyword ") + c.failedKey), std::string::npos)
            << image.ErrorString();
        // The file is left on disk even though the write failed.
        EXPECT_TRUE(fileExists(file));
        const AstropyView view = readWithAstropy(file);
        // Checked only when astropy opened the file: ZZZ must be absent and the shape must stay 2
        // x 2, untouched by the 7 a refused keyword carried.
        if (view.ran && view.failure.empty()) {
            EXPECT_EQ(findCard(view, "ZZZ"), nullptr);
            EXPECT_EQ(view.shape, (std::vector<int64_t>{2, 2}));
        }
    }
}

// Which of MUXTYPE, CAMLINK, ACQTYPE, FASTMODE reach the header: all up to the
// first that is missing or does not convert. A missing one never fails the read.
TEST(FitsImage, ReadsTheOptionalKeywordsUpToTheFirstMissing)
{
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, int>> written; // integer keywords in the file
        std::map<std::string, std::string> preset;         // string entries of the header passed in
        std::map<std::string, std::string> expected;       // entries after the read, as text
    };
    // "no MUXTYPE" reads nothing, although the other three are there. "no ACQTYPE" stops after
    // CAMLINK, so FASTMODE is dropped. -1 for MUXTYPE fails the conversion and ends the walk
    // before CAMLINK. A preset MUXTYPE keeps its string, since the first value stays, and the walk
    // goes on to CAMLINK.
    const Case cases[] = {
        {"none", {}, {}, {}},
        {"no MUXTYPE", {{"CAMLINK", 1}, {"ACQTYPE", 2}, {"FASTMODE", 1}}, {}, {}},
        {"no ACQTYPE", {{"MUXTYPE", 2}, {"CAMLINK", 1}, {"FASTMODE", 1}}, {}, {{"MUXTYPE", "2"}, {"CAMLINK", "1"}}},
        {"all four",
         {{"MUXTYPE", 4}, {"CAMLINK", 0}, {"ACQTYPE", 2}, {"FASTMODE", 1}},
         {},
         {{"MUXTYPE", "4"}, {"CAMLINK", "0"}, {"ACQTYPE", "2"}, {"FASTMODE", "1"}}},
        {"MUXTYPE out of 16 bits", {{"MUXTYPE", -1}, {"CAMLINK", 1}}, {}, {}},
        {"present entry kept",
         {{"MUXTYPE", 2}, {"CAMLINK", 1}},
         {{"MUXTYPE", "mine"}},
         {{"MUXTYPE", "mine"}, {"CAMLINK", "1"}}},
    };
    // The comment each read keyword gets, in place of the "as written" comment in the file.
    const std::map<std::string, std::string> comments = {
        {"MUXTYPE", "1:H1RG, 2:H2RG"},
        {"CAMLINK", "If Camlink readout enabled (1 enabled)"},
        {"ACQTYPE", "local computer time"},
        {"FASTMODE", "fast mode vs. slow mode (1 fast mode)"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FitsHeader written;
        for (const auto& [key, value] : c.written)
            written.AddInt(key, value, "as written");
        FitsImage<unsigned short> image = makeImage<unsigned short>(3, 2);
        const std::string file = folder.file(std::string(c.name) + ".fits");
        ASSERT_TRUE(image.WriteFitsFile(file, written));

        FitsHeader header;
        for (const auto& [key, value] : c.preset)
            header.AddString(key, value, "preset");
        FitsImage<unsigned short> back;
        // Each case must read successfully, missing keywords included.
        ASSERT_TRUE(back.ReadFitsFile(file, header)) << back.ErrorString();
        EXPECT_EQ(back.pixels, image.pixels);
        std::map<std::string, std::string> got;
        for (auto entry = header.Begin(); entry != header.End(); ++entry) {
            const FitsHeaderStruct& record = entry->second;
            // Integer records become decimal text and strings stay as they are, so one map
            // compares both kinds.
            got[entry->first] = record.type == FitsHeaderStruct::TypeInt ? std::to_string(record.intValue)
                                                                         : record.stringValue;
            // Entries added by the read carry the reader's comment; preset ones keep "preset" and
            // are skipped.
            if (!c.preset.count(entry->first)) {
                EXPECT_EQ(record.comment, comments.at(entry->first)) << entry->first;
            }
        }
        EXPECT_EQ(got, c.expected);
    }
}

// A string value that one card cannot hold is written whole over CONTINUE
// cards, announced by LONGSTRN, and read back whole by other tools and by
// the reader (ACQTYPE); a value that fits stays the one card plain CFITSIO
// writes, byte for byte.
TEST(FitsImage, StringValuesLongerThanACardAreWrittenAndReadWhole)
{
    const std::string labPath = "/data/lab/images/H2RG_ASIC/cold_campaign_2026_detector_17_bias_scan_vreset_0.25V_"
                                "dsub_0.5V/readout_100kHz_4ch/CDS/20261213112526/Result/CDSResult.fits";
    // Keeps the case name true: 150 characters, more than two cards' worth of value.
    ASSERT_EQ(labPath.size(), 150u);
    struct Case {
        const char* name;
        std::string key;
        std::string value;
        bool continued;
    };
    // A plain card leaves 68 characters for a quoted value (80, less 10 for the name and "= ",
    // less 2 quotes), so 68 fits and 69 spills. 64 p plus three quotes, each doubled, make 70. The
    // 12-character HIERARCH name leaves room for 55 but not 56.
    const Case cases[] = {
        {"short", "ACQTYPE", "it's CDS", false},
        {"68 characters fill the card", "ACQTYPE", std::string(68, 'p'), false},
        {"69 characters", "ACQTYPE", std::string(69, 'p'), true},
        {"67 characters, quotes written twice", "ACQTYPE", std::string(64, 'p') + "'''", true},
        {"a 150-character path", "ACQTYPE", labPath, true},
        {"HIERARCH name, value that fits", "INSTRUMENTID", std::string(55, 'p'), false},
        {"HIERARCH name leaves less room", "INSTRUMENTID", std::string(56, 'p'), true},
    };
    TempFolder folder;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FitsHeader header;
        header.AddString(c.key, c.value, "the value");
        // MUXTYPE and CAMLINK come before ACQTYPE in the reader's walk, so they let it reach
        // ACQTYPE.
        header.AddInt("MUXTYPE", 2, "1:H1RG, 2:H2RG");
        header.AddInt("CAMLINK", 1, "");
        FitsImage<unsigned short> image = makeImage<unsigned short>(3, 2);
        const std::string file = folder.file("long" + std::to_string(n++) + ".fits");
        ASSERT_TRUE(image.WriteFitsFile(file, header)) << image.ErrorString();

        const std::string bytes = readWholeFile(file);
        // Only the header part before the END card is searched.
        const std::string head = bytes.substr(0, bytes.find("END     "));
        EXPECT_EQ(head.find("LONGSTRN=") != std::string::npos, c.continued);
        EXPECT_EQ(head.find("CONTINUE  '") != std::string::npos, c.continued);
        if (!c.continued) {
            // A value that fits must give the very file the plain one-card writer makes, header
            // and pixels alike.
            EXPECT_EQ(bytes, readWholeFile(writtenByPlainCfitsio(folder, image, header)));
        }

        const AstropyView view = expectSoundFile(file);
        // astropy 5.2 undoes the doubling of quotes in a continued value
        // twice; CFITSIO's reader below reads them right.
        const bool astropyReadsValue = !c.continued || c.value.find('\'') == std::string::npos;
        if (view.ran && astropyReadsValue) {
            // The card is looked up by its key as given, INSTRUMENTID included.
            const AstropyCard* card = findCard(view, c.key);
            ASSERT_NE(card, nullptr);
            EXPECT_EQ(card->value, c.value);
            if (c.continued) { // the comment goes on the last card
                EXPECT_EQ(card->comment, "the value");
            }
        }
        // Only ACQTYPE is among the reader's keywords, so only it is read back.
        if (c.key == "ACQTYPE") {
            FitsImage<unsigned short> back;
            FitsHeader read;
            ASSERT_TRUE(back.ReadFitsFile(file, read)) << back.ErrorString();
            bool found = false;
            // The whole value comes back, with doubled quotes undone once and the CONTINUE parts
            // joined.
            EXPECT_EQ(read.GetString("ACQTYPE", found), c.value);
            EXPECT_TRUE(found);
        }
    }
}

// Frames are written as 16-bit and read back as float by the analysis; a
// third axis (guide windows) is read as its first plane.
TEST(FitsImage, ReadsOtherPixelTypesAndTheFirstPlane)
{
    TempFolder folder;
    FitsImage<unsigned short> frame = makeImage<unsigned short>(4, 3);
    const std::string frameFile = folder.file("frame.fits");
    // Written as unsigned short, then read back as float and as double.
    ASSERT_TRUE(frame.WriteFitsFile(frameFile, FitsHeader()));
    FitsHeader header;
    FitsImage<float> asFloat;
    ASSERT_TRUE(asFloat.ReadFitsFile(frameFile, header)) << asFloat.ErrorString();
    // Every 16-bit value is exact in float, so the pixels match after conversion.
    EXPECT_EQ(asDoubles(asFloat.pixels), asDoubles(frame.pixels));
    FitsImage<double> asDouble;
    // The same header goes in again; the frame has no optional keywords, so it stays empty.
    ASSERT_TRUE(asDouble.ReadFitsFile(frameFile, header));
    EXPECT_EQ(asDouble.pixels, asDoubles(frame.pixels));

    const std::string cubeFile = folder.file("cube.fits");
    // 4 x 3 x 2 = 24 values, 1000 to 1023, so each plane can be told apart by value.
    std::vector<unsigned short> cube(4 * 3 * 2);
    for (size_t i = 0; i < cube.size(); ++i)
        cube[i] = static_cast<unsigned short>(1000 + i);
    int status = 0;
    fitsfile* fptr = nullptr;
    long axes[3] = {4, 3, 2};
    ffdkinit(&fptr, cubeFile.c_str(), &status);
    // Made directly with CFITSIO and three axes, using the same status chain as the plain writer
    // above.
    ffcrim(fptr, USHORT_IMG, 3, axes, &status);
    ffppr(fptr, TUSHORT, 1, LONGLONG(cube.size()), cube.data(), &status);
    ffclos(fptr, &status);
    ASSERT_EQ(status, 0);
    FitsImage<unsigned short> plane;
    ASSERT_TRUE(plane.ReadFitsFile(cubeFile, header)) << plane.ErrorString();
    EXPECT_EQ(plane.width, 4u);
    EXPECT_EQ(plane.height, 3u);
    // The third axis is the slowest, so the first plane is the first 12 values, 1000 to 1011.
    EXPECT_EQ(plane.pixels, std::vector<unsigned short>(cube.begin(), cube.begin() + 12));
}
