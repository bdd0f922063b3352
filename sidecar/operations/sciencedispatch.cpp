/*
 * Brackets an acquisition with the card's FIFO error counters. begin stores a first reading in
 * m_before. finish disarms the external trigger, reads the counters again, and logs the new values
 * with an error line when countersChanged finds a difference from the first reading.
 */
#include "operations/sciencedispatch.h"

#include "kavriinterface.h"
#include "services/sciencewords.h"

ScienceDispatch::ScienceDispatch(KavriInterface& kavri, uint8_t cardMask, AcquisitionLog log)
    : m_kavri(kavri), m_cardMask(cardMask), m_log(std::move(log))
{
}

bool ScienceDispatch::begin()
{
    if (m_kavri.GetKavriFIFOErrCounter(m_before, m_cardMask))
        return true;
    m_log(QStringLiteral("Read KAVRI error counters (0x002b~0x002f, 0x0118~0x11f,0x0128~0x12, 0x184~0x18ff) failed"));
    return false;
}

void ScienceDispatch::finish(bool acquired)
{
    // Disarming comes first and a failure is only logged. The counter check and the acquisition's
    // failure line still run after it.
    if (!m_kavri.WriteKAVRIReg(KAVRI_REG_TRIGGER_ARM, 0, m_cardMask))
        m_log(QStringLiteral("Disabling external triggering failed"));
    QVector<uint32_t> after;
    // A failed second reading is logged and never compared, so a counter increase goes unreported
    // in that case.
    if (!m_kavri.GetKavriFIFOErrCounter(after, m_cardMask)) {
        m_log(QStringLiteral("Read KAVRI error counters (0x002b~0x002f,0x0118~0x11f,0x0128~0x12,0x184~0x18ff) failed"));
    } else if (countersChanged(m_before, after)) {
        m_log(QStringLiteral("Checking FIFO error counters (h0184, h0188-h018f):"));
        m_log(counterListText(after));
        m_log(QStringLiteral("ERROR: KAVRI error counter increased. FIFO overflow may occur"), true);
    }
    // Also after a failed second counter read: the failure is the news.
    if (!acquired)
        m_log(QStringLiteral("Image acquisition failed"), true);
}
