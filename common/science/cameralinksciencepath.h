#pragma once
// Science data over Camera Link: the frame grabber captures the card's
// frames into its ring on its own thread; the path hands them out in order.
#include "sciencepath.h"

#include <memory>

class KavriInterface;
class MatroxSolios;

class CameraLinkSciencePath : public SciencePath {
public:
    explicit CameraLinkSciencePath(KavriInterface& kavri);
    ~CameraLinkSciencePath() override;

    bool framesReady() override;
    int availableFrames() override;
    uint16_t patternStartRegister() const override { return KAVRI_REG_CAMLINK_CONFIG; }
    bool stop() override;

protected:
    bool setUpLink(const ScienceSetUp& setUp, ScienceFigures& figures, QString& error) override;
    bool frameWaiting() override;
    ScienceFrame fetchFrame(int64_t timeoutMs, const QString& tiffFile, bool show) override;
    bool closeLink(uint8_t cardMask) override;

private:
    KavriInterface& m_kavri;
    std::unique_ptr<MatroxSolios> m_grabber;
};
