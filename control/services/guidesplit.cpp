#include "guidesplit.h"

#include <algorithm>
#include <cstring>

namespace {

const char* const kRowsMissing =
    "Saving guide windows to .fits file failed: unexpected number of ff rows after the last window";
const char* const kLayoutDoesNotFit =
    "Saving guide windows to .fits file failed: the guide windows do not fit the frame";
const char* const kNoWindowSize =
    "Saving guide windows to .fits file failed: guide window width, height and reads must be at least 1";

// Copies up to `count` pixels, as many as both sides hold; false when that
// was fewer.
bool boundedCopy(const uint16_t* source, size_t& from, size_t sourceSize, uint16_t* target, size_t& to,
                 size_t targetSize, size_t count)
{
    const size_t n = std::min({count, sourceSize - std::min(from, sourceSize), targetSize - std::min(to, targetSize)});
    if (n > 0)
        std::memcpy(target + to, source + from, n * sizeof(uint16_t));
    from += n;
    to += n;
    return n == count;
}

} // namespace

GuideLayout GuideLayout::FromFields(const GuideFields& fields, uint32_t guidePixels, bool save)
{
    GuideLayout layout;
    layout.guidePixels = guidePixels;
    layout.width = fields.width.toUShort();
    layout.height = fields.height.toUShort();
    layout.reads = fields.reads.toUShort();
    layout.startRows = fields.start.toUShort();
    layout.betweenRows = fields.between.toUShort();
    layout.endWindow = fields.endWindow;
    layout.save = save;
    return layout;
}

bool GuideSplit::Split(const uint16_t* frame, size_t framePixels, uint32_t width, uint32_t height,
                       const GuideLayout& layout, QStringList& log)
{
    const size_t imagePixels = size_t(width) * height;
    m_fullField.assign(imagePixels, 0);
    const size_t block = size_t(layout.width) * layout.height * layout.reads;
    m_depth = layout.save && layout.width && layout.height
                  ? uint32_t(layout.guidePixels / (uint32_t(layout.width) * layout.height))
                  : 0;
    m_guide.assign(size_t(m_depth) * layout.width * layout.height, 0);
    size_t s = 0; // in the frame
    size_t f = 0; // in the full-field image
    size_t q = 0; // in the guide blocks
    if (block == 0) {
        m_depth = 0;
        m_guide.clear();
        boundedCopy(frame, s, framePixels, m_fullField.data(), f, imagePixels, imagePixels);
        log.append(QString::fromLatin1(kNoWindowSize));
        return false;
    }

    const size_t windows = layout.guidePixels / block;
    const size_t betweenWindows = layout.endWindow ? (windows > 0 ? windows - 1 : 0) : windows;
    for (size_t i = 0; i < betweenWindows; ++i) {
        const size_t rows = i == 0 ? layout.startRows : layout.betweenRows;
        const bool rowsFit = boundedCopy(frame, s, framePixels, m_fullField.data(), f, imagePixels, rows * width);
        bool blockFits = false;
        if (rowsFit) {
            if (layout.save) {
                blockFits = boundedCopy(frame, s, framePixels, m_guide.data(), q, m_guide.size(), block);
            } else {
                blockFits = framePixels - s >= block;
                s += blockFits ? block : 0;
            }
        }
        if (!rowsFit || !blockFits) {
            log.append(QString::fromLatin1(kLayoutDoesNotFit));
            return false;
        }
    }
    const size_t missing = imagePixels - f;
    if (framePixels - s < missing) {
        log.append(QString::fromLatin1(kRowsMissing));
        return false; // the missing rows stay zero and no end window is taken
    }
    boundedCopy(frame, s, framePixels, m_fullField.data(), f, imagePixels, missing);
    if (layout.save && layout.endWindow &&
        !boundedCopy(frame, s, framePixels, m_guide.data(), q, m_guide.size(), block)) {
        log.append(QString::fromLatin1(kLayoutDoesNotFit));
        return false;
    }
    return true;
}
