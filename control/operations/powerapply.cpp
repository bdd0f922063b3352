/*
 * Pushes a PowerCodes set to the cards in cardMask and mirrors what they accepted into the
 * caller's cache, which must already be sized for every slot PowerSettings names; it is indexed
 * here, never grown.
 */
#include "operations/powerapply.h"

#include "kavriinterface.h"

using namespace PowerSettings;

bool ApplyPowerSettings(KavriInterface& kavri, uint8_t cardMask, const QString& cardText, const PowerCodes& codes,
                        QVector<uint32_t>& cache, const OperationLog& log)
{
    // ASICs are numbered 1 and 2 for the register and slot helpers, hence asic - 1 into codes.dac.
    for (int asic = 1; asic <= 2; ++asic) {
        for (int word = 0; word < kDacWords; ++word) {
            const uint32_t code = codes.dac[size_t(asic - 1)][size_t(word)];
            if (!kavri.WriteKAVRIReg(DacRegister(asic, word), code, cardMask)) {
                // The line names the block's first register, whichever word of the block failed.
                log(QStringLiteral("Writing ") + cardText + QStringLiteral(" block 0x0") +
                    QString::number(DacRegister(asic, 0), 16) + QStringLiteral(" to set voltages failed"));
                return false;
            }
            cache[CachedSlot(asic, word)] = code;
        }
    }
    // order[i] pairs with codes.enables[i], so the board control word is written last.
    const uint16_t order[3] = {KAVRI_REG_PWR_ASIC1, KAVRI_REG_PWR_ASIC2, KAVRI_REG_PWR_CTRL};
    for (int i = 0; i < 3; ++i) {
        if (!kavri.WriteKAVRIReg(order[i], codes.enables[i], cardMask)) {
            log(QStringLiteral("Writing ") + cardText +
                QStringLiteral(" h0300/h0320/h0340 for power enable states failed: ") + kavri.ErrorString());
            return false;
        }
    }
    cache[kAsic1EnablesSlot] = codes.enables[0];
    cache[kAsic2EnablesSlot] = codes.enables[1];
    cache[kBoardEnablesSlot] = codes.enables[2];
    log(QStringLiteral("Setting voltages to KAVRI succeeded"));
    return true;
}
