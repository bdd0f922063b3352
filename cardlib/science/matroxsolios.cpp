/*
 * Drives a Matrox Solios Camera Link frame grabber through MIL: the application, system, display,
 * digitizer and a ring of grab buffers are opened from a DCF file, and an asynchronous capture's
 * frame hook advances a producer index and a grabbed-frame count while callers fetch frames in
 * order with a consumer index and fetched count. The MIL ids, the ring, the capture flag and the
 * hook record pointer are static, shared by every object, so any object's HaltBackgroundCapture
 * stops whichever capture is running. ConfigScienceInterface joins this to the card: it reads the
 * bit depth from the DCF, reopens the grabber, writes the frame size and Camera Link enable
 * through KavriInterface registers, then starts a capture and waits for it to settle. Frames
 * overwritten before being fetched are counted and skipped, never returned.
 */
#include "science/matroxsolios.h"

#include "kavri_types.h"
#include "kavriinterface.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <cstring>

namespace {
// GrabFramesAsync clamps larger requests to this with a warning text, and ConfigScienceInterface
// always asks for this many.
constexpr int kMaxFrameBuffers = 4096;
// The producer and consumer indexes of a ring of one buffer cannot tell one
// waiting frame from none: such a ring would never report a frame.
constexpr int kMinFrameBuffers = 2;
const QString kTooFewBuffers = QStringLiteral("Invalid number frame buffers allocated. Expect > 0");
constexpr int kMaxDcfPathBytes = 255; // what the frame grabber library takes
// Waited by ConfigScienceInterface after the capture has started, before it reports success.
constexpr unsigned long kSettleMs = 2000;
constexpr unsigned short kCamLinkFrameBlock = 0x01C1; // word 0, width code, height code
constexpr unsigned short kFifoReset = 0x01A1;
constexpr unsigned int kFifoResetAll = 15;
// Sent as the first word of the frame block when the caller passes 0.
constexpr unsigned short kDefaultWord0 = 1000;
const char* const kTwelveBitKey = "VDC_VID_WIDTH_12";

// The DCF asks for 12-bit Camera Link data when the first line holding the
// key carries the hexadecimal value 1 after it.
bool dcfSelectsTwelveBits(QFile& dcf)
{
    QTextStream in(&dcf);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        const int at = line.indexOf(QLatin1String(kTwelveBitKey));
        if (at < 0)
            continue;
        bool ok = false;
        // The text after the key is parsed as hexadecimal: "VDC_VID_WIDTH_12 1" gives 1 and
        // selects 12 bits, "VDC_VID_WIDTH_12 11" gives 0x11 and does not; an unparsable value ends
        // the search with false rather than trying later lines.
        const unsigned short value = line.mid(at + int(std::strlen(kTwelveBitKey))).trimmed().toUShort(&ok, 16);
        return ok && value == 1;
    }
    return false;
}

// A digitizer type of 9 to 15 bits is grabbed into 16-bit buffers, up to 7 into 8-bit ones.
MIL_INT bufferType(MIL_INT digitizerType)
{
    // A 12-bit digitizer gets 16-bit buffers, which makes m_nFrameBytes count 2 bytes per pixel; 8
    // and 16 pass through unchanged.
    if (digitizerType >= 9 && digitizerType <= 15)
        return 16;
    if (digitizerType <= 7)
        return 8;
    return digitizerType;
}
} // namespace

bool MatroxSolios::m_bGrabbing = false;
MIL_ID MatroxSolios::m_MilApplication = 0;
MIL_ID MatroxSolios::m_MilSystem = 0;
MIL_ID MatroxSolios::m_MilDigitizer[2] = {0, 0};
MIL_ID MatroxSolios::m_MilDisplay = 0;
// Grab buffer handles; freeRingBuffers walks m_nDigitizers times m_nbFrames of them.
MIL_ID MatroxSolios::m_MilImage[8192] = {};
int64_t MatroxSolios::m_nbFrames = 0;
// Written by GotFrameHook as frames arrive and by resetRing; the consumer side only reads it.
std::atomic<int64_t> MatroxSolios::m_nCurrentProducerBuffer{0};
std::atomic<int64_t> MatroxSolios::m_nGrabbedFrames{0};
GrabHookData* MatroxSolios::m_pCaptureHookData = nullptr;
int64_t MatroxSolios::m_nFrameBytes = 0;

// m_bLastFrameSaved starts true so a frame fetched without a file name never reads as a failed
// save.
MatroxSolios::MatroxSolios()
    : m_nCurrentConsumerBuffer(0), m_nDigitizers(1), m_hookData{nullptr, 0, {0}}, m_nFetchedFrames(0),
      m_nLostFrames(0), m_bLastFrameSaved(true)
{
}

MatroxSolios::~MatroxSolios()
{
    // The grab-start hook writes into m_hookData for as long as the capture runs.
    if (m_bGrabbing && m_pCaptureHookData == &m_hookData)
        HaltBackgroundCapture();
}

QString MatroxSolios::GetLastErrString() { return m_errorString; }

int64_t MatroxSolios::FrameBufferBytes() { return m_nFrameBytes; }

// Returns false so callers can end with return fail(...).
bool MatroxSolios::fail(const QString& text)
{
    m_errorString = text;
    return false;
}

MatroxSolios::MilError MatroxSolios::lastMilError()
{
    char message[M_ERROR_MESSAGE_SIZE] = {};
    // A code of 0 means the library reports no error.
    const MIL_INT code = MappGetError(M_DEFAULT, M_GLOBAL_MESSAGE, message);
    return MilError{code, QString::fromLocal8Bit(message)};
}

bool MatroxSolios::failWithMilError(QString where, const MilError& error)
{
    if (where.isEmpty())
        where = QStringLiteral("MIL Error");
    return fail(where + QStringLiteral("(") + QString::number(error.code) + QStringLiteral("): ") + error.message);
}

bool MatroxSolios::CheckMilError(QString where)
{
    const MilError error = lastMilError();
    // True when no error is reported; otherwise the error text is set and false returned, even
    // when the error predates the call being checked.
    return error.code == 0 || failWithMilError(where, error);
}

void MatroxSolios::resetRing()
{
    // Only with no capture running: the hook is the other writer of these.
    m_nCurrentProducerBuffer.store(0, std::memory_order_relaxed);
    m_nGrabbedFrames.store(0, std::memory_order_relaxed);
    m_nCurrentConsumerBuffer = 0;
    m_nFetchedFrames = 0;
    m_nLostFrames = 0;
}

void MatroxSolios::freeRingBuffers(bool release)
{
    // With release set, each buffer is told to release at once before being freed; only
    // CloseSoliosCard asks for that.
    for (int64_t k = 0; k < int64_t(m_nDigitizers) * m_nbFrames; ++k) {
        if (release)
            MbufControlInt64(m_MilImage[k], M_BUFFER_RELEASE_MODE, M_RELEASE_NOW);
        MbufFree(m_MilImage[k]);
        m_MilImage[k] = 0;
    }
    // Size and ring counts return to zero, so FramesAvailable reports nothing until a new ring is
    // grabbed into.
    m_nbFrames = 0;
    m_nFrameBytes = 0;
    resetRing();
}

bool MatroxSolios::OpenSoliosCard(QString dcfFile)
{
    // Names shorter than two characters are rejected before the file is looked for.
    if (dcfFile.length() < 2)
        return fail(QStringLiteral("OpenSoliosCard: Input dcfFile can not be NULL string"));
    if (!QFile::exists(dcfFile))
        return fail(QStringLiteral("OpenSoliosCard: dcfFile does not exist"));
    // A path cut to what the library takes would name another file.
    const QByteArray localPath = dcfFile.toLocal8Bit();
    if (localPath.size() > kMaxDcfPathBytes)
        return fail(QStringLiteral("OpenSoliosCard: dcfFile path is longer than 255 bytes"));
    // Zero-filled, so a path of up to 255 bytes copied in stays NUL-terminated.
    char dcfPath[kMaxDcfPathBytes + 1] = {};
    std::memcpy(dcfPath, localPath.constData(), size_t(localPath.size()));

    HaltBackgroundCapture(); // it may be another object's, grabbing into what is freed next
    for (int i = 0; i < m_nDigitizers; ++i) {
        if (m_MilDigitizer[i]) {
            MdigFree(m_MilDigitizer[i]);
            m_MilDigitizer[i] = 0;
        }
    }
    if (m_MilDisplay) {
        MdispFree(m_MilDisplay);
        m_MilDisplay = 0;
    }
    if (m_MilSystem) {
        // The ring buffers belong to the system and are freed before it.
        freeRingBuffers(false);
        MsysFree(m_MilSystem);
        m_MilSystem = 0;
    }
    if (m_MilApplication) {
        MappFree(m_MilApplication);
        m_MilApplication = 0;
    }

    m_MilApplication = MappAlloc(M_NULL, M_DEFAULT, M_NULL);
    if (!m_MilApplication)
        return fail(QStringLiteral("InitSoliosCard: Could not allocate a MIL Application"));
    m_MilSystem = MsysAlloc(m_MilApplication, M_SYSTEM_SOLIOS, M_DEFAULT, M_DEFAULT, M_NULL);
    if (!m_MilSystem)
        return fail(QStringLiteral("InitSoliosCard: Could not allocate a MIL System"));
    m_MilDisplay = MdispAlloc(m_MilSystem, M_DEFAULT, M_DISPLAY_DEFAULT_FORMAT, M_WINDOWED, M_NULL);
    for (int i = 0; i < m_nDigitizers; ++i) {
        m_MilDigitizer[i] = MdigAlloc(m_MilSystem, M_DEFAULT, dcfPath, M_DEFAULT, M_NULL);
        if (!m_MilDigitizer[i])
            return fail(QStringLiteral("InitSoliosCard: Could not allocate a MIL digitizer "));
        // The source window is reset to the full size the digitizer reports for the DCF.
        MdigControlInt64(m_MilDigitizer[i], M_SOURCE_OFFSET_X, 0);
        MdigControlInt64(m_MilDigitizer[i], M_SOURCE_OFFSET_Y, 0);
        MdigControlInt64(m_MilDigitizer[i], M_SOURCE_SIZE_X, MdigInquire(m_MilDigitizer[i], M_SIZE_X, M_NULL));
        MdigControlInt64(m_MilDigitizer[i], M_SOURCE_SIZE_Y, MdigInquire(m_MilDigitizer[i], M_SIZE_Y, M_NULL));
    }
    return true;
}

void MatroxSolios::GrabFramesAsync(int nFrameBuffers)
{
    // MIL stops printing errors; they are read back through CheckMilError instead.
    MappControl(M_DEFAULT, M_ERROR, M_PRINT_DISABLE);
    if (nFrameBuffers > kMaxFrameBuffers) {
        m_errorString = QStringLiteral("Warning: cannot allocate more than ") + QString::number(kMaxFrameBuffers) +
                        QStringLiteral(" CL frame buffers");
        nFrameBuffers = kMaxFrameBuffers;
    }
    HaltBackgroundCapture();
    freeRingBuffers(false); // a new ring starts empty

    const MIL_ID digitizer = m_MilDigitizer[0];
    const MIL_INT width = MdigInquire(digitizer, M_SOURCE_SIZE_X, M_NULL);
    const MIL_INT height = MdigInquire(digitizer, M_SOURCE_SIZE_Y, M_NULL);
    const MIL_INT type = bufferType(MdigInquire(digitizer, M_TYPE, M_NULL));

    for (int k = 0; k < nFrameBuffers; ++k) {
        // Allocation stops at the first buffer that fails; m_nbFrames counts only those that
        // succeeded.
        MbufAlloc2d(m_MilSystem, width, height, type, M_GRAB_BUFFER_ATTRIBUTES, &m_MilImage[k]);
        CheckMilError(QStringLiteral("Alloc"));
        if (!m_MilImage[k])
            break;
        ++m_nbFrames;
    }
    if (m_nbFrames < nFrameBuffers)
        m_errorString = QStringLiteral("Warning: unable to allocate all ") + QString::number(nFrameBuffers) +
                        QStringLiteral(" CL buffers, only ") + QString::number(m_nbFrames);
    // Ring too small to report a frame, so it is freed and no capture starts.
    if (m_nbFrames < kMinFrameBuffers) {
        freeRingBuffers(false);
        m_errorString = kTooFewBuffers;
        return; // nothing to grab into
    }
    // Example: a 2048 by 1024 frame in 16-bit buffers gives 2048 * 1024 * 2 = 4194304 bytes.
    m_nFrameBytes = m_nbFrames > 0 ? int64_t(width) * int64_t(height) * (type > 8 ? 2 : 1) : 0;

    // Shown at a quarter of full size, scaled automatically and shifted by 8 bits for display.
    MdispZoom(m_MilDisplay, 0.25, 0.25);
    MdispControlInt64(m_MilDisplay, M_VIEW_MODE, M_AUTO_SCALE);
    MdispControlInt64(m_MilDisplay, M_VIEW_BIT_SHIFT, M_SHIFT_8);
    MdispControlInt64(m_MilDisplay, M_WINDOW_TITLE_MODE, M_TITLE_NONE);
    for (int64_t k = 0; k < m_nbFrames; ++k)
        MbufClearDouble(m_MilImage[k], M_COLOR_BLACK);

    // The hook record points at the static ring and counts grab starts from zero for this capture.
    m_hookData.pMilImage = m_MilImage;
    m_hookData.milDigitizer = digitizer;
    m_hookData.nGrabStarts.store(0, std::memory_order_relaxed);
    MdigControlInt64(digitizer, M_GRAB_FRAME_MISSED_REPORT, 1);
    MdigControlInt64(digitizer, M_GRAB_MODE_ASYNC, 1);
    MdigControlInt64(digitizer, M_GRAB_TIMEOUT, M_INFINITE);
    CheckMilError(QStringLiteral("Pre Acq"));
    // Hooked before processing starts so the first grab start is counted too.
    MdigHookFunction(digitizer, M_GRAB_START, GrabStart, &m_hookData);
    // GotFrameHook runs once for each frame grabbed into the ring.
    MdigProcess(digitizer, m_MilImage, m_nbFrames, M_START, M_ASYNCHRONOUS, GotFrameHook, M_NULL);
    // Asked to start, the capture counts as running: the error query reports
    // the library's last error, which may be older than this start, so an
    // error it reports now is passed on but never taken for a capture that
    // did not start. Stopping one that did not is harmless.
    m_bGrabbing = true;
    m_pCaptureHookData = &m_hookData;
    CheckMilError(QStringLiteral("Start Acq"));
}

void MatroxSolios::HaltBackgroundCapture()
{
    if (!m_bGrabbing)
        return;
    // Uses the static ids, so this stops the running capture whichever object started it.
    MdigProcess(m_MilDigitizer[0], m_MilImage, m_nbFrames, M_STOP, M_DEFAULT, GotFrameHook, M_NULL);
    // Hooks stay on the digitizer until removed; a later capture must not count into this record.
    MdigHookFunction(m_MilDigitizer[0], M_GRAB_START + M_UNHOOK, GrabStart, m_pCaptureHookData);
    m_bGrabbing = false;
    m_pCaptureHookData = nullptr;
}

bool MatroxSolios::StopAsyncCapture()
{
    HaltBackgroundCapture();
    return true;
}

// Counts each grab start into the record given when it was hooked.
long MatroxSolios::GrabStart(long, long, void* hookData)
{
    static_cast<GrabHookData*>(hookData)->nGrabStarts.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

long MatroxSolios::GotFrameHook(long, long eventId, void*)
{
    MIL_ID buffer = 0;
    MdigGetHookInfo(eventId, M_MODIFIED_BUFFER_ID, &buffer);
    // The producer index wraps at the ring size: with 4 buffers, 3 is followed by 0.
    int64_t next = m_nCurrentProducerBuffer.load(std::memory_order_relaxed) + 1;
    if (next >= m_nbFrames)
        next = 0;
    m_nCurrentProducerBuffer.store(next, std::memory_order_release);
    // The one writer of the count; the consumer reads it before the pixels.
    m_nGrabbedFrames.store(m_nGrabbedFrames.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    return 0;
}

int MatroxSolios::FramesAvailable()
{
    // Frames grabbed but not yet fetched, whether or not still intact in the ring.
    const int64_t waiting = m_nGrabbedFrames.load(std::memory_order_acquire) - m_nFetchedFrames;
    if (m_nbFrames <= 0 || waiting <= 0)
        return 0;
    // While grabbing, the buffer after the newest frame is being filled again.
    const int64_t intact = m_bGrabbing ? m_nbFrames - 1 : m_nbFrames;
    // Example: 10 buffers while grabbing and 12 waiting reports 9.
    return int(std::min(waiting, intact));
}

unsigned short* MatroxSolios::GetNextFrameAsync(QString fileName, bool show)
{
    const int64_t waiting = m_nGrabbedFrames.load(std::memory_order_acquire) - m_nFetchedFrames;
    if (m_nbFrames <= 0 || waiting <= 0) {
        m_errorString = QStringLiteral("GetNextFrameAsync: no Camlink frame waiting");
        return nullptr;
    }
    const int64_t intact = m_bGrabbing ? m_nbFrames - 1 : m_nbFrames;
    // Example: 10 buffers, 5 fetched, 17 grabbed: 12 waiting, 9 intact, so 3 are lost, the fetched
    // count jumps to 8 and the consumer to buffer 8; this call returns null and the next returns
    // the oldest intact frame.
    if (waiting > intact) {
        const int64_t lost = waiting - intact;
        m_nFetchedFrames += lost;
        m_nLostFrames += lost;
        m_nCurrentConsumerBuffer = m_nFetchedFrames % m_nbFrames;
        m_errorString = QStringLiteral("Camlink buffer overrun: %1 frames were overwritten before they were "
                                       "fetched (%2 since the capture started)")
                            .arg(lost)
                            .arg(m_nLostFrames);
        return nullptr;
    }
    const MIL_ID buffer = m_MilImage[m_nCurrentConsumerBuffer];
    // Points into the ring buffer itself, so its pixels are replaced once the capture comes round
    // to that buffer again.
    auto* pixels = reinterpret_cast<unsigned short*>(MbufInquire(buffer, M_HOST_ADDRESS, M_NULL));
    // An empty file name skips the save and counts as saved.
    m_bLastFrameSaved = fileName.isEmpty() || saveFrame(buffer, fileName);
    if (show)
        MdispSelect(m_MilDisplay, buffer);
    // The frame counts as fetched even when its file could not be written.
    ++m_nFetchedFrames;
    if (++m_nCurrentConsumerBuffer >= m_nbFrames)
        m_nCurrentConsumerBuffer = 0;
    return pixels;
}

// The frame stays good when its file could not be written: the caller hears
// of the file through LastFrameSaved() and the error text. The error query
// may go on reporting an earlier error, so only an error it did not report
// before the save, or a file that is not there after it, counts as failed.
bool MatroxSolios::saveFrame(MIL_ID buffer, const QString& fileName)
{
    const MilError before = lastMilError();
    MbufSave(fileName.toLocal8Bit().constData(), buffer);
    const MilError after = lastMilError();
    if (after.code != 0 && (after.code != before.code || after.message != before.message))
        return failWithMilError(QStringLiteral("MbufSave"), after);
    if (!QFileInfo::exists(fileName))
        return fail(QStringLiteral("MbufSave: ") + fileName + QStringLiteral(" was not written"));
    return true;
}

// Takes the last shown buffer off the display.
void MatroxSolios::CloseImageView() { MdispSelect(m_MilDisplay, M_NULL); }

bool MatroxSolios::SetFrameSize(int x, int y)
{
    if (x <= 0 || y <= 0)
        return fail(QStringLiteral("SetFrameSize: Invalid frame size x or y (should be greater than 0)"));
    // Only the digitizer's source size changes; the ring picks it up when GrabFramesAsync next
    // allocates buffers.
    MdigControlInt64(m_MilDigitizer[0], M_SOURCE_SIZE_X, x);
    MdigControlInt64(m_MilDigitizer[0], M_SOURCE_SIZE_Y, y);
    return true;
}

bool MatroxSolios::CloseSoliosCard()
{
    // The capture is stopped before the digitizers and the buffers it grabs into are freed; the
    // system and application go last.
    HaltBackgroundCapture();
    if (m_MilDisplay) {
        MdispFree(m_MilDisplay);
        m_MilDisplay = 0;
    }
    for (MIL_ID& digitizer : m_MilDigitizer) {
        if (digitizer) {
            MdigFree(digitizer);
            digitizer = 0;
        }
    }
    freeRingBuffers(true);
    if (m_MilSystem) {
        MsysFree(m_MilSystem);
        m_MilSystem = 0;
    }
    if (m_MilApplication) {
        MappFree(m_MilApplication);
        m_MilApplication = 0;
    }
    m_errorString = QStringLiteral("Matrox Solios Released.");
    return true;
}

int64_t MatroxSolios::GetReservedMemory() { return MappInquire(m_MilApplication, M_RESERVED_MEMORY, M_NULL); }

int MatroxSolios::StartAsyncCapture(int nFrameBuffers, bool start)
{
    if (nFrameBuffers <= 0) {
        m_errorString = QStringLiteral("StartAsyncCapture: Input parameter nFrameBuffers should be greater than 0 ");
        return -1;
    }
    // Returns the ring size, or -1 when no ring exists; with start false the size of any ring
    // already allocated is returned.
    HaltBackgroundCapture(); // the hook must not run while the indexes go back to 0
    resetRing();
    if (start)
        GrabFramesAsync(nFrameBuffers);
    return m_nbFrames > 0 ? int(m_nbFrames) : -1;
}

bool MatroxSolios::ConfigScienceInterface(KavriInterface* kavri, unsigned short mode, QString dcfFile,
                                          unsigned short word0, unsigned short width, unsigned short height,
                                          short* nBuffers, unsigned char cardMask)
{
    if (nBuffers)
        *nBuffers = 0;
    if (!kavri)
        return fail(QStringLiteral("Invalid camlink command interface. Unable to configure science interface"));
    if (width == 0 || height == 0)
        return fail(QStringLiteral("Invalid image size width or height"));
    if (!QFile::exists(dcfFile))
        return fail(QStringLiteral("Input dcf file does not exist"));
    QFile dcf(dcfFile);
    if (!dcf.open(QIODevice::ReadOnly | QIODevice::Text))
        return fail(QStringLiteral("Open dcf file for reading failed"));
    // The DCF is read before the card is reopened, since the width code and the Camera Link word
    // depend on it.
    const bool twelveBits = dcfSelectsTwelveBits(dcf);
    dcf.close();

    StopAsyncCapture();
    CloseSoliosCard();
    if (!OpenSoliosCard(dcfFile))
        return fail(QStringLiteral("Opening Camerlink frame grabber card"));

    // Example: 12-bit width 1000 gives (1001 / 2) - 1 = 499, width 1001 gives 500; otherwise 1000
    // gives 999. Height 1024 is sent as 1023.
    const unsigned int widthCode = twelveBits ? (unsigned(width) + 1) / 2 - 1 : unsigned(width) - 1;
    const unsigned int frameBlock[3] = {word0 ? word0 : kDefaultWord0, widthCode, unsigned(height) - 1};
    if (!kavri->WriteKAVRIBlock(kCamLinkFrameBlock, 3, frameBlock, cardMask))
        return fail(QStringLiteral("Configuring camlink frame size (x and y) failed: "));
    // GigE and USB outputs go off before the FIFO reset and before Camera Link is turned on.
    if (!kavri->WriteKAVRIReg(KAVRI_REG_GIGE_CONFIG, 0, cardMask) ||
        !kavri->WriteKAVRIReg(KAVRI_REG_USB_CONFIG, 0, cardMask))
        return fail(QStringLiteral("Disabling GigE and USB science interfaces failed"));
    if (!kavri->WriteKAVRIReg(kFifoReset, kFifoResetAll, cardMask))
        return fail(QStringLiteral("Reset FIFO failed"));
    // Example: mode 0x30 gives 6 from bits 4-6, so the word is 0x07 for 12-bit data and 0x17
    // otherwise.
    const unsigned int camLinkWord = ((mode & 0x70u) >> 3) | (twelveBits ? 0x01u : 0x11u);
    if (!kavri->WriteKAVRIReg(KAVRI_REG_CAMLINK_CONFIG, camLinkWord, cardMask))
        return fail(QStringLiteral("Enabling Camlink science interface mode failed "));
    // Asks for the largest ring; fewer buffers are accepted as long as at least two were
    // allocated.
    const int buffers = StartAsyncCapture(kMaxFrameBuffers, true);
    if (buffers < kMinFrameBuffers)
        return fail(kTooFewBuffers);
    if (nBuffers)
        *nBuffers = short(buffers);
    // A ring that has just started should hold no grabbed frame; any found here fails the
    // configuration.
    const int waiting = FramesAvailable();
    if (waiting != 0)
        return fail(QStringLiteral("Camlink buffer is not empty. Available frames: ") + QString::number(waiting));
    QThread::msleep(kSettleMs);
    return true;
}
