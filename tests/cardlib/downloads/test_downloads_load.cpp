// Load files: which scripts are downloaded with which masks, the texts of bad
// select and wait lines (lines count from 0), and where the scripts are
// found. The load file lies in cfg/, the program runs in work/ beside it; %D
// in a text stands for the folder that holds both.
#include "downloadbench.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

namespace {
using Frames = std::vector<std::string>;

// Each script writes one ASIC register and one card register, so its frames
// show both masks it was given.
const struct {
    // Path under the bench folder. The load file sits in cfg/, so load lines name most scripts by
    // their plain name; cfg/sub/deep.txt serves the relative-path case and init/s.txt the case
    // whose load file lies in init/.
    const char* path;
    // Only a.txt has mode lines, so it writes register 1 to the ASICs and register 2 to the cards;
    // every other script has one register line, which the expected frames show going to the ASICs.
    const char* text;
} kScripts[] = {
    {"cfg/a.txt", "asic_mode\n1 a\nkavri_mode\n2 b\n"},
    {"cfg/b.txt", "3 c\n"},
    {"cfg/wait_states.txt", "4 d\n"},
    {"cfg/asic_select.txt", "5 e\n"},
    {"cfg/Kavri_Select.txt", "6 f\n"},
    {"cfg/sub/deep.txt", "7 7\n"},
    {"init/s.txt", "8 8\n"},
};

// One parameterised case: the load file's text, the frames the link must carry in order, and the
// error text expected once they are sent; frames sent before a failure stay in the list.
struct LoadCase {
    const char* name;
    const char* text;
    Frames frames;
    const char* error = nullptr; // nullptr: the download succeeds
    // Masks handed to DownloadLoadFile; a non-zero one replaces what the select lines chose, so in
    // CallersCardMaskWins card mask 0x04 is sent where kavri_select 1 2 alone gives 0x03.
    unsigned char cardMask = 0;
    unsigned char asicMask = 0;
    // Passed on as the DMA flag of every script; DmaFlagForEveryScript expects the 0x20 flag on
    // the ASIC frames of a.txt and b.txt, while a.txt's card frame keeps 0x08.
    bool dma = false;
    // Where the load file is written, under the bench folder; load lines look for scripts in this
    // file's own folder, so init/init finds init/s.txt.
    const char* loadFile = "cfg/init.load";
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }


const LoadCase kLoadCases[] = {
    {"SelectLinesChooseMasks", "kavri_select 1 2\nasic_select 1\nload a.txt\n",
     {"00 01 00 01 00 0a", "08 03 00 02 00 0b"}},
    {"CallersCardMaskWins", "kavri_select 1 2\nasic_select 1\nload a.txt\n",
     {"00 01 00 01 00 0a", "08 04 00 02 00 0b"}, nullptr, 0x04, 0x00},
    {"CallersAsicMaskWins", "kavri_select 3\nasic_select 9\nload a.txt\n",
     {"00 12 00 01 00 0a", "08 04 00 02 00 0b"}, nullptr, 0x00, 0x12},
    {"SelectionsChangeBetweenLoads", "kavri_select 1\nasic_select 2\nload b.txt\nasic_select 5 1\nLOAD b.txt\n",
     {"00 02 00 03 00 0c", "00 11 00 03 00 0c"}},
    {"CaseKeptInNames", "asic_select 1\nload Kavri_Select.txt # the clock\n", {"00 01 00 06 00 0f"}},
    {"DmaFlagForEveryScript", "asic_select 1\nkavri_select 1\nload a.txt\nload b.txt\n",
     {"20 01 00 01 00 0a", "08 01 00 02 00 0b", "20 01 00 03 00 0c"}, nullptr, 0, 0, true},
    {"NoCardSelection", "asic_select 1\nload a.txt\n", {"00 01 00 01 00 0a"},
     "ERROR: No selected KAVRIs at KAVRI_MODE. File: %D/cfg/a.txt"},
    {"RelativePathFromWorkingFolder", "asic_select 1\nload ../cfg/sub/deep.txt\n", {"00 01 00 07 00 07"}},
    {"MissingPathTakesLastComponent", "asic_select 1\nload nowhere/b.txt\n", {"00 01 00 03 00 0c"}},
    {"ScriptFoundNowhere", "asic_select 1\nload b.txt\nload missing.txt\nload b.txt\n", {"00 01 00 03 00 0c"},
     "%D/cfg/missing.txt does not exist"},
    {"WaitBeyondRangeWaitsNothing", "asic_select 1\nwait 70000\nwait -5\nwait x\nload b.txt\n",
     {"00 01 00 03 00 0c"}},
    {"OtherLinesIgnored", "asic_select 1\nhello world\n\nload\nload b.txt\n", {"00 01 00 03 00 0c"}},
    {"LineEndsOfEveryKind", "\r\n\r\rkavri_select 0\n\rload b.txt\n", {},
     "ERROR: KAVRI_SELECT at line 3 has incorrect parameter (1-8)"},
    // Texts of bad lines.
    {"CardNumberNine", "kavri_select 9\nload b.txt\n", {},
     "ERROR: KAVRI_SELECT at line 0 has incorrect parameter (1-8)"},
    {"CardNumberZero", "kavri_select 0\nload b.txt\n", {},
     "ERROR: KAVRI_SELECT at line 0 has incorrect parameter (1-8)"},
    {"CardNumbersTwoBlanks", "kavri_select 1  2\nload b.txt\n", {},
     "ERROR: KAVRI_SELECT at line 0 has incorrect parameter (1-8)"},
    {"CardSelectEmpty", "kavri_select\nload b.txt\n", {}, "ERROR: KAVRI_SELECT at line 0 has no arguments"},
    {"AsicNumberNine", "asic_select 1 9\nload b.txt\n", {},
     "ERROR: ASIC_SELECT at line 0 has incorrect parameters (1-8)"},
    {"AsicSelectEmpty", "ASIC_SELECT\nload b.txt\n", {}, "ERROR: ASIC_SELECT at line 0 has no arguments"},
    {"CommentLineCounts", "# cards of the camera\nkavri_select x\nload b.txt\n", {},
     "ERROR: KAVRI_SELECT at line 1 has incorrect parameter (1-8)"},
    {"WaitWithoutArgument", "asic_select 1\nload b.txt\nwait\nload b.txt\n", {"00 01 00 03 00 0c"},
     "ERROR: WAIT at line 2 has no arguments"},
    // Without a load line the file is one register script, with its own line numbers.
    {"NoLoadLineRunsAsScript", "1 1\nbad\n", {"00 12 00 01 00 01"}, "Unexpected Addrress and value at line 2", 0x01,
     0x12},
    {"LoadWithoutNameIsNoLoadLine", "load\n", {}, "Unexpected Addrress and value at line 1", 0x01, 0x12},
    // Mended: a keyword is the first field, so names holding "wait" or a
    // select keyword load, and "download" is no load line.
    {"NameHoldingWait", "asic_select 1\nload wait_states.txt\n", {"00 01 00 04 00 0d"}},
    {"NameHoldingAsicSelect", "asic_select 1\nload asic_select.txt\n", {"00 01 00 05 00 0e"}},
    {"NameHoldingKavriSelect", "asic_select 1\nkavri_select 1\nload Kavri_Select.txt\n", {"00 01 00 06 00 0f"}},
    {"DownloadIsNoLoadLine", "asic_select 1\ndownload a.txt\nload b.txt\n", {"00 01 00 03 00 0c"}},
    // Mended: the load file's own folder, also when a folder bears the file's name.
    {"FolderNamedLikeTheFile", "asic_select 2\nload s.txt\n", {"00 02 00 08 00 08"}, nullptr, 0, 0, false,
     "init/init"},
};

// Each case gets a fresh bench on which SetUp writes every script of kScripts before the test
// writes the case's own load file.
class LoadFileDownload : public ::testing::TestWithParam<LoadCase> {
protected:
    void SetUp() override
    {
        for (const auto& script : kScripts)
            bench.write(QString::fromLatin1(script.path), script.text);
    }
    DownloadBench bench;
};

INSTANTIATE_TEST_SUITE_P(Files, LoadFileDownload, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });
}

TEST_P(LoadFileDownload, ScriptsWithTheirMasksOrLineNumberedError)
{
    const LoadCase& c = GetParam();
    const QString file = bench.write(QString::fromLatin1(c.loadFile), c.text);
    // Timed because the wait lines of these cases lie outside 0-65535 or lack a number, as in
    // WaitBeyondRangeWaitsNothing, and must pause nothing.
    QElapsedTimer clock;
    clock.start();
    // ScriptFoundNowhere shows the run stops at the missing script: the third line, load b.txt,
    // sends nothing, so only one frame is expected.
    bench.expectDownload([&] { return bench.kavri.DownloadLoadFile(file, c.dma, c.cardMask, c.asicMask); },
                         c.frames, c.error, file);
    EXPECT_LT(clock.elapsed(), 5000); // no case here pauses
}

// Checks the card's registers instead of frames: the select lines before each load choose where
// that script lands, so kavri_select 2 3 puts two.txt's card write on slots 2 and 3 only.
TEST(LoadFileDownloadChain, SelectedCardsAndAsicsGetTheScripts)
{
    DownloadBench bench;
    bench.write(QStringLiteral("cfg/one.txt"), "asic_mode\n40 1\nkavri_mode\n40 1\n");
    bench.write(QStringLiteral("cfg/two.txt"), "asic_mode\n41 2\nkavri_mode\n41 2\n");
    const QString file = bench.write(QStringLiteral("cfg/init.load"),
                                     "kavri_select 1\nasic_select 1 5\nload one.txt\n"
                                     "kavri_select 2 3\nasic_select 2\nload two.txt\n");
    ASSERT_TRUE(bench.kavri.DownloadLoadFile(file, false, 0, 0)) << errorText(bench.kavri);
    bench.sentFrames();
    auto& sim = bench.card.sim;
    const struct {
        int slot;
        uint16_t reg40, reg41;
    } cards[] = {{1, 1, 0}, {2, 0, 2}, {3, 0, 2}};
    for (const auto& c : cards) {
        EXPECT_EQ(sim.cardReg("A", c.slot, 0x40), c.reg40) << "card " << c.slot;
        EXPECT_EQ(sim.cardReg("A", c.slot, 0x41), c.reg41) << "card " << c.slot;
    }
    const struct {
        int slot;
        uint32_t reg40, reg41;
    } asics[] = {{1, 1, 0}, {2, 0, 2}, {5, 1, 0}};
    for (const auto& a : asics) {
        EXPECT_EQ(sim.asicReg("A", a.slot, 0x40), a.reg40) << "asic " << a.slot;
        EXPECT_EQ(sim.asicReg("A", a.slot, 0x41), a.reg41) << "asic " << a.slot;
    }
}

// The wait 300 between the two loads must appear as a 300 ms gap between the two scripts' frames.
TEST(LoadFileDownloadWait, PausesBetweenScripts)
{
    DownloadBench bench;
    bench.write(QStringLiteral("cfg/b.txt"), "3 c\n");
    const QString file = bench.write(QStringLiteral("cfg/init.load"),
                                     "asic_select 1\nload b.txt\nwait 300\nload b.txt\n");
    bench.expectPauseBetweenFrames([&] { return bench.kavri.DownloadLoadFile(file, false, 0, 0); }, 300);
}

TEST(LoadFileDownloadLink, FailedScriptWriteGivesTheScriptsText)
{
    DownloadBench bench;
    bench.write(QStringLiteral("cfg/b.txt"), "3 c\n4 d\n");
    const QString file = bench.write(QStringLiteral("cfg/init.load"), "asic_select 1\nload b.txt\nload b.txt\n");
    // b.txt has two lines here, so the frames show the first script arrived whole before the
    // failing write; the error kept is the link's own text, not one naming the script or the load
    // line.
    bench.failUsbWrite(2); // the first write of the second script
    EXPECT_FALSE(bench.kavri.DownloadLoadFile(file, false, 0, 0));
    EXPECT_EQ(errorText(bench.kavri), "Failed to write to USB port!");
    EXPECT_EQ(bench.sentFrames(), (std::vector<std::string>{"00 01 00 03 00 0c", "00 01 00 04 00 0d"}));
}
