/*
 * Drives one acquisition's science path in its order of use: configure, trigger, a fetch for each
 * frame, halt and close. The constructor builds the path for the chosen link, and that path may be
 * null. Every method then falls back to the card registers and the stop check alone. configure
 * stores the frame size that store later copies and writes by, and records that a set-up was
 * attempted. close uses that record to choose between the path's own close and switching the
 * card's output off directly. The int results are 0 running, 1 halted and 2 failed, and trigger
 * passes the stop check's own nonzero code through unchanged.
 */
#include "operations/sciencesession.h"

#include "framefile.h"
#include "kavriinterface.h"
#include "sciencepath.h"
#include "sciencepathfactory.h"
#include "services/acquisitiontimeouts.h"
#include "services/hextext.h"
#include "services/rawframefile.h"
#include "services/sciencewords.h"

#include <QElapsedTimer>

#include <cstring>

namespace {
// The ASIC's sequencer control: bit 0 set while it runs.
constexpr unsigned short kAsicControl = 0x6900;
// The control word halt writes to stop the sequencer, in place of the start word from
// asicStartWord.
constexpr unsigned int kAsicStop = 0x8000;
} // namespace

// m_path comes from makeSciencePath and can be null. Each method below checks it before use.
ScienceSession::ScienceSession(KavriInterface& kavri, ScienceLink link, uint8_t cardMask, uint8_t asicMask,
                               AcquisitionLog log, ScienceCallbacks callbacks)
    : m_kavri(kavri)
    , m_link(link)
    , m_cardMask(cardMask)
    , m_asicMask(asicMask)
    , m_log(std::move(log))
    , m_callbacks(std::move(callbacks))
    , m_path(makeSciencePath(link, kavri))
{
}

// Closing here makes a session that goes out of scope release its link. The m_closed guard makes a
// second close do nothing.
ScienceSession::~ScienceSession() { close(); }

bool ScienceSession::configure(const ScienceLinkInputs& inputs)
{
    m_log(QStringLiteral("Configure KAVRI science data interface..."));
    // A frame the set-up would size buffers for, and that the files can be
    // written from without reading past it.
    if (inputs.framePixels == 0 || uint64_t(inputs.frameX) * inputs.frameY > inputs.framePixels) {
        m_log(QStringLiteral("Invalid frame size %1 x %2 (%3 pixels): set or read the configuration first")
                  .arg(inputs.frameX)
                  .arg(inputs.frameY)
                  .arg(inputs.framePixels));
        return false;
    }
    // The card's test pattern does not run the ASIC, so its idle check is skipped.
    if (!inputs.testPattern && !idleAsic())
        return false;
    // The size is stored only after the checks pass, so store never uses a refused size.
    m_frameX = inputs.frameX;
    m_frameY = inputs.frameY;
    m_framePixels = inputs.framePixels;
    // With no path there is nothing to set up, and the configuration counts as ready.
    return !m_path || setUpLink(inputs);
}

bool ScienceSession::idleAsic()
{
    unsigned int control = 0;
    if (!m_kavri.ReadASICReg(kAsicControl, control, m_asicMask, false, false)) {
        m_log(QStringLiteral("Checking for ASIC idle mode by reading h6900 failed"));
        return false;
    }
    // Only bit 0 is cleared and the other bits are written back as read. For example, 0x8001
    // becomes 0x8000.
    if (control & 1) {
        if (!m_kavri.WriteASICReg(kAsicControl, control & ~1u, m_asicMask, false)) {
            m_log(QStringLiteral("ASIC was not in idle mode. Set ASIC back to idle failed"));
            return false;
        }
        m_log(QStringLiteral("Set ASIC to idle mode succeeded"));
    }
    return true;
}

bool ScienceSession::setUpLink(const ScienceLinkInputs& inputs)
{
    ScienceSetUp setUp;
    setUp.mode = scienceModeWord(m_link, inputs.fastMode, inputs.testPattern, inputs.dualPipe);
    setUp.framePixels = inputs.framePixels;
    setUp.cardMask = m_cardMask;
    setUp.debugLog = inputs.debugLog;
    setUp.dcfFile = inputs.dcfFile;
    setUp.cameraLinkWidth = inputs.frameX;
    setUp.cameraLinkHeight = inputs.frameY;
    if (m_link == ScienceLink::Usb) {
        // A text that is not a number converts to 0 and is refused just below, before the path is
        // touched.
        setUp.usbBuffers = inputs.usbBuffers.toShort();
        if (setUp.usbBuffers == 0) {
            m_log(QStringLiteral("Invalid USB buffer size"));
            return false;
        }
    }
    // Set before setUp so that a failed set-up still leaves close to the path's own close.
    m_setUpTried = true;
    const bool ready = m_path->setUp(setUp);
    // The count is read whatever the outcome, but it is shown only when the set-up succeeded.
    const int buffers = m_path->figures().buffers;
    switch (m_link) {
    case ScienceLink::CameraLink:
        if (!ready) {
            m_log(QStringLiteral("Configuring camlink science interface failed: ") + m_path->errorString());
            return false;
        }
        m_log(QStringLiteral("Allocated camera link frame buffers: ") + QString::number(buffers));
        m_callbacks.showBuffers(buffers);
        return true;
    case ScienceLink::GigE:
        if (!ready) {
            m_log(m_path->errorString());
            return false;
        }
        m_callbacks.showBuffers(buffers);
        m_log(QStringLiteral("Configure GigE science data interface succeeded"));
        return true;
    // Every link that is neither Camera Link nor GigE takes this branch, which logs its lines as
    // USB.
    default:
        if (!ready) {
            m_log(QStringLiteral("Configure USB science interface failed: ") + m_path->errorString());
            return false;
        }
        m_callbacks.showBuffers(buffers);
        m_log(QStringLiteral("Configure USB science interface succeeded"));
        return true;
    }
}

int ScienceSession::trigger(const TriggerInputs& inputs, int timeoutMs)
{
    m_log(QStringLiteral("Trigger image acquisition and wait for science data..."));
    // Both starters return only 0 or 2, so a nonzero value here is a failure already logged.
    const int started = inputs.testPattern ? startPattern() : startAsic(inputs);
    if (started != 0)
        return started;
    // Over USB the test pattern is not awaited here, and the first fetch does the waiting.
    if (inputs.testPattern && m_link == ScienceLink::Usb)
        return 0; // the first frame is awaited by the fetch alone
    if (!m_path)
        return waitWithoutLink(timeoutMs);
    ScienceWait wait;
    wait.timeoutMs = timeoutMs;
    wait.stopCheck = m_callbacks.stopCheck;
    const ScienceFrame ready = m_path->waitForData(wait);
    // The stop check's own code is returned, so the caller sees the same halt code the check
    // produced.
    if (ready.outcome == ScienceOutcome::Stopped)
        return ready.stopCode;
    if (ready.outcome == ScienceOutcome::Frame)
        return 0;
    m_log(QStringLiteral("Waiting for available science data timeout!"));
    // A timeout and any other non-frame outcome both end as failure code 2.
    return 2;
}

int ScienceSession::startPattern()
{
    // GigE and USB write 1 to their pattern trigger register. For Camera Link the register is read
    // and 0x10 is ORed in, so a read of 0x03 writes 0x13.
    unsigned int trigger = 1;
    // Camera Link's trigger is a bit of its science register, the other bits kept.
    if (m_link != ScienceLink::GigE && m_link != ScienceLink::Usb) {
        if (!m_kavri.ReadKAVRIReg(KAVRI_REG_CAMLINK_CONFIG, trigger, m_cardMask)) {
            m_log(QStringLiteral("Reading KAVRI h01c0 to get ready to send KAVRI dummy data failed"));
            return 2;
        }
        trigger |= 0x10;
    }
    if (!m_kavri.WriteKAVRIReg(patternTriggerRegister(m_link), trigger, m_cardMask)) {
        m_log(QStringLiteral("Triggering KAVRI test pattern frames failed"));
        return 2;
    }
    return 0;
}

int ScienceSession::startAsic(const TriggerInputs& inputs)
{
    // The word depends on the line-boundary and overwrite choices. Without an external trigger it
    // goes straight to the ASIC control register.
    const unsigned short start = asicStartWord(inputs.lineBoundary, inputs.overwrite);
    if (!inputs.externalTrigger) {
        if (!m_kavri.WriteASICReg(kAsicControl, start, m_asicMask, false)) {
            m_log(QStringLiteral("Writing ASIC address h6900 with value 0x8001 failed"));
            return 2;
        }
        return 0;
    }
    // The card starts the ASIC on its trigger input.
    if (!m_kavri.WriteKAVRIReg(KAVRI_REG_TRIGGER_ARM, 1, m_cardMask)) {
        m_log(QStringLiteral("Writing KAVRI 0x01f0 with value 1 failed"));
        return 2;
    }
    if (!m_kavri.WriteKAVRIReg(KAVRI_REG_TRIGGER_ADDRESS, kAsicControl, m_cardMask)) {
        m_log(QStringLiteral("Writing ASIC register address 0x6900 to KAVRI 0x01f1 failed"));
        return 2;
    }
    if (!m_kavri.WriteKAVRIReg(KAVRI_REG_TRIGGER_WORD, start, m_cardMask)) {
        m_log(QStringLiteral("Writing KAVRI 0x01f2 failed"));
        return 2;
    }
    return 0;
}

// No link was chosen: no data can come, so only a halt or the bound ends it.
int ScienceSession::waitWithoutLink(int timeoutMs)
{
    QElapsedTimer waited;
    waited.start();
    // The loop spins on the stop check until it returns nonzero or timeoutMs has passed.
    for (;;) {
        const int stopped = m_callbacks.stopCheck();
        if (stopped != 0)
            return stopped;
        if (waited.elapsed() > timeoutMs) {
            m_log(QStringLiteral("Waiting for available science data timeout!"));
            return 2;
        }
    }
}

ScienceWait ScienceSession::frameWait(int64_t timeoutMs) const
{
    ScienceWait wait;
    wait.timeoutMs = timeoutMs;
    wait.stopCheck = m_callbacks.stopCheck;
    // Each wait pass reports -1 and 0 to the counter callback. The Camera Link fetch replaces this
    // with the path's frame count.
    wait.onPass = [this] { m_callbacks.reportCounter(-1, 0); };
    return wait;
}

// The path's wait checks for a halt before it looks for a frame: that first
// check is the fetch's own.
bool ScienceSession::fetch(const FrameRequest& request, const FitsHeader& header)
{
    // Without a path no frame exists, so the fetch succeeds only while no halt is asked for.
    if (!m_path)
        return m_callbacks.stopCheck() == 0;
    if (m_link == ScienceLink::CameraLink)
        return fetchCameraLink(request, header);
    const ScienceFrame frame = m_path->nextFrame(frameWait(request.timeoutMs));
    if (frame.outcome != ScienceOutcome::Frame)
        return fetchFailed(frame);
    // A GigE ring slot is written straight into the file.
    return store(frame.pixels, request, header);
}

bool ScienceSession::fetchFailed(const ScienceFrame& frame)
{
    // Every outcome returns false. A stop logs nothing, because the stop check has already logged
    // its own lines.
    const bool gige = m_link == ScienceLink::GigE;
    switch (frame.outcome) {
    case ScienceOutcome::Stopped:
        break;
    case ScienceOutcome::TimedOut:
        m_log(gige ? QStringLiteral("GigE timeout, no available frames")
                   : QStringLiteral("USB timeout, no available frames"));
        break;
    default:
        if (gige)
            m_log(QStringLiteral("Invalid pointer for image frame"));
        else if (!frame.pixels) // no buffer to read into
            m_log(frame.error);
        else
            m_log(QStringLiteral("Invalid frame: Recevied ") + QString::number(frame.pixelCount) +
                  QStringLiteral(" pixels. ") + frame.error);
        break;
    }
    return false;
}

bool ScienceSession::fetchCameraLink(const FrameRequest& request, const FitsHeader& header)
{
    // Checked here because the path's wait, which checks for a halt, runs only when no frame is
    // waiting yet.
    if (m_callbacks.stopCheck() != 0)
        return false;
    if (m_path->availableFrames() == 0) {
        m_log(QStringLiteral("Get Science data wait...."));
        ScienceWait wait = frameWait(request.timeoutMs);
        // The counter shows the frames waiting on each pass, in place of frameWait's 0.
        wait.onPass = [this] { m_callbacks.reportCounter(-1, m_path->availableFrames()); };
        const ScienceFrame waited = m_path->waitForData(wait);
        if (waited.outcome == ScienceOutcome::Stopped)
            return false;
        if (waited.outcome != ScienceOutcome::Frame) {
            m_log(QStringLiteral("Camera Link timeout, no available frames"));
            return false;
        }
        // The pass that found the frame shows its count too: the frames
        // waited for show as they come.
        m_callbacks.reportCounter(-1, m_path->availableFrames());
    }
    // The grabber's save replaces a file of that name: ask first.
    const QString tiffFile = request.fileBase + QStringLiteral(".tif");
    // A non-empty line means a file already has that name. The fetch stops before the grabber can
    // replace it.
    const QString taken = frameFileTakenLine(tiffFile);
    if (!taken.isEmpty()) {
        m_log(taken);
        return false;
    }
    // A frame is waiting: the fetch takes it without a wait of its own.
    ScienceWait now;
    now.timeoutMs = request.timeoutMs;
    // This request carries no stop check and no per-pass report, because a frame is already
    // available.
    const ScienceFrame frame = m_path->nextFrame(now, tiffFile, request.showFrame);
    // The grabber's answer when frames were overwritten is no frame, and its
    // buffer is sized by the DCF, not by the configured frame.
    if (frame.outcome != ScienceOutcome::Frame) {
        m_log(QStringLiteral("Invalid pointer for image frame"));
        if (!frame.error.isEmpty())
            m_log(frame.error);
        return false;
    }
    // The configured frame in bytes. For example, 327680 pixels need 655360 bytes, and a smaller
    // grabber buffer is refused before store reads past it.
    const int64_t needed = int64_t(m_framePixels) * int64_t(sizeof(uint16_t));
    if (frame.bufferBytes < needed) {
        m_log(QStringLiteral("Invalid frame: the Camera Link buffer holds %1 bytes, the frame needs %2")
                  .arg(frame.bufferBytes)
                  .arg(needed));
        return false;
    }
    // The TIFF save failing fails the whole fetch, even though the pixels are in hand.
    if (!frame.saved) {
        m_log(QStringLiteral("Saving ") + request.fileBase + QStringLiteral(".tif failed: ") + frame.error);
        return false;
    }
    return store(frame.pixels, request, header);
}

bool ScienceSession::store(const uint16_t* pixels, const FrameRequest& request, const FitsHeader& header)
{
    // The FITS file is written at the configured width and height. Otherwise the pixels are copied
    // into the caller's buffer.
    if (request.writeFits) {
        const RawFrameWrite written =
            writeRawFrame(request.fileBase + QStringLiteral(".fits"), m_frameX, m_frameY, pixels, header);
        if (!written.ok) {
            m_log(QStringLiteral("Write fits file failed"));
            m_log(written.error);
            return false;
        }
        return true;
    }
    if (!request.frameBuffer) {
        m_log(QStringLiteral("No frame buffer for the frame"));
        return false;
    }
    // Copies exactly m_framePixels pixels, so frameBuffer must hold at least that many.
    std::memcpy(request.frameBuffer, pixels, size_t(m_framePixels) * sizeof(uint16_t));
    return true;
}

int ScienceSession::halt(bool report, bool patternStop, const RampAcqConfig& ramp)
{
    if (report)
        m_log(QStringLiteral("Halt button pressed. Acquisition will stop after the current frame is completed, wait..."));
    // A pattern series is stopped by clearing its trigger register. An ASIC acquisition is stopped
    // by writing kAsicStop to the control register.
    if (patternStop) {
        const unsigned short reg = patternTriggerRegister(m_link);
        if (!m_kavri.WriteKAVRIReg(reg, 0, m_cardMask)) {
            m_log(QStringLiteral("Stop pattern by writing ") + hexDisplay(reg) + QStringLiteral(" with 0 failed: ") +
                  m_kavri.ErrorString());
            return 2;
        }
    } else if (!m_kavri.WriteASICReg(kAsicControl, kAsicStop, m_asicMask, false)) {
        m_log(QStringLiteral("Stop acquisition by writing h6900 with value 0x8000 failed: ") + m_kavri.ErrorString());
        return 2;
    }
    // The frame in progress finishes meanwhile.
    m_callbacks.serveEvents(timeoutAsInt(stopWaitMs(ramp)));
    // The path's capture is stopped only after that wait, so the frame in progress can still
    // arrive.
    if (m_path && !m_path->stop()) {
        m_log(QStringLiteral("Stop Async Capture failed"));
        return 2;
    }
    if (report)
        m_log(QStringLiteral("Acquisition stopped"));
    // 1 means halted, and it is returned only after every step has succeeded.
    return 1;
}

// -1 stands for no path, which keeps it apart from 0 frames waiting.
long ScienceSession::availableFrames() const { return m_path ? m_path->availableFrames() : -1; }

// The card's output goes off even when the set-up was never reached, as it
// always has over USB and Camera Link; a GigE grabber that never connected
// has nothing to switch off.
void ScienceSession::close()
{
    // The flag is set before any work, so the destructor's call after an explicit close does
    // nothing.
    if (m_closed)
        return;
    m_closed = true;
    // After an attempted set-up the path closes itself. With no path there is nothing to close at
    // all.
    if (!m_path || m_setUpTried) {
        if (m_path)
            m_path->close();
        return;
    }
    if (m_link == ScienceLink::Usb)
        m_kavri.CloseUSBScienceInterface(m_cardMask);
    else if (m_link == ScienceLink::CameraLink)
        m_kavri.WriteKAVRIReg(KAVRI_REG_CAMLINK_CONFIG, 0, m_cardMask);
}
