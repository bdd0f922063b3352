#pragma once
// Pieces of the acquisition run that need no card: the synchronisation
// script's path, the frames of an exposure in the order they are taken, the
// check of a card test pattern's frames, and the comparison of the error
// counters read before and after.
#include "framenames.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstddef>
#include <cstdint>
#include <functional>

// The group's SYNCSCRIPT as a path: a relative name is taken below the
// folder of the acquisition-parameter file; one that begins with "." loses
// what stands up to its first "/" (or an earlier "\"), so "./s.txt" and
// "../s.txt" name s.txt in that folder.
QString ResolveSyncScript(const QString& script, const QString& acquireConfigFile);

// One frame of an exposure as the run takes it.
struct ScheduledFrame {
    const char* kind = "read"; // "reset" or "read", as the progress line names it
    int64_t number = 1;        // from 1 within its kind
    QString name;              // the file name without extension
    bool show = false;         // the viewer starts on it once it is written
    int timeoutMs = 0;         // the bound of its wait
};

// The frames of one exposure: the reset frames first, then the read frames,
// computed one at a time (an exposure may hold billions). Every frame waits
// as long as the longer of the two time-outs of the set-up; the viewer shows
// the first reset frame, or the first read frame when no reset frame is sent.
class ExposureSchedule {
public:
    ExposureSchedule(const FrameNames& names, uint16_t resets, int64_t readFrames, int triggerTimeoutMs,
                     int frameTimeoutMs, bool view);

    int64_t frames() const { return m_resets + m_readFrames; }
    // index from 0 to frames() - 1, exposure from 1.
    ScheduledFrame at(int64_t exposure, int64_t index) const;

private:
    FrameNames m_names;
    int64_t m_resets;
    int64_t m_readFrames;
    int m_timeoutMs;
    bool m_view;
};

// Compares frame `frame` (0-based) with the card's pattern, pixel p =
// (p + 256 * frame) mod 65536: one line per mismatch (at most five), or the
// success line. fifo is " FIFO" + the ASIC's number when several ASICs were
// read, else "".
QStringList CheckPatternPixels(const uint16_t* pixels, size_t count, int64_t frame, const QString& fifo);

// Reads back every read frame of one exposure of a card test pattern and
// checks it; with several ASICs the frames are the per-ASIC files. The
// check of a long run takes a while: `frameChecked` gets each frame's lines
// as soon as that frame is checked, and ends the check there by returning
// false.
void CheckPatternFiles(const FrameNames& names, int64_t exposure, int64_t readFrames, const QStringList& asicNames,
                       const std::function<bool(const QStringList& lines)>& frameChecked);
QStringList CheckPatternFiles(const FrameNames& names, int64_t exposure, int64_t readFrames,
                              const QStringList& asicNames);

struct CounterReport {
    bool changed = false;
    QStringList log; // the lines to log when changed, "Exposure acquisition failed" last
};

// The error counters after an acquisition against those before it: every
// changed counter that has a name, under that name.
CounterReport CompareErrorCounters(const QVector<unsigned int>& before, const QVector<unsigned int>& after,
                                   const QStringList& names, const QString& cardText);
