/*
 * Probes either the card slots or the ASIC slots and returns the mask of those that answer, with a
 * report of it stamped with the probe's start time.
 */
#include "operations/cardprobe.h"

#include "kavriinterface.h"
#include "services/cardreport.h"

#include <QDateTime>

ProbeOutcome probeSlots(KavriInterface& kavri, ProbeTarget target)
{
    // The report is stamped with the time the probe started.
    const QDateTime when = QDateTime::currentDateTime();
    ProbeOutcome outcome;
    outcome.target = target;
    if (target == ProbeTarget::Cards) {
        outcome.mask = kavri.GetAvailableKAVRIs();
        outcome.report = cardProbeReport(when, outcome.mask);
    } else {
        outcome.mask = kavri.GetAvailableASICs();
        outcome.report = asicProbeReport(when, outcome.mask);
    }
    return outcome;
}
