#pragma once
// The words an acquisition writes and the FIFO error counters it compares.
#include "kavri_types.h"
#include "sciencelink.h"

#include <QString>
#include <QVector>

#include <cstdint>

// The science-data mode word of the link's set-up: GigE 3 in fast mode, OR
// 0x70 for the card test pattern; USB as GigE, OR 0x100 with the second
// pipe; Camera Link 0x50 for the test pattern, else 0.
uint16_t scienceModeWord(ScienceLink link, bool fastMode, bool testPattern, bool dualPipe);

// 0x8001, OR 0x0002 to start on a line boundary, OR 0x0004 to overwrite.
uint16_t asicStartWord(bool lineBoundary, bool overwrite);

// " 0000 002a ..." : a blank and at least four lower-case hex digits each.
QString counterListText(const QVector<uint32_t>& counters);
// Any word of `before` differs in `after` (a missing word counts as 0).
bool countersChanged(const QVector<uint32_t>& before, const QVector<uint32_t>& after);
