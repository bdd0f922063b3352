/*
 * Loads a master config script onto the cards. Before parsing, run checks the script, the Camera
 * Link DCF file and the data folder, and opens the log file through a hook. Then it parses the
 * script, optionally reloads firmware through a hook, and carries out the actions in order: waits
 * through the wait hook, file downloads to the script's cards and ASICs. Finally it resets the
 * error counters, probes what answers and reports the firmware kind through hooks. Each failure
 * sets outcome.end and returns at once; cardMask, asicMask and the loaded count show how far the
 * run got.
 */
#include "operations/masterconfigrun.h"

#include "kavriinterface.h"
#include "operations/cardprobes.h"
#include "services/cardtexts.h"
#include "services/masterconfigscript.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <bitset>
#include <utility>

namespace {

// Counts the set bits: 0x05 gives 2.
int bitCount(uint8_t mask) { return int(std::bitset<8>(mask).count()); }

} // namespace

MasterConfigRun::MasterConfigRun(KavriInterface& kavri, OperationLog log, MasterConfigHooks hooks)
    : m_kavri(kavri)
    , m_log(std::move(log))
    , m_hooks(std::move(hooks))
{
}

MasterConfigOutcome MasterConfigRun::run(const MasterConfigInputs& inputs)
{
    MasterConfigOutcome outcome;
    if (!preconditionsHold(inputs, outcome))
        return outcome;

    const QString path = inputs.script.trimmed();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_log(QStringLiteral("Opening Master Config file failed"));
        outcome.end = MasterConfigEnd::ScriptUnreadable;
        return outcome;
    }
    // The folder comes from the trimmed script path and is used to resolve each action's file
    // name.
    const QString folder = MasterConfigFolder(path);
    const MasterConfigScript script = ParseMasterConfig(QTextStream(&file).readAll());
    file.close();
    for (const QString& line : script.log)
        m_log(line);
    if (!script.ok) {
        outcome.end = MasterConfigEnd::BadSelection;
        return outcome;
    }
    outcome.cardMask = script.cardMask;
    outcome.asicMask = script.asicMask;

    // When a reload is requested but no reload hook is set, the run ends FirmwareFailed before any
    // download.
    if (inputs.reloadFirmware && !(m_hooks.reloadFirmware && m_hooks.reloadFirmware(script.cardMask))) {
        outcome.end = MasterConfigEnd::FirmwareFailed;
        return outcome;
    }
    if (!runActions(script, folder, outcome))
        return outcome;
    if (m_hooks.downloadsDone)
        m_hooks.downloadsDone();
    if (!m_kavri.ResetErrCounters(script.cardMask)) {
        m_log(QStringLiteral("Reset error counters failed"));
        outcome.end = MasterConfigEnd::ResetFailed;
        return outcome;
    }
    m_log(QStringLiteral("Reset error counters succeeded"));
    checkWhatAnswers(script.cardMask);
    m_log(QStringLiteral("Loading master config file succeeded"));
    outcome.end = MasterConfigEnd::Done;
    return outcome;
}

bool MasterConfigRun::preconditionsHold(const MasterConfigInputs& inputs, MasterConfigOutcome& outcome)
{
    // Both lines quote the field as typed.
    if (!QFileInfo::exists(inputs.script.trimmed())) {
        m_log(QStringLiteral("Master config file ") + inputs.script + QStringLiteral(" does not exist!"), true);
        outcome.end = MasterConfigEnd::ScriptMissing;
        return false;
    }
    m_log(QStringLiteral("Load master config ") + inputs.script + QStringLiteral(" ..."), true);
    // The DCF file is required only for Camera Link, and its name is checked as given, untrimmed.
    if (!QFileInfo::exists(inputs.dcfFile) && inputs.cameraLink) {
        m_log(QStringLiteral("CameraLink dcf file ") + inputs.dcfFile + QStringLiteral(" does not exist!"), true);
        outcome.end = MasterConfigEnd::DcfMissing;
        return false;
    }
    const QString dataFolder = inputs.dataFolder.trimmed();
    // Creating the folder is tried once, then the folder is checked again, so a folder that
    // already existed and one just made both pass.
    if (!QDir(dataFolder).exists())
        QDir().mkpath(dataFolder);
    if (!QDir(dataFolder).exists()) {
        m_log(QStringLiteral("Creating data directory failed. Please manually create it: ") + dataFolder);
        outcome.end = MasterConfigEnd::DataFolderFailed;
        return false;
    }
    // Without an openLogFile hook, no log file is needed and the run goes on.
    if (m_hooks.openLogFile && !m_hooks.openLogFile()) {
        outcome.end = MasterConfigEnd::LogFileFailed;
        return false;
    }
    return true;
}

bool MasterConfigRun::runActions(const MasterConfigScript& script, const QString& folder,
                                 MasterConfigOutcome& outcome)
{
    for (const MasterConfigAction& action : script.actions) {
        if (action.kind == MasterConfigAction::Wait) {
            // A wait with no hook is skipped without a delay.
            if (m_hooks.wait)
                m_hooks.wait(action.waitMs);
            continue;
        }
        const QString loadFile = ResolveLoadFile(action.file, folder);
        // The first failed download ends the run; loaded counts only the files before it.
        if (!m_kavri.DownloadSingleFile(loadFile, script.cardMask, script.asicMask, false)) {
            m_log(QStringLiteral("Failed. ") + m_kavri.ErrorString());
            outcome.end = MasterConfigEnd::LoadFailed;
            return false;
        }
        m_log(QStringLiteral("Loading ") + loadFile + QStringLiteral(" succeeded"));
        ++outcome.loaded;
    }
    return true;
}

void MasterConfigRun::checkWhatAnswers(uint8_t cardMask)
{
    const uint8_t cards = ProbeCards(m_kavri, m_log);
    const uint8_t asics = ProbeAsics(m_kavri, m_log);
    if (m_hooks.multiFifo)
        m_hooks.multiFifo(bitCount(cards) > 1 || bitCount(asics) > 1);

    const KAVRI_ASICType kind = m_kavri.GetAsicType(cardMask);
    const QString detected = FirmwareDetectedLine(kind);
    // The firmwareKind hook gets the kind even when it yields no firmware line.
    m_log(detected.isEmpty() ? QStringLiteral("No valid KAVRI firmware detected") : detected);
    if (m_hooks.firmwareKind)
        m_hooks.firmwareKind(kind);
}
