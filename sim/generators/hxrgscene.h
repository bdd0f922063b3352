#pragma once
// The detector scene behind an emulated SIDECAR ASIC, and the frames it reads
// out. Every pixel carries the bias, its output's offset and its row's drift;
// both change from frame to frame. The four reference rows and columns at each
// edge of the detector, and the reference output's columns, carry only these.
// Active pixels add a signal that grows with the time since their reset at a
// flux, and Gaussian read noise of sigma from a seeded generator keyed by
// ASIC, frame and pixel. So a CDS, a Fowler difference or a noise image of
// emulated frames is known in advance; the reference corrections of the
// analysis take the offsets and the (linear) drift out exactly.
#include "generators/hxrgreadout.h"
#include "generators/ipcgrid.h"

#include <cstdint>

namespace kavrisim {

struct HxrgScene {
    double bias = 1000;           // counts; 1000 + 100 per ASIC slot after the first by default
    double outputStep = 5;        // offset of output o: o x outputStep ...
    double frameStep = 2;         // ... + (frame mod 8) x frameStep
    double rowDrift = 1.0 / 512;  // drift of detector row y: y x rowDrift x (frame mod 4)
    double flux = 100;            // counts per second on active pixels
    double sigma = 3;             // read noise, counts
    uint64_t seed = 1;
    double ipcFraction = 0.02;    // share of the injected level each of the four neighbours gets

    static HxrgScene forAsic(int asicSlot);
};

// One frame of a readout: its number in the run (from 0, the frames sent),
// the time since its pixels were reset and whether the IPC grid is in it.
struct HxrgExposure {
    uint64_t frame = 0;
    double seconds = 0;
    bool ipc = false;
};

double hxrgOffset(const HxrgScene& scene, uint32_t output, uint64_t frame);
double hxrgDrift(const HxrgScene& scene, uint32_t detectorRow, uint64_t frame);
// Standard normal value for one pixel of one frame (times sigma gives the noise).
double hxrgNormal(uint64_t seed, int asicSlot, uint64_t frame, uint64_t pixel);
// Whether frame pixel (column, row) is a reference pixel.
bool hxrgReference(const HxrgReadout& readout, uint32_t column, uint32_t row);

// Writes readout.pixels() pixels.
void renderHxrgFrame(const HxrgReadout& readout, const HxrgScene& scene, const IpcGrid& ipc, int asicSlot,
                     const HxrgExposure& exposure, uint16_t* out);

} // namespace kavrisim
