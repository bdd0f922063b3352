#pragma once
// The image in a Camera Link frame buffer. The grabber's rows are the Camera
// Link frame width long (the image width plus the row overhead), so the image
// is taken row by row, never reading past the buffer.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

// Copies the width x height image at the start of each row of a buffer of
// bufferBytes bytes whose rows hold rowPixels pixels. Pixels the buffer does
// not hold are zero; then `problem` says so and the result is false.
bool CopyCameraLinkImage(const uint16_t* buffer, int64_t bufferBytes, uint32_t rowPixels, uint32_t width,
                         uint32_t height, std::vector<uint16_t>& image, QString& problem);
