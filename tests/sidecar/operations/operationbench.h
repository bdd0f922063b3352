#pragma once
// kavriapp's card operations against an emulated chain of eight cards that
// answers on every link (no empty slot, so probes wait for nothing), found
// by discovery as the window finds it. The bench stands in for the window:
// its log sink and hooks write one trace, in the order they are called, of
// the lines (a set-off line after " ", as the log view shows it) and of the
// hooks ("[leave]", "[cards ff]", ...).
#include "emulatedlinks.h"
#include "faultbuilder.h"
#include "journalcheck.h"
#include "kavriinterface.h"
#include "operations/initialisation.h"
#include "operations/linkscan.h"
#include "simulator.h"

#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Card 0x0101 (SIDECAR firmware in slot 1, BaseMode in slot 2) and seven
// more, ASICs 1 and 2, on serial port S1, USB device KV0101 and the
// Ethernet module 127.1.1.1.
extern const char* const kCardChain;

class OperationBench {
public:
    explicit OperationBench(const std::string& topology = kCardChain);
    OperationBench(const OperationBench&) = delete;
    OperationBench& operator=(const OperationBench&) = delete;

    LinkScanOutcome scan();

    // Discovery, as the window's start runs it, then the initialisation over
    // the link. Its inputs are the demo files, slow mode, phase shift 0x1f,
    // the microcode for ASIC 1 and a log file that does not exist yet, as
    // `arrange` leaves them. The trace and the frames sent start after the
    // discovery.
    InitialisationOutcome initialise(KAVRI_InterfaceType link,
                                     const std::function<void(InitialisationInputs&)>& arrange);

    QString file(const QString& name) const { return m_files.filePath(name); }
    QString writeFile(const QString& name, const QByteArray& content) const;
    static QString demoFile(const QString& name);

    // The frames the card took in on a link since the last mark, in short.
    void mark(KAVRI_InterfaceType link);
    std::vector<kavrisim::Frame> sent(KAVRI_InterfaceType link);
    static std::string linkName(KAVRI_InterfaceType link);

    LogLineSink logSink();
    InitialisationHooks hooks();

    kavrisim::Simulator sim;
    JournalCheck journalCheck{sim};
    KavriInterface kavri{nullptr};
    QStringList trace;
    QList<bool> answers;      // to the questions, in order; Yes when none is left
    bool logFileOpens = true; // what the log file hook answers

private:
    std::unique_ptr<EmulatedLinks> m_links;
    QTemporaryDir m_files;
    size_t m_mark = 0;
};
