#pragma once
// Card register files (.kvr): one hexadecimal address and value per line,
// each written to a card register of the cards in the card mask; a mask that
// selects no card is refused at the first write. Lines count from 0 in the
// messages.
#include "downloads/downloadplan.h"

#include <QStringList>

class CardRegisterFileParser {
public:
    CardRegisterFileParser(const QString& fileName, unsigned short cardMask)
        : m_fileName(fileName), m_cardMask(cardMask)
    {
    }
    DownloadPlan parse(const QStringList& lines) const;

private:
    QString m_fileName;
    unsigned short m_cardMask;
};
