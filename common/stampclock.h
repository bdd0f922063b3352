#pragma once
// The time that stamps image folders, one clock for the whole process. It is
// the wall clock unless set: a set clock stands still until advanced, so a
// test knows the names its acquisitions get and needs no wait for the next
// second. Used on the GUI thread only.
#include <QDateTime>

namespace StampClock {

QDateTime now();
// Holds the clock at `at` until the next set, advance or useWallClock.
void set(const QDateTime& at);
// Holds the clock at the wall clock's whole second.
void hold();
// Moves a set clock on; the wall clock is not moved.
void advance(qint64 seconds);
void useWallClock();

} // namespace StampClock
