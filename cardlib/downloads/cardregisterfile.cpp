/*
 * Parses a card register file line by line into card register writes, each carrying a failure
 * prefix that names its line. The plan stops at the first line with fewer than two fields, a
 * non-hex address or value, or a card mask with no low-byte bit.
 */
#include "downloads/cardregisterfile.h"

#include "downloads/textlines.h"

DownloadPlan CardRegisterFileParser::parse(const QStringList& lines) const
{
    DownloadPlan plan;
    for (int n = 0; n < lines.size(); ++n) {
        // Blank or whitespace-only lines are skipped but still counted.
        const QString line = lines[n].trimmed();
        if (line.isEmpty())
            continue;
        const QStringList fields = blankFields(line);
        if (fields.size() < 2) {
            plan.stop(downloadMessage("Invalid KAVRI register file (kvr) at line %L", n));
            break;
        }
        bool ok = false;
        const unsigned int address = fields[0].toUInt(&ok, 16);
        if (!ok) {
            plan.stop(downloadMessage("Invalid addr at line %L: %T", n, QString(), line));
            break;
        }
        const unsigned int value = fields[1].toUInt(&ok, 16);
        if (!ok) {
            plan.stop(downloadMessage("Invalid val at line %L: %T", n, QString(), line));
            break;
        }
        if ((m_cardMask & 0xFF) == 0) { // the card takes only the low byte: no card would be written
            plan.stop(downloadMessage("ERROR: No selected KAVRIs at line %L. File: %F", n, m_fileName));
            break;
        }
        RegisterWrite write;
        write.target = DownloadTarget::Card;
        // The mask is narrowed to its low byte, so 0x01FF writes with mask 0x00FF.
        write.mask = m_cardMask & 0xFF;
        // Address and value keep their low 16 bits.
        write.address = static_cast<unsigned short>(address);
        write.value = static_cast<unsigned short>(value);
        write.failurePrefix = downloadMessage("Write line %L failed: %T, ", n, QString(), line);
        plan.steps.append(write);
    }
    return plan;
}
