// The acquisition-parameter file: text -> groups and log lines, one table.
#include "services/acqparamfile.h"

#include "fitschecks.h"
#include "qtprint.h"

#include <gtest/gtest.h>

#include <functional>

using KAVRI_Global::AcqParam;
using KAVRI_Global::RegRange;
using KAVRI_Global::TestPattern;

namespace {

// Parse uses the path only in log text, so the "no NAME line" case can expect it named in the last
// message. The Read test builds its own temporary path.
const QString kPath = QStringLiteral("/cfg/Config_Acquire.ini");

// Builds the exact line Parse logs for a rejected line. The line is quoted as written, so
// "SENDRST: 4002  1" keeps both blanks and must match character for character.
QString invalidLine(const QString& line)
{
    return "Invalid parameter line: " + line + " Expect format [paramName: paramValue]";
}

// One parse case: lines go to Parse, check asserts on the resulting groups, and log is the whole
// expected log in order. The log is compared with ==, so an extra or a missing line fails the
// case.
struct ParseCase {
    const char* what;
    QStringList lines;
    std::function<void(const QVector<AcqParam>&)> check;
    QStringList log;
};

// Function-local static, built on the first call and returned by reference afterwards.
const std::vector<ParseCase>& parseCases()
{
    static const std::vector<ParseCase> cases = {
        {"a fresh group has the defaults",
         {"NAME: Ramp"},
         [](const QVector<AcqParam>& g) {
             // ASSERT_EQ inside a lambda returns only from the lambda, so a wrong group count
             // skips that case's field checks while the loop still runs the other cases. A lone
             // NAME line gives the parser's defaults, and later cases rely on them: xSize 2048 and
             // clkDrpBit 2 stay when a value is missing.
             ASSERT_EQ(g.size(), 1);
             EXPECT_EQ(g[0].xSize, 2048);
             EXPECT_EQ(g[0].dropWait, 1500);
             EXPECT_EQ(g[0].clkDrpBit, 2);
             EXPECT_TRUE(g[0].trgDest);
             EXPECT_EQ(g[0].testPattern, "PORT_FIFO");
             EXPECT_EQ(g[0].trgVal, 1);
             EXPECT_EQ(g[0].stopVal, 0xFFFFFFu);
             EXPECT_EQ(g[0].trgDefVal, 0xFFFFFFu);
             EXPECT_EQ(g[0].preTrgWait, 1000);
             EXPECT_EQ(g[0].timeout, 1500);
             EXPECT_EQ(g[0].sortChans, 32);
             EXPECT_EQ(g[0].guideXSize, 16);
             EXPECT_EQ(g[0].guideStartRow, 256);
             EXPECT_EQ(g[0].guideNReads, 1);
         },
         {}},
        {"every key fills its field",
         {"NAME: Full", "XSIZE: 1024", "YSIZE: 512", "RESET: 4001", "READ: 0x4002", "GROUP: 4003", "DROP: 4004",
          "DROP2: 4005", "DROPWAIT: -7", "SENDRST: 4006 3", "CLKDRP: 4007 12", "TRGDEST: KAVRI",
          "TESTPATTERN: asic_fifo_2x", "TRGADDR: 6900", "TRGVAL: 8001", "STOPVAL: 1ABCDEF", "TRGDEFVAL: 0",
          "PRETRGADDR: 4010", "PRETRGVAL: 2", "PRETRGWAIT: 250", "TIMEOUT: 3000", "CLWIDTH: 2100",
          "CLHEIGHT: 2050", "KAVRIRANGE: 10 20", "ASICRANGE: 4000", "DATAFORMAT: 1", "RESETPOLARITY: 2",
          "GUIDEMODEEN: 1", "CAMLINKOVERHEAD: 52", "EXTRAPIXELS: 70000", "GUIDEXSIZE: 8", "GUIDEYSIZE: 9",
          "GUIDESTARTROW: 100", "GUIDENROWS: 200", "GUIDENREADS: 3", "GUIDEEND: 5", "SORTMODE: 2",
          "SORTCHANS: 300", "SCIHEADERS: 4", "SYNCSCRIPT: ./Sync Me.txt"},
         [](const QVector<AcqParam>& g) {
             ASSERT_EQ(g.size(), 1);
             const AcqParam& p = g[0];
             EXPECT_EQ(p.name, "Full");
             EXPECT_EQ(p.xSize, 1024);
             EXPECT_EQ(p.ySize, 512);
             // Address values are hexadecimal with or without a 0x prefix: "4001" and "0x4002"
             // give 0x4001 and 0x4002. Sizes such as XSIZE are read as decimal.
             EXPECT_EQ(p.resetAddr, 0x4001);
             EXPECT_EQ(p.readAddr, 0x4002);
             EXPECT_EQ(p.groupAddr, 0x4003);
             EXPECT_EQ(p.dropAddr, 0x4004);
             EXPECT_EQ(p.drop2Addr, 0x4005);
             // The parser keeps a negative DROPWAIT; PlanAsicRamp is the step that refuses it.
             EXPECT_EQ(p.dropWait, -7);
             EXPECT_EQ(p.sendRstAddr, 0x4006);
             EXPECT_EQ(p.sendRstBit, 3);
             EXPECT_EQ(p.clkDrpAddr, 0x4007);
             EXPECT_EQ(p.clkDrpBit, 12);
             // "KAVRI" clears trgDest, whose default is true.
             EXPECT_FALSE(p.trgDest);
             EXPECT_EQ(p.testPattern, "asic_fifo_2x"); // kept as written
             EXPECT_EQ(p.testPatternMode(), TestPattern::AsicFifo2X);
             EXPECT_EQ(p.trgAddr, 0x6900);
             EXPECT_EQ(p.trgVal, 0x8001);
             EXPECT_EQ(p.stopVal, 0x1ABCDEFu);
             EXPECT_EQ(p.trgDefVal, 0u);
             EXPECT_EQ(p.preTrgAddr, 0x4010);
             EXPECT_EQ(p.preTrgVal, 2);
             EXPECT_EQ(p.preTrgWait, 250);
             EXPECT_EQ(p.timeout, 3000);
             EXPECT_EQ(p.clWidth, 2100);
             EXPECT_EQ(p.clHeight, 2050);
             EXPECT_EQ(p.kavriRange, (QList<RegRange>{{0x10, 0x20}}));
             // A range with one word ends at 0xFFFF, so "4000" gives {0x4000, 0xFFFF}.
             EXPECT_EQ(p.asicRange, (QList<RegRange>{{0x4000, 0xFFFF}}));
             EXPECT_EQ(p.dataFormat, 1);
             // RESETPOLARITY 2 reads as true, and below GUIDEEND 5 is stored as 1.
             EXPECT_TRUE(p.resetPolarity);
             EXPECT_TRUE(p.guideModeEn);
             EXPECT_EQ(p.camLinkOverhead, 52);
             EXPECT_EQ(p.extraPixels, 70000u);
             EXPECT_EQ(p.guideXSize, 8);
             EXPECT_EQ(p.guideYSize, 9);
             EXPECT_EQ(p.guideStartRow, 100);
             EXPECT_EQ(p.guideNRows, 200);
             EXPECT_EQ(p.guideNReads, 3);
             EXPECT_EQ(p.guideEnd, 1);
             EXPECT_EQ(p.sortMode, 2);
             // 300 is 0x12C; dropping the 0x100 leaves 0x2C, which is 44.
             EXPECT_EQ(p.sortChans, 44); // low 8 bits of 300
             EXPECT_EQ(p.sciHeaders, 4);
             // The value keeps its inner blank and its leading "./".
             EXPECT_EQ(p.syncScript, "./Sync Me.txt");
         },
         {}},
        {"keys in any case but ASICRANGE; values keep their case; a value stops at ':'",
         {"name: Ramp1", "trgdest: kavri", "NAME: a:b", "asicrange: 1 2", "Xsize : 640"},
         [](const QVector<AcqParam>& g) {
             // Key names match in any case, even with a blank before the colon ("Xsize : 640"),
             // but "asicrange: 1 2" sets nothing and logs nothing. "NAME: a:b" cuts the value at
             // the second colon, giving "a", and opens a second group.
             ASSERT_EQ(g.size(), 2);
             EXPECT_EQ(g[0].name, "Ramp1");
             EXPECT_TRUE(g[0].trgDest); // only "KAVRI" selects the card's test pattern
             EXPECT_EQ(g[1].name, "a");
             EXPECT_TRUE(g[1].asicRange.isEmpty());
             EXPECT_EQ(g[1].xSize, 640);
         },
         {}},
        {"a key line before the first NAME fills no group",
         {"XSIZE: 100", "READ: zz", "NAME: First", "  # comment", ""},
         [](const QVector<AcqParam>& g) {
             // Key lines before the first NAME are logged as invalid, in order, and dropped, so
             // XSIZE stays 2048 and READ stays 0. The comment line and the blank line after NAME
             // log nothing.
             ASSERT_EQ(g.size(), 1);
             EXPECT_EQ(g[0].xSize, 2048);
             EXPECT_EQ(g[0].readAddr, 0);
         },
         {invalidLine("XSIZE: 100"), invalidLine("READ: zz")}},
        {"bad hexadecimal values are reported and read as 0; bad decimals give 0 silently",
         {"NAME: Bad", "READ: xyz", "TRGDEFVAL: 1G", "XSIZE: 70000", "TIMEOUT: ten", "UNKNOWN: 3"},
         [](const QVector<AcqParam>& g) {
             // Hexadecimal fields log the line and read 0 (READ, TRGDEFVAL). Decimal fields fall
             // to 0 with no log line, so "XSIZE: 70000" replaces the default 2048 with 0. An
             // unknown key is ignored silently.
             EXPECT_EQ(g[0].readAddr, 0);
             EXPECT_EQ(g[0].trgDefVal, 0u);
             EXPECT_EQ(g[0].xSize, 0);
             EXPECT_EQ(g[0].timeout, 0);
         },
         {invalidLine("READ: xyz"), invalidLine("TRGDEFVAL: 1G")}},
        {"a key without a value and comments",
         {"NAME: C", "XSIZE:", "YSIZE: 300 # rows", "# XSIZE: 5", ":::"},
         [](const QVector<AcqParam>& g) {
             // An empty value logs its own message and leaves xSize at 2048. A trailing "# rows"
             // is dropped from the value, a line starting with "#" is skipped, and ":::" logs
             // nothing.
             EXPECT_EQ(g[0].xSize, 2048);
             EXPECT_EQ(g[0].ySize, 300);
         },
         {"Invalid format for the line XSIZE:Expect [paraName: parmVals]"}},
        {"SENDRST and CLKDRP words",
         {"NAME: S", "SENDRST: 4002  1", "CLKDRP: 4021 x", "NAME: T", "SENDRST: 4002", "CLKDRP: 4021",
          "NAME: U", "SENDRST: 4002 17", "CLKDRP: 4021 23"},
         [](const QVector<AcqParam>& g) {
             ASSERT_EQ(g.size(), 3);
             // The two bit words differ in base: SENDRST's is hexadecimal (17 gives 23) and
             // CLKDRP's is decimal (23 gives 23). Two blanks leave an empty word, so S's SENDRST
             // bit is 0 and the line is logged. CLKDRP's "x" gives 0 with no log line.
             EXPECT_EQ(g[0].sendRstAddr, 0x4002);
             EXPECT_EQ(g[0].sendRstBit, 0); // the empty word between two blanks
             EXPECT_EQ(g[0].clkDrpAddr, 0x4021);
             EXPECT_EQ(g[0].clkDrpBit, 0);
             // A SENDRST line with only an address leaves the bit at 0.
             EXPECT_EQ(g[1].sendRstBit, 0);
             EXPECT_EQ(g[1].clkDrpBit, 2); // no second word: the default stays
             EXPECT_EQ(g[2].sendRstBit, 23); // hexadecimal 17
             EXPECT_EQ(g[2].clkDrpBit, 23);
         },
         {invalidLine("SENDRST: 4002  1")}},
        {"bit numbers above 23 are refused for both switches",
         {"NAME: B", "SENDRST: 4002 18", "CLKDRP: 4021 24"},
         [](const QVector<AcqParam>& g) {
             // Bits over 23 are logged yet still stored. SENDRST "18" is 0x18 = 24, and CLKDRP
             // "24" is decimal 24.
             EXPECT_EQ(g[0].sendRstBit, 0x18);
             EXPECT_EQ(g[0].clkDrpBit, 24);
         },
         {invalidLine("SENDRST: 4002 18"), invalidLine("CLKDRP: 4021 24")}},
        {"register ranges",
         {"NAME: R", "KAVRIRANGE: 10 20", "KAVRIRANGE: 30", "KAVRIRANGE: zz 1", "ASICRANGE: 4000 4010",
          "ASICRANGE: 1 q"},
         [](const QVector<AcqParam>& g) {
             // KAVRIRANGE lines accumulate in file order. "30" alone becomes {0x30, 0xFFFF}, and
             // "zz 1" is logged and skipped.
             EXPECT_EQ(g[0].kavriRange, (QList<RegRange>{{0x10, 0x20}, {0x30, 0xFFFF}}));
             // A bad second word drops the whole ASICRANGE entry, not just its end.
             EXPECT_EQ(g[0].asicRange, (QList<RegRange>{{0x4000, 0x4010}}));
         },
         {invalidLine("KAVRIRANGE: zz 1"), invalidLine("ASICRANGE: 1 q")}},
        {"no NAME line",
         {"XSIZE: 10"},
         [](const QVector<AcqParam>& g) { EXPECT_TRUE(g.isEmpty()); },
         {invalidLine("XSIZE: 10"), "No valid image acquisition parameter group in " + kPath}},
    };
    return cases;
}

} // namespace

TEST(AcqParamFile, ParsesLinesIntoGroupsAndLogLines)
{
    for (const ParseCase& c : parseCases()) {
        SCOPED_TRACE(c.what);
        // Parse takes lines already split, so these cases touch no file, and each one expects read
        // to be true.
        const AcqParamFileResult result = AcqParamFile::Parse(c.lines, kPath);
        EXPECT_TRUE(result.read);
        c.check(result.groups);
        EXPECT_EQ(result.log, c.log);
    }
}

TEST(AcqParamFile, TestPatternModeIsComparedInUpperCase)
{
    // The stored text keeps its case and the comparison upper-cases it, so "port_fifo" and
    // "Asic_Fifo_1x" match. An unknown name or the empty text gives Other.
    const std::pair<const char*, TestPattern> cases[] = {
        {"PORT_FIFO", TestPattern::PortFifo},     {"port_fifo", TestPattern::PortFifo},
        {"Asic_Fifo_1x", TestPattern::AsicFifo1X}, {"ASIC_FIFO_2X", TestPattern::AsicFifo2X},
        {"ASIC_FIFO_3X", TestPattern::Other},      {"", TestPattern::Other},
    };
    for (const auto& [text, mode] : cases) {
        AcqParam group;
        group.testPattern = text;
        EXPECT_EQ(group.testPatternMode(), mode) << text;
    }
}

TEST(AcqParamFile, ReadsTheFileOrSaysWhyNot)
{
    TempFolder folder;
    const QString file = QString::fromStdString(folder.file("Config_Acquire.ini"));
    // Mixed CRLF and LF endings with no final newline still give two groups and no log line, so a
    // trailing carriage return never reaches a value.
    writeWholeFile(file.toStdString(), "NAME: One\r\nXSIZE: 64\r\nNAME: Two\nYSIZE: 32");
    const AcqParamFileResult read = AcqParamFile::Read(file);
    EXPECT_TRUE(read.read);
    ASSERT_EQ(read.groups.size(), 2);
    EXPECT_EQ(read.groups[0].xSize, 64);
    EXPECT_EQ(read.groups[1].ySize, 32);
    EXPECT_TRUE(read.log.isEmpty()) << read.log.join("|").toStdString();

    const QString missing = file + ".missing";
    // A missing file gives read false and one line naming it. A path that exists but cannot be
    // opened as a file (here the folder itself) gives the other message.
    const AcqParamFileResult none = AcqParamFile::Read(missing);
    EXPECT_FALSE(none.read);
    EXPECT_EQ(none.log, QStringList{missing + " listed in ovt.ini does not exist"});

    const QString folderPath = QString::fromStdString(folder.path());
    const AcqParamFileResult unreadable = AcqParamFile::Read(folderPath);
    EXPECT_FALSE(unreadable.read);
    EXPECT_EQ(unreadable.log, QStringList{"Opening " + folderPath + " listed in ovt.ini failed"});
}

TEST(AcqParamFile, RefreshKeepsTheChosenGroupByName)
{
    QVector<AcqParam> groups(3);
    groups[0].name = "Dark";
    groups[1].name = "Flat";
    groups[2].name = "Flat";
    // The wanted name is trimmed before comparing, and the last group with that name wins (index
    // 2). An unknown name falls back to 0, and only an empty list gives -1.
    EXPECT_EQ(AcqParamFile::ChooseIndex(groups, " Flat "), 2); // the last of that name
    EXPECT_EQ(AcqParamFile::ChooseIndex(groups, "Dark"), 0);
    EXPECT_EQ(AcqParamFile::ChooseIndex(groups, "Gone"), 0);
    EXPECT_EQ(AcqParamFile::ChooseIndex({}, "Dark"), -1);
    // GroupAt checks the index at both ends and returns nullptr outside 0..size-1 rather than
    // indexing.
    EXPECT_EQ(KAVRI_Global::GroupAt(groups, 2), &groups[2]);
    EXPECT_EQ(KAVRI_Global::GroupAt(groups, 3), nullptr); // an index typed into the editable box
    EXPECT_EQ(KAVRI_Global::GroupAt(groups, -1), nullptr);
}
