// Manual register files: round trips through a file in a temporary folder,
// the exact INI text of one tab, the comparison, and files with entries
// missing.
#include "services/manualregisterfile.h"

#include "qtprint.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// Each method opens its own QFile or QSettings on the same path, so every read sees only what an
// earlier save left on disk. QTemporaryDir removes the folder when the object goes away.
class IniFile {
public:
    QString path() const { return m_dir.filePath("manual.ini"); }
    void write(const QString& text) const
    {
        QFile file(path());
        // An ASSERT in a void helper returns only from write, so the test goes on after a failed
        // open.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    QString text() const
    {
        QFile file(path());
        // If the file cannot be opened, the result is an empty string, so a missing file reads
        // like an empty one.
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    ManualRegisterTab read() const
    {
        QSettings settings(path(), QSettings::IniFormat);
        return ReadManualRegisterFile(settings);
    }
    void save(const ManualRegisterTab& tab) const
    {
        QSettings settings(path(), QSettings::IniFormat);
        WriteManualRegisterFile(settings, tab);
        // sync() puts the writes on disk before status() is checked and before text() or read()
        // reopens the file. Without it, QSettings may hold the writes until it is destroyed.
        settings.sync();
        ASSERT_EQ(settings.status(), QSettings::NoError);
    }

private:
    QTemporaryDir m_dir;
};

// This tab has two ASIC rows with different value widths and flags, and block data ending in "\n"
// and split by "\r\n". The golden text then covers an empty last entry and both kinds of line
// break.
ManualRegisterTab sampleTab()
{
    ManualRegisterTab tab;
    tab.dmaMspi = true;
    tab.asicRead24 = false;
    // The fields are the read address, read length, write address and write data. "000000\n" gives
    // two entries, and the second is saved as W_VAL\2\DATA=.
    tab.asicBlocks = {"6900", "3", "7000", BlockDataEntries("000000\n")};
    // The fields of a row are register, write value, read value, and the flag that is saved as
    // 24BIT_MSPI.
    tab.asicRows = {{"6900", "0000", "8002", false}, {"7000", "000000", "123456", true}};
    // The KAVRI section of the golden text has no 24BIT_MSPI key, so this flag does not reach the
    // file.
    tab.cardRows = {{"0300", "0003", "0003", false}};
    tab.cardBlocks = {"0010", "2", "0200", BlockDataEntries("0001\r\n0002")};
    return tab;
}

} // namespace

TEST(ManualRegisterFile, DataFieldEntriesKeepAFinalEmptyLine)
{
    // Entries are split on line breaks and trimmed. A trailing break adds a final "" entry.
    EXPECT_EQ(BlockDataEntries("000000\n"), QStringList({"000000", ""}));
    EXPECT_EQ(BlockDataEntries(" 1 \r\n2"), QStringList({"1", "2"}));
    // An empty field gives one empty entry, not an empty list.
    EXPECT_EQ(BlockDataEntries(""), QStringList({""}));
}

TEST(ManualRegisterFile, GoldenText)
{
    IniFile file;
    // The file is created empty first, so QSettings starts from no keys.
    file.write("");
    file.save(sampleTab());
    // The expected text follows QSettings INI output: groups and keys sorted, bools as 0/1, and
    // arrays as Name\index\key with 1-based indices plus Name\size.
    EXPECT_EQ(file.text(), "[Application.ASIC]\n"
                           "DMA_MSPI=1\n"
                           "\n"
                           "[Application.ASIC_Blocks]\n"
                           "R_24BIT=0\n"
                           "R_ADDR=6900\n"
                           "R_LEN=3\n"
                           "W_ADDR=7000\n"
                           "W_VAL\\1\\DATA=000000\n"
                           "W_VAL\\2\\DATA=\n"
                           "W_VAL\\size=2\n"
                           "\n"
                           "[Application.ASIC_Registers]\n"
                           "ASIC\\1\\24BIT_MSPI=0\n"
                           "ASIC\\1\\REG=6900\n"
                           "ASIC\\1\\RVAL=8002\n"
                           "ASIC\\1\\WVAL=0000\n"
                           "ASIC\\2\\24BIT_MSPI=1\n"
                           "ASIC\\2\\REG=7000\n"
                           "ASIC\\2\\RVAL=123456\n"
                           "ASIC\\2\\WVAL=000000\n"
                           "ASIC\\size=2\n"
                           "\n"
                           "[Application.KAVRI_Blocks]\n"
                           "R_ADDR=0010\n"
                           "R_LEN=2\n"
                           "W_ADDR=0200\n"
                           "W_VAL\\1\\DATA=0001\n"
                           "W_VAL\\2\\DATA=0002\n"
                           "W_VAL\\size=2\n"
                           "\n"
                           "[Application.KAVRI_Registers]\n"
                           "KAVRI\\1\\REG=0300\n"
                           "KAVRI\\1\\RVAL=0003\n"
                           "KAVRI\\1\\WVAL=0003\n"
                           "KAVRI\\size=1\n");
}

TEST(ManualRegisterFile, RoundTripsAndCompares)
{
    IniFile file;
    file.write("");
    ManualRegisterTab tab = sampleTab();
    tab.asicBlocks.readAddress = "  6900 "; // blanks are not kept
    file.save(tab);
    // The read gives back the trimmed tab, yet ManualRegisterTabDiffers finds no difference from
    // the untrimmed one, so the comparison ignores the surrounding blanks.
    EXPECT_EQ(file.read(), TrimmedTab(tab));
    EXPECT_FALSE(ManualRegisterTabDiffers(file.read(), tab));

    // Each part of the tab takes part in the comparison, the values read too.
    const std::function<void(ManualRegisterTab&)> changes[] = {
        [](ManualRegisterTab& t) { t.dmaMspi = false; },
        [](ManualRegisterTab& t) { t.asicRead24 = true; },
        [](ManualRegisterTab& t) { t.asicBlocks.readLength = "4"; },
        [](ManualRegisterTab& t) { t.asicBlocks.writeData.removeLast(); },
        [](ManualRegisterTab& t) { t.asicRows[0].readValue = "0001"; },
        [](ManualRegisterTab& t) { t.asicRows[1].flag = false; },
        [](ManualRegisterTab& t) { t.asicRows.removeLast(); },
        [](ManualRegisterTab& t) { t.cardRows[0].writeValue = "0002"; },
        [](ManualRegisterTab& t) { t.cardBlocks.readAddress = "0011"; },
        [](ManualRegisterTab& t) { t.cardBlocks.writeData[1] = "0003"; },
    };
    // n numbers the changes so that a failure names the one the comparison missed.
    int n = 0;
    for (const auto& change : changes) {
        ManualRegisterTab changed = tab;
        change(changed);
        EXPECT_TRUE(ManualRegisterTabDiffers(file.read(), changed)) << "change " << n++;
    }

    // A save over an older file drops the entries it no longer has.
    ManualRegisterTab shorter = tab;
    shorter.asicRows.clear();
    shorter.cardBlocks.writeData = QStringList{"0005"};
    // Saving over the longer file must remove the old keys, not only overwrite those that are
    // still present. With no ASIC rows left, ASIC\1\REG goes, and one data entry leaves no
    // W_VAL\2.
    file.save(shorter);
    EXPECT_EQ(file.read(), TrimmedTab(shorter));
    EXPECT_FALSE(file.text().contains("ASIC\\1\\REG"));
    EXPECT_FALSE(file.text().contains("W_VAL\\2\\DATA=0002"));
}

TEST(ManualRegisterFile, MissingEntriesReadEmpty)
{
    IniFile file;
    // The row has no RVAL or 24BIT_MSPI, DMA_MSPI is written as "true" rather than 1, and there
    // are no block groups or KAVRI section.
    file.write("[Application.ASIC_Registers]\nASIC\\1\\REG=6900\nASIC\\1\\WVAL=1\nASIC\\size=1\n"
               "[Application.ASIC]\nDMA_MSPI=true\n");
    const ManualRegisterTab tab = file.read();
    EXPECT_TRUE(tab.dmaMspi);
    EXPECT_FALSE(tab.asicRead24);
    ASSERT_EQ(tab.asicRows.size(), 1);
    // Missing keys read as empty strings and false.
    EXPECT_EQ(tab.asicRows[0], (ManualRegisterRow{"6900", "1", "", false}));
    EXPECT_TRUE(tab.cardRows.isEmpty());
    // A missing block group gives an empty list, unlike BlockDataEntries(""), which gives one
    // empty entry.
    EXPECT_TRUE(tab.asicBlocks.writeData.isEmpty());
    EXPECT_EQ(tab.cardBlocks.readLength, "");
}
