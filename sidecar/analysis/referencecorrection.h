#pragma once
#include "analysis/analysisstatus.h"

#include <cstdint>

namespace analysiscore {

// Which reference rows give each output band its offset.
enum class RowReference {
    Top,       // rows 0 to 3
    Bottom,    // the last 4 rows
    BothEdges, // the mean of the first and of the last edgeRows rows, halved
};

// Row correction: every output band (nOutputs bands of equal width across
// the image) loses the mean of its own reference rows.
struct RowCorrection {
    int64_t nOutputs = 0;
    RowReference reference = RowReference::BothEdges;
    int64_t edgeRows = 4; // rows per edge in BothEdges, 1 or more
};

// Column correction: every row loses the mean of the reference-column values
// (4 leftmost and 4 rightmost columns) of the rows within halfWindow of it,
// keeping only values within 6 standard deviations of the median of the
// edgeColumns outer columns of the whole image (trimmed by 10 % at each end).
struct ColumnCorrection {
    int64_t halfWindow = 4;   // negative: no row is corrected
    int64_t edgeColumns = 4;  // 1 to 4: columns per side in the whole-image statistics
    bool splitHalves = false; // left half by the left mean, right half by the right; else both pooled
};

struct FrameCorrection {
    RowCorrection rows;
    ColumnCorrection columns;
};

// A width x height image of `count` values in row order, corrected in place.
// Statistics are taken from the uncorrected values before any value changes.
Status correctRows(double* data, uint64_t count, int64_t width, const RowCorrection& correction,
                   unsigned threads = 0);
Status correctColumns(double* data, uint64_t count, int64_t width, const ColumnCorrection& correction,
                      unsigned threads = 0);

} // namespace analysiscore
