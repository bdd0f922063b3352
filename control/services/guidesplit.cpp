/*
 * Separates guide-window blocks from the full-field rows of one frame. Split walks the frame with
 * three cursors, one each for the frame, the full-field image and the guide buffer. In arrival
 * order it copies runs of rows to the image, and copies blocks to the guide buffer or skips them.
 * Every exit goes through finish, which zeroes whatever was not filled and logs the failure. Both
 * buffers are members that are resized on each call.
 */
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
    // Each remaining size is clamped at 0 with min, so a cursor already past its end gives n = 0
    // instead of wrapping around. Both cursors advance by what was copied.
    const size_t n = std::min({count, sourceSize - std::min(from, sourceSize), targetSize - std::min(to, targetSize)});
    if (n > 0)
        std::memcpy(target + to, source + from, n * sizeof(uint16_t));
    from += n;
    to += n;
    return n == count;
}

} // namespace

// toUShort gives 0 for text that is not a number or is above 65535. A zero size then makes Split
// take nothing apart.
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
    const size_t block = size_t(layout.width) * layout.height * layout.reads;
    // Depth is the number of gx x gy planes in guidePixels. For example, 2 windows of 8 x 8 read 3
    // times give 384 / 64 = 6. Depth is 0 when the blocks are not kept.
    m_depth = layout.save && block != 0 ? uint32_t(layout.guidePixels / (uint32_t(layout.width) * layout.height)) : 0;
    // Sized without clearing: every pixel is either copied or zeroed below.
    m_fullField.resize(imagePixels);
    m_guide.resize(size_t(m_depth) * layout.width * layout.height);
    size_t s = 0; // in the frame
    size_t f = 0; // in the full-field image
    size_t q = 0; // in the guide blocks
    // Zeroes from each cursor to its buffer's end, so pixels that resize left stale or
    // uninitialised never reach a file.
    const auto finish = [&](const char* failure) {
        std::fill(m_fullField.begin() + long(f), m_fullField.end(), 0);
        std::fill(m_guide.begin() + long(q), m_guide.end(), 0);
        if (failure)
            log.append(QString::fromLatin1(failure));
        return failure == nullptr;
    };
    if (block == 0) {
        boundedCopy(frame, s, framePixels, m_fullField.data(), f, imagePixels, imagePixels);
        return finish(kNoWindowSize);
    }

    // For example, guidePixels 384 with 192-pixel blocks gives 2 windows. With endWindow the last
    // window follows the final rows, so only 1 window comes between rows.
    const size_t windows = layout.guidePixels / block;
    const size_t betweenWindows = layout.endWindow ? (windows > 0 ? windows - 1 : 0) : windows;
    for (size_t i = 0; i < betweenWindows; ++i) {
        // Only the first window is preceded by startRows; every later one is preceded by
        // betweenRows.
        const size_t rows = i == 0 ? layout.startRows : layout.betweenRows;
        if (!boundedCopy(frame, s, framePixels, m_fullField.data(), f, imagePixels, rows * width))
            return finish(kLayoutDoesNotFit);
        if (layout.save) {
            if (!boundedCopy(frame, s, framePixels, m_guide.data(), q, m_guide.size(), block))
                return finish(kLayoutDoesNotFit);
        } else if (framePixels - s >= block) {
            s += block;
        } else {
            return finish(kLayoutDoesNotFit);
        }
    }
    // boundedCopy caps f at imagePixels and s at framePixels, so neither subtraction can wrap.
    const size_t missing = imagePixels - f;
    if (framePixels - s < missing)
        return finish(kRowsMissing); // the missing rows are zero and no end window is taken
    boundedCopy(frame, s, framePixels, m_fullField.data(), f, imagePixels, missing);
    // The end window is taken only after the full-field rows were complete.
    if (layout.save && layout.endWindow &&
        !boundedCopy(frame, s, framePixels, m_guide.data(), q, m_guide.size(), block))
        return finish(kLayoutDoesNotFit);
    return finish(nullptr);
}
