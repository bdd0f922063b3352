#pragma once
// One acquisition's science path over one link: set-up, the wait for the
// first data, the frames one by one, stop and close. Both programs drive it
// the same way; it logs nothing: each program logs its own lines from the
// status and the library's error text that the path hands back.
#include "kavri_types.h"

#include <QString>

#include <cstdint>
#include <functional>

// What a set-up needs; each link reads its own part.
struct ScienceSetUp {
    uint16_t mode = 0;        // science mode word of the link
    uint32_t framePixels = 0; // 16-bit pixels of one frame (GigE, USB)
    uint8_t cardMask = 0;
    bool debugLog = false; // GigE and USB: the library's science debug log
    // Camera Link
    QString dcfFile;
    uint16_t cameraLinkWidth = 0;
    uint16_t cameraLinkHeight = 0;
    uint16_t lineWord = 1000;
    // GigE
    uint16_t sciencePort = KAVRI_SCIENCE_PORT;
    // USB
    short usbBuffers = 0;
};

// What a successful set-up reached, for the windows' figures.
struct ScienceFigures {
    int buffers = 0;                   // Camera Link buffers allocated, GigE ring frames, USB buffers asked for
    int receiveKB = 0;                 // GigE: socket receive buffer granted, in KB of 1000 bytes
    unsigned short usbTransfers = 0;   // USB: the bridge's transfer buffers...
    unsigned int usbTransferBytes = 0; // ...and the bytes of each
    int64_t reservedMemory = 0;        // Camera Link: the frame grabber's reserved memory in bytes
};

enum class ScienceOutcome { Frame, Stopped, TimedOut, Failed };

// How to wait: a bound, the caller's stop check on every pass (a non-zero
// result ends the wait and is handed back; the programs' stop checks serve
// the events) and an optional call on every pass that found nothing yet.
struct ScienceWait {
    int64_t timeoutMs = 0;
    std::function<int()> stopCheck;
    std::function<void()> onPass;
};

struct ScienceFrame {
    ScienceOutcome outcome = ScienceOutcome::Failed;
    int stopCode = 0;                 // Stopped: what the stop check returned
    const uint16_t* pixels = nullptr; // valid until the next nextFrame, setUp or close
    uint64_t pixelCount = 0;          // 16-bit pixels behind `pixels` (a short USB frame: those read)
    int64_t bufferBytes = 0;          // Camera Link: bytes of the grab buffer behind `pixels`
    bool saved = true;                // Camera Link: the TIFF file asked for was written
    QString error;                    // Failed, or not saved: the library's text
};

class SciencePath {
public:
    SciencePath() = default;
    SciencePath(const SciencePath&) = delete;
    SciencePath& operator=(const SciencePath&) = delete;
    // Each link's destructor closes what a set-up opened and was not closed.
    virtual ~SciencePath() = default;

    // Switches the card's science output to the link and prepares the PC's
    // side. False with errorString(); a failed set-up is closed like any other.
    bool setUp(const ScienceSetUp& setUp);
    const ScienceFigures& figures() const { return m_figures; }
    QString errorString() const { return m_error; }

    // Whether any science data has come: whole frames, part of one already
    // taken in, or bytes arriving. Data taken in by a stop check that served
    // events count too.
    virtual bool framesReady() = 0;
    // Whole frames waiting, for the windows' counters.
    virtual int availableFrames() = 0;

    // Waits until framesReady(): Frame (no pixels), Stopped or TimedOut.
    ScienceFrame waitForData(const ScienceWait& wait);
    // Waits for the next frame and fetches it. Camera Link saves it as TIFF
    // when a file is named and shows it in the grabber's viewer on `show`.
    ScienceFrame nextFrame(const ScienceWait& wait, const QString& tiffFile = QString(), bool show = false);

    // The card register whose 1 starts the port-FIFO test pattern and whose 0 stops it.
    virtual uint16_t patternStartRegister() const = 0;
    // Stops taking frames in (Camera Link's capture); what was taken stays.
    virtual bool stop() { return true; }
    // Switches the card's output off and releases the link, once per set-up.
    bool close();
    // A set-up was made (whether or not it succeeded) and not closed since.
    bool isOpen() const { return m_open; }

protected:
    virtual bool setUpLink(const ScienceSetUp& setUp, ScienceFigures& figures, QString& error) = 0;
    // A whole frame waits to be fetched (USB: any data; the read waits for the rest).
    virtual bool frameWaiting() = 0;
    virtual ScienceFrame fetchFrame(int64_t timeoutMs, const QString& tiffFile, bool show) = 0;
    virtual bool closeLink(uint8_t cardMask) = 0;
    // What a pass that found nothing does before the next one.
    virtual void pollPause() {}

private:
    ScienceFrame waitUntil(const ScienceWait& wait, const std::function<bool()>& ready);

    ScienceFigures m_figures;
    QString m_error;
    uint8_t m_cardMask = 0;
    bool m_open = false; // a set-up was made and not closed
};
