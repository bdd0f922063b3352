#pragma once
// Card register files (.kvr): one hexadecimal address and value per line,
// each written to a card register of the cards in the card mask. Lines count
// from 0 in the messages.
#include "downloads/downloadplan.h"

#include <QStringList>

class CardRegisterFileParser {
public:
    explicit CardRegisterFileParser(unsigned short cardMask) : m_cardMask(cardMask) {}
    DownloadPlan parse(const QStringList& lines) const;

private:
    unsigned short m_cardMask;
};
