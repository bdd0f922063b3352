// Frame files: what reaches N.fits and N_guide.fits, checked by fitsverify
// and read back with astropy; one CFITSIO status per file; plain names; files
// never written over.
#include "services/framefilewriter.h"

#include "fitschecks.h"
#include "fitspixelwriter.h"
#include "pixels.h"
#include "qtprint.h"

#include <gtest/gtest.h>


namespace {

// The pixels astropy reads (when it is there), with the file's shape.
void expectImage(const std::string& file, const std::vector<int64_t>& shape, const Pixels& pixels)
{
    // When astropy did not run, only the expectSoundFile checks apply. Shapes are in astropy's
    // order, slowest axis first, so {4, 640} is 4 rows of 640. Pixels compare as doubles after the
    // file's scaling is applied.
    SCOPED_TRACE(file);
    const AstropyView view = expectSoundFile(file);
    if (!view.ran)
        return;
    EXPECT_EQ(view.shape, shape);
    ASSERT_EQ(view.pixels.size(), pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(view.pixels[i], double(pixels[i])) << "pixel " << i;
    for (const AstropyCard& card : userCards(view))
        EXPECT_EQ(card.keyword.rfind("NAXIS", 0), 0u) << card.keyword; // the cube's third axis, nothing else
}

// Gives each test a temporary folder. Paths come as QString for the writer and std::string for the
// file checks.
struct Folder {
    TempFolder temp;
    QString name(const char* base) const { return QString::fromStdString(temp.file(base)); }
    std::string file(const char* base) const { return temp.file(base); }
};

// Two 4 x 4 windows read twice make 4*4*2*2 = 64 guide pixels. The start and gap rows match the
// layout guideFrame builds.
FrameFileSettings guideSettings(bool save)
{
    FrameFileSettings settings;
    settings.guide.width = 4;
    settings.guide.height = 4;
    settings.guide.reads = 2;
    settings.guide.startRows = 2;
    settings.guide.betweenRows = 3;
    settings.guide.guidePixels = 64;
    settings.guide.save = save;
    return settings;
}

// A 64 x 8 frame with two 4 x 4 x 2 windows after rows 2 and 5: full-field
// pixels count from 0, window pixels from 50000.
Pixels guideFrame()
{
    // Layout of 576 values: rows 0-1 (128 pixels), the first window (32 = 4*4*2), rows 2-4 (192),
    // the second window, then rows 5-7. The values let each part be recognised after the split.
    const Pixels rows = iota(64 * 8);
    Pixels frame(rows.begin(), rows.begin() + 128);
    const Pixels first = iota(32, 50000);
    const Pixels second = iota(32, 50032);
    frame.insert(frame.end(), first.begin(), first.end());
    frame.insert(frame.end(), rows.begin() + 128, rows.begin() + 320);
    frame.insert(frame.end(), second.begin(), second.end());
    frame.insert(frame.end(), rows.begin() + 320, rows.end());
    return frame;
}

} // namespace

TEST(FrameFiles, PlainFrameIsWrittenFromTheCallersBuffer)
{
    Folder folder;
    Pixels frame(640 * 4);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = uint16_t(i * 37); // every value range, BZERO included
    const Pixels before = frame;
    FrameFileWriter writer({});
    QStringList log;
    // The writer appends ".fits" itself. With default settings no guide file appears, and the log
    // stays empty on success.
    ASSERT_TRUE(writer.Write(folder.name("Frame_E1_N1"), 640, 4, frame.data(), frame.size(), log));
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(frame, before); // only read
    EXPECT_FALSE(fileExists(folder.file("Frame_E1_N1_guide.fits")));
    expectImage(folder.file("Frame_E1_N1.fits"), {4, 640}, before);
}

// The existing file makes the open fail. The first line carries the CFITSIO reason after "failed.
// ", which is why its size must exceed the prefix. The close failure follows, and the old contents
// survive. A missing folder also gives two lines.
TEST(FrameFiles, AnExistingFileIsNeverWrittenOver)
{
    Folder folder;
    writeWholeFile(folder.file("N.fits"), "older frame");
    Pixels frame = iota(16);
    FrameFileWriter writer({});
    QStringList log;
    EXPECT_FALSE(writer.Write(folder.name("N"), 4, 4, frame.data(), frame.size(), log));
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].startsWith("Saving image to " + folder.name("N") + ".fits failed. ")) << log[0].toStdString();
    EXPECT_GT(log[0].size(), QString("Saving image to " + folder.name("N") + ".fits failed. ").size());
    EXPECT_EQ(log[1], "Closing " + folder.name("N") + ".fits failed");
    EXPECT_EQ(readWholeFile(folder.file("N.fits")), "older frame");

    log.clear();
    EXPECT_FALSE(writer.Write(folder.name("missing/N"), 4, 4, frame.data(), frame.size(), log));
    EXPECT_EQ(log.size(), 2);
}

TEST(FrameFiles, NamesArePlainPaths)
{
    Folder folder;
    Pixels frame = iota(4);
    FrameFileWriter writer({});
    // CFITSIO treats brackets, parentheses, a ".gz" suffix and a "mem:" prefix as filename syntax.
    // Each must still land on disk as the literal name plus ".fits".
    for (const char* name : {"a[1]", "b(2)", "c.gz", "mem:x", "d e"}) {
        QStringList log;
        EXPECT_TRUE(writer.Write(folder.name(name), 2, 2, frame.data(), frame.size(), log)) << name;
        EXPECT_TRUE(fileExists(folder.file(name) + ".fits")) << name;
    }
}

TEST(FrameFiles, GuideWindowsGoToTheirOwnFile)
{
    Folder folder;
    Pixels frame = guideFrame();
    FrameFileWriter writer(guideSettings(true));
    QStringList log;
    // The full-field file holds only the 8 rows, with windows removed. The guide cube stacks four
    // 4 x 4 planes (two windows, two reads each) holding 50000-50063.
    ASSERT_TRUE(writer.Write(folder.name("G"), 64, 8, frame.data(), frame.size(), log)) << log.join("\n").toStdString();
    EXPECT_TRUE(log.isEmpty());
    expectImage(folder.file("G.fits"), {8, 64}, iota(64 * 8));
    expectImage(folder.file("G_guide.fits"), {4, 4, 4}, iota(64, 50000));

    // Unchecked "Save Guide Window Image": only the full-field rows.
    FrameFileWriter noGuideFile(guideSettings(false));
    ASSERT_TRUE(noGuideFile.Write(folder.name("H"), 64, 8, frame.data(), frame.size(), log));
    expectImage(folder.file("H.fits"), {8, 64}, iota(64 * 8));
    EXPECT_FALSE(fileExists(folder.file("H_guide.fits")));
}

// A failed guide file used to leave its CFITSIO status set, so the frame file
// got a header and no pixels.
TEST(FrameFiles, AFailedGuideFileDoesNotCostTheFrameFile)
{
    Folder folder;
    // A file already at the guide path makes the guide write fail. It logs an open line and a
    // close line, keeps the old contents, and the full-field file is still written whole.
    writeWholeFile(folder.file("G_guide.fits"), "in the way");
    Pixels frame = guideFrame();
    FrameFileWriter writer(guideSettings(true));
    QStringList log;
    EXPECT_FALSE(writer.Write(folder.name("G"), 64, 8, frame.data(), frame.size(), log));
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[0].startsWith("Saving guide windows to " + folder.name("G") + "_guide.fits failed"));
    EXPECT_EQ(log[1], "Closing " + folder.name("G") + "_guide.fits failed");
    EXPECT_EQ(readWholeFile(folder.file("G_guide.fits")), "in the way");
    expectImage(folder.file("G.fits"), {8, 64}, iota(64 * 8));
}

TEST(FrameFiles, AShortGuideFrameIsSavedWithZeroRows)
{
    Folder folder;
    Pixels frame = guideFrame();
    frame.resize(frame.size() - 64); // the last row missing
    FrameFileWriter writer(guideSettings(true));
    QStringList log;
    // Dropping 64 pixels leaves the segment after the last window short. All three rows from row 5
    // on are saved as zeros, one line is logged and Write returns false. Both windows come before
    // the gap, so the guide cube is still complete.
    EXPECT_FALSE(writer.Write(folder.name("S"), 64, 8, frame.data(), frame.size(), log));
    EXPECT_EQ(log, QStringList{"Saving guide windows to .fits file failed: unexpected number of ff rows after the "
                               "last window"});
    Pixels expected = iota(64 * 8);
    std::fill(expected.begin() + 64 * 5, expected.end(), 0);
    expectImage(folder.file("S.fits"), {8, 64}, expected);
    expectImage(folder.file("S_guide.fits"), {4, 4, 4}, iota(64, 50000));
}

TEST(FrameFiles, SortedRows)
{
    Folder folder;
    FrameFileSettings settings;
    // Mode 1 over two channels puts even columns before odd ones within each row: 0,2,4,6 then
    // 1,3,5,7 for an 8-wide row.
    settings.sortMode = 1;
    settings.sortChans = 2;
    Pixels frame = iota(16);
    FrameFileWriter writer(settings);
    QStringList log;
    ASSERT_TRUE(writer.Write(folder.name("T"), 8, 2, frame.data(), frame.size(), log));
    const Pixels rows = {0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15};
    EXPECT_EQ(frame, rows); // in place, as no guide split copied it
    expectImage(folder.file("T.fits"), {2, 8}, rows);

    // With guide windows the full-field image is sorted, the windows are not.
    settings = guideSettings(true);
    settings.sortMode = 1;
    settings.sortChans = 2;
    Pixels guided = guideFrame();
    const Pixels sent = guided;
    FrameFileWriter guideWriter(settings);
    ASSERT_TRUE(guideWriter.Write(folder.name("U"), 64, 8, guided.data(), guided.size(), log));
    EXPECT_EQ(guided, sent);
    Pixels fullField = iota(64 * 8);
    PixelSort(1, 2, 0).SortRows(fullField.data(), 64, 8);
    expectImage(folder.file("U.fits"), {8, 64}, fullField);
    expectImage(folder.file("U_guide.fits"), {4, 4, 4}, iota(64, 50000));

    // A sort over no channels: saved unsorted, and reported.
    settings = {};
    // A zero channel count is refused rather than sorted. The image is saved as given, the reason
    // is logged and Write returns false.
    settings.sortMode = 2;
    settings.sortChans = 0;
    FrameFileWriter refused(settings);
    Pixels plain = iota(16);
    log.clear();
    EXPECT_FALSE(refused.Write(folder.name("V"), 8, 2, plain.data(), plain.size(), log));
    EXPECT_EQ(log, QStringList{"Sorting pixels of " + folder.name("V") +
                               ".fits failed: SORTCHANS is 0; the image is saved unsorted"});
    expectImage(folder.file("V.fits"), {2, 8}, iota(16));
}

TEST(FrameFiles, AShortBufferIsPaddedWithZeros)
{
    Folder folder;
    Pixels frame = iota(10);
    FrameFileWriter writer({});
    QStringList log;
    // Ten pixels for a 4 x 4 frame: the missing six are written as zeros, one line is logged, and
    // Write returns false.
    EXPECT_FALSE(writer.Write(folder.name("P"), 4, 4, frame.data(), frame.size(), log));
    ASSERT_EQ(log.size(), 1);
    Pixels expected = iota(10);
    expected.resize(16, 0);
    expectImage(folder.file("P.fits"), {4, 4}, expected);
}

TEST(FrameFiles, MultiAsicFramesSplitOrSideBySide)
{
    Folder folder;
    // Two ASICs of 4 x 2, blocks of 4 (the image width).
    Pixels frame = {0, 1, 2, 3, 100, 101, 102, 103, 4, 5, 6, 7, 104, 105, 106, 107};
    FrameFileWriter writer({});
    QStringList log;
    // In this buffer, blocks of four alternate between the two ASICs row by row. The split form
    // writes one _ASIC1/_ASIC2 file per ASIC. The side-by-side form writes the buffer as one 2 x 8
    // image.
    const FrameShape split{4, 2, 2, 4, true};
    ASSERT_TRUE(writer.WriteFrame(folder.name("M"), frame.data(), frame.size(), split, log));
    expectImage(folder.file("M_ASIC1.fits"), {2, 4}, iota(8));
    expectImage(folder.file("M_ASIC2.fits"), {2, 4}, iota(8, 100));
    const FrameShape sideBySide{4, 2, 2, 4, false};
    ASSERT_TRUE(writer.WriteFrame(folder.name("W"), frame.data(), frame.size(), sideBySide, log));
    expectImage(folder.file("W.fits"), {2, 8}, frame);
    // The first failed file ends the frame.
    writeWholeFile(folder.file("X_ASIC1.fits"), "x");
    // The pre-existing ASIC1 file fails first, so ASIC2 is never created and the last log line is
    // the close failure.
    EXPECT_FALSE(writer.WriteFrame(folder.name("X"), frame.data(), frame.size(), split, log));
    EXPECT_FALSE(fileExists(folder.file("X_ASIC2.fits")));
    EXPECT_TRUE(log.last().startsWith("Closing "));
}

TEST(FitsPixelWriter, WritesCubesAndRefusesWhatItCannot)
{
    Folder folder;
    const Pixels cube = iota(2 * 3 * 4, 65000);
    // Axes are given fastest first, so {2, 3, 4} reads back in astropy as {4, 3, 2}. Values start
    // at 65000 to exercise the top of the unsigned range.
    const FitsWriteResult written = WriteFitsPixels(folder.file("cube.fits"), cube.data(), {2, 3, 4});
    ASSERT_TRUE(written.ok) << written.error;
    expectImage(folder.file("cube.fits"), {4, 3, 2}, cube);

    FitsHeader header;
    header.AddInt("EXPOSURE", 3, "exposure number");
    std::string error;
    ASSERT_TRUE(WriteFitsPixels(folder.file("keyed.fits"), cube.data(), 6, 4, header, error)) << error;
    const AstropyView view = expectSoundFile(folder.file("keyed.fits"));
    if (view.ran) {
        ASSERT_EQ(userCards(view).size(), 1u);
        EXPECT_EQ(userCards(view)[0].value, "3");
    }

    // An existing file is refused with "Cannot create". A header card that sets an image axis is
    // refused. Null pixels with a non-empty size create nothing. An empty axis list fails. A null
    // buffer with zero width succeeds.
    EXPECT_FALSE(WriteFitsPixels(folder.file("keyed.fits"), cube.data(), 6, 4, {}, error));
    EXPECT_NE(error.find("Cannot create"), std::string::npos) << error;
    FitsHeader bad;
    bad.AddInt("NAXIS3", 5, "");
    EXPECT_FALSE(WriteFitsPixels(folder.file("bad.fits"), cube.data(), 6, 4, bad, error));
    EXPECT_NE(error.find("describes the image"), std::string::npos) << error;
    EXPECT_FALSE(WriteFitsPixels(folder.file("none.fits"), nullptr, 2, 2, {}, error));
    EXPECT_FALSE(fileExists(folder.file("none.fits")));
    EXPECT_FALSE(WriteFitsPixels(folder.file("noaxes.fits"), cube.data(), std::vector<uint32_t>{}).ok);
    EXPECT_TRUE(WriteFitsPixels(folder.file("empty.fits"), nullptr, 0, 4, {}, error)) << error;
}
