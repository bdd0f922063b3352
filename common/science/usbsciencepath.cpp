/*
 * Science data over USB through the card-access object. A set-up configures the bridge and records
 * the frame size. Each fetch reads one frame into a buffer that is kept while that size holds.
 * Close frees the buffer before the bridge's interface closes. An empty pass of a wait sleeps 2
 * ms.
 */
#include "usbsciencepath.h"

#include "kavriinterface.h"

#include <QThread>

#include <algorithm>
#include <climits>
#include <new>

namespace {
constexpr unsigned long kPollMs = 2;
} // namespace

UsbSciencePath::UsbSciencePath(KavriInterface& kavri) : m_kavri(kavri) {}

// The base close() does nothing unless a set-up is still open.
UsbSciencePath::~UsbSciencePath() { close(); }

bool UsbSciencePath::setUpLink(const ScienceSetUp& setUp, ScienceFigures& figures, QString& error)
{
    m_framePixels = setUp.framePixels;
    if (!m_kavri.ConfigureUSBScienceInterface(setUp.mode, setUp.usbBuffers, setUp.framePixels, setUp.cardMask,
                                              setUp.debugLog)) {
        error = m_kavri.ErrorString();
        return false;
    }
    figures.buffers = setUp.usbBuffers;
    // The configuration sized the same buffers: this cannot refuse them now.
    m_kavri.GetUSBBufferSize(setUp.usbBuffers, setUp.framePixels, figures.usbTransfers, figures.usbTransferBytes);
    return true;
}

bool UsbSciencePath::framesReady() { return m_kavri.AvailableUSBScienceData() != 0; }

int UsbSciencePath::availableFrames() { return int(std::min<unsigned int>(m_kavri.AvailableUSBImages(), INT_MAX)); }

bool UsbSciencePath::frameWaiting() { return framesReady(); }

void UsbSciencePath::pollPause() { QThread::msleep(kPollMs); }

ScienceFrame UsbSciencePath::fetchFrame(int64_t timeoutMs, const QString&, bool)
{
    ScienceFrame frame;
    // The buffer is rebuilt when the set-up's frame size changed or no buffer is held. A zero size
    // gets no buffer, so the fetch ends Failed with the allocation line.
    if (m_framePixelsHeld != m_framePixels || !m_frame) {
        m_frame.reset(m_framePixels == 0 ? nullptr : new (std::nothrow) uint16_t[m_framePixels]);
        m_framePixelsHeld = m_frame ? m_framePixels : 0;
        if (!m_frame) {
            frame.error = QStringLiteral("Allocating a buffer of %1 pixels for the frame failed").arg(m_framePixels);
            return frame;
        }
    }
    // The 64-bit bound is clamped to the int the read takes, so 5000000000 ms becomes INT_MAX
    // rather than wrapping.
    const int bound = int(std::clamp<int64_t>(timeoutMs, INT_MIN, INT_MAX));
    const long read = m_kavri.GetUSBScienceData(bound, long(m_framePixels), m_frame.get());
    frame.pixels = m_frame.get();
    // A negative read counts as no pixels. A short read still hands back the pixels read, with the
    // library's error, and the outcome stays Failed.
    frame.pixelCount = uint64_t(std::max(read, 0L));
    if (read != long(m_framePixels)) {
        frame.error = m_kavri.ErrorString();
        return frame;
    }
    frame.outcome = ScienceOutcome::Frame;
    return frame;
}

bool UsbSciencePath::closeLink(uint8_t cardMask)
{
    m_frame.reset();
    m_framePixelsHeld = 0;
    return m_kavri.CloseUSBScienceInterface(cardMask);
}
