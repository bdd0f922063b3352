#pragma once
// The link scan: discovery of the cards on every control link, with a line
// for each link a card answers on, and what the Initialization tab shows of
// it: the links to offer, the captions of the first card (the current one)
// and the link and card the library made current.
#include "kavri_types.h"
#include "operations/operationlog.h"
#include "services/cardreport.h"

class KavriInterface;

struct LinkScanOutcome {
    bool found = false; // at least one card; nothing below is set otherwise
    // Some card answers on the link.
    bool gige = false;
    bool serial = false;
    bool usb = false;
    CardCaptions captions; // of the first card of the list
    KAVRI_InterfaceType current = KAVRI_IF_NONE;
    unsigned short cardId = 0; // of the current card
    QStringList lines;
};

class LinkScan {
public:
    LinkScan(KavriInterface& kavri, LogLineSink log);
    LinkScanOutcome run();

private:
    KavriInterface& m_kavri;
    OperationLog m_log;
};
