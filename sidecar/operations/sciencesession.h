#pragma once
// One kavriapp acquisition's science path over the link chosen at Acquire:
// the set-up with the ASIC idle check, the trigger of the ASIC or the card
// test pattern and the wait for the first data, each frame into its FITS
// file or the frame buffer, the stop that Halt asks for, and the close. It
// drives the shared science path and logs kavriapp's own lines; the window
// reads the form into the inputs and serves events through the callbacks.
#include "acquisitionlog.h"
#include "exposureconfig.h"
#include "fitsheader.h"
#include "sciencelink.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class KavriInterface;
class SciencePath;
struct ScienceFrame;
struct ScienceWait;

// What the set-up reads from the form and the window when it runs (after a
// mode's configuration, which may change the frame size).
struct ScienceLinkInputs {
    bool testPattern = false; // chkKAVRIPat: the card's pattern, not the ASIC
    bool fastMode = false;    // rdFast
    bool dualPipe = false;    // chkDualPipe (USB)
    bool debugLog = false;    // chkSciDebug
    QString usbBuffers;       // txtUSBBuf
    QString dcfFile;          // Camera Link
    uint16_t frameX = 0;
    uint16_t frameY = 0;
    uint32_t framePixels = 0;
};

// What the trigger reads from the form.
struct TriggerInputs {
    bool testPattern = false;     // chkKAVRIPat
    bool externalTrigger = false; // chkExternalTrigger
    bool lineBoundary = false;    // chkLineBoundary
    bool overwrite = false;       // chkOverwriteAcq
};

// One frame asked for: into fileBase + ".fits", or copied into frameBuffer
// (a frame's pixels) when no FITS file is wanted. Camera Link also saves it
// as fileBase + ".tif" and shows it when asked.
struct FrameRequest {
    int64_t timeoutMs = 0;
    QString fileBase;
    bool writeFits = true;
    bool showFrame = false;
    uint16_t* frameBuffer = nullptr;
};

// What the window does for the session.
struct ScienceCallbacks {
    std::function<int()> stopCheck;                         // the halt check with its lines: 0 runs on
    std::function<void(long acquired, long available)> reportCounter;
    std::function<void(int buffers)> showBuffers;          // the buffers the set-up allocated
    std::function<void(int ms)> serveEvents;               // the wait after a stop
};

class ScienceSession {
public:
    // No link: nothing is set up and no data ever comes.
    ScienceSession(KavriInterface& kavri, ScienceLink link, uint8_t cardMask, uint8_t asicMask, AcquisitionLog log,
                   ScienceCallbacks callbacks);
    ~ScienceSession(); // closes
    ScienceSession(const ScienceSession&) = delete;
    ScienceSession& operator=(const ScienceSession&) = delete;

    ScienceLink link() const { return m_link; }
    SciencePath* path() const { return m_path.get(); }

    // ConfigureScienceInterface: true when the link is ready (or there is none).
    bool configure(const ScienceLinkInputs& inputs);
    // TriggerImageAcquisition: 0 data is coming, 1 halted, 2 failed.
    int trigger(const TriggerInputs& inputs, int timeoutMs);
    // GetScienceData: the frame fetched and stored.
    bool fetch(const FrameRequest& request, const FitsHeader& header);
    // The stop of a halt: the pattern's trigger (patternStop) or the ASIC
    // stopped, a frame time's wait, the capture stopped. 1 stopped, 2 failed.
    int halt(bool report, bool patternStop, const RampAcqConfig& ramp);
    // Whole frames waiting; -1 without a link.
    long availableFrames() const;
    // Switches the card's science output off and releases the link, once.
    void close();

private:
    bool idleAsic();
    bool setUpLink(const ScienceLinkInputs& inputs);
    int startPattern();
    int startAsic(const TriggerInputs& inputs);
    int waitWithoutLink(int timeoutMs);
    ScienceWait frameWait(int64_t timeoutMs) const;
    bool fetchCameraLink(const FrameRequest& request, const FitsHeader& header);
    bool fetchFailed(const ScienceFrame& frame);
    bool store(const uint16_t* pixels, const FrameRequest& request, const FitsHeader& header);

    KavriInterface& m_kavri;
    ScienceLink m_link;
    uint8_t m_cardMask;
    uint8_t m_asicMask;
    AcquisitionLog m_log;
    ScienceCallbacks m_callbacks;
    std::unique_ptr<SciencePath> m_path;
    bool m_setUpTried = false;
    bool m_closed = false;
    // The frame the set-up was made for.
    uint16_t m_frameX = 0;
    uint16_t m_frameY = 0;
    uint32_t m_framePixels = 0;
};
