#pragma once
// Card discovery: every card on every link found and logged, one card chosen
// when several answer, the answering cards probed and the firmware kind of
// the selected cards read. The window shows the chosen card, adapts its
// ASIC-type radios to the kind and runs its closing step.
#include "kavri_types.h"
#include "kavricard.h"
#include "operations/operationlog.h"

#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>

class KavriInterface;

struct DiscoveryInputs {
    QString gigeTimeout;  // txtGigETimeout as typed: milliseconds, not a number counts as 0
    uint8_t cardMask = 1; // the selected cards: the firmware-kind query's mask
};

// Where a run ended.
enum class DiscoveryEnd {
    InvalidTimeout, // a negative timeout: nothing reached a card
    NoCard,         // no card on any link
    NoFirmware,     // a card chosen, but no valid firmware kind
    Done,
};

struct DiscoveryOutcome {
    DiscoveryEnd end = DiscoveryEnd::InvalidTimeout;
    QVector<KAVRI_Card> cards; // as found, in the library's order
    // From NoFirmware on: the card made current (its index, id and link),
    // the cards that answered the probe and the firmware kind.
    int chosen = 0;
    uint16_t cardHandle = 0;
    KAVRI_InterfaceType link = KAVRI_IF_NONE;
    uint8_t available = 0;
    KAVRI_ASICType kind = KAVRI_ASIC_NONE;

    bool cardChosen() const { return end == DiscoveryEnd::NoFirmware || end == DiscoveryEnd::Done; }
};

class CardDiscovery {
public:
    // Shows the chooser for two or more cards: the row taken on Ok (row r
    // names card r), 0 on Cancel.
    using Chooser = std::function<int(const QVector<KAVRI_Card>& cards)>;

    CardDiscovery(KavriInterface& kavri, OperationLog log, Chooser choose);

    DiscoveryOutcome run(const DiscoveryInputs& inputs);

private:
    void choose(DiscoveryOutcome& outcome);

    KavriInterface& m_kavri;
    OperationLog m_log;
    Chooser m_choose;
};
