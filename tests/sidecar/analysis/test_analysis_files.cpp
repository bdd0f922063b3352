// Analysis on files: where results go and what they say, replacing an older
// result, and every refusal of the operations in the order they check.
#include "services/frameanalysis.h"
#include "analysisfiles.h"
#include "filesizelimit.h"
#include "fitschecks.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>

namespace {

// Window frames: small, so never corrected.
constexpr uint32_t kWidth = 64;
// The 64 x 32 = 2048 pixels set the length of every whole-frame comparison below, such as the
// all-zero noise vector.
constexpr uint32_t kHeight = 32;

// Pixel i of the first frame: 1000 plus i % 97, so values run from 1000 to 1096 and a pixel read
// from the wrong place shows; for example, i = 100 gives 1003.
uint16_t dark(uint64_t i)
{
    return uint16_t(1000 + i % 97);
}
// Pixel i of the second frame: dark(i) plus i % 13 * 5, so lit minus dark is i % 13 * 5. At i = 14
// that is 1019 - 1014 = 5. The largest value, 1156, stays within uint16.
uint16_t lit(uint64_t i)
{
    return uint16_t(1000 + i % 97 + i % 13 * 5);
}

// Each test gets its own temporary folder, removed with the fixture, so Result folders from one
// test never reach another.
class AnalysisFiles : public ::testing::Test {
protected:
    // Stops the test before anything is written when the temporary folder could not be made.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& name) const { return m_dir.path() + "/" + name; }
    // Writes a frame named inside the temporary folder and returns its path. Passing muxType 0
    // gives a frame that the tests below treat as having no MUXTYPE.
    QString frame(const QString& name, uint16_t (*pixel)(uint64_t), int muxType = 2, uint32_t width = kWidth,
                  uint32_t height = kHeight)
    {
        const QString file = path(name);
        writeRawFrame(file, width, height, pixel, muxType);
        return file;
    }
    // Checks that a saved result carries exactly four user keywords in a fixed order: ACQTIME,
    // ACQTYPE with its code and the result name as comment, FITSFILE holding the result's own
    // path, and UNITS.
    void expectKeywords(const ResultImage& image, const QString& resultFile, const std::string& acqType,
                        const std::string& resultName)
    {
        // ASSERT rather than EXPECT, so the lookups up to index 3 below never run past a shorter
        // list.
        ASSERT_EQ(image.keywords.size(), 4u);
        EXPECT_EQ(image.keywords[0].name, "ACQTIME");
        // The time is only checked for its shape, eight digits, an underscore and six digits,
        // because its value depends on the clock.
        EXPECT_TRUE(QRegularExpression("^\\d{8}_\\d{6}$").match(QString::fromStdString(image.keywords[0].value)).hasMatch())
            << image.keywords[0].value;
        EXPECT_EQ(image.keywords[0].comment, "local PC time");
        EXPECT_EQ(image.keywords[1].name, "ACQTYPE");
        EXPECT_EQ(image.keywords[1].value, acqType);
        EXPECT_EQ(image.keywords[1].comment, resultName);
        EXPECT_EQ(image.keywords[2].name, "FITSFILE");
        EXPECT_EQ(image.keywords[2].value, resultFile.toStdString());
        EXPECT_EQ(image.keywords[2].comment, "");
        EXPECT_EQ(image.keywords[3].name, "UNITS");
        EXPECT_EQ(image.keywords[3].value, "ADUs");
        EXPECT_EQ(image.keywords[3].comment, "");
    }

    QTemporaryDir m_dir;
};

// ---------------------------------------------------------------- results

TEST_F(AnalysisFiles, CdsOfAWindowPairIsSavedUncorrectedBesideTheFirstFrame)
{
    // The second frame sits in a subfolder, so the expected path shows that the result goes beside
    // the first frame, not the second.
    QDir().mkdir(path("second"));
    const QString first = frame("Frame_R01_M01_N01.fits", dark);
    const QString second = frame("second/Frame_R01_M01_N02.fits", lit);
    // Both outputs start non-empty, to prove that success sets the path and clears the error.
    QString resultFile = "stale", err = "stale";
    ASSERT_TRUE(Analysis::GetHxrgCDS(first, second, resultFile, err, "CDSResult")) << err.toStdString();
    EXPECT_TRUE(err.isEmpty());
    // The result goes to a Result folder in the first frame's folder, named by the last argument
    // plus .fits.
    EXPECT_EQ(resultFile, path("Result/CDSResult.fits"));

    const ResultImage result = readResult(resultFile);
    ASSERT_TRUE(result.read) << result.failure;
    EXPECT_EQ(result.bitpix, -32);
    EXPECT_EQ(result.width, long(kWidth));
    EXPECT_EQ(result.height, long(kHeight));
    // A frame this small is left uncorrected, so each pixel must equal lit minus dark exactly.
    // Pixel 14, for example, must be 5.
    for (uint64_t i = 0; i < result.pixels.size(); ++i)
        ASSERT_EQ(result.pixels[i], float(lit(i)) - float(dark(i))) << i;
    expectKeywords(result, resultFile, "5", "CDSResult");
}

// Full frames get both corrections: per-band offsets between the two frames
// and a row drift vanish (but at the first and last four rows, whose windows
// are one-sided). Frames of other sizes keep them.
struct FullFrameCase {
    // Shown by SCOPED_TRACE so a failing pixel names its case.
    const char* name;
    uint32_t width, height;
    int muxType;
    // Whether the test expects the two corrections to have been applied to this size and MUXTYPE.
    bool corrected;
};
const FullFrameCase kFullFrameCases[] = {
    {"H1RG full frame", 1024, 1024, 1, true},
    {"2048 x 1024 of an H2RG", 2048, 1024, 2, false},
    {"1024 x 1024 of an H4RG", 1024, 1024, 4, false},
};

// A flat first frame, so an uncorrected result is exactly the offset pattern added to the second
// frame.
uint16_t biasOnly(uint64_t)
{
    return 5000;
}

TEST_F(AnalysisFiles, OnlyFullFramesAreCorrected)
{
    for (const FullFrameCase& c : kFullFrameCases) {
        SCOPED_TRACE(c.name);
        // Signed copies, so the divisions in the offset and edge formulas are done in int64_t.
        const int64_t width = c.width, height = c.height;
        const QString first = path("first.fits"), second = path("second.fits");
        writeRawFrame(first, c.width, c.height, biasOnly, c.muxType);
        // Band k is 10 k higher, row r is r higher.
        const auto offset = [width](uint64_t i) { return double(int64_t(i) % width / 64 * 10 + int64_t(i) / width); };
        // The second frame is 5000 plus the offset. Column / 64 picks the band and i / width picks
        // the row. With width 1024, i = 2 * 1024 + 130 lies in band 2 and row 2, so it holds 5000
        // + 20 + 2 = 5022.
        writeRawFrame(second, c.width, c.height, [&](uint64_t i) { return uint16_t(5000 + offset(i)); }, c.muxType);
        QString resultFile, err;
        ASSERT_TRUE(Analysis::GetHxrgCDS(first, second, resultFile, err, "CDSResult")) << err.toStdString();
        const ResultImage result = readResult(resultFile);
        ASSERT_TRUE(result.read) << result.failure;
        for (uint64_t i = 0; i < result.pixels.size(); ++i) {
            const double row = double(int64_t(i) / width);
            // The residual a drift of one per row leaves in the four rows at each edge. Rows 0 to
            // 3 give -2, -1.5, -1 and -0.5. With height 1024, rows 1020 to 1023 give 0.5 to 2.
            // Every other row gives 0.
            const double edgeRow = row < 4 ? (row - 4) / 2 : row > double(height - 5) ? (row + 5 - double(height)) / 2 : 0;
            // Uncorrected cases must return the offset untouched, which shows that no correction
            // was applied to them.
            ASSERT_EQ(result.pixels[i], float(c.corrected ? edgeRow : offset(i))) << i;
        }
    }
}

// The ramp's Fowler set: only the first frame carries the keywords.
class FowlerSet : public AnalysisFiles {
protected:
    // nRamps x 2 groups x nReads frames; read k of group g of ramp r holds
    // base + 100 g + 10 r + k (+ pixel pattern).
    QStringList writeSet(int nRamps, int nReads, uint32_t width = kWidth, uint32_t height = kHeight, int muxType = 2)
    {
        // Names are listed ramp by ramp, then group, then read. This is the order in which the
        // analysis takes its list.
        QStringList names;
        for (int ramp = 1; ramp <= nRamps; ++ramp)
            for (int group = 1; group <= 2; ++group)
                for (int read = 1; read <= nReads; ++read) {
                    // Names carry no .fits; only the file written below gets the extension, and
                    // the analysis is handed the bare name.
                    const QString name = path(QString::asprintf("Frame_R%04d_M%04d_N%04d", ramp, group, read));
                    // For example, ramp 2, group 1, read 3 gives 2000 + 100 + 20 + 3 = 2123. The
                    // pattern then adds i % 7 * (2123 % 3), which is 0 to 12.
                    const int level = 2000 + 100 * group + 10 * ramp + read;
                    writeRawFrame(name + ".fits", width, height,
                                  [level](uint64_t i) { return uint16_t(level + i % 7 * (level % 3)); },
                                  names.isEmpty() ? muxType : 0);
                    names << name;
                }
        return names;
    }
    // The mean of the second groups minus that of the first, per pixel.
    static double expectedValue(int nRamps, int nReads, uint64_t i)
    {
        // One sum per group, index 0 for the first group and 1 for the second, over every ramp and
        // read.
        double sums[2] = {0, 0};
        for (int ramp = 1; ramp <= nRamps; ++ramp)
            for (int group = 1; group <= 2; ++group)
                for (int read = 1; read <= nReads; ++read) {
                    const int level = 2000 + 100 * group + 10 * ramp + read;
                    sums[group - 1] += double(level + i % 7 * (level % 3));
                }
        // There are nRamps * nReads frames in each group. At i = 0 the pattern term is zero and
        // each second-group level is 100 above its partner, so the value there is exactly 100.
        const double n = double(nRamps * nReads);
        return sums[1] / n - sums[0] / n;
    }
};

TEST_F(FowlerSet, TakesMuxTypeFromTheFirstFrameAndSavesBesideIt)
{
    // 2 ramps x 2 groups x 3 reads gives 12 frames, and only the first carries MUXTYPE 2.
    const QStringList names = writeSet(2, 3);
    QString resultFile = "stale", err = "stale";
    ASSERT_TRUE(Analysis::HxrgFowlerSamplingCDS(names, 2, 3, resultFile, err)) << err.toStdString();
    EXPECT_TRUE(err.isEmpty());
    EXPECT_EQ(resultFile, path("Result/CDSResult.fits"));
    const ResultImage result = readResult(resultFile);
    ASSERT_TRUE(result.read) << result.failure;
    for (uint64_t i = 0; i < result.pixels.size(); ++i)
        ASSERT_EQ(result.pixels[i], float(expectedValue(2, 3, i))) << i;
    expectKeywords(result, resultFile, "5", "CDSResult");
}

TEST_F(FowlerSet, NamesMadeOneAtATimeGiveTheSameResult)
{
    const QStringList names = writeSet(2, 2);
    QString listResult, err;
    ASSERT_TRUE(Analysis::HxrgFowlerSamplingCDS(names, 2, 2, listResult, err)) << err.toStdString();
    const std::vector<float> fromList = readResult(listResult).pixels;

    std::vector<quint64> asked;
    // Maps positions to the same names that writeSet lists. Each ramp spans 4 positions and each
    // group 2. For example, position 5 gives ramp 1, group 0, read 1, which is
    // Frame_R0002_M0001_N0002.
    const Analysis::FileNameAt nameAt = [&](quint64 position) {
        asked.push_back(position);
        const quint64 ramp = position / 4, group = position / 2 % 2, read = position % 2;
        return path(QString::asprintf("Frame_R%04llu_M%04llu_N%04llu", ramp + 1, group + 1, read + 1));
    };
    QString resultFile;
    // A count of 8 matches 2 ramps x 2 groups x 2 reads.
    ASSERT_TRUE(Analysis::HxrgFowlerSamplingCDS(nameAt, 8, 2, 2, resultFile, err)) << err.toStdString();
    // The same frames must give the same pixels whether they are named by a list or one at a time.
    // The order checked next also ends with position 0 asked for again.
    EXPECT_EQ(readResult(resultFile).pixels, fromList);
    // Per ramp and read, the first group's frame then the second's.
    EXPECT_EQ(asked, (std::vector<quint64>{0, 2, 1, 3, 4, 6, 5, 7, 0}));
}

// Names made one at a time count as a list does: a set of another size (a
// test-pattern series of 3 frames names one group of 3) is refused before a
// name is asked for, so no file is read, also when every named file exists.
TEST_F(FowlerSet, NamesMadeOneAtATimeOfAnotherCountAreRefused)
{
    // Six frames, 1 x 2 x 3, exist, so only the count can cause each refusal.
    const QStringList names = writeSet(1, 3);
    // None of these counts equals the six that 1 ramp and 3 reads need; 0 is among them.
    for (const quint64 count : {quint64(3), quint64(5), quint64(7), quint64(0)}) {
        SCOPED_TRACE(count);
        std::vector<quint64> asked;
        const Analysis::FileNameAt nameAt = [&](quint64 position) {
            asked.push_back(position);
            // Positions below the count name files that really exist, so an early read would not
            // fail by itself.
            return position < count ? names.value(int(position)) : path("never written");
        };
        QString resultFile = "stale", err;
        EXPECT_FALSE(Analysis::HxrgFowlerSamplingCDS(nameAt, count, 1, 3, resultFile, err));
        EXPECT_EQ(err.toStdString(), "Invalid input parameters: in correct number of file names/nRamps/nReads");
        EXPECT_EQ(asked, std::vector<quint64>());
        // The "stale" path is cleared on refusal.
        EXPECT_EQ(resultFile.toStdString(), "");
    }
}

TEST_F(FowlerSet, FullFramesAreCorrected)
{
    // One 1024 x 1024 pair with MUXTYPE 1, the size that the window test above corrects.
    const QStringList names = writeSet(1, 1, 1024, 1024, 1);
    QString resultFile, err;
    ASSERT_TRUE(Analysis::HxrgFowlerSamplingCDS(names, 1, 1, resultFile, err)) << err.toStdString();
    // The levels differ by 100 and the pattern by i % 7 per pixel; the
    // corrections remove the mean level, leaving the pattern about its mean.
    const ResultImage result = readResult(resultFile);
    ASSERT_TRUE(result.read) << result.failure;
    double sum = 0;
    for (const float value : result.pixels)
        sum += value;
    EXPECT_LT(std::fabs(sum / double(result.pixels.size())), 0.5);
}

TEST_F(AnalysisFiles, NoiseSavesBothCdsResultsAndTheNoise)
{
    // The second pair lives in a subfolder, so each CDS result is seen to go beside its own first
    // frame.
    QDir().mkdir(path("ramp2"));
    const QString a = frame("a.fits", dark), b = frame("b.fits", lit);
    // The second pair is lit then dark, so its CDS is the negative of the first pair's.
    const QString c = frame("ramp2/c.fits", lit), d = frame("ramp2/d.fits", dark);
    QString resultFile, err = "stale";
    ASSERT_TRUE(Analysis::GetHxRGCDSNoise(a, b, c, d, resultFile, err)) << err.toStdString();
    EXPECT_TRUE(err.isEmpty());
    EXPECT_EQ(resultFile, path("Result/CDSNoise.fits"));
    // The first CDS result and the noise go beside a, and the second CDS result goes beside c,
    // each with its own numbered name.
    EXPECT_EQ(folderEntries(path("Result")), (QStringList{"CDSNoise.fits", "CDSResult1.fits"}));
    EXPECT_EQ(folderEntries(path("ramp2/Result")), (QStringList{"CDSResult2.fits"}));

    const ResultImage noise = readResult(resultFile);
    ASSERT_TRUE(noise.read) << noise.failure;
    for (uint64_t i = 0; i < noise.pixels.size(); ++i) {
        const double first = double(lit(i)) - double(dark(i));
        // The noise is the second CDS minus the first, over sqrt(2). At pixel 14 the first CDS is
        // 5, so the noise is -10 / sqrt(2), about -7.07.
        ASSERT_EQ(noise.pixels[i], float((-first - first) / std::sqrt(2.0))) << i;
    }
    // The noise is typed "106", while each CDS result it saved on the way keeps "5".
    expectKeywords(noise, resultFile, "106", "CDSNoise");
    expectKeywords(readResult(path("Result/CDSResult1.fits")), path("Result/CDSResult1.fits"), "5", "CDSResult1");

    // Reusing the first pair makes both CDS results equal, so their difference is zero at each
    // pixel.
    ASSERT_TRUE(Analysis::GetHxRGCDSNoise(a, b, a, b, resultFile, err)) << err.toStdString();
    EXPECT_EQ(readResult(resultFile).pixels, std::vector<float>(kWidth * kHeight, 0.0f))
        << "the noise of two identical CDS results is all zeros";
}

// Lab folders are often deep: the result's FITSFILE keeps its whole path,
// longer than one card holds, and other tools read it so.
TEST_F(AnalysisFiles, AResultBelowALongFolderRecordsItsWholePath)
{
    const QString base = path("H2RG_ASIC/CDS/");
    // Pads the folder name with 'd' to exactly 150 characters.
    const QString longFolder = base + QString(150 - base.size(), QLatin1Char('d'));
    ASSERT_EQ(longFolder.size(), 150);
    ASSERT_TRUE(QDir().mkpath(longFolder));
    const QString first = longFolder + "/Frame_R01_M01_N01.fits", second = longFolder + "/Frame_R01_M01_N02.fits";
    writeRawFrame(first, kWidth, kHeight, dark, 2);
    writeRawFrame(second, kWidth, kHeight, lit, 2);
    QString resultFile, err;
    ASSERT_TRUE(Analysis::GetHxrgCDS(first, second, resultFile, err, "CDSResult")) << err.toStdString();
    EXPECT_EQ(resultFile, longFolder + "/Result/CDSResult.fits");

    // The keyword cards are only checked when view.ran is set.
    const AstropyView view = expectSoundFile(resultFile.toStdString());
    if (view.ran) {
        const std::vector<AstropyCard> cards = userCards(view);
        const auto fitsFile =
            std::find_if(cards.begin(), cards.end(), [](const AstropyCard& c) { return c.keyword == "FITSFILE"; });
        ASSERT_NE(fitsFile, cards.end());
        // The card's value must be the whole path, not a cut-off one.
        EXPECT_EQ(fitsFile->value, resultFile.toStdString());
    }
}

// ---------------------------------------------------------------- saving

TEST_F(AnalysisFiles, ResultFolderRules)
{
    // Six values match the 3 x 2 image passed below.
    std::vector<float> data(6, 1.5f);
    QString resultFile, err;
    // An upper-case .FITS extension is accepted.
    const QString upper = frame("RAW.FITS", dark);
    ASSERT_TRUE(Analysis::SaveAnalysisResult(upper, "Upper", data, 3, 2, 5, resultFile, err)) << err.toStdString();
    EXPECT_EQ(resultFile, path("Result/Upper.fits"));

    // A name without a folder: "Result" in the working folder.
    const QString previous = QDir::currentPath();
    // Makes the bare name below resolve inside the temporary folder.
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    const bool saved = Analysis::SaveAnalysisResult("RAW.FITS", "Relative", data, 3, 2, 5, resultFile, err);
    // The working folder is restored before the ASSERT, because a failing ASSERT returns at once
    // and would leave it changed for later tests.
    QDir::setCurrent(previous);
    ASSERT_TRUE(saved) << err.toStdString();
    // A relative raw name gives a relative result path.
    EXPECT_EQ(resultFile, "Result/Relative.fits");
    EXPECT_TRUE(QFile::exists(path("Result/Relative.fits")));
    EXPECT_EQ(readResult(path("Result/Relative.fits")).pixels, data);
}

TEST_F(AnalysisFiles, SaveRefusals)
{
    const QString raw = frame("raw.fits", dark);
    const QString fit = frame("raw.fit", dark);
    // Three refusals share this text, whichever of size, width or height is wrong.
    const QString sizeText = "SaveAnalysisResult: Invlid image data, size/width/height";
    struct Case {
        const char* name;
        QString rawFile;
        size_t values;
        // short, so that negative sizes can be passed.
        short width, height;
        QString text;
    };
    // The cases run in checking order: existence, then the .fits extension, then the data size.
    const Case cases[] = {
        {"missing raw file", path("gone.fits"), 6, 3, 2,
         "SaveAnalysisResult failed: Raw image file " + path("gone.fits") + " does not exist"},
        {"raw file without .fits", fit, 6, 3, 2, "SaveAnalysisResult failed: Invalid raw image file, expect .fits. " + fit},
        {"no data", raw, 0, 0, 0, sizeText},
        {"size differs from width x height", raw, 6, 2, 2, sizeText},
        {"negative sizes", raw, 6, -3, -2, sizeText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> data(c.values, 1.0f);
        QString resultFile = "stale", err;
        EXPECT_FALSE(Analysis::SaveAnalysisResult(c.rawFile, "CDSResult", data, c.width, c.height, 5, resultFile, err));
        EXPECT_EQ(err, c.text);
        // A refused save clears the "stale" path.
        EXPECT_TRUE(resultFile.isEmpty());
    }
    // No case created the Result folder.
    EXPECT_FALSE(QFileInfo::exists(path("Result"))) << "nothing is created before the checks pass";
}

TEST_F(AnalysisFiles, ASecondSaveReplacesTheFirst)
{
    const QString raw = frame("raw.fits", dark);
    std::vector<float> first(6, 1.0f), second = {1, 2, 3, 4, 5, 6};
    QString resultFile, err;
    ASSERT_TRUE(Analysis::SaveAnalysisResult(raw, "CDSResult", first, 3, 2, 5, resultFile, err)) << err.toStdString();
    ASSERT_TRUE(Analysis::SaveAnalysisResult(raw, "CDSResult", second, 3, 2, 5, resultFile, err)) << err.toStdString();
    EXPECT_EQ(readResult(resultFile).pixels, second);
    // The values saved from the caller's vector are left in it unchanged.
    EXPECT_EQ(second, (std::vector<float>{1, 2, 3, 4, 5, 6})) << "the caller's data stays as it was";
    EXPECT_EQ(folderEntries(path("Result")), QStringList{"CDSResult.fits"}) << "no partial file is left";
}

TEST_F(AnalysisFiles, AFailedSaveKeepsTheOlderResult)
{
    const QString raw = frame("raw.fits", dark);
    std::vector<float> older(6, 7.0f);
    QString resultFile, err;
    ASSERT_TRUE(Analysis::SaveAnalysisResult(raw, "CDSResult", older, 3, 2, 5, resultFile, err)) << err.toStdString();
    // The older result's bytes are kept to compare after the failed save.
    QFile olderFile(resultFile);
    ASSERT_TRUE(olderFile.open(QIODevice::ReadOnly));
    const QByteArray olderBytes = olderFile.readAll();
    olderFile.close();

    // 40000 floats at 4 bytes each is more than the 65536-byte limit set below.
    std::vector<float> larger(200 * 200, 1.0f); // 160 000 bytes of pixels
    // Starts true, so only a call that really returns false can pass the check.
    bool saved = true;
    {
        // The limit object lives only inside these braces, around the one save.
        const FileSizeLimit limit(64 * 1024);
        saved = Analysis::SaveAnalysisResult(raw, "CDSResult", larger, 200, 200, 5, resultFile, err);
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(err, "SaveAnalysisResult failed: save result to fits file failed");
    EXPECT_TRUE(resultFile.isEmpty());
    // Reopening must succeed, showing that the failed save did not remove the older file.
    ASSERT_TRUE(olderFile.open(QIODevice::ReadOnly)) << "the older result is gone";
    EXPECT_EQ(olderFile.readAll(), olderBytes);
    EXPECT_EQ(folderEntries(path("Result")), QStringList{"CDSResult.fits"}) << "no partial file is left";
}

TEST_F(AnalysisFiles, AResultThatCannotBeReplacedIsReported)
{
    const QString raw = frame("raw.fits", dark);
    // A folder, with something inside it, takes the result's name, so it cannot be removed as a
    // file.
    ASSERT_TRUE(QDir().mkpath(path("Result/CDSResult.fits/inside")));
    std::vector<float> data(6, 1.0f);
    QString resultFile, err;
    EXPECT_FALSE(Analysis::SaveAnalysisResult(raw, "CDSResult", data, 3, 2, 5, resultFile, err));
    EXPECT_EQ(err, "Remove the existing CDS result before saving CDS result failed: " + path("Result/CDSResult.fits"));
    EXPECT_EQ(folderEntries(path("Result")), QStringList{"CDSResult.fits"}) << "no partial file is left";
}

// ---------------------------------------------------------------- refusals

TEST_F(AnalysisFiles, CdsRefusalsInTheirOrder)
{
    const QString good = frame("good.fits", dark);
    const QString other = frame("other.fits", lit);
    // One row taller than the others.
    const QString tall = frame("tall.fits", lit, 2, kWidth, kHeight + 1);
    const QString mux1 = frame("mux1.fits", lit, 1);
    const QString mux3a = frame("mux3a.fits", dark, 3), mux3b = frame("mux3b.fits", lit, 3);
    const QString mux4a = frame("mux4a.fits", dark, 4), mux4b = frame("mux4b.fits", lit, 4);
    // No MUXTYPE.
    const QString bare = frame("bare.fits", lit, 0);
    // 40000 columns is more than 32767, the largest short.
    const QString wide = frame("wide.fits", dark, 2, 40000, 1);
    const QString wide2 = frame("wide2.fits", lit, 2, 40000, 1);
    // Named .fits but not a FITS file, so it passes the existence check and fails at reading.
    const QString text = path("text.fits");
    QFile textFile(text);
    ASSERT_TRUE(textFile.open(QIODevice::WriteOnly));
    textFile.write("not a FITS file");
    textFile.close();
    const QString gone = path("gone.fits");
    const QString muxText = "CDS failed: unexpected fits header keyword muxType. Expect value 1 or 2";
    struct Case {
        const char* name;
        QString file1, file2;
        QString text; // empty: succeeds
    };
    // Both files are checked for existence before either is read, and the message names them in
    // argument order. A size mismatch is reported even when the first frame also lacks MUXTYPE.
    // The very wide pair gets through the CDS checks and is refused by the save.
    const Case cases[] = {
        {"second frame missing", good, gone, "Calculate CDS failed: " + good + " or " + gone + " does not exist"},
        {"first frame missing", gone, good, "Calculate CDS failed: " + gone + " or " + good + " does not exist"},
        {"first not FITS", text, good, "Read fits file " + text + " failed"},
        {"second not FITS", good, text, "Read fits file " + text + " failed"},
        {"sizes differ (before MUXTYPE)", bare, tall, "CDS failed: Width/Height in the two fits files are different"},
        {"MUXTYPE missing in the first", bare, other, muxText},
        {"MUXTYPE missing in the second", good, bare, muxText},
        {"MUXTYPE differs", good, mux1, muxText},
        {"MUXTYPE 3", mux3a, mux3b, muxText},
        {"MUXTYPE 4 passes", mux4a, mux4b, ""},
        {"wider than 32767 columns", wide, wide2, "SaveAnalysisResult: Invlid image data, size/width/height"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString resultFile, err;
        EXPECT_EQ(Analysis::GetHxrgCDS(c.file1, c.file2, resultFile, err, "CDSResult"), c.text.isEmpty());
        EXPECT_EQ(err, c.text);
        // On success the path is set, and on any refusal it is left empty.
        EXPECT_EQ(resultFile.isEmpty(), !c.text.isEmpty());
    }
}

TEST_F(FowlerSet, RefusalsInTheirOrder)
{
    // Four frames, 1 ramp x 2 groups x 2 reads, with MUXTYPE only on the first.
    const QStringList names = writeSet(1, 2);
    // Writes a dark frame of the given size and MUXTYPE under a bare name, as writeSet does.
    const auto replace = [&](const QString& name, uint32_t width, uint32_t height, int muxType) {
        writeRawFrame(name + ".fits", width, height, dark, muxType);
    };
    // A copy of the good list with only its first name swapped.
    const auto withFirst = [&](const QString& replacement) {
        QStringList changed = names;
        changed[0] = replacement;
        return changed;
    };
    const QString noMux = path("noMux"), mux3 = path("mux3"), mux4 = path("mux4"), wide = path("wide");
    replace(noMux, kWidth, kHeight, 0);
    replace(mux3, kWidth, kHeight, 3);
    replace(wide, 40000, 1, 2);
    QStringList otherSize = names, otherMux = names, missing = names;
    const QString small = path("small"), mux4Later = path("mux4Later");
    // One row short and without MUXTYPE.
    replace(small, kWidth, kHeight - 1, 0);
    replace(mux4Later, kWidth, kHeight, 4);
    // Index 2 is the first read of the second group.
    otherSize[2] = small;
    // Index 3 is the last frame of the set.
    otherMux[3] = mux4Later;
    missing[1] = path("gone");

    // 80000 names is 1 ramp x 2 groups x 40000 reads, so the count check passes and the refusal
    // comes from reading.
    QStringList manyGone;
    for (int i = 0; i < 80000; ++i)
        manyGone << path("gone");

    const QString parameters = "Invalid input parameters: in correct number of file names/nRamps/nReads";
    struct Case {
        const char* name;
        QStringList list;
        // quint16 counts: 65535 x 65535 x 2 is about 8.6e9 names, past what 32 bits hold.
        quint16 nRamps, nReads;
        QString text;
    };
    // Checked in order: the count of names before any read, then each read, then MUXTYPE and size
    // of the first frame, then those of later frames. A list that leaves MUXTYPE off every later
    // frame succeeds.
    const Case cases[] = {
        {"one name short (no file read)", QStringList{path("gone"), path("gone"), path("gone")}, 1, 2, parameters},
        {"no reads", QStringList{}, 1, 0, parameters},
        {"no ramps", QStringList{}, 0, 3, parameters},
        {"counts past 32 bits", names, 65535, 65535, parameters},
        {"40000 reads counted unsigned", manyGone, 1, 40000,
         "Read fits file " + path("gone") + " failed"},
        {"a file missing", missing, 1, 2, "Read fits file " + path("gone") + " failed"},
        {"first without MUXTYPE", withFirst(noMux), 1, 2, "Unexpected fits keyword muxType 0: " + noMux},
        {"first with MUXTYPE 3", withFirst(mux3), 1, 2, "Unexpected fits keyword muxType 3: " + mux3},
        {"first wider than 32767", withFirst(wide), 1, 2, "Unexpected image size (40000x1): " + wide},
        {"second group of another size", otherSize, 1, 2, "Unexpected image size (64x32): " + small},
        {"a later file of another MUXTYPE", otherMux, 1, 2, "Unexpected fits header muxType 2: " + mux4Later},
        {"later files without MUXTYPE", names, 1, 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString resultFile, err;
        EXPECT_EQ(Analysis::HxrgFowlerSamplingCDS(c.list, c.nRamps, c.nReads, resultFile, err), c.text.isEmpty());
        EXPECT_EQ(err, c.text);
    }
}

TEST_F(AnalysisFiles, NoiseRefusals)
{
    const QString a = frame("a.fits", dark), b = frame("b.fits", lit);
    const QString tallA = frame("tallA.fits", dark, 2, kWidth, kHeight + 1);
    const QString tallB = frame("tallB.fits", lit, 2, kWidth, kHeight + 1);
    const QString gone = path("gone.fits");
    QString resultFile, err;
    // The first pair fails before any result is written.
    EXPECT_FALSE(Analysis::GetHxRGCDSNoise(a, gone, a, b, resultFile, err));
    EXPECT_EQ(err, "Calculate CDS failed: " + a + " or " + gone + " does not exist");
    EXPECT_FALSE(QFileInfo::exists(path("Result"))) << "the first pair failed: nothing saved";

    // The first pair succeeds and saves CDSResult1, then the second pair fails.
    EXPECT_FALSE(Analysis::GetHxRGCDSNoise(a, b, gone, b, resultFile, err));
    EXPECT_EQ(err, "Calculate CDS failed: " + gone + " or " + b + " does not exist");
    // The result saved before the failure is not removed.
    EXPECT_EQ(folderEntries(path("Result")), QStringList{"CDSResult1.fits"}) << "the first pair's result stays";

    // Both pairs are valid on their own, but their CDS images differ by one row, so the noise step
    // refuses them.
    EXPECT_FALSE(Analysis::GetHxRGCDSNoise(a, b, tallA, tallB, resultFile, err));
    EXPECT_EQ(err, "Calculate CDS noise failed: two CDS image sizes are different");
    EXPECT_TRUE(resultFile.isEmpty());
}

} // namespace
