// ovt.ini: what a read puts into the window, what a write leaves in the file,
// when the window differs from the file, and the log file a data folder names.
#include "services/ovtsettings.h"

#include "qtprint.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace {

// An ovt.ini in a folder of its own.
class OvtFile {
public:
    // The default null text writes nothing, so the folder starts with no ovt.ini at all; group("")
    // is an empty but non-null text and still creates a file holding only the group header.
    explicit OvtFile(const QString& text = QString())
    {
        if (!text.isNull())
            write(text);
    }
    // Truncate makes a second write replace the whole file. A failed ASSERT here ends only this
    // helper, not the calling test, though gtest still records the fatal failure.
    void write(const QString& text)
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }
    // The path comes from OvtIniPath, the same function the program uses; the last test shows it
    // appends "/ovt.ini" to the folder.
    QString path() const { return OvtIniPath(m_dir.path()); }
    // Gives a null QString when the file cannot be opened, so the contains() checks that follow
    // fail instead of reading stale text.
    QString text() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Each call opens a fresh QSettings on the path, so it sees whatever the last save synced to
    // disk, not a cached copy.
    OvtFileValues read() const
    {
        QSettings settings(path(), QSettings::IniFormat);
        return ReadOvtFile(settings);
    }
    // Chains ReadOvtFile and WindowValuesFromFile. read() alone gives the raw file values, which
    // keep list entries that the window conversion drops.
    OvtWindowValues readIntoWindow() const { return WindowValuesFromFile(read()); }
    // sync() flushes before status() is checked, so a write error fails here, and text() called
    // afterwards sees the written bytes.
    void save(const OvtWindowValues& window)
    {
        QSettings settings(path(), QSettings::IniFormat);
        WriteOvtFile(settings, window);
        settings.sync();
        ASSERT_EQ(settings.status(), QSettings::NoError);
    }

private:
    // QTemporaryDir deletes the folder and the ini when the OvtFile goes out of scope, so each
    // case starts from a fresh folder.
    QTemporaryDir m_dir;
};

// Every key the reader looks at lives under [Application.LoadFiles]; MissingKeysReadAsEmpty shows
// that the same key under another group is ignored.
QString group(const QString& lines) { return QStringLiteral("[Application.LoadFiles]\n") + lines; }

// The baseline most cases start from: slot 2, a timeout of 300, and two load files with the second
// one unchecked. The first test reads the same values back out of a file padded with blanks.
OvtWindowValues sampleWindow()
{
    OvtWindowValues w;
    w.slot2 = true;
    w.masterConfig = "/cfg/master.mcf";
    w.gigeTimeout = "300";
    w.dcf = "/cfg/solios.dcf";
    w.acquireConfig = "/cfg/Config_Acquire.ini";
    w.manualRegSidecar = "/cfg/sidecar.ini";
    w.manualRegAcadia = "/cfg/acadia.ini";
    w.dataPath = "/data/";
    w.loadFiles = {{"/cfg/a.txt", true}, {"/cfg/b.txt", false}};
    return w;
}

} // namespace

// Quoted values keep their blanks in the file, but the read trims each one. Entry 2's name is only
// blanks, so it drops out and the window keeps a.txt then b.txt. Only the timeout, 250, differs
// from sampleWindow.
TEST(OvtIni, ReadTrimsEveryValueAndDropsBlankNames)
{
    OvtFile file(group("KAVRI_FIRMWARE_SLOT=2\n"
                       "MASTERCONFIG=\"  /cfg/master.mcf \"\n"
                       "GIGE_TIMEOUT=\" 250 \"\n"
                       "DCF=\" /cfg/solios.dcf\"\n"
                       "ACQUIRECONFIG=/cfg/Config_Acquire.ini\n"
                       "MANUALREG_SIDECAR=\"/cfg/sidecar.ini \"\n"
                       "MANUALREG_ACADIA=/cfg/acadia.ini\n"
                       "DATAPATH=\" /data/ \"\n"
                       "LOADFILE\\1\\NAME=\" /cfg/a.txt \"\n"
                       "LOADFILE\\1\\SELECT=1\n"
                       "LOADFILE\\2\\NAME=\"   \"\n"
                       "LOADFILE\\2\\SELECT=1\n"
                       "LOADFILE\\3\\NAME=/cfg/b.txt\n"
                       "LOADFILE\\3\\SELECT=0\n"
                       "LOADFILE\\size=3\n"));
    OvtWindowValues want = sampleWindow();
    want.gigeTimeout = "250";
    EXPECT_EQ(file.readIntoWindow(), want);
    EXPECT_EQ(file.read().loadFiles.size(), 3); // the file itself keeps the blank entry
}

// slot2 is true only when the trimmed text is exactly 2. A missing key, 1, 3 and non-numeric text
// all select slot 1.
TEST(OvtIni, SlotAndSelectRules)
{
    struct Case {
        const char* slotLine;
        bool slot2;
    } slotCases[] = {
        {"", false}, // a missing key selects slot 1, although the form shows slot 2
        {"KAVRI_FIRMWARE_SLOT=2\n", true},
        {"KAVRI_FIRMWARE_SLOT=\" 2 \"\n", true},
        {"KAVRI_FIRMWARE_SLOT=1\n", false},
        {"KAVRI_FIRMWARE_SLOT=3\n", false},
        {"KAVRI_FIRMWARE_SLOT=two\n", false},
    };
    // Each case gets its own temporary file. The slot line is streamed with any failure to name
    // the case.
    for (const Case& c : slotCases) {
        OvtFile file(group(c.slotLine));
        EXPECT_EQ(file.readIntoWindow().slot2, c.slot2) << c.slotLine;
    }

    // Qt's text-to-truth rule: empty, "0" and "false" are false, anything else true.
    struct Select {
        const char* text;
        bool selected;
    } selects[] = {{"", false}, {"0", false}, {"false", false}, {"FALSE", false}, {"1", true},
                   {"true", true}, {"2", true},   {"yes", true},    {"no", true}};
    // Each SELECT text sits in a one-entry list with a non-blank name, so the entry survives the
    // read and only its check state is tested.
    for (const Select& s : selects) {
        OvtFile file(group(QString("LOADFILE\\1\\NAME=/a.txt\nLOADFILE\\1\\SELECT=%1\nLOADFILE\\size=1\n").arg(s.text)));
        ASSERT_EQ(file.readIntoWindow().loadFiles.size(), 1);
        EXPECT_EQ(file.readIntoWindow().loadFiles[0].selected, s.selected) << s.text;
    }
}

// A group with no keys gives default window values. In a file holding only [Other], DATAPATH is
// not found, and the data folder reads as a null string.
TEST(OvtIni, MissingKeysReadAsEmpty)
{
    OvtFile file(group(""));
    EXPECT_EQ(file.readIntoWindow(), OvtWindowValues());
    OvtFile other(QStringLiteral("[Other]\nDATAPATH=/elsewhere/\n"));
    EXPECT_EQ(other.readIntoWindow().dataPath, QString());
}

// The write trims master config, timeout and data folder, but stores MANUALREG_SIDECAR with its
// blanks, quoted. The old three-entry list is replaced entirely, and the [Other] group and its key
// are kept.
TEST(OvtIni, WriteStoresTextsAndReplacesTheList)
{
    OvtFile file(QStringLiteral("[Other]\nKEEP=me\n\n") +
                 group("LOADFILE\\1\\NAME=/old1\nLOADFILE\\2\\NAME=/old2\nLOADFILE\\3\\NAME=/old3\nLOADFILE\\size=3\n"));
    OvtWindowValues window = sampleWindow();
    window.masterConfig = "  /cfg/master.mcf ";
    window.gigeTimeout = " 300";
    window.dataPath = " /data/ ";
    window.manualRegSidecar = " as it stands ";
    window.loadFiles = {{" /cfg/a.txt ", true}};
    file.save(window);

    const QString text = file.text();
    EXPECT_TRUE(text.contains("KAVRI_FIRMWARE_SLOT=2\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("MASTERCONFIG=/cfg/master.mcf\n"));
    EXPECT_TRUE(text.contains("GIGE_TIMEOUT=300\n"));
    EXPECT_TRUE(text.contains("DATAPATH=/data/\n"));
    EXPECT_TRUE(text.contains("MANUALREG_SIDECAR=\" as it stands \"\n"));
    EXPECT_TRUE(text.contains("LOADFILE\\1\\SELECT=1\n"));
    EXPECT_TRUE(text.contains("LOADFILE\\size=1\n"));
    EXPECT_FALSE(text.contains("old"));
    EXPECT_TRUE(text.contains("KEEP=me"));
    const OvtFileValues back = file.read();
    ASSERT_EQ(back.loadFiles.size(), 1);
    // Load file names are written untrimmed, and read() returns them as stored.
    EXPECT_EQ(back.loadFiles[0].name, " /cfg/a.txt "); // the item's text as it stands

    // Clearing slot2 writes 1 rather than removing the key, and an unchecked entry writes
    // SELECT=0.
    window.slot2 = false;
    window.loadFiles = {{"/a", false}};
    file.save(window);
    EXPECT_TRUE(file.text().contains("KAVRI_FIRMWARE_SLOT=1\n"));
    EXPECT_TRUE(file.text().contains("LOADFILE\\1\\SELECT=0\n"));

    // An empty list leaves an array of size 0, which reads as an empty list.
    window.loadFiles.clear();
    // Saving an empty list still writes the array size key, as 0.
    file.save(window);
    EXPECT_TRUE(file.text().contains("LOADFILE\\size=0\n")) << file.text().toStdString();
    EXPECT_TRUE(file.readIntoWindow().loadFiles.isEmpty());
}

// Saving and reading back gives the same window, and OvtDiffers finds nothing, so a freshly saved
// window counts as unchanged.
TEST(OvtIni, SavedWindowReadsBackAndMatches)
{
    OvtFile file(group(""));
    file.save(sampleWindow());
    EXPECT_EQ(file.readIntoWindow(), sampleWindow());
    EXPECT_FALSE(OvtDiffers(file.read(), sampleWindow()));
}

// From the cases: master config, timeout and entry names compare after trimming. The data folder
// compares as typed. DCF and the acquisition file are not compared. List length, order and check
// states all count.
TEST(OvtIni, CompareFindsEachDifference)
{
    OvtFile file(group(""));
    file.save(sampleWindow());
    const OvtFileValues saved = file.read();

    struct Case {
        const char* name;
        std::function<void(OvtWindowValues&)> change;
        bool differs;
    } cases[] = {
        {"nothing", [](OvtWindowValues&) {}, false},
        {"slot", [](OvtWindowValues& w) { w.slot2 = false; }, true},
        {"master config", [](OvtWindowValues& w) { w.masterConfig = "/cfg/other.mcf"; }, true},
        {"master config with blanks", [](OvtWindowValues& w) { w.masterConfig = " /cfg/master.mcf "; }, false},
        {"timeout", [](OvtWindowValues& w) { w.gigeTimeout = "301"; }, true},
        {"timeout with blanks", [](OvtWindowValues& w) { w.gigeTimeout = "300 "; }, false},
        // The data folder is compared as typed: blanks always differ, even right after a save.
        {"data folder with a blank", [](OvtWindowValues& w) { w.dataPath = "/data/ "; }, true},
        {"data folder", [](OvtWindowValues& w) { w.dataPath = "/data2/"; }, true},
        {"SIDECAR register file", [](OvtWindowValues& w) { w.manualRegSidecar = "/x.ini"; }, true},
        {"ACADIA register file", [](OvtWindowValues& w) { w.manualRegAcadia = "/x.ini"; }, true},
        // Only a read changes these two, so they are not compared.
        {"DCF", [](OvtWindowValues& w) { w.dcf = "/x.dcf"; }, false},
        {"acquisition file", [](OvtWindowValues& w) { w.acquireConfig = "/x.ini"; }, false},
        {"one entry more", [](OvtWindowValues& w) { w.loadFiles.append({"/c", true}); }, true},
        {"one entry less", [](OvtWindowValues& w) { w.loadFiles.removeLast(); }, true},
        {"entry name", [](OvtWindowValues& w) { w.loadFiles[1].name = "/cfg/c.txt"; }, true},
        {"entry name with blanks", [](OvtWindowValues& w) { w.loadFiles[1].name = " /cfg/b.txt "; }, false},
        {"entry check", [](OvtWindowValues& w) { w.loadFiles[0].selected = false; }, true},
        {"entries swapped", [](OvtWindowValues& w) { std::swap(w.loadFiles[0], w.loadFiles[1]); }, true},
    };
    // Each case starts from a new sampleWindow, so exactly one change is tested at a time.
    for (const Case& c : cases) {
        OvtWindowValues window = sampleWindow();
        c.change(window);
        EXPECT_EQ(OvtDiffers(saved, window), c.differs) << c.name;
    }
}

// A blank NAME is dropped when read, so the next compare counts a difference.
TEST(OvtIni, BlankEntryMakesTheNextCompareDiffer)
{
    // The file lists two entries and the window keeps one after the blank name is dropped, so the
    // lengths differ.
    OvtFile file(group("LOADFILE\\1\\NAME=/a.txt\nLOADFILE\\1\\SELECT=1\nLOADFILE\\2\\NAME=\nLOADFILE\\size=2\n"));
    EXPECT_TRUE(OvtDiffers(file.read(), file.readIntoWindow()));
}

// LogFileNameFor joins the folder text, "log", the day as eight digits and ".txt" with no
// separator added. A folder without a trailing slash therefore puts the log beside it, and an
// empty folder gives a bare file name.
TEST(OvtIni, LogFileFromTheDataFolder)
{
    const QDate day(2026, 1, 2);
    EXPECT_EQ(LogFileNameFor("/data/run/", day), "/data/run/log20260102.txt");
    EXPECT_EQ(LogFileNameFor("/data/run", day), "/data/runlog20260102.txt"); // beside the folder
    EXPECT_EQ(LogFileNameFor("", day), "log20260102.txt");
    EXPECT_EQ(OvtIniPath("/opt/kavri"), "/opt/kavri/ovt.ini");
}
