/*
 * Scans every control link for cards, logs a line for each link a card answers on, and fills the
 * outcome the Initialization tab shows: the links to offer, the first card's captions, and the
 * current link and card.
 */
#include "operations/linkscan.h"

#include "kavriinterface.h"

LinkScan::LinkScan(KavriInterface& kavri, LogLineSink log) : m_kavri(kavri), m_log(std::move(log)) {}

LinkScanOutcome LinkScan::run()
{
    m_log(QStringLiteral("Checking KAVRI communication interface..."), true);
    LinkScanOutcome outcome;
    QVector<KAVRI_Card> cards;
    const bool ok = m_kavri.CheckInterfaces(0, 0, {}, cards);
    // A failed check that still found cards logs the error and goes on; an empty list returns with
    // found left false.
    if (!ok || cards.isEmpty()) {
        m_log(m_kavri.ErrorString());
        if (cards.isEmpty()) {
            m_log(QStringLiteral("No communication interface found"));
            outcome.lines = m_log.lines();
            return outcome;
        }
    }
    // Last card first: the lines of the first card, the current one, end
    // the list, as its captions are the ones shown.
    for (int i = cards.size() - 1; i >= 0; --i) {
        const KAVRI_Card& card = cards[i];
        if (card.bGigE)
            m_log(QStringLiteral("GigE Port Connected KAVRI card at IP Address: ") + ipAddressText(card));
        if (card.bUart)
            m_log(m_kavri.KAVRISerialPortInfo(i));
        if (card.bUsb)
            m_log(QStringLiteral("USB port connected to KAVRI card"));
        // A link is offered when any card in the list answers on it.
        outcome.gige = outcome.gige || card.bGigE;
        outcome.serial = outcome.serial || card.bUart;
        outcome.usb = outcome.usb || card.bUsb;
    }
    outcome.found = true;
    outcome.captions = cardCaptions(cards.first());
    outcome.current = m_kavri.GetCurrentInterfaceType(&outcome.cardId);
    outcome.lines = m_log.lines();
    return outcome;
}
