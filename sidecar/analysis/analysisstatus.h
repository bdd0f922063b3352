#pragma once

namespace analysiscore {

// Outcome of a core operation; the program turns each into its own text.
enum class Status {
    Ok,
    InvalidSize,            // no values, width not positive, or too few rows or columns for the references
    InvalidOutputs,         // output count not positive, or not dividing the width or the values into rows
    NotMultipleOfWidth,     // the values do not fill whole rows
    TooFewReferencePixels,  // fewer than two edge values left after trimming
    OutOfMemory,
};

} // namespace analysiscore
