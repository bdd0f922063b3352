/*
 * Runs the initialisation as a chain of step methods that share the inputs copied at construction
 * and fill one outcome. run() checks the files and folders first, then has the window leave its
 * ready state, then takes the card through firmware, register file, science links, GigE power and
 * error counters, and last the ASIC microcode unless the test pattern is chosen. Each step ends
 * with false through stopAt, which records where the chain stopped. The probes' masks pass from
 * step to step through the outcome, and the logged lines go back with it.
 */
#include "operations/initialisation.h"

#include "kavriinterface.h"
#include "services/filenamerules.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Only this bit of the power control register changes; the other bits are written back as they
// were read.
constexpr unsigned int kGigePowerBit = 0x0002; // of the card's power control
// The pause after the power write, served as window events.
constexpr int kGigePowerSettleMs = 20;

// The leading word of the link lines: switching(false) followed by "GigE" starts "Disabling GigE
// ...".
QString switching(bool enable) { return enable ? QStringLiteral("Enabling ") : QStringLiteral("Disabling "); }
}

// One science link's configuration register: bit 0 switches the link's
// science output.
struct Initialisation::ScienceLinkStep {
    uint16_t address;
    bool enable;
    bool clearAll; // switched off by writing 0 rather than clearing bit 0
    const char* name;
    // The stops recorded when the register read or the write fails, and the line logged for a
    // failed read; a failed write builds its own line.
    InitialisationStop readStop;
    InitialisationStop writeStop;
    QString readFailed;
};

Initialisation::Initialisation(KavriInterface& kavri, const InitialisationInputs& inputs, LogLineSink log,
                               InitialisationHooks hooks)
    : m_kavri(kavri)
    , m_in(inputs)
    , m_log(std::move(log))
    , m_hooks(std::move(hooks))
{
    // The microcode download goes to the ASICs selected before; loadAsics then replaces this mask
    // with the probe's.
    m_out.asicMask = m_in.asicMask;
}

InitialisationOutcome Initialisation::run()
{
    m_log(QStringLiteral("Initializing..."), true);
    // The card is not touched until the files and folders pass, so a missing file stops the run
    // before the window leaves its ready state.
    if (checkFiles() && prepareFolders()) {
        m_hooks.leaveReadiness();
        // A failing card step leaves reached at NotInitialised; otherwise the test-pattern mode
        // stops short of the ASICs, and loadAsics says how far they got.
        if (loadCard() && setScienceLinks() && setGigePower() && clearErrorCounters())
            m_out.reached = m_in.testPattern ? Readiness::TestPattern : loadAsics();
    }
    // The lines go back whichever step ended the run.
    m_out.lines = m_log.lines();
    return m_out;
}

// Always returns false, so a step can end with return stopAt(...); loadAsics calls it only to
// record the stop.
bool Initialisation::stopAt(InitialisationStop stop, const QString& line)
{
    if (!line.isEmpty())
        m_log(line);
    m_out.stop = stop;
    return false;
}

bool Initialisation::checkFiles()
{
    if (!QFileInfo::exists(m_in.registerFile))
        return stopAt(InitialisationStop::RegisterFileMissing,
                      QStringLiteral("KAVRI register file not found: ") + m_in.registerFile);
    const QString dcf = m_in.dcfText.trimmed();
    // The DCF file is checked only over Camera Link; over GigE or USB it is not looked for.
    if (m_in.link == KAVRI_IF_UART && !QFileInfo::exists(dcf))
        return stopAt(InitialisationStop::DcfMissing, QStringLiteral("CameraLink .dcf file not found: ") + dcf);
    // The test-pattern mode loads no microcode, so neither its file nor the name questions are
    // checked.
    if (m_in.testPattern)
        return true;
    const QString microcode = m_in.microcodeText.trimmed();
    if (!QFileInfo::exists(microcode))
        return stopAt(InitialisationStop::MicrocodeMissing,
                      QStringLiteral("ASIC firmware file not found: ") + microcode);
    return askAboutNames();
}

bool Initialisation::askAboutNames()
{
    const FileNameQuestions names =
        fileNameQuestions(m_in.slowMode, m_in.link == KAVRI_IF_UART, m_in.microcodeText, m_in.dcfText);
    // The first No ends the step without a line; the mux type is taken only after every question
    // was answered Yes.
    for (const QString& question : names.questions)
        if (!m_hooks.confirm(question))
            return stopAt(InitialisationStop::NameDeclined, QString());
    m_out.h1rgMuxType = names.h1rgMicrocode;
    return true;
}

bool Initialisation::prepareFolders()
{
    // An empty path would read as the working folder, and the frames would go
    // to the file system's root.
    const QString& images = m_in.imageFolder;
    // A missing folder is made with its parents; both mkpath's result and a second exists check
    // have to pass.
    if (images.isEmpty() || (!QDir(images).exists() && (!QDir().mkpath(images) || !QDir(images).exists())))
        return stopAt(InitialisationStop::ImageFolder,
                      QStringLiteral("Creating image data directory failed. Please manually create it: ") + images);
    // The hook has logged its reason.
    if (!QFileInfo::exists(m_in.logFile) && !m_hooks.openLogFile())
        return stopAt(InitialisationStop::LogFile, QString());
    return true;
}

bool Initialisation::loadCard()
{
    // The chosen card handle and link are made current before any register access; on failure the
    // library's error text is the stop line.
    if (!m_kavri.SetCurrentInterfaceType(m_in.cardHandle, m_in.link))
        return stopAt(InitialisationStop::CardNotCurrent, m_kavri.ErrorString());
    // All answering cards, whatever was selected before; the probe's report
    // says so when none answers.
    const ProbeOutcome cards = probeSlots(m_kavri, ProbeTarget::Cards);
    m_out.kavriMask = cards.mask;
    m_hooks.showProbe(cards);
    if (!cards.mask)
        return stopAt(InitialisationStop::NoCard, QString());

    m_log(QStringLiteral("load KAVRI firmware in slot ") + (m_in.firmwareSlot1 ? QLatin1Char('1') : QLatin1Char('2')) +
          QStringLiteral(" ..."));
    // The readback must equal KAVRI_FW_SIDECAR; any other value is logged in hex as the reason.
    const unsigned short kind = m_kavri.LoadKAVRIFirmware(m_in.firmwareSlot1, m_out.kavriMask);
    if (kind != KAVRI_FW_SIDECAR)
        return stopAt(InitialisationStop::Firmware,
                      QStringLiteral("Load KAVRI firmware failed. Readback of 0xfffb=") + QString::number(kind, 16));
    m_log(QStringLiteral("Load KAVRI firmware succeeded"));
    m_log(QStringLiteral("Download KAVRIS registers file..."));
    // The register file goes to every card in the probe's mask.
    if (!m_kavri.DownloadKAVRIRegisters(m_in.registerFile, m_out.kavriMask))
        return stopAt(InitialisationStop::RegisterFile, QStringLiteral("Failed: ") + m_kavri.ErrorString());
    m_log(QStringLiteral("Succeeded"));
    m_log(QStringLiteral("Configure science data interface..."));
    return true;
}

// The science link of the chosen control link on, the other two off.
bool Initialisation::setScienceLinks()
{
    using S = InitialisationStop;
    const bool cameraLink = m_in.link == KAVRI_IF_UART;
    const bool gige = m_in.link == KAVRI_IF_GIGE;
    const bool usb = m_in.link == KAVRI_IF_USB && m_in.usbLinkOffered;
    return setScienceLink({KAVRI_REG_CAMLINK_CONFIG, cameraLink, true, "camera link", S::CameraLinkRead,
                           S::CameraLinkWrite, QStringLiteral("Read KAVRI 0x01c0 failed")}) &&
           // This read's failure line keeps the Camera Link line's word.
           setScienceLink({KAVRI_REG_GIGE_CONFIG, gige, false, "GigE", S::GigeRead, S::GigeWrite,
                           switching(cameraLink) + QStringLiteral("Read KAVRI 0x01d0 failed")}) &&
           setScienceLink({KAVRI_REG_USB_CONFIG, usb, false, "USB", S::UsbRead, S::UsbWrite,
                           QStringLiteral("Read KAVRI 0x01e0 failed")});
}

bool Initialisation::setScienceLink(const ScienceLinkStep& step)
{
    unsigned int value = 0;
    if (!m_kavri.ReadKAVRIReg(step.address, value, m_out.kavriMask))
        return stopAt(step.readStop, step.readFailed);
    // Example: a read of 0x0005 with enable false gives 0x0004, or 0 when clearAll is set (the
    // Camera Link register); with enable true it stays 0x0005.
    const unsigned int written = step.enable ? (value | 1u) : step.clearAll ? 0u : (value & ~1u);
    // For example "Enabling camera link science data interface " followed by "succeeded" or
    // "failed".
    const QString line =
        switching(step.enable) + QLatin1String(step.name) + QStringLiteral(" science data interface ");
    if (!m_kavri.WriteKAVRIReg(step.address, written, m_out.kavriMask))
        return stopAt(step.writeStop, line + QStringLiteral("failed"));
    m_log(line + QStringLiteral("succeeded"));
    return true;
}

// Over Camera Link the Ethernet module may be switched off.
bool Initialisation::setGigePower()
{
    // Over GigE or USB the power register is left alone and the step passes.
    if (m_in.link != KAVRI_IF_UART)
        return true;
    m_log(QStringLiteral("In Camera link mode, configure GigE power..."));
    unsigned int power = 0;
    if (!m_kavri.ReadKAVRIReg(KAVRI_REG_PWR_CTRL, power, m_out.kavriMask))
        return stopAt(InitialisationStop::PowerRead, QStringLiteral("Read KAVRI register 0x300 failed"));
    if (m_in.gigePowerOff) {
        m_log(QStringLiteral("Turn off GigE power..."));
        // For example 0x0007 becomes 0x0005 when switched off, and 0x0005 becomes 0x0007 when
        // switched on.
        power &= ~kGigePowerBit;
    } else {
        m_log(QStringLiteral("Turn on GigE power..."));
        power |= kGigePowerBit;
    }
    if (!m_kavri.WriteKAVRIReg(KAVRI_REG_PWR_CTRL, power, m_out.kavriMask))
        return stopAt(InitialisationStop::PowerWrite,
                      QStringLiteral("Write KAVRI register 0x300 to configure GigE power failed"));
    // Lets the power change settle while the window keeps serving its events.
    m_hooks.serveEvents(kGigePowerSettleMs);
    m_log(QStringLiteral("Succeeded"));
    return true;
}

bool Initialisation::clearErrorCounters()
{
    // The counters are reset on every card in the mask.
    if (!m_kavri.ResetErrCounters(m_out.kavriMask))
        return stopAt(InitialisationStop::ErrorCounters, QStringLiteral("Reset error counters failed"));
    m_log(QStringLiteral("Reset error counters succeeded"));
    return true;
}

// The microcode goes to the ASICs selected before; the probe after it finds
// all that answer.
Readiness Initialisation::loadAsics()
{
    m_log(QStringLiteral("Download ASIC firmware ") + m_in.microcodeText + QStringLiteral("..."));
    // The trimmed path is downloaded, though the line above shows it as typed.
    if (!m_kavri.DownloadASICMCDFile(m_in.microcodeText.trimmed(), m_out.asicMask, false)) {
        stopAt(InitialisationStop::Microcode, QStringLiteral("Failed: ") + m_kavri.ErrorString());
        return Readiness::NotInitialised;
    }
    m_log(QStringLiteral("Succeeded"));
    const ProbeOutcome asics = probeSlots(m_kavri, ProbeTarget::Asics);
    // From here the outcome carries the ASICs that answered, not the ones selected.
    m_out.asicMask = asics.mask;
    m_hooks.showProbe(asics);
    // No answering ASIC yields NoAsic, unlike the NotInitialised of the other failures here.
    if (!asics.mask) {
        stopAt(InitialisationStop::NoAsic, QString());
        return Readiness::NoAsic;
    }
    // The phase shift is set on the cards only once ASICs have answered; its failure yields
    // NotInitialised.
    if (!m_kavri.SetCamlinkParamters(m_in.phaseShift, m_out.kavriMask)) {
        stopAt(InitialisationStop::PhaseShift,
               QStringLiteral("Configuration of KAVRI phase shift failed: ") + m_kavri.ErrorString());
        return Readiness::NotInitialised;
    }
    m_log(QStringLiteral("Configure KAVRI phase shift succeeded"));
    m_log(QStringLiteral("Initialization succeeded\n"));
    return Readiness::Initialised;
}
