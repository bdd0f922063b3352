// Pieces of the run without a card: file names, the sync script's path, the
// pattern check and the error-counter comparison.
#include "services/acqrun.h"
#include "services/framenames.h"
#include "services/kavriglobal.h"

#include "fitschecks.h"
#include "fitspixelwriter.h"
#include "qtprint.h"

#include <QFile>

#include <gtest/gtest.h>

// The table pins ceil(log10 n) computed in integers. 10 gives 1 and 11 gives 2, anything up to 1
// gives 0, and the values next to 10^12 and INT64_MAX come out exact with no rounding.
TEST(AcqRun, PaddingWidthIsCeilLog10InIntegers)
{
    const std::pair<int64_t, int> widths[] = {
        {-1, 0}, {0, 0}, {1, 0}, {2, 1}, {10, 1}, {11, 2}, {100, 2}, {101, 3}, {1000, 3},
        {999999999999LL, 12}, {1000000000000LL, 12}, {1000000000001LL, 13}, {INT64_MAX, 19},
    };
    for (const auto& [n, width] : widths)
        EXPECT_EQ(DecimalWidth(n), width) << n;
}

TEST(AcqRun, FrameNames)
{
    // Numbers are zero-padded to the DecimalWidth of the totals: 16 frames give width 2 ("N01")
    // and 10 exposures give width 1 ("E1", "E10"). Reset numbers show four digits. The width is
    // only a minimum: 100 frames give width 2, yet "N100" keeps three digits.
    const FrameNames ten("/d/Dark/20250303140509/Frame", 10, 16);
    EXPECT_EQ(ten.ReadFrame(1, 1), "/d/Dark/20250303140509/Frame_E1_N01");
    EXPECT_EQ(ten.ReadFrame(10, 16), "/d/Dark/20250303140509/Frame_E10_N16");
    EXPECT_EQ(ten.ResetFrame(2, 1), "/d/Dark/20250303140509/Frame_E2_RST0001");
    const FrameNames eleven("b", 11, 100);
    EXPECT_EQ(eleven.ReadFrame(1, 1), "b_E01_N01");
    EXPECT_EQ(eleven.ReadFrame(11, 100), "b_E11_N100");
    // With one exposure and one frame both widths are 0, so nothing is padded.
    const FrameNames single("S/Frame_20250303140509", 1, 1);
    EXPECT_EQ(single.ReadFrame(1, 1), "S/Frame_20250303140509_E1_N1");
    EXPECT_EQ(FrameNames::AsicFrame(single.ReadFrame(1, 1), 2), "S/Frame_20250303140509_E1_N1_ASIC2");
    // The bases stop just before the frame number.
    EXPECT_EQ(single.ReadBase(1), "S/Frame_20250303140509_E1_N");
    EXPECT_EQ(single.ResetBase(1), "S/Frame_20250303140509_E1_RST");
}

// Reset frames first, then the read frames; every wait bounded by the longer
// time-out; the viewer on the first reset frame, or on the first read frame
// when no reset frame is sent.
TEST(AcqRun, ExposureSchedule)
{
    struct Row {
        uint16_t resets;
        int64_t readFrames;
        bool view;
        std::vector<std::string> frames; // kind number name show, per frame
    };
    // The first reset frame is shown when resets exist; with none, the first read frame is shown.
    // With view false nothing is shown, and zero frames give an empty schedule.
    const Row table[] = {
        {2, 3, true, {"reset 1 b_E2_RST0001 show", "reset 2 b_E2_RST0002", "read 1 b_E2_N1", "read 2 b_E2_N2",
                      "read 3 b_E2_N3"}},
        {0, 2, true, {"read 1 b_E2_N1 show", "read 2 b_E2_N2"}},
        {1, 1, false, {"reset 1 b_E2_RST0001", "read 1 b_E2_N1"}},
        {0, 0, true, {}},
    };
    for (const Row& row : table) {
        // The time-outs are 7000 and 6100, and each frame takes the larger one, 7000. In the huge
        // case 100 and 200 give 200.
        const ExposureSchedule schedule(FrameNames("b", 2, row.readFrames), row.resets, row.readFrames, 7000, 6100,
                                        row.view);
        std::vector<std::string> frames;
        // Index i runs over the reset frames first, so with 2 resets i = 2 is read frame 1.
        for (int64_t i = 0; i < schedule.frames(); ++i) {
            const ScheduledFrame f = schedule.at(2, i);
            EXPECT_EQ(f.timeoutMs, 7000);
            frames.push_back(std::string(f.kind) + " " + std::to_string(f.number) + " " + f.name.toStdString() +
                             (f.show ? " show" : ""));
        }
        EXPECT_EQ(frames, row.frames) << row.resets << " resets, " << row.readFrames << " reads";
    }
    // An exposure of billions of frames is named one frame at a time.
    const ExposureSchedule huge(FrameNames("b", 1, 4294836225LL), 0, 4294836225LL, 100, 200, false);
    EXPECT_EQ(huge.frames(), 4294836225LL);
    EXPECT_EQ(huge.at(1, 4294836224LL).name, "b_E1_N4294836225");
    EXPECT_EQ(huge.at(1, 0).timeoutMs, 200);
}

TEST(AcqRun, SyncScriptPaths)
{
    const QString config = "/lab/cfg/Config_Acquire.ini";
    // "./" and "../" both resolve to the config file's own folder, not its parent. The empty
    // script stays empty, and an absolute path is kept.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"/abs/sync.txt", "/abs/sync.txt"},
        {"sync.txt", "/lab/cfg/sync.txt"},
        {"sub/sync.txt", "/lab/cfg/sub/sync.txt"},
        {"./sync.txt", "/lab/cfg/sync.txt"},
        {"../sync.txt", "/lab/cfg/sync.txt"},
        {"./a/b.txt", "/lab/cfg/a/b.txt"},
        {".\\x/sync.txt", "/lab/cfg/x/sync.txt"}, // a "\" before the first "/"
        {".\\sync.txt", "/lab/cfg/.\\sync.txt"},  // no "/": the whole text
    };
    for (const auto& [script, path] : cases)
        EXPECT_EQ(ResolveSyncScript(script, config), QString(path)) << script;
}

TEST(AcqRun, PatternCheckReportsAtMostFiveMismatches)
{
    // In pattern frame f, pixel p holds p + 256·f in 16 bits. For frame 2, pixel 3 should be 3 +
    // 512 = 515.
    std::vector<uint16_t> frame(300);
    for (size_t p = 0; p < frame.size(); ++p)
        frame[p] = uint16_t(p + 256 * 2);
    EXPECT_EQ(CheckPatternPixels(frame.data(), frame.size(), 2, ""),
              QStringList{"Pattern verification for frame2 succeeded"});
    frame[3] = 7;
    EXPECT_EQ(CheckPatternPixels(frame.data(), frame.size(), 2, " FIFO3"),
              QStringList{"Pattern verification failed: frame2 FIFO3, pixel3, val 7, expect 515"});
    // Eleven pixels now differ (pixel 3 and pixels 10..19), yet five lines come back and no
    // success line.
    for (size_t p = 10; p < 20; ++p)
        frame[p] = 0;
    EXPECT_EQ(CheckPatternPixels(frame.data(), frame.size(), 2, "").size(), 5);
    // Frame 256 wraps: pixel p is p + 65536 = p.
    std::vector<uint16_t> wrapped = {0, 1, 2};
    EXPECT_EQ(CheckPatternPixels(wrapped.data(), 3, 256, ""), QStringList{"Pattern verification for frame256 succeeded"});
}

TEST(AcqRun, PatternCheckReadsBackTheFrameFiles)
{
    TempFolder folder;
    const FrameNames names(QString::fromStdString(folder.file("Frame")), 1, 2);
    // Pixels 0..11 of a 4×3 frame match the pattern of frame 0. Only the ASIC1 file of the first
    // frame is written.
    std::vector<uint16_t> pixels(4 * 3);
    for (size_t p = 0; p < pixels.size(); ++p)
        pixels[p] = uint16_t(p);
    std::string error;
    ASSERT_TRUE(WriteFitsPixels(QFile::encodeName(names.ReadFrame(1, 1) + "_ASIC1.fits").toStdString(),
                                pixels.data(), 4, 3, {}, error))
        << error;
    // Frames in the log count from 0, though ReadFrame numbers them from 1. Each absent file gives
    // one failure line, in frame order and then file order. The success line labels the first file
    // with the list's first entry.
    const QStringList log = CheckPatternFiles(names, 1, 2, {"2", "5"});
    EXPECT_EQ(log, (QStringList{
                       "Pattern verification for frame0 FIFO2 succeeded",
                       "Pattern verification for frame 0 failed. Reading file failed - " +
                           names.ReadFrame(1, 1) + "_ASIC2.fits",
                       "Pattern verification for frame 1 failed. Reading file failed - " +
                           names.ReadFrame(1, 2) + "_ASIC1.fits",
                       "Pattern verification for frame 1 failed. Reading file failed - " +
                           names.ReadFrame(1, 2) + "_ASIC2.fits",
                   }));
}

TEST(AcqRun, ErrorCountersThatChanged)
{
    const QStringList& names = KAVRI_Global::ACADIA_ERR_NAMES;
    // 33 counters, zero on both sides, give changed false and an empty log.
    QVector<unsigned int> before(33, 0);
    QVector<unsigned int> after = before;
    const CounterReport same = CompareErrorCounters(before, after, names, "KAVRI1");
    EXPECT_FALSE(same.changed);
    EXPECT_TRUE(same.log.isEmpty());

    after[5] = 0x12;  // named
    after[9] = 3;     // unnamed for ACADIA firmware
    after[21] = 0x1ABCD;
    // The report opens with a header, lists the changed named counters in index order and closes
    // with "Exposure acquisition failed". Values are printed in hex padded to four digits (0x12 as
    // 0x0012), and wider ones unpadded (0x1abcd). Index 9 changed but gives no line.
    const CounterReport changed = CompareErrorCounters(before, after, names, "KAVRI1");
    EXPECT_TRUE(changed.changed);
    EXPECT_EQ(changed.log, (QStringList{
                               "Error of KAVRI1 FIFO error counter increment occured: ",
                               "ASIC1_mSPI_CRC_Error: 0x0012",
                               "Main FIFO Error: 0x1abcd",
                               "Exposure acquisition failed",
                           }));
}
