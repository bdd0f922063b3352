/*
 * Adapts two pixel sources to the one-pass correctedToFloat template: the difference of two 16-bit
 * frames formed per pixel, or a ready double image.
 */
#include "analysis/resultimages.h"

#include "analysis/framepipeline.h"

namespace analysiscore {

Status cdsToFloat(const uint16_t* first, const uint16_t* second, int64_t width, int64_t height,
                  const FrameCorrection* correction, float* out, unsigned threads)
{
    // The difference of two 16-bit counts is exact in double, the same value that cds() would
    // store.
    const auto values = [first, second](uint64_t i) { return double(second[i]) - double(first[i]); };
    return correctedToFloat(values, width, height, correction, out, threads);
}

Status correctedToFloat(const double* data, int64_t width, int64_t height, const FrameCorrection* correction,
                        float* out, unsigned threads)
{
    const auto values = [data](uint64_t i) { return data[i]; };
    // Passing a lambda, not a pointer, makes this call pick the template instead of calling
    // itself.
    return correctedToFloat(values, width, height, correction, out, threads);
}

} // namespace analysiscore
