/*
 * Zero-fills the destination image, then copies each row from the buffer. The row stride is the
 * frame's line width when lines have the automatic width, else the image width. Each copy stops at
 * the buffer's end. Any short row makes the result false with a message. A null buffer or a
 * non-positive size copies nothing.
 */
#include "cameralinkimage.h"

#include <algorithm>
#include <cstring>

bool CopyCameraLinkImage(const uint16_t* buffer, int64_t bufferBytes, const CameraLinkFrame& frame, uint32_t width,
                         uint32_t height, std::vector<uint16_t>& image, QString& problem)
{
    image.assign(size_t(width) * height, 0);
    const size_t bufferPixels = buffer && bufferBytes > 0 ? size_t(bufferBytes) / sizeof(uint16_t) : 0;
    // A line of the automatic width is one image row and its overhead, however
    // many lines the frame has.
    const bool linePerRow = uint64_t(frame.width) == uint64_t(width) + frame.rowOverhead;
    const size_t stride = linePerRow ? frame.width : width;
    bool complete = true;
    for (size_t y = 0; y < height; ++y) {
        // Example: width 640, overhead 8 and frame width 648 make row y start at pixel 648y.
        const size_t start = y * stride;
        const size_t available = start < bufferPixels ? std::min<size_t>(width, bufferPixels - start) : 0;
        if (available > 0)
            std::memcpy(image.data() + y * width, buffer + start, available * sizeof(uint16_t));
        complete = complete && available == width;
    }
    problem.clear();
    if (complete)
        return true;
    const QString rows = linePerRow ? QStringLiteral(" in rows of ") + QString::number(stride) : QString();
    problem = QStringLiteral("The Camera Link frame of ") + QString::number(bufferPixels) + QStringLiteral(" pixels") +
              rows + QStringLiteral(" does not hold a ") + QString::number(width) + QStringLiteral(" x ") +
              QString::number(height) + QStringLiteral(" image; the missing pixels are 0");
    return false;
}
