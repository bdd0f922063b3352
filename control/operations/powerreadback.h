#pragma once
// The Power Control tab's read-back: the 19 DAC words of each ASIC in one
// block each, then the three enable registers, into the 41 words laid out as
// the window caches them. A failed part is logged and reads as zeros.
#include "operations/operationlog.h"
#include "services/powersettings.h"

#include <QVector>

#include <cstdint>

class KavriInterface;

// An enable register and its place among the cached words.
struct EnableRegister {
    uint16_t address;
    int slot;
};
// The order they are read in: 0x0300, 0x0320, 0x0340.
extern const EnableRegister kEnableReadOrder[3];

struct PowerReading {
    QVector<uint32_t> words = QVector<uint32_t>(PowerSettings::kCachedWords, 0);
    bool blockRead[2] = {false, false}; // the DAC blocks of ASIC 1 and 2
    int enablesRead = 0;                // of kEnableReadOrder, up to the first failure

    bool complete() const { return blockRead[0] && blockRead[1] && enablesRead == 3; }
};

PowerReading ReadPowerSettings(KavriInterface& kavri, uint8_t cardMask, const OperationLog& log);
