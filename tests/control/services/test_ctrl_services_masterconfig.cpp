// The master configuration script: text -> selections, log lines and actions,
// one table; the script's folder and the names its load lines resolve to.
#include "services/masterconfigscript.h"

#include "qtprint.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// These are the exact lines the parser appends. Cases compare the whole log, so the wording here
// and in the parser must match.
const char* const kKavriError = "ERROR: KAVRI_SELECT not defined properly. Id must be in the range of [1-8]";
const char* const kAsicError = "ERROR: ASIC_SELECT not defined properly. Id must be in the range of [1-8]";
const char* const kNoCard = "Warning: KAVRI Ids not defined in ovt.ini. Default KAVRI 1 will be operated";
const char* const kNoAsic = "Warning: ASIC Ids not defined in ovt.ini. Default ASIC 1 will be operated";

// Actions in short: "L name" or "W ms".
QStringList shortActions(const MasterConfigScript& s)
{
    QStringList out;
    for (const MasterConfigAction& a : s.actions)
        out << (a.kind == MasterConfigAction::Load ? "L " + a.file : "W " + QString::number(a.waitMs));
    return out;
}

// cards and asics are bit masks where id k sets bit k - 1. For example, "KAVRI_SELECT 1 2" gives
// 0x03 and "ASIC_SELECT 2 4" gives 0x0A. When no id is selected, the mask defaults to 0x01 and a
// warning follows, card before ASIC.
struct Case {
    const char* name;
    const char* text;
    bool ok;
    int cards;
    int asics;
    QStringList log;
    QStringList actions;
};

// The log echoes each select line with comments and outer blanks stripped and upper-cased, so
// "ASIC_SELECT 1 x" logs "ASIC_SELECT 1 X". A wait value that is missing, not a number, negative
// or above 65535 becomes 0, as in "Waits", where 70000 gives "W 0".
const Case kCases[] = {
    {"FiveLines", "KAVRI_SELECT 1 2\nASIC_SELECT 1\nload a.txt\nwait 500\nload b.txt", true, 0x03, 0x01,
     {"KAVRI_SELECT 1 2", "ASIC_SELECT 1"}, {"L a.txt", "W 500", "L b.txt"}},
    {"LowerCaseSelect", "kavri_select 3\nasic_select 2 4", true, 0x04, 0x0A, {"KAVRI_SELECT 3", "ASIC_SELECT 2 4"}, {}},
    {"SelectLinesAddUp", "KAVRI_SELECT 1\nKAVRI_SELECT 8\nASIC_SELECT 1", true, 0x81, 0x01,
     {"KAVRI_SELECT 1", "KAVRI_SELECT 8", "ASIC_SELECT 1"}, {}},
    {"TwoBlanksEndTheRun", "KAVRI_SELECT 1  2\nload a.txt", false, 0x01, 0, {"KAVRI_SELECT 1  2", kKavriError}, {}},
    {"IdNine", "KAVRI_SELECT 9\nload a.txt", false, 0, 0, {"KAVRI_SELECT 9", kKavriError}, {}},
    {"IdZero", "ASIC_SELECT 0", false, 0, 0, {"ASIC_SELECT 0", kAsicError}, {}},
    {"IdNotANumber", "ASIC_SELECT 1 x", false, 0, 0x01, {"ASIC_SELECT 1 X", kAsicError}, {}},
    {"ErrorAfterAGoodLine", "KAVRI_SELECT 1\nKAVRI_SELECT -1", false, 0x01, 0, {"KAVRI_SELECT 1", "KAVRI_SELECT -1", kKavriError}, {}},
    // A tab makes one piece: no id is read from the line.
    {"TabAfterKeyword", "KAVRI_SELECT\t1\nASIC_SELECT 1", true, 0x01, 0x01, {"KAVRI_SELECT\t1", "ASIC_SELECT 1", kNoCard}, {}},
    // A longer first word has its numbers checked but selects nothing.
    {"LongerKeywordChecked", "KAVRI_SELECTED 9", false, 0, 0, {"KAVRI_SELECTED 9", kKavriError}, {}},
    {"LongerKeywordSelectsNothing", "KAVRI_SELECTED 2\nASIC_SELECT 2", true, 0x01, 0x02,
     {"KAVRI_SELECTED 2", "ASIC_SELECT 2", kNoCard}, {}},
    // Pass 1 stops at the line after which both selections stand.
    {"StopsWhenBothAreMade", "ASIC_SELECT 2\nKAVRI_SELECT 1\nKAVRI_SELECT 3\nKAVRI_SELECT 9", true, 0x01, 0x02,
     {"ASIC_SELECT 2", "KAVRI_SELECT 1"}, {}},
    {"NoSelection", "load a.txt", true, 0x01, 0x01, {kNoCard, kNoAsic}, {"L a.txt"}},
    {"Empty", "", true, 0x01, 0x01, {kNoCard, kNoAsic}, {}},
    {"Comments", "# KAVRI_SELECT 5\nKAVRI_SELECT 2 # 5\n  ASIC_SELECT 3   #x\n#load x.txt\nload  c.txt  # note\nwait 7#",
     true, 0x02, 0x04, {"KAVRI_SELECT 2", "ASIC_SELECT 3"}, {"L c.txt", "W 7"}},
    {"Waits", "wait abc\nwait 70000\nWAIT 20\n   wait   15  \nwait -1\nwait\nWait 65535", true, 1, 1, {kNoCard, kNoAsic},
     {"W 0", "W 0", "W 20", "W 15", "W 0", "W 0", "W 65535"}},
    {"LoadKeepsCase", "LOAD Regs/Init.TXT\nLoad  with blanks.txt ", true, 1, 1, {kNoCard, kNoAsic},
     {"L Regs/Init.TXT", "L with blanks.txt"}},
    // The first four characters decide: "loader.txt" loads "er.txt".
    {"PrefixDecides", "loader.txt\nwaiting", true, 1, 1, {kNoCard, kNoAsic}, {"L er.txt", "W 0"}},
    {"LineBreaks", "KAVRI_SELECT 1\r\nASIC_SELECT 2\n\rload a\rload b\n\nload c\r\n", true, 0x01, 0x02,
     {"KAVRI_SELECT 1", "ASIC_SELECT 2"}, {"L a", "L b", "L c"}},
    {"OtherLinesIgnored", "reset\nKAVRI_SELECT 1\nASIC_SELECT 1\nwrite 1 2\nloadfile.txt", true, 1, 1,
     {"KAVRI_SELECT 1", "ASIC_SELECT 1"}, {"L file.txt"}},
};

// gtest calls this to print a parameter, so failure messages show the case name instead of the
// struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Scripts : public ::testing::TestWithParam<Case> {};

// Each case's name becomes its test name. The names must be unique and use only letters, digits
// and underscores, as all in kCases do.
INSTANTIATE_TEST_SUITE_P(MasterConfig, Scripts, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

TEST_P(Scripts, SelectionsLogAndActions)
{
    const Case& c = GetParam();
    const MasterConfigScript script = ParseMasterConfig(QString::fromUtf8(c.text));
    EXPECT_EQ(script.ok, c.ok);
    EXPECT_EQ(script.log, c.log);
    // The masks and actions are compared only on success. A failed parse must leave no actions,
    // even for load lines after the error, as in "TwoBlanksEndTheRun".
    if (c.ok) {
        EXPECT_EQ(script.cardMask, c.cards);
        EXPECT_EQ(script.asicMask, c.asics);
        EXPECT_EQ(shortActions(script), c.actions);
    } else {
        EXPECT_TRUE(script.actions.isEmpty());
    }
}

TEST(MasterConfigLines, EveryBreakCountsOnce)
{
    // Each of "\r\n", "\n\r", "\r" and "\n" counts as one break.
    EXPECT_EQ(SplitScriptLines("a\r\nb\n\rc\rd\ne"), QStringList({"a", "b", "c", "d", "e"}));
    // A trailing "\r\n" still ends with an empty line, and "\r\n\r\n" gives two.
    EXPECT_EQ(SplitScriptLines("a\n\nb\r\n\r\n"), QStringList({"a", "", "b", "", ""}));
}

TEST(MasterConfigFiles, FolderOfTheScript)
{
    // The folder is everything up to and including the last '/', and it is empty when there is
    // none.
    EXPECT_EQ(MasterConfigFolder("/data/cfg/master.mcf"), "/data/cfg/");
    EXPECT_EQ(MasterConfigFolder("master.mcf"), "");
    EXPECT_EQ(MasterConfigFolder("cfg/master.mcf"), "cfg/");
    // A folder whose name holds the script's name is still the script's folder.
    EXPECT_EQ(MasterConfigFolder("/data/master.mcf.d/master.mcf"), "/data/master.mcf.d/");
    // Only the last slash matters, not where the script's name first appears in the path.
    EXPECT_EQ(MasterConfigFolder("/x/a.mcf/b/a.mcf"), "/x/a.mcf/b/");
}

TEST(MasterConfigFiles, LoadNamesResolveAsWrittenElseInTheScriptFolder)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + "/scripts/";
    ASSERT_TRUE(QDir().mkpath(folder));
    // These create three empty files. here.txt exists both beside the scripts folder and inside
    // it.
    for (const QString& name : {dir.path() + "/here.txt", folder + "x.txt", folder + "here.txt"}) {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A name that exists as written is returned unchanged, even though the script folder also
    // holds a here.txt.
    EXPECT_EQ(ResolveLoadFile(dir.path() + "/here.txt", folder), dir.path() + "/here.txt");
    EXPECT_EQ(ResolveLoadFile("regs/x.txt", folder), folder + "x.txt");
    // A name that does not exist falls back to its file name alone inside the script folder,
    // whether it was relative or absolute.
    EXPECT_EQ(ResolveLoadFile(dir.path() + "/missing/x.txt", folder), folder + "x.txt");
    EXPECT_EQ(ResolveLoadFile("nowhere.txt", folder), folder + "nowhere.txt"); // the download then says so
    // With an empty folder, the fallback is the bare name.
    EXPECT_EQ(ResolveLoadFile("nowhere.txt", ""), "nowhere.txt");
}
