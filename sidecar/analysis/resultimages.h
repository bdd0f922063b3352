#pragma once
#include "analysis/analysisstatus.h"
#include "analysis/referencecorrection.h"

#include <cstdint>

namespace analysiscore {

// The float result of a width x height image in one pass, the corrections
// (when `correction` is not null) applied as correctRows then correctColumns
// would, and each value rounded once: bit for bit what the steps one after
// the other give. `out` holds width x height floats.

// Working image: second - first of two 16-bit frames.
Status cdsToFloat(const uint16_t* first, const uint16_t* second, int64_t width, int64_t height,
                  const FrameCorrection* correction, float* out, unsigned threads = 0);

// Working image given in double.
Status correctedToFloat(const double* data, int64_t width, int64_t height, const FrameCorrection* correction,
                        float* out, unsigned threads = 0);

} // namespace analysiscore
