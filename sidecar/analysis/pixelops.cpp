/*
 * Three element-wise image operations, each split over threads by parallelFor. Every output index
 * is written only from the same index of its inputs, so the thread count cannot change a result.
 */
#include "analysis/pixelops.h"

#include "analysis/parallel.h"

namespace analysiscore {

void cds(const uint16_t* first, const uint16_t* second, double* out, uint64_t count, unsigned threads)
{
    // [=] copies the pointers into the lambda, so each range works through the same pointers with
    // no shared mutable state.
    parallelFor(count, threads, kMinimumPixelsPerThread, [=](uint64_t begin, uint64_t end) {
        for (uint64_t i = begin; i < end; ++i)
            out[i] = double(second[i]) - double(first[i]);
    });
}

void toFloat(const double* in, float* out, uint64_t count, unsigned threads)
{
    parallelFor(count, threads, kMinimumPixelsPerThread, [=](uint64_t begin, uint64_t end) {
        for (uint64_t i = begin; i < end; ++i)
            out[i] = float(in[i]);
    });
}

void noise(const float* first, const float* second, float* out, uint64_t count, unsigned threads)
{
    parallelFor(count, threads, kMinimumPixelsPerThread, [=](uint64_t begin, uint64_t end) {
        // The subtraction and the division stay in double, so the only rounding to float is the
        // final one.
        for (uint64_t i = begin; i < end; ++i)
            out[i] = float((double(second[i]) - double(first[i])) / kSqrt2);
    });
}

} // namespace analysiscore
