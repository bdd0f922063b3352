/*
 * Stops a running acquisition and reports it with the stop-check codes, 1 for stopped and 2 for a
 * stop that could not be carried out. A group that triggers through the ASIC (trgDest set) gets
 * its STOPVAL written to the trigger register. Otherwise the link's pattern trigger register on
 * the cards gets 0. Then the method pauses for the group timeout plus 500 ms and stops the path's
 * capture when a path is given.
 */
#include "acquisitionstop.h"

#include "kavriinterface.h"
#include "sciencepath.h"

namespace {

// Four hex digits, zero-padded: 0x1b0 is written as "01b0".
QString hex4(uint32_t value) { return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')); }

} // namespace

AcquisitionStop::AcquisitionStop(KavriInterface& kavri, AcquisitionLog log) : m_kavri(kavri), m_log(std::move(log)) {}

int AcquisitionStop::stop(const AcquisitionTarget& target, SciencePath* path, const AcquisitionPause& pause)
{
    const KAVRI_Global::AcqParam& g = target.group;
    if (g.trgDest) {
        // When the file set no STOPVAL, nothing is written; the message names the acquire
        // configuration file.
        if (g.stopVal == kAcqValueNotDefined)
            return cannotStop(QStringLiteral("The parameter (stopval) for stopping exposure is not defined in ") +
                              target.acquireConfigFile);
        if (!m_kavri.WriteASICReg(g.trgAddr, g.stopVal, target.asicMask, false))
            return cannotStop(QStringLiteral("Stopping acquisition by writing ASIC 0x") + hex4(g.trgAddr) +
                              QStringLiteral(" with 0x") + hex4(g.stopVal) + QStringLiteral(" failed: ") +
                              m_kavri.ErrorString());
    } else {
        // The link's register, also while no path is open.
        const uint16_t reg = patternTriggerRegister(target.link);
        // The register is chosen by the link even when path is null, so a pattern can be stopped
        // before any science path exists.
        if (!m_kavri.WriteKAVRIReg(reg, 0, target.kavriMask))
            return cannotStop(QStringLiteral("Stopping pattern by writing ") + target.cardText() +
                              QStringLiteral(" 0x") + hex4(reg) + QStringLiteral(" with 0 failed: ") +
                              m_kavri.ErrorString());
    }
    // The frame in flight finishes meanwhile; the window stays painted.
    pause(int(g.timeout) + 500);
    // Only Camera Link has a capture to stop; the other links report success.
    if (path && !path->stop())
        return cannotStop(QStringLiteral("Stopping solios frame grabber Async Capture failed"));
    // Reached only after the register write, the pause (1500 ms for a timeout of 1000) and any
    // capture stop have all succeeded.
    m_log(QStringLiteral("Acquisition stopped"), false);
    return 1;
}

// Each failure logs its line and returns 2, the same code a stop check uses for a stop that could
// not be carried out.
int AcquisitionStop::cannotStop(const QString& line) const
{
    m_log(line, false);
    return 2;
}
