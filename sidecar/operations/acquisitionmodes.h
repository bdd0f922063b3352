#pragma once
// kavriapp's short acquisition modes: a single reference frame, a CDS pair
// and the two CDS pairs of the CDS noise, each into a new time-stamped image
// folder, with the analysis and the viewer after it. A mode runs the steps
// of the window that it names (the readout set-up through the form's
// buttons, the FITS header, the science path) through AcquisitionSteps.
#include "acquisitionlog.h"
#include "exposureconfig.h"
#include "fitsheader.h"

#include <QString>

#include <functional>

struct ShortMode;

// What a mode reads from the form when it starts.
struct ModeInputs {
    QString imagePath;        // txtImgPath, trimmed
    bool testPattern = false; // chkKAVRIPat: the card's pattern, checked afterwards
    bool debugLog = false;    // chkSciDebug: the time-outs are logged
    bool fastMode = false;    // rdFast: the pattern's format
    bool writeFits = true;    // chkFits (ramp): FITS files, else the frame buffer
    bool showFrames = false;  // chkCLViewer (ramp): Camera Link frames shown
};

// What the readout set-up left: the stored records, the frame size and the
// form's test-pattern frame count.
struct ReadoutState {
    RampAcqConfig ramp;
    ExposureConfig exposure;
    uint32_t framePixels = 0;
    QString patternFrames; // txtNumPat
};

// The window's steps that a mode runs.
struct AcquisitionSteps {
    // The mode's counts into the ramp fields (and the pattern's frame count).
    std::function<void(const ShortMode& mode)> presetCounts;
    // The test pattern's or the configuration's set-up through its button;
    // a failure logs the text given (empty: nothing).
    std::function<bool(const QString& patternFailed, const QString& configFailed)> setUpReadout;
    std::function<ReadoutState()> readoutState;
    std::function<FitsHeader()> createHeader;          // CreateFitsHeader
    std::function<bool()> configureScience;            // ConfigureScienceInterface
    std::function<int(int timeoutMs)> trigger;         // TriggerImageAcquisition
    std::function<bool(long timeoutMs, const QString& fileBase, FitsHeader& header, bool writeFits, bool showFrame)>
        getScienceData;                                // GetScienceData
    std::function<int(bool report)> isStopped;         // GUI_IsAcquistionStopped
    std::function<void(long acquired, long available)> reportCounter; // GUI_ReportHxRGFrameCounter
    std::function<void(const QString& file)> show;     // the DS9 viewer
    // Between the pattern check's frames: serves the window's pending events
    // and takes a Halt pressed meanwhile (the press is cleared); true ends
    // the check.
    std::function<bool()> serveEventsTakingHalt;
};

class AcquisitionModes {
public:
    AcquisitionModes(ModeInputs inputs, AcquisitionLog log, AcquisitionSteps steps);

    bool singleFrame(const QString& kind);
    bool cds(const QString& kind);
    bool cdsNoise(const QString& kind);

private:
    // The shared steps up to the trigger.
    struct Start {
        QString base;
        FitsHeader header;
        long trigger = 0;
        long fifo = 0;
    };
    bool start(const ShortMode& mode, const QString& kind, Start& start);
    // False when the frame cannot be read back; a differing pixel is only logged.
    bool verifySinglePattern(const QString& file);

    ModeInputs m_inputs;
    AcquisitionLog m_log;
    AcquisitionSteps m_steps;
};
