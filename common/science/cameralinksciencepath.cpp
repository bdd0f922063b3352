/*
 * Implements the SciencePath hooks over a Camera Link frame grabber that the constructor creates
 * and this object owns. setUpLink configures the grabber through the card interface and reports
 * its buffer count and reserved memory. framesReady, availableFrames and frameWaiting all read the
 * grabber's count of available frames. fetchFrame takes the next frame and hands the grabber a
 * TIFF name and a show flag. The destructor calls close().
 */
#include "cameralinksciencepath.h"

#include "kavriinterface.h"
#include "science/matroxsolios.h"

CameraLinkSciencePath::CameraLinkSciencePath(KavriInterface& kavri)
    : m_kavri(kavri), m_grabber(std::make_unique<MatroxSolios>())
{
}

CameraLinkSciencePath::~CameraLinkSciencePath() { close(); }

bool CameraLinkSciencePath::setUpLink(const ScienceSetUp& setUp, ScienceFigures& figures, QString& error)
{
    short buffers = 0;
    if (!m_grabber->ConfigScienceInterface(&m_kavri, setUp.mode, setUp.dcfFile, setUp.lineWord,
                                           setUp.cameraLinkWidth, setUp.cameraLinkHeight, &buffers,
                                           setUp.cardMask)) {
        error = m_grabber->GetLastErrString();
        return false;
    }
    figures.buffers = buffers;
    figures.reservedMemory = m_grabber->GetReservedMemory();
    return true;
}

// The grabber takes whole frames only: there is no part of one to count.
bool CameraLinkSciencePath::framesReady() { return m_grabber->FramesAvailable() > 0; }

int CameraLinkSciencePath::availableFrames() { return m_grabber->FramesAvailable(); }

bool CameraLinkSciencePath::frameWaiting() { return framesReady(); }

bool CameraLinkSciencePath::stop() { return m_grabber->StopAsyncCapture(); }

// The timeout argument is unused here; GetNextFrameAsync takes no timeout.
ScienceFrame CameraLinkSciencePath::fetchFrame(int64_t, const QString& tiffFile, bool show)
{
    ScienceFrame frame;
    const unsigned short* pixels = m_grabber->GetNextFrameAsync(tiffFile, show);
    // A null pointer leaves outcome at its default and carries the grabber's error text.
    if (!pixels) {
        frame.error = m_grabber->GetLastErrString();
        return frame;
    }
    frame.outcome = ScienceOutcome::Frame;
    frame.pixels = pixels;
    frame.bufferBytes = m_grabber->FrameBufferBytes();
    // Pixels are 16-bit, so the byte count halves: a buffer of 2,097,152 bytes gives 1,048,576
    // pixels.
    frame.pixelCount = uint64_t(frame.bufferBytes / 2);
    frame.saved = m_grabber->LastFrameSaved();
    // A frame that was fetched but not saved still returns as Frame, with error set to the reason
    // it was not saved.
    if (!frame.saved)
        frame.error = m_grabber->GetLastErrString();
    return frame;
}

// The capture stops before the grabber frees what it writes into; the card's
// output goes off last, whatever the grabber reported.
bool CameraLinkSciencePath::closeLink(uint8_t cardMask)
{
    m_grabber->StopAsyncCapture();
    m_grabber->CloseSoliosCard();
    return m_kavri.WriteKAVRIReg(KAVRI_REG_CAMLINK_CONFIG, 0, cardMask);
}
