#pragma once
// The probes of the card and ASIC slots: the mask of those that answer and
// the report the log view shows of it.
#include <QString>

class KavriInterface;

enum class ProbeTarget { Cards, Asics };

struct ProbeOutcome {
    ProbeTarget target = ProbeTarget::Cards;
    unsigned char mask = 0; // bit n-1: slot n answers
    QString report;         // HTML, for the log view only
};

ProbeOutcome probeSlots(KavriInterface& kavri, ProbeTarget target);
