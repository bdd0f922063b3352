// Register scripts: the frames each script sends to the ASICs or cards of the
// masks, with the DMA/mSPI flag the mode lines set, and the texts of bad lines
// (lines count from 1). %F in a text stands for the script's name.
#include "downloadbench.h"

#include <gtest/gtest.h>

namespace {
using Frames = std::vector<std::string>;

// One register-script case; the default masks 0x05 and 0x12 differ, so each frame's second byte
// shows whether a write went to the cards or the ASICs.
struct ScriptCase {
    const char* name;
    const char* text;
    Frames frames;
    const char* error = nullptr; // nullptr: the download succeeds
    // 0x05 selects cards 1 and 3, as ScriptDownloadChain shows; 0x12 below selects ASICs 2 and 5.
    unsigned char cardMask = 0x05;
    unsigned char asicMask = 0x12;
    // Starting DMA/mSPI flag: asic_mode with no word keeps it, while a mode word replaces it for
    // the lines that follow.
    bool dma = false;
    // Copied into m_firmwareType before the download; only Sidecar24BitGetsUpperZero sets it,
    // expecting the 0x10 flag and a three-byte value whose upper byte is 0.
    unsigned short firmware = 0;
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

// The first frame byte gathers flags: 0x08 for cards, 0x20 for DMA/mSPI, 0x40 for blocks, so a
// card block gives 0x48. The last word of a mode line decides the flag: spi clears it, x_dma_y and
// mspi_reg set it. Keywords match at the line start, so kavri_mode_for_clock counts as kavri_mode.
// Addresses and values keep 16 bits (12345 1ffff gives 23 45 ff ff), and line numbers count
// comments and blanks.
const ScriptCase kScriptCases[] = {
    // Targets, the DMA/mSPI flag and number reading.
    {"AsicTargetFirst", "12 34 # comment\n", {"00 12 00 12 00 34"}},
    {"CallersFlagAtStart", "12 34\n", {"20 12 00 12 00 34"}, nullptr, 0x05, 0x12, true},
    {"CapitalsAndHexCase", "ASIC_MODE DMA\nAbC dEf\n", {"20 12 0a bc 0d ef"}},
    {"AsicModeAloneKeepsFlag", "asic_mode\n1 2\n", {"20 12 00 01 00 02"}, nullptr, 0x05, 0x12, true},
    {"OtherWordClearsFlag", "asic_mode spi\n1 2\n", {"00 12 00 01 00 02"}, nullptr, 0x05, 0x12, true},
    {"MspiRegSetsFlag", "asic_mode   mspi_reg\n1 2\n", {"20 12 00 01 00 02"}},
    {"LastWordDecides", "asic_mode dma spi\n1 2\nasic_mode spi x_dma_y\n3 4\n",
     {"00 12 00 01 00 02", "20 12 00 03 00 04"}},
    {"KavriModeToCards", "kavri_mode\n10 5\nasic_mode\n10 5\n", {"08 05 00 10 00 05", "00 12 00 10 00 05"}},
    {"KeywordByLineStart", "kavri_mode_for_clock\n10 5\n", {"08 05 00 10 00 05"}},
    {"CutTo16Bits", "12345 1ffff\n", {"00 12 23 45 ff ff"}},
    {"Sidecar24BitGetsUpperZero", "7000 123456\n", {"10 12 70 00 00 34 56"}, nullptr, 0x05, 0x12, false, 0xAC1E},
    {"FurtherFieldsIgnored", "1 2 3\n", {"00 12 00 01 00 02"}},
    {"WaitTwoBlanksWaitsNothing", "wait  100\nwait abc\n1 2\n", {"00 12 00 01 00 02"}},
    // Blocks.
    {"AsicBlock", "blockstart\naddress 4000\nlength 2\n1\n2\nblockend\n", {"40 12 40 00 00 01 00 01 00 02"}},
    {"CardBlockAddressLast", "kavri_mode\nblockstart\nlength 3\nA\nb\n0xC\naddress 20\nblockend\n",
     {"48 05 00 20 00 02 00 0a 00 0b 00 0c"}},
    {"DmaBlockWordsCut", "asic_mode dma\nblockstart\naddress 10\nlength 1\n12345\nblockend\n",
     {"60 12 00 10 00 00 23 45"}},
    {"LengthIsDecimal", "blockstart\nlength 0x2\nblockend\n", {}, "WriteASICBlock failed: n=0"},
    {"TwoBlocks", "blockstart\nlength 1\n1\nblockend\nblockstart\naddress 5\nlength 1\n2\nblockend\n",
     {"40 12 00 00 00 00 00 01", "40 12 00 05 00 00 00 02"}},
    // Texts of bad lines.
    {"LineNumbersCountEveryLine", "# header\n\n1 1\nbad\n", {"00 12 00 01 00 01"},
     "Unexpected Addrress and value at line 4"},
    {"AddressNotHex", "zz 1\n", {}, "Unexpected address at line 1"},
    {"ValueNotHex", "1 zz\n", {}, "Unexpected register value at line 1"},
    {"TwoBlanksInRegisterLine", "1  2\n", {}, "Unexpected register value at line 1"},
    {"AsicModeInBlock", "blockstart\nasic_mode\n", {},
     "ERROR: Attempted use of ASIC_MODE inside block at line 2 of file %F"},
    {"KavriModeInBlock", "blockstart\nkavri_mode\n", {},
     "ERROR: Attempted use of KAVRI_MODE inside data block at line 2 of file %F"},
    {"WaitInBlock", "blockstart\nwait 1\n", {}, "ERROR: Attempted use of wait inside data block at line 2 of file %F"},
    {"WaitWithoutArgument", "1 1\nwait\n", {"00 12 00 01 00 01"}, "ERROR: WAIT at line 2 has no arguments"},
    {"BlockstartInBlock", "blockstart\nblockstart\n", {}, "ERROR: Unexpected blockstart at line 2 of file %F"},
    {"AddressOutsideBlock", "address 10\n", {},
     "ERROR: Keyword 'address' not allowed outside block at line 1 of file %F"},
    {"AddressWithoutArgument", "blockstart\naddress\n", {},
     "ERROR: Invalid command detected at line number 2 of file %F"},
    {"LengthOutsideBlock", "length 1\n", {}, "ERROR: Keyword 'length' not allowed outside block at line 1 of file %F"},
    {"LengthWithoutArgument", "blockstart\nlength\n", {},
     "ERROR: Invalid command has been detected at line number 2 of file %F"},
    {"BlockendOutsideBlock", "blockend\n", {}, "ERROR: Unexpected blockend keyword at line 1 of file %F"},
    {"TooFewData", "blockstart\nlength 2\n1\nblockend\n", {},
     "ERROR: Amount of data does not match block length at line 4 of file %F"},
    {"TwoNumbersInBlock", "blockstart\nlength 2\n1 2\nblockend\n", {}, "Unexpected blockmode value at line 3"},
    {"NoAsicsSelected", "1 2\n", {}, "ERROR: No selected ASICs at ASIC_MODE. File: %F", 0x05, 0x00},
    {"NoAsicsForBlock", "blockstart\nlength 1\n1\nblockend\n", {}, "ERROR: No selected ASICs at ASIC_MODE. File: %F",
     0x05, 0x00},
    {"NoCardsSelected", "kavri_mode\n1 2\n", {}, "ERROR: No selected KAVRIs at KAVRI_MODE. File: %F", 0x00, 0x12},
    {"MaskNeededOnlyForWrites", "kavri_mode\nwait 1\n", {}, nullptr, 0x00, 0x00},
    // Mended: these used to write beyond the block, sleep for ever, write to
    // register 0 or drop a block while reporting success.
    {"DataBeforeLength", "blockstart\n5\nlength 1\n6\nblockend\n", {},
     "ERROR: Block data before keyword 'length' at line 2 of file %F"},
    {"DataBeyondLength", "blockstart\nlength 1\n1\n2\nblockend\n", {},
     "ERROR: Amount of data exceeds block length at line 4 of file %F"},
    {"NegativeLength", "blockstart\nlength -1\nblockend\n", {}, "ERROR: Negative block length at line 2 of file %F"},
    {"NegativeWait", "1 1\nwait -1\n2 2\n", {"00 12 00 01 00 01"},
     "ERROR: WAIT at line 2 has incorrect parameter (0-65535 ms)"},
    {"WaitBeyond16Bits", "wait 65536\n", {}, "ERROR: WAIT at line 1 has incorrect parameter (0-65535 ms)"},
    {"BlockAddressNotHex", "blockstart\naddress 40zz\nlength 1\n1\nblockend\n", {},
     "ERROR: Invalid block address detected at line number 2 of file %F"},
    {"UnterminatedBlock", "1 1\n\nblockstart\naddress 10\nlength 1\n5\n", {"00 12 00 01 00 01"},
     "ERROR: Block started at line 3 of file %F has no blockend"},
};

// A fresh bench per case; each writes its script as scripts/Init.txt, whose name fills %F.
class ScriptDownload : public ::testing::TestWithParam<ScriptCase> {
protected:
    DownloadBench bench;
};

INSTANTIATE_TEST_SUITE_P(Files, ScriptDownload, ::testing::ValuesIn(kScriptCases),
                         [](const auto& info) { return std::string(info.param.name); });
}

TEST_P(ScriptDownload, FramesOrLineNumberedError)
{
    const ScriptCase& c = GetParam();
    const QString file = bench.write(QStringLiteral("scripts/Init.txt"), c.text);
    // Set per case so the frame format follows the case; 0 keeps the six-byte ASIC frames.
    bench.kavri.m_firmwareType = c.firmware;
    bench.expectDownload([&] { return bench.kavri.DownloadSingleFile(file, c.cardMask, c.asicMask, c.dma); },
                         c.frames, c.error, file);
}

// Checks registers rather than frames: the block follows kavri_mode, so address 0x30 and length 2
// fill card registers 0x30 and 0x31 on cards 1 and 3, while the asic_mode write of 7 lands on
// ASICs 2 and 5.
TEST(ScriptDownloadChain, MasksChooseCardsAndAsics)
{
    DownloadBench bench;
    const QString file = bench.write(QStringLiteral("chain.txt"),
                                     "asic_mode\n20 7\nkavri_mode\n20 8\n"
                                     "blockstart\naddress 30\nlength 2\n1\n2\nblockend\n");
    ASSERT_TRUE(bench.kavri.DownloadSingleFile(file, 0x05, 0x12, false)) << errorText(bench.kavri);
    bench.sentFrames();
    auto& sim = bench.card.sim;
    EXPECT_EQ(sim.asicReg("A", 2, 0x20), 7u);
    EXPECT_EQ(sim.asicReg("A", 5, 0x20), 7u);
    // ASIC 1 lies outside mask 0x12 and keeps 0.
    EXPECT_EQ(sim.asicReg("A", 1, 0x20), 0u);
    for (int slot : {1, 3}) {
        EXPECT_EQ(sim.cardReg("A", slot, 0x20), 8) << slot;
        EXPECT_EQ(sim.cardReg("A", slot, 0x31), 2) << slot;
    }
    // Card 2 lies outside mask 0x05, so neither the register write nor the block reached it.
    EXPECT_EQ(sim.cardReg("A", 2, 0x20), 0);
    EXPECT_EQ(sim.cardReg("A", 2, 0x30), 0);
}

// The pause lies between the frames around it, as the card sees them.
TEST(ScriptDownloadWait, PausesBetweenFrames)
{
    DownloadBench bench;
    // WAIT in capitals with a trailing ms: the keyword ignores case and the extra field is
    // dropped, so 300 is the pause.
    const QString file = bench.write(QStringLiteral("wait.txt"), "1 1\nWAIT 300 ms\n2 2\n");
    bench.expectPauseBetweenFrames([&] { return bench.kavri.DownloadSingleFile(file, 0x01, 0x01, false); }, 300);
}

TEST(ScriptDownloadLink, FailedWriteGivesItsOwnText)
{
    DownloadBench bench;
    bench.failUsbWrite(1);
    const QString file = bench.write(QStringLiteral("s.txt"), "1 1\nblockstart\nlength 1\n2\nblockend\n3 3\n");
    EXPECT_FALSE(bench.kavri.DownloadSingleFile(file, 0x01, 0x01, false));
    EXPECT_EQ(errorText(bench.kavri), "Failed to write to USB port!");
    EXPECT_EQ(bench.sentFrames(), (std::vector<std::string>{"00 01 00 01 00 01"}));
}
