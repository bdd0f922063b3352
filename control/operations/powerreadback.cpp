/*
 * Fills a PowerReading straight from the cards in cardMask and leaves the verdict to the caller:
 * each part records whether it was read, and complete() holds only when all of them were.
 */
#include "operations/powerreadback.h"

#include "kavriinterface.h"
#include "services/cardtexts.h"

using namespace PowerSettings;

const EnableRegister kEnableReadOrder[3] = {
    {KAVRI_REG_PWR_CTRL, kBoardEnablesSlot},
    {KAVRI_REG_PWR_ASIC1, kAsic1EnablesSlot},
    {KAVRI_REG_PWR_ASIC2, kAsic2EnablesSlot},
};

PowerReading ReadPowerSettings(KavriInterface& kavri, uint8_t cardMask, const OperationLog& log)
{
    PowerReading reading;
    const QString cards = CardMaskText(cardMask);
    for (int asic = 1; asic <= 2; ++asic) {
        // The block is read in place into the cached layout, so an ASIC's 19 slots must be
        // consecutive from CachedSlot(asic, 0).
        uint32_t* words = reading.words.data() + CachedSlot(asic, 0);
        reading.blockRead[asic - 1] = kavri.ReadKAVRIBlock(DacRegister(asic, 0), kDacWords, words, cardMask);
        // A failed block does not stop the run; the other ASIC and the enable registers are still
        // read.
        if (!reading.blockRead[asic - 1])
            log(QStringLiteral("Reading ") + cards + QStringLiteral(" block 0x0") +
                QString::number(DacRegister(asic, 0), 16) +
                (asic == 1 ? QStringLiteral(",len 19") : QStringLiteral(", len 19")) +
                QStringLiteral(" for voltage settings failed: ") + kavri.ErrorString());
    }
    for (const EnableRegister& e : kEnableReadOrder) {
        unsigned int value = 0;
        if (!kavri.ReadKAVRIReg(e.address, value, cardMask)) {
            log(QStringLiteral("Reading ") + cards +
                QStringLiteral(" h0300/h0320/h0340 for power enable states failed: ") + kavri.ErrorString());
            // The first failed enable read ends the loop: if 0x0320 fails, enablesRead is 1 and
            // only the board word was stored.
            break;
        }
        reading.words[e.slot] = value;
        ++reading.enablesRead;
    }
    return reading;
}
