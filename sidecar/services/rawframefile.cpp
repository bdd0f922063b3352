/*
 * Wraps the FITS pixel writer for one raw frame: it checks that the size fits 32-bit axes, passes
 * the name as UTF-8, and writes either the pixels or an image without data, depending on whether a
 * buffer is given.
 */
#include "rawframefile.h"

#include "fitspixelwriter.h"

#include <cstdint>
#include <string>
#include <vector>

RawFrameWrite writeRawFrame(const QString& fileName, long width, long height, const unsigned short* pixels,
                            const FitsHeader& header)
{
    RawFrameWrite written;
    // The size is refused before any file is touched; the axes go to the writer as width, then
    // height.
    if (width < 0 || height < 0 || width > 0xFFFFFFFFL || height > 0xFFFFFFFFL) {
        written.error = QStringLiteral("Invalid frame size %1 x %2").arg(width).arg(height);
        return written;
    }
    const std::string file = fileName.toUtf8().toStdString();
    const std::vector<uint32_t> axes = {uint32_t(width), uint32_t(height)};
    const FitsWriteResult result =
        pixels ? WriteFitsPixels(file, pixels, axes, header) : WriteFitsImageWithoutPixels(file, axes, header);
    written.ok = result.ok;
    // The error text is only taken when the writer reports failure.
    if (!result.ok)
        written.error = QString::fromStdString(result.error);
    return written;
}
