/*
 * Probes the answering cards or ASICs through the card-access object, logs one HTML line with the
 * time and the mask, and returns the mask.
 */
#include "operations/cardprobes.h"

#include "kavriinterface.h"
#include "services/cardtexts.h"

#include <QDateTime>

uint8_t ProbeCards(KavriInterface& kavri, const OperationLog& log)
{
    const uint8_t mask = kavri.GetAvailableKAVRIs();
    log.html(CardProbeHtml(QDateTime::currentDateTime(), mask));
    return mask;
}

uint8_t ProbeAsics(KavriInterface& kavri, const OperationLog& log)
{
    // The time is taken before the probe, and the error text is read after it.
    const QDateTime when = QDateTime::currentDateTime();
    const uint8_t mask = kavri.GetAvailableASICs();
    log.html(AsicProbeHtml(when, mask, kavri.ErrorString()));
    return mask;
}
