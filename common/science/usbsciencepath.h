#pragma once
// Science data over USB: the card-access object switches the card's output
// to the bridge and reads the pipe; the path reads each frame into a buffer
// of its own.
#include "sciencepath.h"

#include <memory>

class KavriInterface;

class UsbSciencePath : public SciencePath {
public:
    explicit UsbSciencePath(KavriInterface& kavri);
    ~UsbSciencePath() override;

    bool framesReady() override;
    int availableFrames() override;
    uint16_t patternStartRegister() const override { return KAVRI_REG_USB_PATTERN_START; }

protected:
    bool setUpLink(const ScienceSetUp& setUp, ScienceFigures& figures, QString& error) override;
    bool frameWaiting() override;
    ScienceFrame fetchFrame(int64_t timeoutMs, const QString& tiffFile, bool show) override;
    bool closeLink(uint8_t cardMask) override;
    void pollPause() override;

private:
    KavriInterface& m_kavri;
    uint32_t m_framePixels = 0;
    // Kept from frame to frame while the frame size stays.
    std::unique_ptr<uint16_t[]> m_frame;
    uint32_t m_framePixelsHeld = 0;
};
