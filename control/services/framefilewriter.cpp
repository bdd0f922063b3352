/*
 * Writes one acquired frame to FITS files. WriteFrame can cut a multi-ASIC frame into per-ASIC
 * images and hands each image to Write. Write splits off guide windows or pads a short buffer,
 * sorts rows into channel order, then calls writeFile. The split, sort and padding buffers are
 * members reused from frame to frame. Every failure adds a line to the caller's log, and a failure
 * sets the result to false without stopping the remaining writes of that image.
 */
#include "framefilewriter.h"

#include "fitspixelwriter.h"
#include "framenames.h"

#include <QFile>

#include <algorithm>
#include <cstring>

FrameFileWriter::FrameFileWriter(const FrameFileSettings& settings)
    : m_settings(settings), m_sort(settings.sortMode, settings.sortChans, settings.sciHeaders)
{
}

// Logs nothing on success. A failure that happens before closing logs CFITSIO's text, or the
// writer's own error when CFITSIO gave none; after that the closing line is added.
bool FrameFileWriter::writeFile(const QString& file, const uint16_t* pixels, const std::vector<uint32_t>& axes,
                                const QString& savingFailed, QStringList& log)
{
    const FitsWriteResult result = WriteFitsPixels(QFile::encodeName(file).toStdString(), pixels, axes);
    if (result.ok)
        return true;
    if (!result.failedOnClose)
        log.append(savingFailed +
                   QString::fromStdString(result.cfitsioText.empty() ? result.error : result.cfitsioText));
    log.append(QStringLiteral("Closing ") + file + QStringLiteral(" failed"));
    return false;
}

bool FrameFileWriter::Write(const QString& name, uint32_t width, uint32_t height, uint16_t* data,
                            size_t dataPixels, QStringList& log)
{
    bool ok = true;
    // Computed in size_t so that width times height cannot overflow 32 bits.
    const size_t imagePixels = size_t(width) * height;
    uint16_t* image = data;
    const GuideLayout& guide = m_settings.guide;
    if (guide.guidePixels != 0) {
        // In guide mode the image becomes the split's full-field buffer, so the sort below works
        // on that buffer and never on `data`. A failed split still goes on to save what it could.
        ok = m_guideSplit.Split(data, dataPixels, width, height, guide, log);
        image = m_guideSplit.FullField().data();
        if (guide.save && m_guideSplit.GuideDepth() > 0) {
            const QString guideFile = name + QStringLiteral("_guide.fits");
            // writeFile is evaluated before `ok`, so the guide file is attempted even after a
            // failed split.
            ok = writeFile(guideFile, m_guideSplit.Guide().data(),
                           {guide.width, guide.height, m_guideSplit.GuideDepth()},
                           QStringLiteral("Saving guide windows to ") + guideFile + QStringLiteral(" failed. "),
                           log) &&
                 ok;
        }
    } else if (dataPixels < imagePixels) {
        // For example, 100 pixels for a 10 x 12 image copies 100 pixels and adds 20 zeros. The
        // file is still saved, but the result is false.
        m_padded.assign(imagePixels, 0);
        std::copy(data, data + dataPixels, m_padded.begin());
        image = m_padded.data();
        log.append(QStringLiteral("Saving image to ") + name + QStringLiteral(".fits: the frame holds ") +
                   QString::number(dataPixels) + QStringLiteral(" pixels, not ") + QString::number(imagePixels) +
                   QStringLiteral("; the rest is written as 0"));
        ok = false;
    }
    // The image file is still written; the log line tells the reader it is unsorted.
    if (m_sort.Refused()) {
        log.append(QStringLiteral("Sorting pixels of ") + name +
                   QStringLiteral(".fits failed: SORTCHANS is 0; the image is saved unsorted"));
        ok = false;
    }
    m_sort.SortRows(image, width, height);
    const QString file = name + QStringLiteral(".fits");
    // The image is attempted even when an earlier step failed; `&& ok` carries that earlier
    // failure into the result.
    return writeFile(file, image, {width, height}, QStringLiteral("Saving image to ") + file +
                                                       QStringLiteral(" failed. "),
                     log) &&
           ok;
}

bool FrameFileWriter::WriteFrame(const QString& name, uint16_t* frame, size_t framePixels, const FrameShape& shape,
                                 QStringList& log)
{
    // Only a split request with more than one ASIC takes this path.
    if (shape.nAsics > 1 && shape.splitAsics) {
        if (!m_asicSplit.Split(frame, framePixels, shape.nAsics, shape.blockSize, log))
            return false;
        // Positions count from 1. The first failed Write returns at once, so the later ASICs of
        // that frame get no file.
        for (unsigned int a = 0; a < shape.nAsics; ++a)
            if (!Write(FrameNames::AsicFrame(name, int(a + 1)), shape.imageWidth, shape.imageHeight,
                       m_asicSplit.Asic(a), m_asicSplit.AsicPixels(), log))
                return false;
        return true;
    }
    // The ASICs sit side by side: two 512 x 512 ASICs give one 1024 x 512 image.
    return Write(name, shape.nAsics * shape.imageWidth, shape.imageHeight, frame, framePixels, log);
}
