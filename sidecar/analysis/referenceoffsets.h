#pragma once
// The offsets of both reference corrections, apart from where the values come
// from, so that a correction in place and the fused pipeline compute them
// from the same code. Internal to the analysis core.
#include "analysis/analysisstatus.h"
#include "analysis/referencecorrection.h"

#include <cstdint>
#include <vector>

namespace analysiscore {

// Reference columns read at each side of every row.
constexpr int64_t kWindowColumns = 4;
// Reference rows read at one edge by the Top and Bottom references.
constexpr int64_t kEdgeRows = 4;

Status checkRowGeometry(uint64_t count, int64_t width, const RowCorrection& correction);
Status checkColumnGeometry(uint64_t count, int64_t width, const ColumnCorrection& correction);

// Per column, the offset of its band: the mean of the band's reference rows,
// each row summed first and the row sums then added in row order.
// values(i) gives the value at index i; the geometry has been checked.
template <typename Values>
std::vector<double> bandOffsetsPerColumn(const Values& values, int64_t width, int64_t height,
                                         const RowCorrection& correction)
{
    const int64_t bandWidth = width / correction.nOutputs;
    const auto meanOfRows = [&](int64_t band, int64_t firstRow, int64_t rows) {
        double total = 0.0;
        for (int64_t row = firstRow; row < firstRow + rows; ++row) {
            const uint64_t start = uint64_t(row) * uint64_t(width) + uint64_t(band * bandWidth);
            double rowSum = 0.0;
            for (int64_t column = 0; column < bandWidth; ++column)
                rowSum += values(start + uint64_t(column));
            total += rowSum;
        }
        return total / (double(bandWidth) * double(rows));
    };
    std::vector<double> perColumn(size_t(width), 0.0);
    for (int64_t band = 0; band < correction.nOutputs; ++band) {
        double offset = 0.0;
        switch (correction.reference) {
        case RowReference::Top:
            offset = meanOfRows(band, 0, kEdgeRows);
            break;
        case RowReference::Bottom:
            offset = meanOfRows(band, height - kEdgeRows, kEdgeRows);
            break;
        case RowReference::BothEdges:
            offset = (meanOfRows(band, 0, correction.edgeRows) +
                      meanOfRows(band, height - correction.edgeRows, correction.edgeRows)) *
                     0.5;
            break;
        }
        for (int64_t column = band * bandWidth; column < (band + 1) * bandWidth; ++column)
            perColumn[size_t(column)] = offset;
    }
    return perColumn;
}

// Per row, the kWindowColumns leftmost then the kWindowColumns rightmost
// values: all that the column correction reads.
template <typename Values>
std::vector<double> edgeValues(const Values& values, int64_t width, int64_t height)
{
    std::vector<double> edges(size_t(height * 2 * kWindowColumns));
    for (int64_t row = 0; row < height; ++row) {
        const uint64_t start = uint64_t(row) * uint64_t(width);
        double* out = &edges[size_t(row * 2 * kWindowColumns)];
        for (int64_t column = 0; column < kWindowColumns; ++column) {
            out[column] = values(start + uint64_t(column));
            out[kWindowColumns + column] = values(start + uint64_t(width - kWindowColumns + column));
        }
    }
    return edges;
}

// What the column correction subtracts in one row: `left` from the columns
// left of width / 2, `right` from the others (both 0 for a row left as it
// is, which subtracting leaves unchanged bit for bit).
struct RowOffsets {
    double left = 0.0;
    double right = 0.0;
};

// The row offsets from the edge values of edgeValues().
Status columnOffsets(const std::vector<double>& edges, int64_t height, const ColumnCorrection& correction,
                     std::vector<RowOffsets>& offsets);

} // namespace analysiscore
