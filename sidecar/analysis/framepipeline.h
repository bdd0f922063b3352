#pragma once
// The path from a working image to the float result in one pass over the
// pixels: the working values are computed where they are needed and never
// stored, the corrections read only their reference rows and columns first,
// and each pixel is then corrected and rounded once. The arithmetic is that of
// the steps done one after the other (working image in double, row
// correction, column correction, rounding to float), in the same order, so the
// result is the same bit for bit. Internal to the analysis core.
#include "analysis/analysisstatus.h"
#include "analysis/parallel.h"
#include "analysis/referencecorrection.h"
#include "analysis/referenceoffsets.h"

#include <cstdint>
#include <new>
#include <vector>

namespace analysiscore {

// values(i): the working image's value i, in double. `correction` null: the
// image is only rounded.
template <typename Values>
Status correctedToFloat(const Values& values, int64_t width, int64_t height, const FrameCorrection* correction,
                        float* out, unsigned threads)
{
    const uint64_t count = width > 0 && height > 0 ? uint64_t(width) * uint64_t(height) : 0;
    if (!correction) {
        parallelFor(count, threads, kMinimumPixelsPerThread, [&values, out](uint64_t begin, uint64_t end) {
            for (uint64_t i = begin; i < end; ++i)
                out[i] = float(values(i));
        });
        return Status::Ok;
    }
    try {
        Status status = checkRowGeometry(count, width, correction->rows);
        if (status != Status::Ok)
            return status;
        const std::vector<double> bandOffsets = bandOffsetsPerColumn(values, width, height, correction->rows);
        const auto rowCorrected = [&](uint64_t i) { return values(i) - bandOffsets[size_t(i % uint64_t(width))]; };

        status = checkColumnGeometry(count, width, correction->columns);
        if (status != Status::Ok)
            return status;
        std::vector<RowOffsets> rowOffsets;
        status = columnOffsets(edgeValues(rowCorrected, width, height), height, correction->columns, rowOffsets);
        if (status != Status::Ok)
            return status;

        const int64_t split = width / 2;
        const double* columnOffset = bandOffsets.data();
        parallelFor(uint64_t(height), threads, kMinimumPixelsPerThread / uint64_t(width) + 1,
                    [&, columnOffset, out](uint64_t firstRow, uint64_t endRow) {
                        for (uint64_t row = firstRow; row < endRow; ++row) {
                            const uint64_t start = row * uint64_t(width);
                            const RowOffsets offset = rowOffsets[row];
                            float* line = out + start;
                            for (int64_t column = 0; column < split; ++column)
                                line[column] = float((values(start + uint64_t(column)) - columnOffset[column]) -
                                                     offset.left);
                            for (int64_t column = split; column < width; ++column)
                                line[column] = float((values(start + uint64_t(column)) - columnOffset[column]) -
                                                     offset.right);
                        }
                    });
        return Status::Ok;
    } catch (const std::bad_alloc&) {
        return Status::OutOfMemory;
    }
}

} // namespace analysiscore
