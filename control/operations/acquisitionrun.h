#pragma once
// One acquisition on the card after its frame source was set up: the error
// counters before, the exposures (sync script, trigger, the wait for the
// first data, every frame fetched and written in turn, the viewer on the
// first one, the check of a card test pattern), the ASIC's default mode, the
// science path closed on every way out, and the counters compared. It owns
// the acquisition's science path. The stop check, the viewer and the
// firmware query stay the window's, through the events given.
#include "acquisitiontarget.h"
#include "services/framefilewriter.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class FrameNames;
class KavriInterface;
class SciencePath;
struct ScheduledFrame;
struct ScienceFrame;
struct ScienceWait;

// The image of a frame, fixed when Acquire is pressed.
struct AcquisitionImage {
    uint16_t width = 1;           // m_imgWidth
    uint16_t height = 1;          // m_imgHeight
    uint16_t cameraLinkWidth = 1; // m_clWidth: pixels of a grabbed line
    bool splitAsics = false;      // chkProcessMultiSciData: one file per ASIC
};

// The exposures, as the tab gives them after the set-up.
struct ExposurePlan {
    QString base; // the files' base name
    int triggerTimeoutMs = 0;
    int frameTimeoutMs = 0;
    int64_t exposures = 0;
    uint16_t resets = 0; // reset frames sent per exposure
    int64_t readFrames = 0;
    QStringList asicNames; // of the science set-up
    uint32_t blockSize = 0;
    bool tiff = false;             // Camera Link frames as TIFF
    bool view = false;             // the viewer on the first frame of each exposure
    bool cameraLinkViewer = false; // each Camera Link frame in the grabber's display
    QString syncScript;            // resolved; empty: none
    bool syncPerAcquisition = false;
    bool syncPerExposure = false;
};

struct AcquisitionEvents {
    AcquisitionLog log;
    AcquisitionStopCheck stopCheck;
    // Starts the viewer on a frame's files (one per ASIC when split).
    std::function<void(const QString& frame, int nAsics)> showFrame;
    // The error counters' names of the cards' firmware, asked after the run.
    std::function<QStringList()> counterNames;
    // Between the pattern check's frames: serves the window's pending events
    // and takes a Stop pressed meanwhile (the press is cleared); true ends
    // the check.
    std::function<bool()> serveEventsTakingStop;
};

class AcquisitionRun {
public:
    AcquisitionRun(KavriInterface& kavri, const AcquisitionTarget& target, const FrameFileSettings& files,
                   const AcquisitionImage& image, AcquisitionEvents events);
    ~AcquisitionRun();
    AcquisitionRun(const AcquisitionRun&) = delete;
    AcquisitionRun& operator=(const AcquisitionRun&) = delete;

    // Reads the error counters, then makes the link's science path; false
    // (logged) when the counters cannot be read: nothing was opened.
    bool begin();
    // None before begin() and after finish(), or without a link.
    SciencePath* sciencePath() const { return m_path.get(); }
    // The FIFO routing of a test pattern may add cards.
    void setKavriMask(uint8_t mask) { m_target.kavriMask = mask; }

    // After the science set-up: every exposure; false at the first failure or stop.
    bool exposures(const ExposurePlan& plan);
    // Starts an exposure and waits for its first data: 0 data (or a USB
    // pattern started), else the stop check's result or 2 on a failure.
    int trigger(int timeoutMs);
    // Waits for the next frame on the link, fetches it and writes its files.
    bool fetchFrame(int64_t timeoutMs, const QString& name, bool tiff, bool cameraLinkViewer, uint16_t nAsics,
                    uint16_t blockSize);
    // One image into its files (guide windows cut out, rows sorted).
    bool writeImage(const QString& name, uint32_t width, uint32_t height, uint16_t* data, size_t dataPixels);

    // The ASIC's default mode, the science path closed, the counters read
    // again and compared. True when `ok` stays and no counter changed.
    bool finish(bool ok);

private:
    bool loadSyncScript(const QString& script);
    bool takeFrame(const ScheduledFrame& frame, const ExposurePlan& plan);
    void checkPattern(const FrameNames& names, const ExposurePlan& plan);
    bool startPattern();
    bool fetchCameraLinkFrame(const ScienceWait& wait, const QString& name, bool tiff, bool viewer);
    QString failedFrameLine(const ScienceFrame& frame) const;
    bool writeFrame(const QString& name, uint16_t* frame, size_t framePixels, uint16_t nAsics, uint16_t blockSize);
    void closeSciencePath();
    bool compareCounters(bool ok);
    void logLines(const QStringList& lines) const;
    void log(const QString& line) const { m_events.log(line, false); }

    KavriInterface& m_kavri;
    AcquisitionTarget m_target;
    const QString m_cardText; // of the cards when Acquire was pressed
    AcquisitionImage m_image;
    AcquisitionEvents m_events;
    FrameFileWriter m_writer;
    std::unique_ptr<SciencePath> m_path;
    QVector<unsigned int> m_countersBefore;
    QElapsedTimer m_progress;
    std::vector<uint16_t> m_cameraLinkImage; // the image cut out of a grab buffer
};
