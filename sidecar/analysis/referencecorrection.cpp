/*
 * Implements the row and column reference corrections in place. Each correction checks the
 * geometry, takes its statistics from the uncorrected values, and then subtracts, split over rows.
 * Band offsets come from bandOffsetsPerColumn and row offsets from edgeValues and columnOffsets.
 * The geometry checks and columnOffsets are also used by the one-pass float pipeline, so both
 * paths compute the same offsets.
 */
#include "analysis/referencecorrection.h"

#include "analysis/parallel.h"
#include "analysis/referenceoffsets.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace analysiscore {

namespace {

// The whole-image statistics of one side: values outside lowest .. highest
// are not used in the row windows.
struct AcceptedRange {
    double lowest = 0.0;
    double highest = 0.0;
    bool holds(double value) const { return value >= lowest && value <= highest; }
};

// Sorted, trimmed by `trim` values at each end; median at count / 2; the
// sample deviation, 0 counting as 1; six deviations either way.
bool acceptedRange(std::vector<double> values, uint64_t trim, AcceptedRange& range)
{
    // Sorts before the size check. At least two values must be left after trimming `trim` from
    // each end, so count - 1 below is never 0. For example, 10 values with trim 1 pass, but 3
    // values with trim 1 fail.
    std::sort(values.begin(), values.end());
    if (values.size() < 2 * trim + 2)
        return false;
    values.erase(values.end() - std::ptrdiff_t(trim), values.end());
    values.erase(values.begin(), values.begin() + std::ptrdiff_t(trim));

    const double count = double(values.size());
    // For an even count this is the upper of the two middle values.
    const double median = values[values.size() / 2];
    double sum = 0.0;
    for (const double value : values)
        sum += value;
    const double mean = sum / count;
    double squares = 0.0;
    for (const double value : values)
        squares += (value - mean) * (value - mean);
    double deviation = std::sqrt(squares / (count - 1.0));
    // A constant sample would give a zero-width range. Using 1 instead accepts median ± 6.
    if (deviation == 0.0)
        deviation = 1.0;
    range.lowest = median - 6.0 * deviation;
    range.highest = median + 6.0 * deviation;
    return true;
}

// Subtracts each row's offsets in place, rows split over the threads.
void subtractRowOffsets(double* data, int64_t width, int64_t height, const std::vector<RowOffsets>& offsets,
                        unsigned threads)
{
    // For an odd width the middle column falls in the right half: width 5 gives split 2, so
    // columns 2 to 4 take `right`.
    const int64_t split = width / 2;
    // Rows per range are set so a range holds about kMinimumPixelsPerThread pixels: width 2048
    // gives 65536 / 2048 + 1 = 33 rows.
    parallelFor(uint64_t(height), threads, kMinimumPixelsPerThread / uint64_t(width) + 1,
                [=, &offsets](uint64_t firstRow, uint64_t endRow) {
                    for (uint64_t row = firstRow; row < endRow; ++row) {
                        double* line = data + row * uint64_t(width);
                        const RowOffsets offset = offsets[row];
                        for (int64_t column = 0; column < split; ++column)
                            line[column] = line[column] - offset.left;
                        for (int64_t column = split; column < width; ++column)
                            line[column] = line[column] - offset.right;
                    }
                });
}

} // namespace

Status checkRowGeometry(uint64_t count, int64_t width, const RowCorrection& correction)
{
    if (count == 0 || width <= 0)
        return Status::InvalidSize;
    // nOutputs is tested for being positive before it is used as a divisor. It must split the
    // width into equal bands, and count must be whole rows.
    if (correction.nOutputs <= 0 || width % correction.nOutputs != 0 || count % uint64_t(width) != 0)
        return Status::InvalidOutputs;
    const uint64_t height = count / uint64_t(width);
    // Top and Bottom read kEdgeRows rows and BothEdges reads edgeRows per edge. The image must
    // have at least that many rows.
    const int64_t rowsRead = correction.reference == RowReference::BothEdges ? correction.edgeRows : kEdgeRows;
    if (rowsRead < 1 || height < uint64_t(rowsRead))
        return Status::InvalidSize;
    return Status::Ok;
}

Status checkColumnGeometry(uint64_t count, int64_t width, const ColumnCorrection& correction)
{
    if (count == 0 || width <= 0)
        return Status::InvalidSize;
    if (count % uint64_t(width) != 0)
        return Status::NotMultipleOfWidth;
    // edgeColumns may not exceed the kWindowColumns values read at each side.
    if (width < kWindowColumns || correction.edgeColumns < 1 || correction.edgeColumns > kWindowColumns)
        return Status::InvalidSize;
    return Status::Ok;
}

Status columnOffsets(const std::vector<double>& edges, int64_t height, const ColumnCorrection& correction,
                     std::vector<RowOffsets>& offsets)
{
    // Each row of `edges` holds 8 values, the left window and then the right one. The whole-image
    // samples take the outermost `outer` of each side. With outer 2, these are values[0],
    // values[1] and values[6], values[7].
    const int64_t perRow = 2 * kWindowColumns;
    const int64_t outer = correction.edgeColumns;
    std::vector<double> left, right;
    left.reserve(size_t(height * outer));
    right.reserve(size_t(height * outer));
    for (int64_t row = 0; row < height; ++row) {
        const double* values = &edges[size_t(row * perRow)];
        for (int64_t column = 0; column < outer; ++column) {
            left.push_back(values[column]);
            right.push_back(values[perRow - outer + column]);
        }
    }
    // Both sides have the same size, so one trim of 10 % (truncated) serves both. For example,
    // height 2048 and outer 4 give 8192 values and a trim of 819.
    const uint64_t trim = uint64_t(double(left.size()) * 0.1);
    AcceptedRange leftRange, rightRange;
    // The vectors are moved because they are not read again. If the left side fails, the right
    // side is never evaluated.
    if (!acceptedRange(std::move(left), trim, leftRange) || !acceptedRange(std::move(right), trim, rightRange))
        return Status::TooFewReferencePixels;

    // Every row starts with zero offsets. Rows skipped here, or by a negative halfWindow, are then
    // left unchanged by the subtraction.
    offsets.assign(size_t(height), RowOffsets{});
    if (correction.halfWindow < 0)
        return Status::Ok;
    for (int64_t row = 0; row < height; ++row) {
        // The window is clipped at both edges: halfWindow 4 gives rows 0 to 6 for row 2, and rows
        // h-5 to h-1 for the last row.
        const int64_t first = row <= correction.halfWindow ? 0 : row - correction.halfWindow;
        const int64_t last = std::min(row + correction.halfWindow, height - 1);
        double leftSum = 0.0, rightSum = 0.0;
        int64_t leftCount = 0, rightCount = 0;
        for (int64_t windowRow = first; windowRow <= last; ++windowRow) {
            const double* values = &edges[size_t(windowRow * perRow)];
            for (int64_t column = 0; column < kWindowColumns; ++column) {
                // The windows use all kWindowColumns values per side, not only the edgeColumns
                // used for the range, and keep only those inside the whole-image range.
                if (leftRange.holds(values[column])) {
                    leftSum += values[column];
                    ++leftCount;
                }
            }
        }
        for (int64_t windowRow = first; windowRow <= last; ++windowRow) {
            const double* values = &edges[size_t(windowRow * perRow + kWindowColumns)];
            for (int64_t column = 0; column < kWindowColumns; ++column) {
                if (rightRange.holds(values[column])) {
                    rightSum += values[column];
                    ++rightCount;
                }
            }
        }
        // If either side has no accepted value, the row keeps its zero offsets.
        if (leftCount == 0 || rightCount == 0)
            continue;
        RowOffsets& offset = offsets[size_t(row)];
        if (correction.splitHalves) {
            offset.left = leftSum / double(leftCount);
            offset.right = rightSum / double(rightCount);
        } else {
            // One running sum over the left values, then on over the right ones.
            double pooled = leftSum;
            // leftSum + rightSum would round differently from this single running sum, so the
            // right values are summed again, in the same order.
            for (int64_t windowRow = first; windowRow <= last; ++windowRow) {
                const double* values = &edges[size_t(windowRow * perRow + kWindowColumns)];
                for (int64_t column = 0; column < kWindowColumns; ++column)
                    if (rightRange.holds(values[column]))
                        pooled += values[column];
            }
            // Both halves of the row subtract the same pooled mean.
            offset.left = offset.right = pooled / double(leftCount + rightCount);
        }
    }
    return Status::Ok;
}

Status correctRows(double* data, uint64_t count, int64_t width, const RowCorrection& correction,
                   unsigned threads)
{
    const Status geometry = checkRowGeometry(count, width, correction);
    if (geometry != Status::Ok)
        return geometry;
    const int64_t height = int64_t(count / uint64_t(width));
    // All band offsets are taken before the subtraction below changes any value.
    const std::vector<double> offsets =
        bandOffsetsPerColumn([data](uint64_t i) { return data[i]; }, width, height, correction);
    parallelFor(uint64_t(height), threads, kMinimumPixelsPerThread / uint64_t(width) + 1,
                [=, &offsets](uint64_t firstRow, uint64_t endRow) {
                    for (uint64_t row = firstRow; row < endRow; ++row) {
                        double* line = data + row * uint64_t(width);
                        for (int64_t column = 0; column < width; ++column)
                            line[column] = line[column] - offsets[size_t(column)];
                    }
                });
    return Status::Ok;
}

Status correctColumns(double* data, uint64_t count, int64_t width, const ColumnCorrection& correction,
                      unsigned threads)
{
    const Status geometry = checkColumnGeometry(count, width, correction);
    if (geometry != Status::Ok)
        return geometry;
    const int64_t height = int64_t(count / uint64_t(width));
    std::vector<RowOffsets> offsets;
    const Status statistics =
        columnOffsets(edgeValues([data](uint64_t i) { return data[i]; }, width, height), height, correction, offsets);
    if (statistics != Status::Ok)
        return statistics;
    subtractRowOffsets(data, width, height, offsets, threads);
    return Status::Ok;
}

} // namespace analysiscore
