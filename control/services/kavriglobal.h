#pragma once
// kavrictrl's constant display tables, built before main runs. Index i of a
// table is the code the card or ASIC uses, or slot i of the error-counter
// vector that KavriInterface::GetKavriFIFOErrCounter fills.
#include "kavri_types.h"

#include <QStringList>

namespace KAVRI_Global {

extern const QStringList ASIC_GAINS;   // preamp gain codes 0-15
extern const QStringList LPF_ADC16;    // low-pass filter codes 0-15, 16-bit conversion
extern const QStringList LPF_ADC12;    // low-pass filter codes 0-15, 12-bit conversion
extern const QStringList PREAMP_INPUT; // preamp input sources 0-13

// Names of the 33 error counters; "" marks a counter never reported for that
// firmware kind.
extern const QStringList SIDECAR_ERRCNT_NAMES;
extern const QStringList ACADIA_ERR_NAMES;

// The counter names for the firmware kind GetAsicType reported: SIDECAR's for
// SIDECAR firmware, ACADIA's for anything else, failures included.
const QStringList& ErrorCounterNames(KAVRI_ASICType firmware);

} // namespace KAVRI_Global
