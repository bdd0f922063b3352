// Science data over the three paths: Camera Link frames of a MatroxSolios,
// the GigE stream of a GigeFrameGrabber and the USB science data of the
// interface object. The waits for GigE and Camera Link data serve the
// calling thread's Qt event queue, the only way the GigE stream reaches its
// grabber.
#include "flat/flatstate.h"

#include "science/gigeframegrabber.h"
#include "science/matroxsolios.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <climits>

using namespace kavriflat;

namespace {
constexpr const char* kNotGige = "Not GigE interface";
constexpr const char* kNotUsb = "Not USB interface";
constexpr const char* kInvalidCount = "Invalid input n";

// Asks for a frame until one comes or the time is up, serving the event
// queue between the questions; a timeout of 0 still asks once.
template <typename FrameWaits, typename TakeFrame>
uint16_t* waitForFrame(uint16_t timeoutMs, FrameWaits frameWaits, TakeFrame takeFrame, bool& timedOut)
{
    timedOut = false;
    QElapsedTimer clock; // monotonic
    clock.start();
    for (;;) {
        if (frameWaits())
            return takeFrame();
        QCoreApplication::processEvents();
        if (clock.elapsed() > timeoutMs) {
            timedOut = true;
            return nullptr;
        }
    }
}

// The handle names the link of the path; otherwise that path's text.
bool onLink(unsigned long handle, int link, const char* otherLinkText)
{
    if (linkOf(handle) == link)
        return true;
    setError(otherLinkText);
    return false;
}

// A data read asks for at least 1 word and no more than its int result
// reports, on the link of its path.
bool dataReadValid(int64_t n, unsigned long handle, int link, const char* otherLinkText)
{
    if (n < 1 || n > INT_MAX) {
        setError(kInvalidCount);
        return false;
    }
    return onLink(handle, link, otherLinkText);
}
} // namespace

int KAVRI_ConfigureCamLinkInterface(unsigned long handle, uint8_t cardMask, uint16_t mode, const char* dcfFile,
                                    uint16_t word0, uint16_t frameX, uint16_t frameY, int16_t* nBuffers)
{
    if (frameX == 0 || frameY == 0) {
        setError("Invalid frameX or frameY");
        return 1;
    }
    releaseCamLinkGrabber();
    if (!ConfigureKAVRIInterface(handle))
        return 1;
    m_pSolios = new MatroxSolios();
    if (!m_pSolios->ConfigScienceInterface(pInterface, mode, QString::fromUtf8(dcfFile ? dcfFile : ""), word0, frameX,
                                           frameY, nBuffers, cardMask)) {
        copyError(m_pSolios->GetLastErrString()); // the grabber stays until the next set-up, close or free
        return 1;
    }
    m_bCLActive = true;
    return 0;
}

int KAVRI_ConfigureGigeScienceInterface(unsigned long handle, uint8_t cardMask, uint16_t mode, int32_t framePixels,
                                        uint16_t port, int* bufferKB)
{
    if (bufferKB)
        *bufferKB = 0;
    m_frameSize = framePixels;
    if (framePixels < 0) {
        setError("Invalid frame size");
        return 1;
    }
    releaseGigeGrabber();
    if (!ConfigureKAVRIInterface(handle) || !pointersGiven({bufferKB}))
        return 1;
    m_pGigeFrmGrabber = new GigeFrameGrabber(m_bDebug, nullptr);
    int granted = 0;
    if (!m_pGigeFrmGrabber->ConfigScienceInterface(pInterface, mode, unsigned(framePixels), port, granted, cardMask)) {
        copyError(QStringLiteral("Configure GigE science interface failed: ") + m_pGigeFrmGrabber->m_errorString);
        return 1;
    }
    *bufferKB = granted;
    return 0;
}

int KAVRI_ConfigureUSBScienceInterface(unsigned long handle, uint8_t cardMask, uint16_t mode, uint32_t framePixels,
                                       int16_t nBuffers)
{
    if (!ConfigureKAVRIInterface(handle))
        return 1;
    if (!pInterface->ConfigureUSBScienceInterface(mode, nBuffers, framePixels, cardMask, false)) {
        copyError(QStringLiteral("Configure USB science interface failed: ") + pInterface->ErrorString());
        return 1;
    }
    return 0;
}

int64_t KAVRI_AvailableScienceData(unsigned long handle)
{
    switch (linkOf(handle)) {
    case KAVRI_IF_USB:
        // Before a configuration no pipe carries science data.
        return pInterface && pInterface->m_pUsbBuffers ? int64_t(pInterface->AvailableUSBScienceData()) : 0;
    case KAVRI_IF_GIGE:
        QCoreApplication::processEvents();
        return m_pGigeFrmGrabber ? m_pGigeFrmGrabber->AvailableBytes() : 0;
    case KAVRI_IF_UART:
        return m_pSolios ? m_pSolios->FramesAvailable() : 0; // frames, not bytes
    default:
        return 0;
    }
}

int64_t KAVRI_AvailableScienceFrames(unsigned long handle)
{
    switch (linkOf(handle)) {
    case KAVRI_IF_GIGE:
        QCoreApplication::processEvents();
        return m_pGigeFrmGrabber ? m_pGigeFrmGrabber->AvailableFrames() : 0;
    case KAVRI_IF_UART:
        return m_pSolios ? m_pSolios->FramesAvailable() : 0;
    default:
        return 0;
    }
}

uint16_t* KAVRI_ReadGigeScienceFrame(unsigned long handle, uint16_t timeoutMs)
{
    GigeFrameGrabber* grabber = m_pGigeFrmGrabber;
    if (linkOf(handle) != KAVRI_IF_GIGE || !grabber)
        return nullptr;
    bool timedOut = false;
    uint16_t* frame = waitForFrame(
        timeoutMs, [grabber] { return grabber->AvailableFrames() > 0; },
        [grabber] { return reinterpret_cast<uint16_t*>(grabber->GetNextFrameAsync()); }, timedOut);
    if (timedOut)
        setError("GigE timeout, no available frames");
    return frame;
}

uint16_t* KAVRI_ReadCamlinkScienceFrame(unsigned long handle, const char* fileName, uint16_t timeoutMs)
{
    MatroxSolios* grabber = m_pSolios;
    if (linkOf(handle) != KAVRI_IF_UART || !grabber)
        return nullptr;
    const QString saveAs = fileName ? QString::fromLatin1(fileName) : QString();
    bool timedOut = false;
    uint16_t* frame = waitForFrame(
        timeoutMs, [grabber] { return grabber->FramesAvailable() > 0; },
        [&] { return grabber->GetNextFrameAsync(saveAs, false); }, timedOut);
    if (!frame && !timedOut)
        copyError(grabber->GetLastErrString()); // frames overwritten before they were fetched
    if (frame && !grabber->LastFrameSaved()) {
        // The caller asked for the file; a frame without it is a failed read.
        copyError(grabber->GetLastErrString());
        return nullptr;
    }
    return frame;
}

uint16_t* KAVRI_ReadUSBScienceFrame(unsigned long handle, uint16_t timeoutMs)
{
    if (linkOf(handle) != KAVRI_IF_USB)
        return nullptr;
    if (!initialized())
        return nullptr;
    unsigned long bytes = 0;
    auto* frame = reinterpret_cast<uint16_t*>(pInterface->GetNextUSBImage(timeoutMs, &bytes));
    if (!frame)
        copyInterfaceError();
    return frame;
}

int KAVRI_ReadGigeScienceData(unsigned long handle, uint16_t timeoutMs, int64_t n, uint16_t* buffer)
{
    if (!dataReadValid(n, handle, KAVRI_IF_GIGE, kNotGige))
        return 0;
    GigeFrameGrabber* grabber = m_pGigeFrmGrabber;
    if (!grabber || !pointersGiven({buffer}))
        return 0;
    QElapsedTimer clock;
    clock.start();
    int64_t words = 0;
    do {
        const int64_t bytes = grabber->GetGigeScienceDataSync0(n - words, reinterpret_cast<char*>(buffer + words));
        QCoreApplication::processEvents();
        if (bytes > 0) // a failed socket read delivers nothing
            words += bytes / 2;
    } while (clock.elapsed() <= timeoutMs && words < n);
    return int(words);
}

int KAVRI_ReadUSBScienceData(unsigned long handle, uint16_t timeoutMs, int64_t n, uint16_t* buffer)
{
    if (!dataReadValid(n, handle, KAVRI_IF_USB, kNotUsb) || !initialized() || !pointersGiven({buffer}))
        return 0;
    const long words = pInterface->GetUSBScienceData(timeoutMs, long(n), buffer);
    if (words == 0 && !pInterface->m_pUsbBuffers)
        copyInterfaceError(); // not configured
    return int(words);
}

int KAVRI_CloseCamlinkScienceInterface(unsigned long, uint8_t cardMask)
{
    releaseCamLinkGrabber();
    if (!initialized())
        return 1;
    if (!pInterface->WriteKAVRIReg(KAVRI_REG_CAMLINK_CONFIG, 0, cardMask)) {
        setError("Disabling Camlink science interface mode failed ");
        return 1;
    }
    return 0;
}

int KAVRI_CloseGigeScienceInterface(unsigned long handle, uint8_t cardMask)
{
    if (!onLink(handle, KAVRI_IF_GIGE, kNotGige))
        return 1;
    if (!m_pGigeFrmGrabber)
        return 0;
    const bool closed = m_pGigeFrmGrabber->CloseScienceInterface(cardMask);
    if (!closed)
        copyError(QStringLiteral("Close GigE science interface failed: ") + pInterface->ErrorString());
    releaseGigeGrabber();
    return closed ? 0 : 1;
}

int KAVRI_CloseUSBScienceInterface(unsigned long handle, uint8_t cardMask)
{
    if (!onLink(handle, KAVRI_IF_USB, kNotUsb) || !initialized())
        return 1;
    if (!pInterface->CloseUSBScienceInterface(cardMask)) {
        copyInterfaceError();
        return 1;
    }
    return 0;
}
