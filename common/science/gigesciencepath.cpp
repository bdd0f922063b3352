#include "gigesciencepath.h"

#include "science/gigeframegrabber.h"

GigeSciencePath::GigeSciencePath(KavriInterface& kavri) : m_kavri(kavri) {}

GigeSciencePath::~GigeSciencePath() { close(); }

bool GigeSciencePath::setUpLink(const ScienceSetUp& setUp, ScienceFigures& figures, QString& error)
{
    m_framePixels = setUp.framePixels;
    m_grabber = std::make_unique<GigeFrameGrabber>(setUp.debugLog);
    // Frame size 0 is the grabber's raw mode, which never makes a frame.
    if (m_framePixels == 0) {
        error = QStringLiteral("Invalid frame size of 0 pixels for the GigE science interface");
        return false;
    }
    int receiveKB = 0;
    if (!m_grabber->ConfigScienceInterface(&m_kavri, setUp.mode, m_framePixels, setUp.sciencePort, receiveKB,
                                           setUp.cardMask)) {
        error = m_grabber->m_errorString;
        return false;
    }
    figures.buffers = m_grabber->m_nRingFrames;
    figures.receiveKB = receiveKB;
    return true;
}

// Frames in the ring and the part of the next one count as well as bytes
// arriving now: a stop check that served events may have taken them in, and
// the socket then reports nothing new.
bool GigeSciencePath::framesReady()
{
    return m_grabber &&
           (m_grabber->AvailableFrames() > 0 || !m_grabber->m_partialFrame.isEmpty() ||
            m_grabber->IsScienceDataAvailable(1));
}

int GigeSciencePath::availableFrames() { return m_grabber ? m_grabber->AvailableFrames() : 0; }

bool GigeSciencePath::frameWaiting() { return m_grabber && m_grabber->AvailableFrames() > 0; }

// Takes in what arrives within a millisecond, whether or not the caller's
// stop check serves events.
void GigeSciencePath::pollPause()
{
    if (m_grabber)
        m_grabber->IsScienceDataAvailable(1);
}

ScienceFrame GigeSciencePath::fetchFrame(int64_t, const QString&, bool)
{
    ScienceFrame frame;
    const char* bytes = m_grabber->GetNextFrameAsync();
    if (!bytes) {
        frame.error = m_grabber->m_errorString;
        return frame;
    }
    frame.outcome = ScienceOutcome::Frame;
    frame.pixels = reinterpret_cast<const uint16_t*>(bytes);
    frame.pixelCount = m_framePixels;
    return frame;
}

bool GigeSciencePath::closeLink(uint8_t cardMask)
{
    if (!m_grabber)
        return true;
    const bool closed = m_grabber->CloseScienceInterface(cardMask);
    m_grabber.reset();
    return closed;
}
