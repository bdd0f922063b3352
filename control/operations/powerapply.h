#pragma once
// The Power Control tab's Apply on the card, once every entry was accepted:
// the 19 DAC codes of ASIC 1, then of ASIC 2, one write each, then the
// enable registers 0x0320, 0x0340 and 0x0300. Each DAC code is kept in the
// window's cache as it is written, so that after a failed DAC write the cache
// holds the codes the card took; the three enable words are cached only once
// all three were written. False, with its line logged, at the first failed
// write.
#include "operations/operationlog.h"
#include "services/powersettings.h"

#include <QString>
#include <QVector>

#include <array>
#include <cstdint>

class KavriInterface;

struct PowerCodes {
    std::array<std::array<uint32_t, PowerSettings::kDacWords>, 2> dac{}; // ASIC 1, ASIC 2
    uint32_t enables[3] = {0, 0, 0};                                    // 0x0320, 0x0340, 0x0300
};

bool ApplyPowerSettings(KavriInterface& kavri, uint8_t cardMask, const QString& cardText, const PowerCodes& codes,
                        QVector<uint32_t>& cache, const OperationLog& log);
