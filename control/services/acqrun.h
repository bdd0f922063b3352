#pragma once
// Pieces of the acquisition run that need no card: the synchronisation
// script's path, the check of a card test pattern's frames, and the
// comparison of the error counters read before and after.
#include "framenames.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstddef>
#include <cstdint>

// The group's SYNCSCRIPT as a path: a relative name is taken below the
// folder of the acquisition-parameter file; one that begins with "." loses
// what stands up to its first "/" (or an earlier "\"), so "./s.txt" and
// "../s.txt" name s.txt in that folder.
QString ResolveSyncScript(const QString& script, const QString& acquireConfigFile);

// Compares frame `frame` (0-based) with the card's pattern, pixel p =
// (p + 256 * frame) mod 65536: one line per mismatch (at most five), or the
// success line. fifo is " FIFO" + the ASIC's number when several ASICs were
// read, else "".
QStringList CheckPatternPixels(const uint16_t* pixels, size_t count, int64_t frame, const QString& fifo);

// Reads back every read frame of one exposure of a card test pattern and
// checks it; with several ASICs the frames are the per-ASIC files.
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
