#pragma once
// What every card operation of an acquisition addresses: the group taken
// when Acquire was pressed, the science link, the cards and ASICs, and the
// log the operations write their lines to.
#include "loglinesink.h"
#include "services/acqparam.h"
#include "services/cardtexts.h"
#include "sciencelink.h"

#include <QString>

#include <cstdint>
#include <functional>

using AcquisitionLog = LogLineSink;

// A stop check: 0 running, 1 stopped, 2 a stop that could not be carried
// out. The window's check serves the pending events first.
using AcquisitionStopCheck = std::function<int()>;

// Serves events for the given milliseconds in place of a sleep.
using AcquisitionPause = std::function<void(int ms)>;

struct AcquisitionTarget {
    KAVRI_Global::AcqParam group;
    ScienceLink link = ScienceLink::None;
    uint8_t kavriMask = 1;
    uint8_t asicMask = 1;
    QString acquireConfigFile; // named when the group has no STOPVAL

    // "KAVRI" and the numbers of the cards: the prefix of card messages.
    QString cardText() const { return CardMaskText(kavriMask); }
};

// The value of a STOPVAL or TRGDEFVAL that the file did not set.
constexpr uint32_t kAcqValueNotDefined = 0xFFFFFF;
