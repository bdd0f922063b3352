/*
 * Carries out the plans for an acquisition's frame source on the card-access object. asicRamp
 * writes the plan's ASIC registers, then does each switch as read, modify and write, then runs the
 * optional pre-trigger. testPattern writes the plan's card registers. routePatternFifo routes the
 * FIFO of each card that takes part and records the configuration it found, so that
 * restorePatternFifo can write it back after the exposures. Each method stops at its first failure
 * with its own log line, and the counts return zeroed, which callers read as no frames.
 */
#include "acquisitionsetup.h"

#include "kavriinterface.h"

#include <QElapsedTimer>

AcquisitionSetUp::AcquisitionSetUp(KavriInterface& kavri, AcquisitionLog log) : m_kavri(kavri), m_log(std::move(log))
{
}

AcquisitionCounts AcquisitionSetUp::asicRamp(const RampFields& fields, const AcquisitionTarget& target,
                                             const AcquisitionStopCheck& stopCheck, const AcquisitionPause& pause)
{
    const RampPlan plan = PlanAsicRamp(fields, target.group);
    if (!plan.ok) {
        log(plan.log.join(QLatin1Char('\n')));
        // An empty brace init gives 0 frames and zero timeouts, the failure value.
        return {};
    }
    // The writes go in plan order, each to all ASICs in asicMask at once; the first failure logs
    // the plan's own text for that write.
    for (const AsicWrite& write : plan.writes)
        if (!m_kavri.WriteASICReg(write.address, write.value, target.asicMask, false)) {
            log(write.failure);
            return {};
        }
    // The value written for a switch is derived by Apply from the value just read, so a failed
    // read leaves that register unwritten.
    for (const AsicSwitch& sw : plan.switches) {
        unsigned int value = 0;
        if (!m_kavri.ReadASICReg(sw.address, value, target.asicMask, false, false)) {
            log(sw.readFailure);
            return {};
        }
        if (!m_kavri.WriteASICReg(sw.address, sw.Apply(value), target.asicMask, false)) {
            log(sw.writeFailure);
            return {};
        }
    }
    // The pre-trigger comes after every write and switch. When it fails or is stopped, zero counts
    // return without the success line.
    if (!preTrigger(target.group, target.asicMask, stopCheck, pause))
        return {};
    log(plan.succeededLine);
    return {plan.frames, plan.triggerTimeoutMs, plan.frameTimeoutMs};
}

bool AcquisitionSetUp::preTrigger(const KAVRI_Global::AcqParam& g, uint8_t asicMask,
                                  const AcquisitionStopCheck& stopCheck, const AcquisitionPause& pause)
{
    // An address of 0 means the group has no pre-trigger, and set-up goes on as if it had
    // succeeded.
    if (g.preTrgAddr == 0)
        return true;
    if (!m_kavri.WriteASICReg(g.preTrgAddr, g.preTrgVal, asicMask, false)) {
        log(QStringLiteral("Writing ASIC pre-trigger register failed"));
        return false;
    }
    const int wait = g.preTrgWait;
    if (wait == 0)
        return true;
    log(QStringLiteral("Wait for the pre-triggering ") + QString::number(wait) + QStringLiteral(" ms..."));
    QElapsedTimer clock;
    clock.start();
    // The loop polls stopCheck and pauses a tenth of the wait on each pass: 500 ms gives pauses of
    // 50 ms, about ten passes. A wait under 10 ms pauses 0 ms and just keeps polling. Any nonzero
    // stop state ends the set-up with no log line.
    while (clock.elapsed() < wait) {
        if (stopCheck() != 0)
            return false;
        pause(wait / 10);
    }
    return true;
}

AcquisitionCounts AcquisitionSetUp::testPattern(const QString& width, const QString& height, const QString& reads,
                                                const AcquisitionTarget& target)
{
    const TestPatternPlan plan = PlanTestPattern(width, height, reads, target.group, target.link);
    if (!plan.ok) {
        log(plan.log.join(QLatin1Char('\n')));
        return {};
    }
    // The pattern registers go to every card in kavriMask; a failure is logged with the card text
    // as prefix.
    for (const CardWrite& write : plan.writes)
        if (!m_kavri.WriteKAVRIReg(write.address, write.value, target.kavriMask)) {
            log(target.cardText() + TestPatternPlan::WriteFailureSuffix());
            return {};
        }
    log(target.cardText() + TestPatternPlan::SucceededSuffix());
    return {plan.frames, plan.triggerTimeoutMs, plan.frameTimeoutMs};
}

PatternFifoRouting AcquisitionSetUp::routePatternFifo(const AcquisitionTarget& target, uint8_t asicChecks)
{
    const PatternFifoPlan plan = PlanPatternFifo(target.group, target.link, asicChecks);
    PatternFifoRouting routing;
    // When no routing is needed, ok stays true with no cards joined and nothing to restore.
    if (!plan.needed)
        return routing;
    if (!plan.ok) {
        log(plan.log.join(QLatin1Char('\n')));
        routing.ok = false;
        return routing;
    }
    // Card by card: each keeps its own FIFO configuration to restore and its
    // own selection bits, whatever the other cards hold.
    for (const PatternFifoCard& card : plan.cards)
        if (!routeCard(plan, card, routing)) {
            // ok is cleared on the first card that fails, but earlier cards stay routed and listed
            // in saved, so the caller can still restore them.
            routing.ok = false;
            return routing;
        }
    log(plan.SucceededLine());
    return routing;
}

bool AcquisitionSetUp::routeCard(const PatternFifoPlan& plan, const PatternFifoCard& card,
                                 PatternFifoRouting& routing)
{
    // Card numbers count from 1: card 3 gives the mask 0x04.
    const uint8_t mask = uint8_t(1u << (card.card - 1));
    // The card is counted as joined before any access, so a card that fails here is still
    // included.
    routing.joinedCards |= mask;
    unsigned int saved = 0;
    if (!m_kavri.ReadKAVRIReg(PatternFifoPlan::kFifoConfig, saved, mask)) {
        log(QStringLiteral("Reading KAVRI register 0x1b0 for preparing KAVRI pattern configuration failed"));
        return false;
    }
    // The found value is saved before the card is changed, so a card whose configuration write
    // fails is still restored.
    routing.saved.push_back({mask, saved});
    if (!m_kavri.WriteKAVRIReg(PatternFifoPlan::kFifoConfig, saved | PatternFifoPlan::kFifoConfigBits, mask)) {
        log(QStringLiteral("Configuration for FIFO mode of KAVRI test pattern failed (writing KAVRI 0x01b0)"));
        return false;
    }
    unsigned int selection = 0;
    if (!m_kavri.ReadKAVRIReg(PatternFifoPlan::kFifoSelect, selection, mask)) {
        log(QStringLiteral("Reading all KAVRIs 0x1b1 to prepare the pattern triggering failed"));
        return false;
    }
    // RoutedWord merges this card's bits into the current selection; the write is skipped when
    // nothing changes.
    const uint16_t routed = plan.RoutedWord(uint16_t(selection), card.bits);
    if (routed != selection && !m_kavri.WriteKAVRIReg(PatternFifoPlan::kFifoSelect, routed, mask)) {
        log(plan.CardFailure(card.card) + m_kavri.ErrorString());
        return false;
    }
    return true;
}

bool AcquisitionSetUp::restorePatternFifo(const SavedFifoConfigs& saved)
{
    bool ok = true;
    // Every saved card is written back even after a failure; the result is false if any write
    // failed.
    for (const auto& card : saved)
        if (!m_kavri.WriteKAVRIReg(PatternFifoPlan::kFifoConfig, card.second, card.first)) {
            log(QStringLiteral("Restoring default KAVRI FIFO configuration at register 0x1b0 failed. ") +
                m_kavri.ErrorString());
            ok = false;
        }
    return ok;
}
