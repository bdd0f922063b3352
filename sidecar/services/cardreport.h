#pragma once
#include "kavricard.h"

#include <QDateTime>
#include <QString>

// What the Initialization tab and the log show of the discovered cards and of
// the probes of card and ASIC slots.

// The captions the link scan gives the link radios, the interface group and
// the firmware slot radios for one card.
struct CardCaptions {
    QString gige;
    QString serial;
    QString usb;
    QString interfaceTitle;
    QString slot1;
    QString slot2;
};
CardCaptions cardCaptions(const KAVRI_Card& card);

// The card's Ethernet module address, "a.b.c.d".
QString ipAddressText(const KAVRI_Card& card);

// The probe reports, HTML for the log view only: the answering cards (ASICs)
// after a time stamp, or a dark red line without one when none answers.
QString cardProbeReport(const QDateTime& when, unsigned char mask);
QString asicProbeReport(const QDateTime& when, unsigned char mask);
