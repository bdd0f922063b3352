/*
 * Runs the application's main window against an emulator loaded from topology text in this
 * process, with a temporary folder for the test's files and an INI settings file beside the test
 * program. A test writes settings groups first and then opens the window, so the window starts
 * with those values. To watch the card's traffic, mark() and framesSince() bracket an action. Both
 * first read the card id so that every earlier write is already in the journal. runButton() chains
 * clearing the pane, marking, clicking and reading back both the pane and the frames into one
 * outcome. Log lines, from the pane or a file, lose their time stamps on the way out.
 */
#include "windowbench.h"

#include "core/topologyfile.h"
#include "emptyslots.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QTextBlock>
#include <QTextStream>

#include <sstream>

namespace topology {
namespace {
// The shared base topology. The answering empty slots for bus A are appended last, so the exported
// topologies below only add links after it.
const std::string kCard0101 = std::string("bus A\n"
                                          "card A 1 0x0101 sidecar\n"
                                          "firmware A 1 1 sidecar \"SIDECAR H2RG 2.1\" load=0\n"
                                          "firmware A 1 2 basemode \"Base mode 1.4\" load=0\n"
                                          "asic A 1\n"
                                          "asic A 2\n") +
                              answeringEmptySlots("A");
}
const std::string kSerialCard = kCard0101 + "serial S1 A\n";
const std::string kSerialCardWithModule = kCard0101 + "serial S1 A\nusb KV0101 A usb=3\n"
                                                      "module 127.1.1.1 A ssdp=off\n";
const std::string kGigeCard = kCard0101 + "module 127.1.1.1 A\n";
const std::string kUsbCard = kCard0101 + "usb KV0101 A usb=3\n";
// Built without kCard0101 or answeringEmptySlots: cards 1 to 8 are all declared, and only card 1
// has firmware.
const std::string kUsbChain = "bus A\n"
                              "card A 1 0x0101 sidecar\ncard A 2 0x0202 sidecar\ncard A 3 0x0303 sidecar\n"
                              "card A 4 0x0404 sidecar\ncard A 5 0x0505 sidecar\ncard A 6 0x0606 sidecar\n"
                              "card A 7 0x0707 sidecar\ncard A 8 0x0808 sidecar\n"
                              "firmware A 1 1 sidecar \"SIDECAR H2RG 2.1\" load=0\n"
                              "asic A 1\nasic A 2\n"
                              "usb KV0101 A usb=3\n";
}

// The emulator is started before EmulatedLinks is built over it. m_links is declared after sim, so
// it is destroyed first. Removing the settings file keeps one left by an earlier bench from
// reaching the new window.
WindowBench::WindowBench(const std::string& topologyText)
{
    std::istringstream in(topologyText);
    kavrisim::loadTopology(sim, in);
    sim.start();
    m_links = std::make_unique<EmulatedLinks>(sim);
    QFile::remove(settingsPath());
}

WindowBench::~WindowBench() { QFile::remove(settingsPath()); }

QString WindowBench::file(const QString& name) const { return m_files.filePath(name); }

// mkpath makes any missing parent folders, so "log/kavriapp.txt" creates "log" first. A failed
// open or a short write aborts the whole test with qFatal instead of returning a path.
QString WindowBench::writeFile(const QString& name, const QByteArray& content)
{
    const QString path = file(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// KAVRI_SIM_FILES is a string literal joined at compile time. Nothing here checks that the file
// exists.
QString WindowBench::demoFile(const QString& name) { return QStringLiteral(KAVRI_SIM_FILES "/") + name; }

// For a program "windowtests" in "/build/bin", this gives "/build/bin/windowtests.ini".
QString WindowBench::settingsPath()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QCoreApplication::applicationName() +
           QStringLiteral(".ini");
}

// Keys go under the group and replace same-named keys. Other groups are left as they are. sync()
// puts the file on disk before the caller opens a window.
void WindowBench::writeSettings(const QString& group, const Keys& keys)
{
    QSettings settings(settingsPath(), QSettings::IniFormat);
    settings.beginGroup(group);
    for (const auto& key : keys)
        settings.setValue(key.first, key.second);
    settings.endGroup();
    settings.sync();
}

// The two groups share the slot, the register file, the images folder and the log file. They
// differ only in microcode, DCF and the phase shift, which is stored as the text "0000" or "0010".
void WindowBench::writeDemoSettings()
{
    const QString images = file(QStringLiteral("images"));
    writeSettings(QStringLiteral("System.SlowMode"), {{"KAVRI_FIRMWARE_SLOT", "1"},
                                                      {"KAVRI_KVR", demoFile("kavri_sidecar.kvr")},
                                                      {"ASIC_MCD", demoFile("H2RG_slow_demo.mcd")},
                                                      {"CAMLINK_DCF", demoFile("kavri_slowmode.dcf")},
                                                      {"IMGDATA_PATH", images},
                                                      {"LOG_FILE", logFile()},
                                                      {"PHASE_SHIFT", "0000"}});
    writeSettings(QStringLiteral("System.FastMode"), {{"KAVRI_FIRMWARE_SLOT", "1"},
                                                      {"KAVRI_KVR", demoFile("kavri_sidecar.kvr")},
                                                      {"ASIC_MCD", demoFile("H2RG_12bit_32output_fast_demo.mcd")},
                                                      {"CAMLINK_DCF", demoFile("kavri_fastmode.dcf")},
                                                      {"IMGDATA_PATH", images},
                                                      {"LOG_FILE", logFile()},
                                                      {"PHASE_SHIFT", "0010"}});
}

std::unique_ptr<MainWindow> WindowBench::open() { return std::make_unique<MainWindow>(); }

// Writes are not answered: a read of the card id makes sure the card has
// taken in every frame sent before it.
void syncWithCard(MainWindow& w)
{
    // The value read is thrown away; only the round trip matters.
    unsigned int id = 0;
    MainWindowTestAccess::kavri(w).ReadKAVRIReg(KAVRI_REG_CARD_ID, id, 0x01);
}

// The sync read is done before counting, so it lies before the mark. The returned index is that of
// the next action's first frame.
size_t WindowBench::mark(MainWindow& w, const std::string& link)
{
    syncWithCard(w);
    return sim.journal().entries(link).size();
}

// The last entry is the sync read this call just made, so it is left out. For example, with mark 5
// and three frames from a click, the journal holds 9 entries and entries 5 to 7 are returned. If
// nothing was sent, the size is from + 1 and the result is empty.
std::vector<kavrisim::Frame> WindowBench::framesSince(MainWindow& w, size_t from, const std::string& link)
{
    syncWithCard(w);
    const auto entries = sim.journal().entries(link);
    std::vector<kavrisim::Frame> out;
    for (size_t i = from; i + 1 < entries.size(); ++i) // not the read of the card id
        out.push_back(entries[i].frame);
    return out;
}

// A missing or renamed button aborts the test instead of being skipped without notice.
void click(MainWindow& w, const char* name)
{
    auto* button = widget<QAbstractButton>(w, name);
    if (!button)
        qFatal("no button %s", name);
    button->click();
}

namespace {
// "2026-01-02T03:04:05:  message" (a log line) or " 2026-01-02T03:04:05 : ..."
// (a probe report, whose blanks the pane folds).
const QRegularExpression kStamped(QStringLiteral("^\\s*\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(:  | : )(.*)$"));

// The separator picks the form. With ":  " only the message is kept, so "<stamp>:  Done" gives
// "Done". With " : " the result is "<time> : " plus the text with its runs of blanks folded. Lines
// without a stamp come back unchanged.
QString withoutStamp(const QString& line)
{
    const QRegularExpressionMatch m = kStamped.match(line);
    if (!m.hasMatch())
        return line;
    return m.captured(1) == QLatin1String(":  ") ? m.captured(2)
                                                  : QStringLiteral("<time> : ") + m.captured(2).simplified();
}
}

// An empty document still has one empty block. That lone empty line becomes an empty list, while
// blank lines among real ones are kept.
QStringList paneMessages(MainWindow& w)
{
    QStringList lines;
    const QTextDocument* doc = widget<QPlainTextEdit>(w, "txtLog")->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        lines << withoutStamp(b.text());
    if (lines == QStringList{QString()})
        lines.clear();
    return lines;
}

void clearPane(MainWindow& w) { widget<QPlainTextEdit>(w, "txtLog")->clear(); }

// A missing or unreadable file gives an empty list, the same as an empty file.
QStringList fileMessages(const QString& path)
{
    QFile f(path);
    QStringList lines;
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return lines;
    QTextStream in(&f);
    while (!in.atEnd())
        lines << withoutStamp(in.readLine());
    return lines;
}

// An empty vector gives an empty string; {"a", "b"} gives "a b".
QString joinedBriefs(const std::vector<std::string>& briefs)
{
    QStringList l;
    for (const auto& f : briefs)
        l << QString::fromStdString(f);
    return l.join(' ');
}

// The order matters. The pane is cleared and the mark taken before the click, so both hold only
// this click's effects. framesSince syncs again, so writes the click sent late are still counted.
ButtonOutcome runButton(WindowBench& bench, MainWindow& w, const char* button, const std::string& link,
                        const FrameBriefs& brief)
{
    clearPane(w);
    const size_t mark = bench.mark(w, link);
    click(w, button);
    return {paneMessages(w), joinedBriefs(brief(bench.framesSince(w, mark, link)))};
}
