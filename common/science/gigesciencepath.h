#pragma once
// Science data over GigE: the card streams on a TCP connection of its own,
// which the grabber cuts into frames in its ring while the caller's thread
// serves events or waits on the socket.
#include "sciencepath.h"

#include <memory>

class GigeFrameGrabber;
class KavriInterface;

class GigeSciencePath : public SciencePath {
public:
    explicit GigeSciencePath(KavriInterface& kavri);
    ~GigeSciencePath() override;

    bool framesReady() override;
    int availableFrames() override;
    uint16_t patternStartRegister() const override { return KAVRI_REG_GIGE_PATTERN_START; }
    // The grabber of the last set-up (none before it), for tests that hold
    // the event loop while it takes data in.
    GigeFrameGrabber* grabber() const { return m_grabber.get(); }

protected:
    bool setUpLink(const ScienceSetUp& setUp, ScienceFigures& figures, QString& error) override;
    bool frameWaiting() override;
    ScienceFrame fetchFrame(int64_t timeoutMs, const QString& tiffFile, bool show) override;
    bool closeLink(uint8_t cardMask) override;
    void pollPause() override;

private:
    KavriInterface& m_kavri;
    // Made by each set-up: its debug log is chosen when it is made.
    std::unique_ptr<GigeFrameGrabber> m_grabber;
    uint32_t m_framePixels = 0;
};
