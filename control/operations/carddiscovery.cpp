/*
 * Finds the cards, chooses one and checks their firmware. run checks the typed GigE timeout, asks
 * the library for every card on every link and logs each card's link lines. When two or more cards
 * answer, the chooser may pick another card. Then the answering cards are probed and the firmware
 * kind is read for the selected mask. outcome.end advances as each stage passes, so any early
 * return tells how far discovery got.
 */
#include "operations/carddiscovery.h"

#include "kavriinterface.h"
#include "operations/cardprobes.h"
#include "services/cardtexts.h"

#include <utility>

CardDiscovery::CardDiscovery(KavriInterface& kavri, OperationLog log, Chooser choose)
    : m_kavri(kavri)
    , m_log(std::move(log))
    , m_choose(std::move(choose))
{
}

DiscoveryOutcome CardDiscovery::run(const DiscoveryInputs& inputs)
{
    DiscoveryOutcome outcome;
    m_log(QStringLiteral("Check KAVRI communication interface..."), true);

    bool number = false;
    // Text that is not a number counts as 0 ("abc" gives 0); a negative number such as "-5" ends
    // with InvalidTimeout before any card is touched.
    int timeout = inputs.gigeTimeout.trimmed().toInt(&number, 10);
    if (!number)
        timeout = 0; // the library's own default
    if (timeout < 0) {
        m_log(QStringLiteral("Invalid GigE timeout!"));
        return outcome;
    }

    // end is set to NoCard before the check. A failing check is only logged, and any cards it
    // still returned are used.
    outcome.end = DiscoveryEnd::NoCard;
    if (!m_kavri.CheckInterfaces(0, timeout, {}, outcome.cards))
        m_log(QStringLiteral("Checking KAVRI interface failed: ") + m_kavri.ErrorString());
    if (outcome.cards.isEmpty()) {
        m_log(QStringLiteral("No communication interface found"));
        return outcome;
    }
    for (int i = 0; i < outcome.cards.size(); ++i)
        for (const QString& line : CardLinkLines(outcome.cards[i], m_kavri.KAVRISerialPortInfo(i)))
            m_log(line);

    choose(outcome);

    outcome.end = DiscoveryEnd::NoFirmware;
    outcome.available = ProbeCards(m_kavri, m_log);
    outcome.kind = m_kavri.GetAsicType(inputs.cardMask);
    const QString detected = FirmwareDetectedLine(outcome.kind);
    if (detected.isEmpty()) {
        m_log(QStringLiteral("No valid KAVRI firmware on ") + CardMaskText(inputs.cardMask) +
              QStringLiteral(" detected!"));
        return outcome;
    }
    m_log(detected);
    outcome.end = DiscoveryEnd::Done;
    // The run ends Done even when no card answered the probe; only the success line depends on the
    // mask.
    if (outcome.available != 0)
        m_log(QStringLiteral("Checking interface succeeded"));
    return outcome;
}

void CardDiscovery::choose(DiscoveryOutcome& outcome)
{
    // Discovery made card 0 current, on the link the library chose for it.
    outcome.link = m_kavri.GetCurrentInterfaceType(&outcome.cardHandle);
    // With a single card or no chooser, card 0 stays current and chosen stays 0.
    if (outcome.cards.size() < 2 || !m_choose)
        return;
    // Row 0, the empty last row and Cancel all leave card 0 current.
    const int row = m_choose(outcome.cards);
    // With three cards, rows 1 and 2 switch cards; row 0, row 3 (the empty row) and Cancel do not.
    if (row < 1 || row >= outcome.cards.size())
        return;
    const KAVRI_Card& card = outcome.cards[row];
    const KAVRI_InterfaceType wanted = PreferredLink(card);
    if (m_kavri.SetCurrentInterfaceType(card.cardId, wanted) == 0) {
        // Refused: the library keeps card 0, and so does the window.
        m_log(QStringLiteral("Changing KAVRI interface failed: ") + m_kavri.ErrorString());
        return;
    }
    // The outcome changes only after the library has accepted the new card and link.
    outcome.cardHandle = card.cardId;
    outcome.link = wanted;
    outcome.chosen = row;
}
