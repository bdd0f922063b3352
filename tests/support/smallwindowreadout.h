#pragma once
// The HxRG readout that kavriapp's acquisition tests run: slow mode, a window
// of x by y pixels at the detector's corner (its reference rows and columns
// inside), programmed into the ASIC as Set Config does.
#include "exposureconfig.h"
#include "kavriinterface.h"

#include <cstdint>

struct AcquisitionConfig {
    unsigned short width = 64;
    unsigned short height = 64;
    uint16_t ramps = 1, resets = 1, reads = 1, groups = 1, drops = 0;
    uint16_t extraPixels = 0; // clocked, not sent: they stretch the frame time
    bool fowler = false;
    float fowlerSeconds = 0;
    bool resetFrames = false;
    // The fast 12-bit readout of a vertical-window build: whole rows, the
    // window's rows only.
    bool fast = false;
};

// Writes the readout to the ASICs and fills the records as Set Config
// stores them, the frame time worked out from the ASIC's own geometry.
// False with the library's error text.
inline bool programSmallWindow(KavriInterface& kavri, const AcquisitionConfig& c, unsigned char cards,
                               unsigned char asics, RampAcqConfig& ramp, ExposureConfig& exp)
{
    ramp = RampAcqConfig();
    ramp.nRamps = c.ramps;
    ramp.nResets = c.resets;
    ramp.nReads = c.reads;
    ramp.nGroups = c.groups;
    ramp.nDrops = c.drops;
    ramp.nExtraPixels = c.extraPixels;
    ramp.expTime = c.fowlerSeconds;
    ramp.xStart = 0;
    ramp.yStart = 0;
    ramp.xStop = c.width - 1;
    ramp.yStop = c.height - 1;
    exp = ExposureConfig();
    exp.muxType = 2;
    exp.nOutputs = 32;
    exp.bWindowMode = 1;
    exp.bFowler = c.fowler;
    exp.bOutputResetFrames = c.resetFrames;
    exp.gain = 1;
    exp.compCap = 1;
    exp.scanDirection = 4;
    exp.preampInput = 0x4a0a;
    exp.dataMode = 10;
    exp.bLvds = 1;
    exp.sfiRows = 2046;
    exp.bFastMode = c.fast;
    exp.bVertWindowFirmware = c.fast;
    if (!kavri.SetExposureParameters(&ramp, &exp, asics, cards))
        return false;
    unsigned int geometry[2] = {};
    if (!kavri.ReadASICBlock(0x4008, 2, geometry, asics, false, false))
        return false;
    ramp.frameTime = kavri.GetHxRGPixelTime(c.fast, cards, asics) * float(geometry[0]) * float(geometry[1]);
    return true;
}
