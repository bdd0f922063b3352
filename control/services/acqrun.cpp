/*
 * Implements the card-free steps of an acquisition run: the sync script's path, frame names per
 * index through FrameNames, the pattern check that reads FITS files back through FitsImage and
 * compares their pixels, and the comparison of the error counters. CheckPatternFiles calls
 * CheckPatternPixels once per ASIC file and hands each frame's lines to a callback; the
 * list-returning overload only gathers them.
 */
#include "acqrun.h"

#include "fitsimage.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The cap applies to each call of CheckPatternPixels, so each ASIC file of a frame gets up to five
// lines.
constexpr int kMostMismatchLines = 5;

} // namespace

QString ResolveSyncScript(const QString& script, const QString& acquireConfigFile)
{
    // An empty or absolute path comes back unchanged.
    if (script.isEmpty() || !QFileInfo(script).isRelative())
        return script;
    QString rest = script;
    // Only one leading segment is cut: "./s.txt" gives "s.txt", "..\d/s.txt" gives "d/s.txt",
    // "../../s.txt" gives "../s.txt", and ".\s.txt", with no "/", stays whole.
    if (script.startsWith(QLatin1Char('.'))) {
        const int slash = script.indexOf(QLatin1Char('/'));
        const int backslash = script.indexOf(QLatin1Char('\\'));
        if (slash >= 0) {
            const int cut = backslash > 0 && backslash < slash ? backslash : slash;
            rest = script.mid(cut + 1);
        }
    }
    // For a config file named without a folder, path() is ".", so "s.txt" becomes "./s.txt".
    return QFileInfo(acquireConfigFile).path() + QLatin1Char('/') + rest;
}

// A negative read count is taken as 0, so frames() is then just the resets.
ExposureSchedule::ExposureSchedule(const FrameNames& names, uint16_t resets, int64_t readFrames,
                                   int triggerTimeoutMs, int frameTimeoutMs, bool view)
    : m_names(names), m_resets(resets), m_readFrames(readFrames < 0 ? 0 : readFrames),
      m_timeoutMs(triggerTimeoutMs > frameTimeoutMs ? triggerTimeoutMs : frameTimeoutMs), m_view(view)
{
}

ScheduledFrame ExposureSchedule::at(int64_t exposure, int64_t index) const
{
    ScheduledFrame frame;
    frame.timeoutMs = m_timeoutMs;
    // With 2 resets, index 1 is reset frame 2 and index 2 is read frame 1; a read frame is shown
    // only when there are no resets.
    if (index < m_resets) {
        frame.kind = "reset";
        frame.number = index + 1;
        frame.name = m_names.ResetFrame(exposure, frame.number);
        frame.show = m_view && frame.number == 1;
    } else {
        frame.number = index - m_resets + 1;
        frame.name = m_names.ReadFrame(exposure, frame.number);
        frame.show = m_view && frame.number == 1 && m_resets == 0;
    }
    return frame;
}

QStringList CheckPatternPixels(const uint16_t* pixels, size_t count, int64_t frame, const QString& fifo)
{
    QStringList log;
    // The cast to uint16_t wraps the sum: frame 3, pixel 10 expects 778, and frame 256 expects p
    // again.
    const uint64_t offset = uint64_t(frame) * 256;
    for (size_t p = 0; p < count; ++p) {
        const uint16_t expected = uint16_t(p + offset);
        if (pixels[p] == expected)
            continue;
        log.append(QStringLiteral("Pattern verification failed: frame") + QString::number(frame) + fifo +
                   QStringLiteral(", pixel") + QString::number(p) + QStringLiteral(", val ") +
                   QString::number(pixels[p]) + QStringLiteral(", expect ") + QString::number(expected));
        if (log.size() == kMostMismatchLines)
            return log;
    }
    if (log.isEmpty())
        log.append(QStringLiteral("Pattern verification for frame") + QString::number(frame) + fifo +
                   QStringLiteral(" succeeded"));
    return log;
}

void CheckPatternFiles(const FrameNames& names, int64_t exposure, int64_t readFrames, const QStringList& asicNames,
                       const std::function<bool(const QStringList& lines)>& frameChecked)
{
    const int n = asicNames.size();
    // f is 0-based for the pattern and the messages, but file names number read frames from 1.
    for (int64_t f = 0; f < readFrames; ++f) {
        QStringList log;
        for (int i = 0; i < n; ++i) {
            QString file = names.ReadFrame(exposure, f + 1);
            if (n > 1)
                file = FrameNames::AsicFrame(file, i + 1);
            file += QStringLiteral(".fits");
            FitsImage<unsigned short> image;
            FitsHeader header;
            // A file that cannot be read is logged and the next ASIC is checked; the frame is
            // still reported.
            if (!image.ReadFitsFile(QFile::encodeName(file).toStdString(), header)) {
                log.append(QStringLiteral("Pattern verification for frame ") + QString::number(f) +
                           QStringLiteral(" failed. Reading file failed - ") + file);
                continue;
            }
            const QString fifo = n > 1 ? QStringLiteral(" FIFO") + asicNames.at(i) : QString();
            log += CheckPatternPixels(image.pixels.data(), image.pixels.size(), f, fifo);
        }
        // With no ASIC names the callback still gets an empty list for each frame.
        if (!frameChecked(log))
            return;
    }
}

QStringList CheckPatternFiles(const FrameNames& names, int64_t exposure, int64_t readFrames,
                              const QStringList& asicNames)
{
    QStringList log;
    CheckPatternFiles(names, exposure, readFrames, asicNames, [&log](const QStringList& lines) {
        log += lines;
        return true;
    });
    return log;
}

CounterReport CompareErrorCounters(const QVector<unsigned int>& before, const QVector<unsigned int>& after,
                                   const QStringList& names, const QString& cardText)
{
    CounterReport report;
    // QVector equality compares sizes too, so a change in length alone marks the counters changed.
    report.changed = before != after;
    if (!report.changed)
        return report;
    report.log.append(QStringLiteral("Error of ") + cardText +
                      QStringLiteral(" FIFO error counter increment occured: "));
    for (int i = 0; i < after.size(); ++i) {
        // Indices past the end of before count as changed; a counter without a name (names.value
        // gives an empty string) is left out, and values print as at least four hex digits, as in
        // 0x001a.
        const bool changed = i >= before.size() || before.at(i) != after.at(i);
        const QString name = names.value(i);
        if (changed && !name.isEmpty())
            report.log.append(name + QStringLiteral(": 0x") +
                              QStringLiteral("%1").arg(after.at(i), 4, 16, QLatin1Char('0')));
    }
    report.log.append(QStringLiteral("Exposure acquisition failed"));
    return report;
}
