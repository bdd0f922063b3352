// Card register files (.kvr): the frames each file sends to the cards of the
// mask, the line-numbered texts of bad lines (lines count from 0), and the
// 500 ms pause after every file that was opened.
#include "downloadbench.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

namespace {
using Frames = std::vector<std::string>;

// One register file, the mask passed to the download, the frames expected in order, and the
// expected error text, with %F standing for the file.
struct KvrCase {
    const char* name;
    const char* text;
    unsigned short cardMask;
    Frames frames;
    const char* error; // nullptr: the download succeeds
};

void PrintTo(const KvrCase& c, std::ostream* os) { *os << c.name; }


const KvrCase kKvrCases[] = {
    {"OneBlankBetween", "10 5\n", 0x05, {"08 05 00 10 00 05"}, nullptr},
    {"ValueCutTo16Bits", "10 12345\n", 0x05, {"08 05 00 10 23 45"}, nullptr},
    {"HexPrefixAndCase", "0x10 0x5\n0XaB Ff\n", 0x05, {"08 05 00 10 00 05", "08 05 00 ab 00 ff"}, nullptr},
    {"FurtherFieldsIgnored", "10 5 7 whatever\n", 0x05, {"08 05 00 10 00 05"}, nullptr},
    {"TrimmedAndCrLf", "  20 ABCD  \r\n\t30 1\r\n", 0x02, {"08 02 00 20 ab cd", "08 02 00 30 00 01"}, nullptr},
    {"OnlyLowMaskByteSelects", "10 5\n", 0x0102, {"08 02 00 10 00 05"}, nullptr},
    {"NoLastLineEnd", "1 2\n3 4", 0x01, {"08 01 00 01 00 02", "08 01 00 03 00 04"}, nullptr},
    {"OnlyBlankLines", "\n   \n\n", 0x01, {}, nullptr},
    {"TabIsNoSeparator", "10\t5\n", 0x01, {}, "Invalid KAVRI register file (kvr) at line 0"},
    {"TwoBlanksGiveEmptyValue", "10  5\n", 0x01, {}, "Invalid val at line 0: 10  5"},
    {"HashIsNoComment", "# set clock\n", 0x01, {}, "Invalid addr at line 0: # set clock"},
    {"AddressTooWide", "100000000 1\n", 0x01, {}, "Invalid addr at line 0: 100000000 1"},
    {"BlankLinesCount", "10 1\n\n   \nzz 2\n11 1\n", 0x01, {"08 01 00 10 00 01"}, "Invalid addr at line 3: zz 2"},
    {"ThirdLineNamedTwo", "1 1\n2 2\nx\n", 0x01, {"08 01 00 01 00 01", "08 01 00 02 00 02"},
     "Invalid KAVRI register file (kvr) at line 2"},
    {"NegativeValue", "1 -1\n", 0x01, {}, "Invalid val at line 0: 1 -1"},
    // A mask that selects no card writes to nobody: refused at the first write, as microcode without ASICs is.
    {"NoCardSelected", "10 5\n11 6\n", 0x0000, {}, "ERROR: No selected KAVRIs at line 0. File: %F"},
    {"NoCardInLowByte", "\n10 5\n", 0x0100, {}, "ERROR: No selected KAVRIs at line 1. File: %F"},
    {"BadLineBeforeTheMaskMatters", "zz 5\n", 0x0000, {}, "Invalid addr at line 0: zz 5"},
};

class KvrDownload : public ::testing::TestWithParam<KvrCase> {
protected:
    DownloadBench bench;
};

INSTANTIATE_TEST_SUITE_P(Files, KvrDownload, ::testing::ValuesIn(kKvrCases),
                         [](const auto& info) { return std::string(info.param.name); });
}

TEST_P(KvrDownload, FramesOrLineNumberedError)
{
    const KvrCase& c = GetParam();
    const QString file = bench.write(QStringLiteral("regs.kvr"), c.text);
    // expectDownload compares the frames, the success flag and the error text, with %F replaced by
    // this path.
    bench.expectDownload([&] { return bench.kavri.DownloadKAVRIRegisters(file, c.cardMask); }, c.frames, c.error,
                         file);
}

TEST(KvrDownloadChain, MaskChoosesTheCards)
{
    DownloadBench bench;
    const QString file = bench.write(QStringLiteral("regs.kvr"), "10 5\n11 12345\n");
    // Mask 0x05 reaches slots 1 and 3, while slot 2, added by the bench, must keep 0.
    ASSERT_TRUE(bench.kavri.DownloadKAVRIRegisters(file, 0x05)) << errorText(bench.kavri);
    // Its card ID read is answered only after both frames were taken in, so the register memories
    // are complete when read below.
    bench.sentFrames();
    for (int slot : {1, 3}) {
        EXPECT_EQ(bench.card.sim.cardReg("A", slot, 0x10), 5) << slot;
        EXPECT_EQ(bench.card.sim.cardReg("A", slot, 0x11), 0x2345) << slot;
    }
    EXPECT_EQ(bench.card.sim.cardReg("A", 2, 0x10), 0);
}

// The cards get 500 ms after every file that was opened, whether it was
// written whole or stopped at a line; a file that was not opened gets none.
TEST(KvrDownloadPause, FollowsEveryOpenedFile)
{
    DownloadBench bench;
    const struct {
        QString file;
        bool ok;
        bool pause;
    } cases[] = {
        {bench.write(QStringLiteral("good.kvr"), "10 5\n"), true, true},
        {bench.write(QStringLiteral("bad.kvr"), "10 5\nbad\n"), false, true},
        {bench.path(QStringLiteral("missing.kvr")), false, false},
    };
    for (const auto& c : cases) {
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(bench.kavri.DownloadKAVRIRegisters(c.file, 0x01), c.ok) << c.file.toStdString();
        const qint64 ms = clock.elapsed();
        if (c.pause) {
            EXPECT_GE(ms, 500) << c.file.toStdString();
            EXPECT_LT(ms, 5000) << c.file.toStdString();
        } else {
            EXPECT_LT(ms, 450) << c.file.toStdString();
        }
    }
}

TEST(KvrDownloadLink, FailedWriteNamesItsLine)
{
    DownloadBench bench;
    bench.failUsbWrite(1);
    const QString file = bench.write(QStringLiteral("regs.kvr"), "10 1\n\n  11 2  \n12 3\n");
    EXPECT_FALSE(bench.kavri.DownloadKAVRIRegisters(file, 0x01));
    EXPECT_EQ(errorText(bench.kavri), "Write line 2 failed: 11 2, Failed to write to USB port!");
    EXPECT_EQ(bench.sentFrames(), (std::vector<std::string>{"08 01 00 10 00 01"}));
}
