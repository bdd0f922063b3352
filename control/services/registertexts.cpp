/*
 * Reads the tab's register fields as numbers and writes numbers back as hex text. Every block
 * parser builds on the two hex parsers, stops at its first bad field and sets ok only when all
 * fields pass. On failure setOff is true for address and length errors and false for a bad data
 * line, and a write's values stay empty.
 */
#include "registertexts.h"

#include <QRegularExpression>

namespace {

constexpr uint32_t kSixteenBits = 0xFFFF;
constexpr uint32_t kTwentyFourBits = 0xFFFFFF;
constexpr uint16_t kFirst24BitSidecarRegister = 0x7000;
constexpr int kWideAddressColumnFromRows = 100;

} // namespace

bool ParseRegisterAddress(const QString& text, uint16_t& address)
{
    bool ok = false;
    // toUShort fails on anything above ffff, so "10000" is refused rather than cut to 16 bits; a
    // failed parse also leaves address at 0.
    address = text.trimmed().toUShort(&ok, 16);
    return ok;
}

bool ParseRegisterValue(const QString& text, uint32_t& value)
{
    bool ok = false;
    value = text.trimmed().toUInt(&ok, 16);
    return ok;
}

uint32_t RegisterWriteLimit(RegisterTable table, bool sidecarWrites, uint16_t address)
{
    // Example: ASIC table with sidecar writes on gives 0xFFFFFF at address 0x7000, but 0xFFFF at
    // 0x6FFF; the card table gives 0xFFFF at any address.
    const bool wide = table == RegisterTable::Asic && sidecarWrites && address >= kFirst24BitSidecarRegister;
    return wide ? kTwentyFourBits : kSixteenBits;
}

QString RegisterHex(uint32_t value, int digits) { return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')); }

// Example: 99 rows give a width of 45, and 100 rows give 50.
int AddressColumnWidth(int rows) { return rows < kWideAddressColumnFromRows ? 45 : 50; }

QString NextRowAddress(const QString* anchorAddressText)
{
    uint16_t anchor = 0;
    if (!anchorAddressText || !ParseRegisterAddress(*anchorAddressText, anchor))
        return QString();
    return RegisterHex(uint32_t(anchor) + 1);
}

BlockRead ParseBlockRead(const QString& addressText, const QString& lengthText)
{
    BlockRead read;
    if (!ParseRegisterAddress(addressText, read.address)) {
        read.error = {QStringLiteral("Invalid block address. Expect [0, FFFF]"), true};
        return read;
    }
    bool number = false;
    // A failed parse and a typed 0 both leave 0 here, so one check refuses both; text above 65535
    // also fails toUShort.
    read.length = lengthText.trimmed().toUShort(&number, 10);
    if (read.length == 0) { // no number reads as 0
        read.error = {QStringLiteral("Invalid block length. Expect [1, FFFF]"), true};
        return read;
    }
    read.ok = true;
    return read;
}

QString BlockReadLine(const QString& addressFieldText, const QVector<uint32_t>& values, int digits)
{
    QString list;
    for (uint32_t v : values)
        list += RegisterHex(v, digits) + QStringLiteral(", ");
    return QStringLiteral("Blk read 0x") + addressFieldText + QStringLiteral(" len ") +
           QString::number(values.size()) + QStringLiteral(":  ") + list;
}

BlockWrite ParseAsicBlockWrite(const QString& addressText, const QString& dataText, bool sidecarWrites)
{
    // The two-character pairs come first in the alternation, so "\r\n" splits once instead of
    // leaving an empty line between the \r and the \n.
    static const QRegularExpression lineEnd(QStringLiteral("(\\r\\n)|(\\n\\r)|\\r|\\n"));
    BlockWrite write;
    const QStringList lines = dataText.trimmed().split(lineEnd); // empty parts kept: they are invalid lines
    const QString address = addressText.trimmed();
    if (!ParseRegisterAddress(address, write.address)) {
        write.error = {QStringLiteral("Invalid block ") + address, true};
        return write;
    }
    const uint32_t limit = RegisterWriteLimit(RegisterTable::Asic, sidecarWrites, write.address);
    for (const QString& line : lines) {
        uint32_t value = 0;
        // One limit, taken at the block's start address, covers every line: with sidecar writes on
        // at 0x7000, "FFFFFF" passes and "1000000" is refused.
        if (!ParseRegisterValue(line, value) || value > limit) {
            write.values.clear();
            write.error = {QStringLiteral("Invalid line ") + line, false};
            return write;
        }
        write.values.append(value);
    }
    write.ok = true;
    return write;
}

BlockWrite ParseCardBlockWrite(const QString& addressText, const QString& dataText)
{
    BlockWrite write;
    const QStringList lines = dataText.trimmed().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString address = addressText.trimmed();
    if (!ParseRegisterAddress(address, write.address) || write.address == 0 || lines.isEmpty()) {
        write.error = {QStringLiteral("Invalid block ") + address, true};
        return write;
    }
    for (const QString& line : lines) {
        bool ok = false;
        // A value above ffff fails this 16-bit parse, so card block values never exceed 16 bits.
        const uint16_t value = line.toUShort(&ok, 16); // a carriage return is blank space around it
        if (!ok) {
            write.values.clear();
            write.error = {QStringLiteral("Invalid block data ") + line.trimmed(), false};
            return write;
        }
        write.values.append(value);
    }
    write.ok = true;
    return write;
}
