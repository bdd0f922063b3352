/*
 * Reads the FIFO mode from a group's TESTPATTERN text, and looks a group up by combo-box index
 * with a bounds check.
 */
#include "acqparam.h"

namespace KAVRI_Global {

TestPattern AcqParam::testPatternMode() const
{
    // Only the case is folded; spaces are not trimmed here, so " port_fifo" gives Other.
    const QString mode = testPattern.toUpper();
    if (mode == QLatin1String("PORT_FIFO"))
        return TestPattern::PortFifo;
    if (mode == QLatin1String("ASIC_FIFO_1X"))
        return TestPattern::AsicFifo1X;
    if (mode == QLatin1String("ASIC_FIFO_2X"))
        return TestPattern::AsicFifo2X;
    return TestPattern::Other;
}

const AcqParam* GroupAt(const QVector<AcqParam>& groups, int index)
{
    return index >= 0 && index < groups.size() ? &groups[index] : nullptr;
}

} // namespace KAVRI_Global
