// ASIC microcode files (.mcd): the frames each file sends to the ASICs of the
// mask and the texts of bad lines (lines count from 1). %F in a text stands
// for the file's name.
#include "downloadbench.h"

#include <gtest/gtest.h>

namespace {
using Frames = std::vector<std::string>;

// One .mcd case; the mask is an unsigned short, yet only its low byte goes out, so
// HighMaskByteNotSent sends 0x0105 as 05 and NoAsicInLowByte fails on 0x0100.
struct McdCase {
    const char* name;
    const char* text;
    Frames frames;
    const char* error = nullptr; // nullptr: the download succeeds
    unsigned short asicMask = 0x12;
    // Starting DMA flag: in DmaFlag it adds 0x20 to register and block frames alike, giving 0x20
    // and 0x60.
    bool dma = false;
};

void PrintTo(const McdCase& c, std::ostream* os) { *os << c.name; }


// In the expected block frames the word after the address is the length less one: 00 01 for two
// data words, 00 00 for one. A block without an address line goes to 0, data keep their low 16
// bits (12345 becomes 23 45), and lengths read as decimal, so length 0x2 gives 0. Keywords count
// anywhere in a line, and # starts no comment.
const McdCase kMcdCases[] = {
    {"Block", "blockstart\naddress 4000\nlength 2\n1\n2\nblockend\n", {"40 12 40 00 00 01 00 01 00 02"}},
    {"CapitalsAccepted", "BLOCKSTART\nADDRESS 4ABC\nLENGTH 1\nFFFF\nBLOCKEND\n", {"40 12 4a bc 00 00 ff ff"}},
    {"DataKeepsLow16Bits", "blockstart\nlength 1\n12345\nblockend\n", {"40 12 00 00 00 00 23 45"}},
    {"RegisterLines", "  10 20  \n\n0x7000 123456 9\n", {"00 12 00 10 00 20", "00 12 70 00 34 56"}},
    {"DmaFlag", "10 20\nblockstart\nlength 1\n5\nblockend\n", {"20 12 00 10 00 20", "60 12 00 00 00 00 00 05"},
     nullptr, 0x12, true},
    {"HighMaskByteNotSent", "10 20\n", {"00 05 00 10 00 20"}, nullptr, 0x0105},
    {"KeywordAnywhere", "x blockstart y\naddress 10\nlength 1\n1\nthe blockend\n", {"40 12 00 10 00 00 00 01"}},
    // Texts of bad lines.
    {"HashIsNoComment", "# microcode v2\n", {}, "Unexpected mcd file addr at line 1"},
    {"RegisterAfterBlank", "10 20\n\n10\n", {"00 12 00 10 00 20"}, "Unexpected mcd file: Addr/value at line 3"},
    {"ValueNotHex", "10 2g\n", {}, "Unexpected mcd file value at line 1"},
    {"KeywordEndsRegisterLine", "10 blockend\n", {}, "ERROR: unexpected 'blockend' keyword at line 1"},
    {"BlockstartInBlock", "blockstart\nblockstart\n", {}, "Error: unexpected keyword 'blockstart' at line 2"},
    {"AddressOutsideBlock", "address 10\n", {}, "ERROR: keyword 'address' not allowed outside data block at line 1"},
    {"AddressWithoutArgument", "blockstart\naddress\n", {}, "ERROR: invalid line at line number 2. Expect address xxx"},
    {"AddressNotHex", "blockstart\naddress zz\n", {},
     "ERROR: invalid line at line number 2. convert to hex number failed"},
    {"LengthOutsideBlock", "length 1\n", {}, "ERROR: keyword 'length' not allowed outside data block at line 1"},
    {"LengthWithoutArgument", "blockstart\nlength\n", {}, "ERROR: invalid line at line number 2. Expect length xxx"},
    {"TooFewData", "blockstart\nlength 2\n1\nblockend\n", {},
     "ERROR: unexpected 'blockend' keyword at line 4. Amount of data does not match specified block length"},
    {"DataNotHex", "blockstart\nlength 1\n1 2\n", {}, "Unexpected mcd file blockmode value at line 3"},
    {"LengthIsDecimal", "blockstart\nlength 0x2\nblockend\n", {}, "WriteASICBlock failed: n=0"},
    // Mended: these used to write beyond the block, drop a block or write to
    // no ASIC while reporting success.
    {"DataBeforeLength", "blockstart\n1\nlength 1\n", {},
     "ERROR: unexpected data at line 2. Expect length xxx before the data"},
    {"DataBeyondLength", "blockstart\nlength 1\n1\n2\nblockend\n", {},
     "ERROR: unexpected data at line 4. Amount of data exceeds specified block length"},
    {"NegativeLength", "blockstart\nlength -3\n", {}, "ERROR: invalid line at line number 2. Block length is negative"},
    {"UnterminatedBlock", "10 20\nblockstart\nlength 1\n1\n", {"00 12 00 10 00 20"},
     "ERROR: block started at line 2 has no 'blockend' keyword"},
    {"NoAsicSelected", "10 20\n", {}, "ERROR: No selected ASICs at line 1. File: %F", 0x00},
    {"NoAsicInLowByte", "\nblockstart\nlength 1\n1\nblockend\n", {}, "ERROR: No selected ASICs at line 5. File: %F",
     0x0100},
};

// A fresh bench per case; every case writes the same file, code/HxRG.mcd.
class McdDownload : public ::testing::TestWithParam<McdCase> {
protected:
    DownloadBench bench;
};

INSTANTIATE_TEST_SUITE_P(Files, McdDownload, ::testing::ValuesIn(kMcdCases),
                         [](const auto& info) { return std::string(info.param.name); });
}

TEST_P(McdDownload, FramesOrLineNumberedError)
{
    const McdCase& c = GetParam();
    const QString file = bench.write(QStringLiteral("code/HxRG.mcd"), c.text);
    // Here the mask precedes the DMA flag; DownloadLoadFile and DownloadSingleFile take their
    // arguments in other orders.
    bench.expectDownload([&] { return bench.kavri.DownloadASICMCDFile(file, c.asicMask, c.dma); }, c.frames,
                         c.error, file);
}

// 24-bit ASIC registers get 0 in their upper byte from these files.
TEST(McdDownloadChain, MaskChoosesTheAsics)
{
    DownloadBench bench;
    bench.kavri.m_firmwareType = KAVRI_FW_SIDECAR;
    const QString file =
        bench.write(QStringLiteral("code/a.mcd"), "blockstart\naddress 7000\nlength 2\n123456\nabcd\nblockend\n20 5\n");
    ASSERT_TRUE(bench.kavri.DownloadASICMCDFile(file, 0x03, false)) << errorText(bench.kavri);
    EXPECT_EQ(bench.sentFrames(), (Frames{"50 03 70 00 00 01 00 34 56 00 ab cd", "00 03 00 20 00 05"}));
    auto& sim = bench.card.sim;
    // Mask 0x03 selects ASICs 1 and 2; ASIC 5 below must stay untouched.
    for (int slot : {1, 2}) {
        EXPECT_EQ(sim.asicReg("A", slot, 0x7000), 0x3456u) << slot;
        EXPECT_EQ(sim.asicReg("A", slot, 0x7001), 0xABCDu) << slot;
        EXPECT_EQ(sim.asicReg("A", slot, 0x20), 5u) << slot;
    }
    EXPECT_EQ(sim.asicReg("A", 5, 0x7000), 0u);
    EXPECT_EQ(sim.asicReg("A", 5, 0x20), 0u);
}

TEST(McdDownloadLink, FailedBlockWriteEndsTheDownload)
{
    DownloadBench bench;
    bench.failUsbWrite(1);
    const QString file =
        bench.write(QStringLiteral("a.mcd"), "10 1\nblockstart\nlength 1\n2\nblockend\n11 1\n");
    EXPECT_FALSE(bench.kavri.DownloadASICMCDFile(file, 0x01, false));
    EXPECT_EQ(errorText(bench.kavri), "Failed to write to USB port!");
    EXPECT_EQ(bench.sentFrames(), (Frames{"00 01 00 10 00 01"}));
}
