/*
 * Runs a simulated card network for a window test. The constructor loads a topology text into the
 * simulator, starts it, attaches emulated links and points the program folder at a temporary
 * directory; the destructor undoes the folder setting and the links. Files are written into that
 * folder before start() creates the window. A timer-driven poller answers the interface chooser
 * once it is the active modal widget. frames() renders the journal as short strings, leaving out
 * the card-id reads that framesBeforeRead adds, and viewMessages and fileMessages strip log
 * timestamps.
 */
#include "ctrlwindowbench.h"

#include "core/topologyfile.h"
#include "window/interfacelistdlg.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTextBlock>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

// writeOvtIni replaces %F with the bench folder, so data lands under the temporary directory.
const char* const CtrlWindowBench::kOvtIni = "KAVRI_FIRMWARE_SLOT=1\n"
                                             "GIGE_TIMEOUT=200\n"
                                             "DATAPATH=%F/data/\n";

CtrlWindowBench::CtrlWindowBench(const std::string& topology)
{
    std::istringstream in(topology);
    kavrisim::loadTopology(sim, in);
    sim.start();
    m_links = std::make_unique<EmulatedLinks>(sim);
    SetKavrictrlFolderForTest(m_folder.path());
    m_chooserTimer.setInterval(5);
    QObject::connect(&m_chooserTimer, &QTimer::timeout, [this] { pollForChooser(); });
}

// The folder setting is cleared and the links are released before the simulator and folder members
// are destroyed.
CtrlWindowBench::~CtrlWindowBench()
{
    SetKavrictrlFolderForTest(QString());
    m_links.reset();
    QDir::setCurrent(QDir::tempPath()); // out of the folder that goes now
}

void CtrlWindowBench::writeFile(const QString& name, const QString& text) const
{
    const QString file = path(name);
    QDir().mkpath(QFileInfo(file).path());
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + file.toStdString());
    out.write(text.toUtf8());
}

// Prepends the section header and replaces every %F with folder(); a copy of lines is edited, not
// the argument.
void CtrlWindowBench::writeOvtIni(const QString& lines) const
{
    writeFile(QStringLiteral("ovt.ini"),
              QStringLiteral("[Application.LoadFiles]\n") + QString(lines).replace(QStringLiteral("%F"), folder()));
}

QString CtrlWindowBench::ovtIniText() const
{
    QFile file(path(QStringLiteral("ovt.ini")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

std::unique_ptr<MainWindow> CtrlWindowBench::start()
{
    auto window = std::make_unique<MainWindow>();
    window->show();
    return window;
}

// Must be called before the action that opens the chooser, because the 5 ms timer then fires
// inside the dialog's own event loop until pollForChooser finds it.
void CtrlWindowBench::answerChooser(const ChooserAnswer& answer)
{
    m_answer = answer;
    m_chooserTimer.start();
}

// The timer stops first, so one answerChooser call answers one chooser. A negative row leaves
// nothing selected; whileOpen runs before the dialog is accepted or rejected.
void CtrlWindowBench::pollForChooser()
{
    auto* chooser = qobject_cast<InterfaceListDlg*>(QApplication::activeModalWidget());
    if (!chooser)
        return;
    m_chooserTimer.stop();
    ++choosersShown;
    chooserTitle = chooser->windowTitle();
    auto* table = chooser->findChild<QTableWidget*>(QStringLiteral("tblInterfaces"));
    chooserRows.clear();
    for (int r = 0; r < table->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < table->columnCount(); ++c)
            cells << (table->item(r, c) ? table->item(r, c)->text() : QString());
        chooserRows << cells.join(QLatin1Char('|'));
    }
    if (m_answer.row < 0)
        table->clearSelection();
    else
        table->selectRow(m_answer.row);
    if (m_answer.whileOpen)
        m_answer.whileOpen();
    if (m_answer.accept)
        chooser->accept();
    else
        chooser->reject();
}

namespace {

// For example, a card write to address 0x0010 with mask 0xff and the single value 0x1f becomes
// "wc0010/ff=1f". Block frames add their count in brackets. Read frames list no values, and +24
// and +dma appear only when flags is set.
std::string brief(const kavrisim::Frame& f, bool flags)
{
    char head[32];
    std::snprintf(head, sizeof head, "%c%c%04x", f.isRead() ? 'r' : 'w', f.isCard() ? 'c' : 'a', f.address);
    std::string out = head;
    if (flags && f.isData24())
        out += "+24";
    if (flags && (f.command & kavrisim::cmd::Dma))
        out += "+dma";
    char mask[8];
    std::snprintf(mask, sizeof mask, "/%02x", f.mask);
    out += mask;
    if (f.isBlock())
        out += "[" + std::to_string(f.count) + "]";
    if (!f.isRead())
        for (uint32_t v : f.values) {
            char value[16];
            std::snprintf(value, sizeof value, "=%x", v);
            out += value;
        }
    return out;
}

} // namespace

// Only entries with linkPrefix are kept, minus the card-id reads recorded in m_proofReads.
QStringList CtrlWindowBench::frames(const std::string& linkPrefix, bool flags) const
{
    QStringList out;
    for (const auto& e : const_cast<kavrisim::Simulator&>(sim).journal().entries(linkPrefix))
        if (!isProofRead(e))
            out << QString::fromStdString(brief(e.frame, flags));
    return out;
}

// Reads the card-id register and checks that this read is the journal's last entry. It is then
// remembered so that this frames() call and later ones leave it out. On failure, the result is a
// list holding a message in angle brackets, plus the frames when the read succeeded.
QStringList CtrlWindowBench::framesBeforeRead(MainWindow& window, const std::string& linkPrefix, bool flags)
{
    unsigned int id = 0;
    KavriInterface* kavri = MainWindowInspector::kavri(window);
    if (!kavri->ReadKAVRIReg(KAVRI_REG_CARD_ID, id, 0x01))
        return {QStringLiteral("<the read of the card id failed: ") + kavri->ErrorString() + QStringLiteral(">")};
    const auto entries = sim.journal().entries();
    if (entries.empty() || !entries.back().frame.isRead() || !entries.back().frame.isCard() ||
        entries.back().frame.address != KAVRI_REG_CARD_ID)
        return frames(linkPrefix, flags) << QStringLiteral("<the read of the card id is not the last frame>");
    m_proofReads.push_back(entries.back());
    return frames(linkPrefix, flags);
}

// Entries match on time and link only, not on frame content.
bool CtrlWindowBench::isProofRead(const kavrisim::JournalEntry& entry) const
{
    for (const auto& p : m_proofReads)
        if (p.time == entry.time && p.link == entry.link)
            return true;
    return false;
}

// Throws with the command and the reply unless the reply ends in "ok\n"; a reply shorter than
// three characters also throws.
void CtrlWindowBench::control(const std::string& line)
{
    const std::string reply = sim.control(line);
    if (reply.size() < 3 || reply.compare(reply.size() - 3, 3, "ok\n") != 0)
        throw std::runtime_error(line + ": " + reply);
}

// Plain lines have a timestamp, a colon and two spaces, and only the text after is kept. Other
// timestamped lines, with any whitespace around the stamp, become "probe" plus their text with
// whitespace collapsed. Lines with no stamp are kept whole.
QStringList viewMessages(MainWindow& window)
{
    static const QRegularExpression plain(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d:  (.*)$"));
    static const QRegularExpression probe(QStringLiteral("^\\s*\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\s*(.*)$"));
    QStringList out;
    const QTextDocument* document = window.findChild<QPlainTextEdit*>(QStringLiteral("txtLog"))->document();
    for (QTextBlock b = document->begin(); b.isValid(); b = b.next()) {
        const QString text = b.text();
        if (text.isEmpty() && !b.next().isValid())
            continue; // the document's own empty first block, when nothing was logged
        const auto p = plain.match(text);
        if (p.hasMatch()) {
            out << p.captured(1);
            continue;
        }
        const auto h = probe.match(text);
        out << (h.hasMatch() ? QStringLiteral("probe") + h.captured(1).simplified() : text);
    }
    return out;
}

// A file that cannot be opened yields one line naming it. One trailing newline is dropped so the
// split gives no empty last line.
QStringList fileMessages(const QString& path)
{
    static const QRegularExpression plain(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d:  (.*)$"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no file ") + path + QStringLiteral(">")};
    QStringList out;
    QString all = QString::fromUtf8(file.readAll());
    if (all.endsWith(QLatin1Char('\n')))
        all.chop(1);
    for (const QString& line : all.split(QLatin1Char('\n'))) {
        const auto m = plain.match(line);
        out << (m.hasMatch() ? m.captured(1) : line);
    }
    return out;
}

// Starts at the last occurrence of from, so a repeated line picks its latest copy. When from is
// absent, the result is one line naming it.
QStringList linesFrom(const QStringList& all, const QString& from)
{
    const int at = all.lastIndexOf(from);
    return at < 0 ? QStringList{QStringLiteral("<no line ") + from + QStringLiteral(">")} : all.mid(at);
}

// Card 1 on the bus carries both firmware images, in slots 1 and 2, plus ASICs 1 and 2, with power
// on. cardOptions follows the firmware name on the card line.
std::string cardBus(const std::string& bus, const std::string& id, const std::string& firmware,
                    const std::string& cardOptions)
{
    return "bus " + bus + "\ncard " + bus + " 1 " + id + " " + firmware + " " + cardOptions + "\nfirmware " + bus +
           " 1 1 sidecar \"KAVRI SIDECAR firmware\"\nfirmware " + bus + " 1 2 acadia \"KAVRI ACADIA firmware\"\nasic " +
           bus + " 1\nasic " + bus + " 2\npower " + bus + " 1 on\n";
}
