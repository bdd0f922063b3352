#pragma once
// A master configuration script run: the script's cards and ASICs, an
// optional firmware reload, its downloads and pauses in order, then the
// error counters cleared, the multi-FIFO options decided from what answers
// and the firmware kind checked. The script's selections hold for the run
// only. What stays with the window (the log file, the firmware reload, the
// pauses that serve its events, its widgets and question) it is asked for
// through the hooks.
#include "kavri_types.h"
#include "operations/operationlog.h"

#include <QString>

#include <cstdint>
#include <functional>

class KavriInterface;
struct MasterConfigScript;

struct MasterConfigInputs {
    QString script;          // txtMcf as typed
    QString dcfFile;         // the Camera Link DCF file of ovt.ini
    bool cameraLink = false; // rdCamLink checked: the DCF must exist
    QString dataFolder;      // txtDatapath as typed; made when missing
    bool reloadFirmware = false; // chkKAVRIFirmware checked
};

struct MasterConfigHooks {
    // Opens the log file; false ends the run (its own lines are logged).
    std::function<bool()> openLogFile;
    // Reloads the firmware of the script's cards; true when SIDECAR or
    // ACADIA firmware answered.
    std::function<bool(uint8_t cardMask)> reloadFirmware;
    // A wait line's pause.
    std::function<void(int ms)> wait;
    // After the downloads: the buffer figures of the Data Acquisition tab.
    std::function<void()> downloadsDone;
    // More than one card or ASIC answers.
    std::function<void(bool multi)> multiFifo;
    // The firmware kind of the script's cards, for the ASIC-type radios and
    // the question that may follow.
    std::function<void(KAVRI_ASICType kind)> firmwareKind;
};

// Where a run ended.
enum class MasterConfigEnd {
    ScriptMissing,
    DcfMissing,
    DataFolderFailed,
    LogFileFailed,
    ScriptUnreadable,
    BadSelection,
    FirmwareFailed,
    LoadFailed,
    ResetFailed,
    Done,
};

struct MasterConfigOutcome {
    MasterConfigEnd end = MasterConfigEnd::ScriptMissing;
    uint8_t cardMask = 0; // the script's selection, once it was read
    uint8_t asicMask = 0;
    int loaded = 0;       // register scripts downloaded
};

class MasterConfigRun {
public:
    MasterConfigRun(KavriInterface& kavri, OperationLog log, MasterConfigHooks hooks);

    MasterConfigOutcome run(const MasterConfigInputs& inputs);

private:
    bool preconditionsHold(const MasterConfigInputs& inputs, MasterConfigOutcome& outcome);
    bool runActions(const MasterConfigScript& script, const QString& folder, MasterConfigOutcome& outcome);
    void checkWhatAnswers(uint8_t cardMask);

    KavriInterface& m_kavri;
    OperationLog m_log;
    MasterConfigHooks m_hooks;
};
