#pragma once
// The probes of the answering cards and ASICs, each reported as one HTML
// line in the log view (not in the log file).
#include "operations/operationlog.h"

#include <cstdint>

class KavriInterface;

// The mask of the cards that answer; the report's time is taken after the probe.
uint8_t ProbeCards(KavriInterface& kavri, const OperationLog& log);
// The mask of the ASICs that answer for the firmware kind the card-access
// object holds; the report's time is taken before the probe.
uint8_t ProbeAsics(KavriInterface& kavri, const OperationLog& log);
