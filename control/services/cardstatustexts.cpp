/*
 * Formats card diagnostics as log lines. ErrorCounterLines names the nonzero error counters.
 * FifoStatusLines takes flag bits from the first status word and counts from later words to
 * describe the main, GigE and USB FIFOs. The layout value decides whether the main FIFO is
 * reported as one FIFO or as FIFO1 and FIFO2.
 */
#include "cardstatustexts.h"

namespace {

// Bits of the first status word.
constexpr uint32_t kMainFull = 1u << 0;
constexpr uint32_t kGigeFull = 1u << 1;
constexpr uint32_t kUsbFull = 1u << 2;
constexpr uint32_t kMainEmpty = 1u << 4;
constexpr uint32_t kGigeEmpty = 1u << 5;
constexpr uint32_t kUsbEmpty = 1u << 6;
constexpr uint32_t kFifo1Full = 1u << 8;
constexpr uint32_t kFifo2Full = 1u << 9;
constexpr uint32_t kFifo1Empty = 1u << 10;
constexpr uint32_t kFifo2Empty = 1u << 11;

// A count of 16-bit words kept in two status words: high × 4096 + low 12 bits.
uint64_t wordCount(uint32_t high, uint32_t low) { return uint64_t(high) * 4096 + (low & 0xFFF); }

QString linkLine(const char* head, uint32_t w0, uint32_t full, uint32_t empty, uint32_t count)
{
    QString line = QLatin1String(head);
    // Full is reported ahead of Empty when both bits are set. When neither is set, the count is
    // shown.
    if (w0 & full)
        line += QStringLiteral("Full. ");
    else if (w0 & empty)
        line += QStringLiteral("Empty. ");
    else
        line += QStringLiteral("Count of 32bit words = ") + QString::number(count);
    return line;
}

} // namespace

QStringList ErrorCounterLines(const QVector<uint32_t>& counters, const QStringList& names)
{
    QStringList lines;
    // Slots are paired with names up to the shorter list, and a zero counter or an unnamed slot
    // prints nothing. A counter of 26 prints as 0x001a.
    for (int slot = 0; slot < counters.size() && slot < names.size(); ++slot)
        if (counters[slot] != 0 && !names[slot].isEmpty())
            lines << names[slot] + QStringLiteral(": 0x") + QStringLiteral("%1").arg(counters[slot], 4, 16, QLatin1Char('0'));
    if (lines.isEmpty())
        lines << QStringLiteral("No Error found");
    return lines;
}

QStringList FifoStatusLines(const QVector<uint32_t>& words, uint32_t layout)
{
    QVector<uint32_t> w = words;
    // Pads missing words with 0 and drops extra ones, so the fixed indexes below can be read even
    // from a short reply.
    w.resize(kFifoStatusWords);
    const uint32_t w0 = w[0];
    const uint64_t mainCount = wordCount(w[2], w[3]);
    QString main = QStringLiteral("Main FIFO: ");
    // From this layout on, the main FIFO is one FIFO. Below it, two FIFOs share the main full and
    // empty bits.
    if (layout >= kSingleFifoLayoutFrom) {
        if (w0 & kMainFull)
            main += QStringLiteral("Full. ");
        main += (w0 & kMainEmpty) ? QStringLiteral("Empty. ")
                                  : QStringLiteral("Count of 16bit words = ") + QString::number(mainCount);
    } else if (w0 & kMainEmpty) {
        // The combined empty bit replaces the per-FIFO details and counts.
        main += QStringLiteral("FIFO1 & FIFO2 Empty. ");
    } else {
        if (w0 & kFifo1Empty)
            main += QStringLiteral("FIFO1 Empty. ");
        else if (w0 & kFifo2Empty)
            main += QStringLiteral("FIFO2 Empty. ");
        if (w0 & kMainFull)
            main += (w0 & kFifo1Full)   ? QStringLiteral("FIFO1 is Full. ")
                    : (w0 & kFifo2Full) ? QStringLiteral("FIFO2 is Full. ")
                                        : QStringLiteral("Unknown FIFO1 or FIFO2 is FULL. ");
        main += QStringLiteral("Total Count of 16bit words (FIFO1 + FIFO2) = ") + QString::number(mainCount) +
                QStringLiteral(". ") + QStringLiteral("FIFO1 Count of 16bit words = ") +
                QString::number(wordCount(w[8], w[9])) + QStringLiteral(". ") +
                QStringLiteral("FIFO2 Count of 16bit words = ") + QString::number(wordCount(w[10], w[11])) +
                QStringLiteral(". ");
    }
    return {main, linkLine("GigE FIFO: ", w0, kGigeFull, kGigeEmpty, w[4]),
            linkLine("USB FIFO: ", w0, kUsbFull, kUsbEmpty, w[4])};
}
