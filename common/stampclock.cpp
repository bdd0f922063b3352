/*
 * One file-scope QDateTime holds the set clock; an invalid one means the wall clock.
 */
#include "stampclock.h"

namespace {
QDateTime g_set; // invalid: the wall clock
}

QDateTime StampClock::now() { return g_set.isValid() ? g_set : QDateTime::currentDateTime(); }

void StampClock::set(const QDateTime& at) { g_set = at; }

// Going through whole epoch seconds drops the milliseconds, so the held time is a whole second.
void StampClock::hold() { g_set = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch()); }

void StampClock::advance(qint64 seconds)
{
    if (g_set.isValid())
        g_set = g_set.addSecs(seconds);
}

void StampClock::useWallClock() { g_set = QDateTime(); }
