#pragma once
// kavriapp's ramp mode: up the ramp or Fowler sampling with reset frames,
// groups and reads, or a series of card test-pattern frames; one trigger,
// then every frame as the grabber takes it in, into FITS files or through one
// frame buffer; the Fowler CDS and the pattern check afterwards.
#include "acquisitionmodes.h"

class RampSchedule;

class RampAcquisition {
public:
    // frameBuffer: the window's frame buffer, which a ramp without FITS
    // files fills and which is released whichever way the ramp ends.
    RampAcquisition(ModeInputs inputs, AcquisitionLog log, AcquisitionSteps steps, unsigned short*& frameBuffer);

    bool run();

private:
    // The counts (of a normal ramp) and, for debugging, the time-outs.
    void logReadout(const RampSchedule& schedule, const RampAcqConfig& ramp);
    // The frames of the ramp; false when a frame request failed. `counted`
    // reads were taken; `halted` when a halt left reads out.
    bool acquireFrames(const RampSchedule& schedule, FitsHeader& header, uint64_t& counted, bool& halted);
    void closingSteps(const RampSchedule& schedule, bool fowler);
    void verifyPatternSeries(const RampSchedule& schedule, uint64_t frames);

    ModeInputs m_inputs;
    AcquisitionLog m_log;
    AcquisitionSteps m_steps;
    unsigned short*& m_frameBuffer;
};
