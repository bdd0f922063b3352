#pragma once
// The image in a Camera Link frame buffer. At the automatic frame width each
// grabbed line is one image row followed by the row overhead, so the image is
// taken row by row; a frame of any other width (Auto-Size off: a line may
// hold several rows, or a row span lines) holds the image's pixels one after
// another from its start. Never read past the buffer.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

// The grabbed frame: `width` pixels a line, and the overhead the automatic
// size adds to each image row (the group's CAMLINKOVERHEAD).
struct CameraLinkFrame {
    uint32_t width = 0;
    uint32_t rowOverhead = 0;
};

// Copies the width x height image out of a buffer of bufferBytes bytes that
// holds `frame`: row by row when its lines have the automatic width (width +
// rowOverhead pixels), else the first width x height pixels. Pixels the
// buffer does not hold are zero; then `problem` says so and the result is
// false.
bool CopyCameraLinkImage(const uint16_t* buffer, int64_t bufferBytes, const CameraLinkFrame& frame, uint32_t width,
                         uint32_t height, std::vector<uint16_t>& image, QString& problem);
