#pragma once
// The initialisation: from the files the Initialization tab names to a card
// running SIDECAR firmware with its register file, the science link of the
// chosen control link, cleared error counters and, but for the test-pattern
// mode, ASICs running their microcode and the card's clock phase. Each step
// runs only when every step before it passed; a failed step logs its line
// and stops, leaving the card as far as the sequence got.
#include "kavri_types.h"
#include "operations/cardprobe.h"
#include "operations/operationlog.h"
#include "services/initialisationrecord.h"

#include <QString>

#include <functional>

class KavriInterface;

// What the Initialization tab and the members hold when the user starts.
struct InitialisationInputs {
    QString registerFile;   // txtKvr, trimmed
    QString microcodeText;  // txtMcd as typed: the log lines and the name checks take it so
    QString dcfText;        // txtDcf as typed
    QString imageFolder;    // txtImgPath, trimmed
    QString logFile;        // txtLogFile, trimmed
    KAVRI_InterfaceType link = KAVRI_IF_NONE; // the checked link radio
    bool usbLinkOffered = false; // rdUSB enabled: a link scan found a card on USB
    bool slowMode = true;        // rdSlow
    bool testPattern = false;    // chkKAVRIPat
    bool firmwareSlot1 = true;   // rdSlot1
    bool gigePowerOff = false;   // chkGigEPwr: over Camera Link the Ethernet module goes off
    unsigned short cardHandle = 0;
    unsigned char asicMask = 1; // the ASICs selected before: the microcode goes to them
    unsigned int phaseShift = 0;
};

// The step the sequence stopped at, in the order of the sequence.
enum class InitialisationStop {
    RegisterFileMissing,
    DcfMissing,
    MicrocodeMissing,
    NameDeclined, // a question on the file names answered No
    ImageFolder,
    LogFile,
    CardNotCurrent,
    NoCard,
    Firmware,
    RegisterFile,
    CameraLinkRead,
    CameraLinkWrite,
    GigeRead,
    GigeWrite,
    UsbRead,
    UsbWrite,
    PowerRead, // from here on the science link is set
    PowerWrite,
    ErrorCounters,
    Microcode,
    NoAsic,
    PhaseShift,
    None, // ran to its end
};

// What stays in the window's hands.
struct InitialisationHooks {
    // A question on the file names; true when answered Yes.
    std::function<bool(const QString& question)> confirm;
    // Opens the log file the tab names; false when it could not (and logged why).
    std::function<bool()> openLogFile;
    // Before the first card access: the settings are saved and the working
    // tabs disabled.
    std::function<void()> leaveReadiness;
    // A probe's mask and report, for the selection boxes and the log view.
    std::function<void(const ProbeOutcome&)> showProbe;
    // Serves events for this long, in place of a sleep.
    std::function<void(int ms)> serveEvents;
};

struct InitialisationOutcome {
    InitialisationStop stop = InitialisationStop::None;
    Readiness reached = Readiness::NotInitialised;
    // Fast mode with an H1RG microcode, every question answered Yes: the
    // stored mux type becomes 1.
    bool h1rgMuxType = false;
    unsigned char kavriMask = 0; // as the probes left them
    unsigned char asicMask = 0;
    QStringList lines; // the lines logged, without the blank lines that set them off

    // The science links were set: the science buffer shown follows the link.
    bool scienceLinksSet() const { return stop >= InitialisationStop::PowerRead; }
};

class Initialisation {
public:
    Initialisation(KavriInterface& kavri, const InitialisationInputs& inputs, LogLineSink log,
                   InitialisationHooks hooks);

    InitialisationOutcome run();

private:
    // The steps; each returns false when the sequence stops in it.
    bool checkFiles();
    bool askAboutNames();
    bool prepareFolders();
    bool loadCard();
    bool setScienceLinks();
    struct ScienceLinkStep;
    bool setScienceLink(const ScienceLinkStep& step);
    bool setGigePower();
    bool clearErrorCounters();
    Readiness loadAsics();
    // Logs the step's line (none when empty) and stops there.
    bool stopAt(InitialisationStop stop, const QString& line);

    KavriInterface& m_kavri;
    InitialisationInputs m_in;
    OperationLog m_log;
    InitialisationHooks m_hooks;
    InitialisationOutcome m_out;
};
