#pragma once
// kavrictrl's main window against an emulated topology: the emulator with
// its links (serial ports reach discovery through the library's test hook),
// a program folder of its own with ovt.ini, every message box and file
// dialog answered from a script, the card chooser answered, and the log read
// back without its time stamps.
#include "emptyslots.h"
#include "emulatedlinks.h"
#include "mainwindowinspector.h"
#include "scripteddialogs.h"
#include "simulator.h"

#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class CtrlWindowBench {
public:
    // The usual ovt.ini: slot 1, a short GigE timeout, the data folder
    // "data/" in the program folder ("%F" stands for the folder).
    static const char* const kOvtIni;

    // Starts the emulator on the topology (kavrisim's topology lines).
    explicit CtrlWindowBench(const std::string& topology);
    ~CtrlWindowBench();

    QString folder() const { return m_folder.path(); }
    QString path(const QString& name) const { return m_folder.filePath(name); }
    void writeFile(const QString& name, const QString& text) const;
    // ovt.ini in the program folder: the group's lines, "%F" the folder.
    void writeOvtIni(const QString& lines = QString::fromLatin1(kOvtIni)) const;
    QString ovtIniText() const;

    // Builds the window (which reads ovt.ini and discovers).
    std::unique_ptr<MainWindow> start();

    // The card chooser's answer, for the next time it shows.
    struct ChooserAnswer {
        int row = 0;             // row to select; -1 selects none
        bool accept = true;      // Ok, else Cancel
        std::function<void()> whileOpen; // runs before the answer
    };
    void answerChooser(const ChooserAnswer& answer);
    int choosersShown = 0;
    QString chooserTitle;
    QStringList chooserRows; // cells joined by '|', of the chooser shown last

    // The frames the cards took in on links whose name starts so, in short:
    // "wc0200/01=11" (write, card register, mask, data), "ra6000/03" (read,
    // ASIC), "rc0321/01[19]" (block). With `flags` the ASIC command bits
    // follow the address: "wa7000+24/03=ffffff", "ra6900+dma/03".
    QStringList frames(const std::string& linkPrefix = "", bool flags = false) const;
    // The frames the cards took in before a read of card 1's id that the
    // window's own card-access object sends now: cards take frames in the
    // order they were sent, so its reply proves that every frame sent before
    // it is in the journal. Such reads are left out of frames().
    QStringList framesBeforeRead(MainWindow& window, const std::string& linkPrefix = "", bool flags = false);
    void clearJournal()
    {
        sim.journal().clear();
        m_proofReads.clear();
    }
    void control(const std::string& line);

    kavrisim::Simulator sim;
    ScriptedDialogs dialogs;

private:
    void pollForChooser();
    bool isProofRead(const kavrisim::JournalEntry& entry) const;

    std::unique_ptr<EmulatedLinks> m_links;
    QTemporaryDir m_folder;
    ScopedDialogs m_scope{dialogs};
    QTimer m_chooserTimer;
    ChooserAnswer m_answer;
    std::vector<kavrisim::JournalEntry> m_proofReads; // of framesBeforeRead
};

// The log view's lines after their time stamps; a set-off line gives "" for
// the empty line before it. Probe reports (HTML) read "probe" and their text
// with blanks folded, e.g. "probe: Available KAVRIs: KAVRI1".
QStringList viewMessages(MainWindow& window);
// The lines of a log file after their time stamps.
QStringList fileMessages(const QString& path);
// The lines of `all` from the last one equal to `from` on.
QStringList linesFrom(const QStringList& all, const QString& from);

// A topology line block for one card: bus, card in slot 1 with its firmware
// and two named slots, ASICs 1 and 2.
std::string cardBus(const std::string& bus, const std::string& id, const std::string& firmware,
                    const std::string& cardOptions = "");
