#include "cameralinkimage.h"

#include <algorithm>
#include <cstring>

bool CopyCameraLinkImage(const uint16_t* buffer, int64_t bufferBytes, uint32_t rowPixels, uint32_t width,
                         uint32_t height, std::vector<uint16_t>& image, QString& problem)
{
    image.assign(size_t(width) * height, 0);
    const size_t bufferPixels = buffer && bufferBytes > 0 ? size_t(bufferBytes) / sizeof(uint16_t) : 0;
    const size_t take = std::min<size_t>(width, rowPixels);
    bool complete = take == width;
    for (size_t y = 0; y < height; ++y) {
        const size_t start = y * size_t(rowPixels);
        const size_t available = start < bufferPixels ? std::min(take, bufferPixels - start) : 0;
        if (available > 0)
            std::memcpy(image.data() + y * width, buffer + start, available * sizeof(uint16_t));
        complete = complete && available == take;
    }
    problem.clear();
    if (!complete)
        problem = QStringLiteral("The Camera Link frame of ") + QString::number(bufferPixels) +
                  QStringLiteral(" pixels in rows of ") + QString::number(rowPixels) +
                  QStringLiteral(" does not hold a ") + QString::number(width) + QStringLiteral(" x ") +
                  QString::number(height) + QStringLiteral(" image; the missing pixels are 0");
    return complete;
}
