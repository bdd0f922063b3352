/*
 * Builds an emulated card chain from topology text and starts it, then runs kavriapp's discovery
 * and initialisation against it without a window. The log sink and hooks append to one trace in
 * the order they are called, while `answers` and `logFileOpens` script the replies. `mark` records
 * how many journal entries a link holds, and `sent` returns the frames after that count.
 * `initialise` scans first, then clears the trace and marks the link, so both start after
 * discovery.
 */
#include "operationbench.h"

#include "core/topologyfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sstream>

const char* const kCardChain = "bus A\n"
                               "card A 1 0x0101 sidecar\ncard A 2 0x0202 sidecar\ncard A 3 0x0303 sidecar\n"
                               "card A 4 0x0404 sidecar\ncard A 5 0x0505 sidecar\ncard A 6 0x0606 sidecar\n"
                               "card A 7 0x0707 sidecar\ncard A 8 0x0808 sidecar\n"
                               "firmware A 1 1 sidecar \"SIDECAR H2RG 2.1\" load=50\n"
                               "firmware A 1 2 basemode \"Base mode 1.4\" load=50\n"
                               "asic A 1\nasic A 2\n"
                               "serial S1 A\nusb KV0101 A usb=3\nmodule 127.1.1.1 A\n";

OperationBench::OperationBench(const std::string& topology)
{
    // The topology is loaded before the simulator starts, and the emulated links are made only
    // once it runs.
    std::istringstream in(topology);
    kavrisim::loadTopology(sim, in);
    sim.start();
    m_links = std::make_unique<EmulatedLinks>(sim);
}

LinkScanOutcome OperationBench::scan() { return LinkScan(kavri, logSink()).run(); }

InitialisationOutcome OperationBench::initialise(KAVRI_InterfaceType link,
                                                 const std::function<void(InitialisationInputs&)>& arrange)
{
    // The failure message carries the trace so far, so a failed discovery shows its log lines.
    EXPECT_TRUE(scan().found) << trace.join('\n').toStdString();
    InitialisationInputs in;
    in.registerFile = demoFile(QStringLiteral("kavri_sidecar.kvr"));
    in.microcodeText = demoFile(QStringLiteral("H2RG_slow_demo.mcd"));
    in.dcfText = demoFile(QStringLiteral("kavri_slowmode.dcf"));
    in.imageFolder = file(QStringLiteral("images"));
    in.logFile = file(QStringLiteral("log/kavriapp.txt"));
    in.link = link;
    in.usbLinkOffered = true;
    in.slowMode = true;
    in.cardHandle = 0x0101;
    in.asicMask = 0x01;
    in.phaseShift = 0x1f;
    // `arrange` runs after every default is set, so a test can override any of them.
    arrange(in);
    // The trace is cleared and the link marked only after discovery, so the trace and `sent()`
    // hold only the initialisation's traffic.
    trace.clear();
    mark(link);
    return Initialisation(kavri, in, logSink(), hooks()).run();
}

QString OperationBench::writeFile(const QString& name, const QByteArray& content) const
{
    const QString path = file(name);
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // A short write counts as a failure too; `ADD_FAILURE` does not abort the test, so the path is
    // returned either way.
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

QString OperationBench::demoFile(const QString& name) { return QStringLiteral(KAVRI_SIM_FILES "/") + name; }

std::string OperationBench::linkName(KAVRI_InterfaceType link)
{
    switch (link) {
    case KAVRI_IF_UART:
        return "uart:";
    case KAVRI_IF_GIGE:
        return "gige:";
    // Any link other than UART or GigE shares the USB journal name.
    default:
        return "usb:";
    }
}

// The link's traffic so far was answered (discovery ends with reads), so
// the journal holds all of it.
void OperationBench::mark(KAVRI_InterfaceType link) { m_mark = sim.journal().entries(linkName(link)).size(); }

std::vector<kavrisim::Frame> OperationBench::sent(KAVRI_InterfaceType link)
{
    // Writes are not answered: a read of the card id over the current link
    // makes sure the card took in every frame before it. The journal then
    // ends with that read, when it went over this link.
    sim.clearFaults();
    unsigned short card = 0;
    // `synced` is true only when this link carries the read, so the read lands in this journal and
    // the loop bound drops it. For example, with `m_mark` 3, six entries and `synced` true,
    // entries 3 and 4 are returned.
    const bool synced = kavri.GetCurrentInterfaceType(&card) == link;
    unsigned int id = 0;
    EXPECT_TRUE(kavri.ReadKAVRIReg(KAVRI_REG_CARD_ID, id, 0x01)) << kavri.ErrorString().toStdString();
    const auto entries = sim.journal().entries(linkName(link));
    std::vector<kavrisim::Frame> frames;
    for (size_t i = m_mark; i + (synced ? 1 : 0) < entries.size(); ++i)
        frames.push_back(entries[i].frame);
    return frames;
}

LogLineSink OperationBench::logSink()
{
    return [this](const QString& line, bool setOff) {
        // A set-off line gets a " " line before it, as the log view spaces it.
        if (setOff)
            trace << QStringLiteral(" ");
        trace << line;
    };
}

InitialisationHooks OperationBench::hooks()
{
    InitialisationHooks h;
    h.confirm = [this](const QString& question) {
        trace << QStringLiteral("[ask] ") + question;
        // Replies are taken in order, and an empty list answers yes.
        return answers.isEmpty() || answers.takeFirst();
    };
    h.openLogFile = [this] {
        trace << QStringLiteral("[open log]");
        return logFileOpens;
    };
    h.leaveReadiness = [this] { trace << QStringLiteral("[leave]"); };
    h.showProbe = [this](const ProbeOutcome& probe) {
        // The mask is printed in hex, so a cards probe with mask 255 gives "[cards ff]".
        trace << QStringLiteral("[%1 %2]")
                     .arg(probe.target == ProbeTarget::Cards ? QStringLiteral("cards") : QStringLiteral("asics"))
                     .arg(probe.mask, 0, 16);
    };
    h.serveEvents = [this](int ms) { trace << QStringLiteral("[serve %1]").arg(ms); };
    return h;
}
