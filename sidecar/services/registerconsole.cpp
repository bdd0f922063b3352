/*
 * Validates the text typed into the register console and turns it into an address, values and a
 * limit to send, or into a refusal line. Each check parses its hex input first and then applies a
 * value limit that depends on the target and the address. Only after that does refuseEmptyMask
 * look at the card or ASIC mask. The limits depend on three things: whether the target is the
 * card, the stored firmware kind, and whether the address is at or above 0x7000. blockReadLine
 * formats the words read back for a block read that has already been checked.
 */
#include "services/registerconsole.h"

#include "services/hextext.h"

#include <QRegularExpression>
#include <QStringList>

namespace {
constexpr unsigned int kLimit16 = 0xFFFF;
constexpr unsigned int kLimit24 = 0xFFFFFF;
// On SIDECAR firmware, ASIC registers from this address upward are sent as 24 bits; every other
// value is sent as 16 bits.
constexpr unsigned short kFirst24BitRegister = 0x7000;
// consoleRow matches row suffixes 1 through this count only.
constexpr int kRows = 5;

// Trims the text and parses it as hex. QString::toUShort sets ok to false for empty text, non-hex
// characters or anything above 0xFFFF, and then leaves value at 0.
bool parseHex16(const QString& text, unsigned short& value)
{
    bool ok = false;
    value = text.trimmed().toUShort(&ok, 16);
    return ok;
}

// Accepts anything that fits 32 bits; the caller checks the range against the target's limit.
bool parseHex32(const QString& text, unsigned int& value)
{
    bool ok = false;
    value = text.trimmed().toUInt(&ok, 16);
    return ok;
}

// True only for an ASIC target on SIDECAR firmware. For example, ASIC address 0x7001 gives true,
// 0x6FFF gives false, and any card address gives false.
bool sentAs24Bits(const ConsoleTarget& target, unsigned short address)
{
    return !target.card && target.sidecarFirmware && address >= kFirst24BitRegister;
}

// Input refusals come first; an empty mask is refused just before the send.
template <typename Access>
Access refuseEmptyMask(Access access, const ConsoleTarget& target)
{
    // The access is taken and returned by value, so callers must return this result rather than
    // their own object to keep a mask refusal.
    if (access.accepted())
        access.refusal = emptyMaskRefusal(target.card, target.mask);
    return access;
}
}

// Compares the name against prefix+"1" through prefix+"5". "button_R6", "button_R03" and the bare
// prefix all give 0.
int consoleRow(const QString& senderName, const QString& prefix)
{
    for (int row = 1; row <= kRows; ++row)
        if (senderName == prefix + QString::number(row))
            return row;
    return 0;
}

unsigned int singleWriteLimit(const ConsoleTarget& target, unsigned short address)
{
    // Both the 24-bit box and the library's 24-bit sending must hold. For example, ASIC, SIDECAR,
    // bits24 and 0x7010 give 0xFFFFFF; the same with bits24 off gives 0xFFFF.
    return target.bits24 && sentAs24Bits(target, address) ? kLimit24 : kLimit16;
}

unsigned int blockWriteLimit(const ConsoleTarget& target, unsigned short address)
{
    // Only the start address decides, so a block that starts below 0x7000 keeps 16-bit lines even
    // if it runs past that address.
    return sentAs24Bits(target, address) ? kLimit24 : kLimit16;
}

QString emptyMaskRefusal(bool card, unsigned char mask)
{
    // Any non-zero mask gives an empty string, which callers read as no refusal.
    if (mask != 0)
        return {};
    return card ? QStringLiteral("Failed: no KAVRI card selected") : QStringLiteral("Failed: no ASIC selected");
}

RegisterAccess checkSingleRead(const QString& addressText, const ConsoleTarget& target)
{
    RegisterAccess read;
    // Only the address is parsed; value stays 0.
    if (!parseHex16(addressText, read.address))
        read.refusal = QStringLiteral("Invalid register address");
    return refuseEmptyMask(read, target);
}

RegisterAccess checkSingleWrite(const QString& addressText, const QString& valueText, const ConsoleTarget& target)
{
    RegisterAccess write;
    // The address and value share one refusal line, so the log does not say which of them failed.
    if (!parseHex16(addressText, write.address) || !parseHex32(valueText, write.value)) {
        write.refusal = QStringLiteral("Invalid register address / value");
        return write;
    }
    const unsigned int limit = singleWriteLimit(target, write.address);
    if (write.value > limit) {
        // The bound is printed in lower-case hex, for example "ffff" or "ffffff".
        write.refusal = QStringLiteral("Invalid value to be written. Expect [0, 0x") + QString::number(limit, 16);
        return write;
    }
    return refuseEmptyMask(write, target);
}

ConsoleBlockRead checkBlockRead(const QString& addressText, const QString& lengthText, const ConsoleTarget& target)
{
    ConsoleBlockRead block;
    if (!parseHex16(addressText, block.address)) {
        block.refusal = QStringLiteral("Invalid block address. Expect [0, FFFF]");
        return block;
    }
    block.length = lengthText.trimmed().toUShort(); // no number reads as 0
    // The typed length counts the words after the first. Length 0 reads one word and 1 reads two;
    // 65535 gives 65536, which the int holds.
    block.words = block.length + 1;
    // Six digits are used only for 24-bit ASIC reads; card reads keep four even with the box
    // checked. Neither the firmware kind nor the address plays any part here.
    block.digits = !target.card && target.bits24 ? 6 : 4;
    return refuseEmptyMask(block, target);
}

QString blockReadLine(const ConsoleBlockRead& block, const unsigned int* values)
{
    QString data;
    // values must hold at least block.words entries. Each word is followed by ", ", so the line
    // ends with a comma and a blank.
    for (int i = 0; i < block.words; ++i)
        data += hexDisplay(values[i], block.digits) + QStringLiteral(", ");
    return QStringLiteral("Block read ") + ushort2hStr(block.address) + QStringLiteral(" len ") +
           QString::number(block.length) + QStringLiteral(":  ") + data;
}

ConsoleBlockWrite checkBlockWrite(const QString& addressText, const QString& blockText, const ConsoleTarget& target)
{
    // Static, so the pattern is built once. The two-character breaks come first in the
    // alternation, so "\r\n" counts as one break rather than yielding an empty line.
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n\r|\r|\n"));
    // Trimming drops leading and trailing blank lines. Empty text still splits into one empty
    // line, which then fails to parse and is refused.
    const QStringList lines = blockText.trimmed().split(lineBreak);

    ConsoleBlockWrite block;
    if (!parseHex16(addressText, block.address)) {
        block.refusal = QStringLiteral("Invalid block ") + addressText.trimmed();
        return block;
    }
    const unsigned int limit = blockWriteLimit(target, block.address);
    for (const QString& line : lines) {
        bool ok = false;
        // Lines are taken as they stand; only the whole text was trimmed.
        if (target.card) {
            // Card lines must fit 16 bits; toUShort fails above 0xFFFF, so no separate limit
            // applies.
            const unsigned short value = line.toUShort(&ok, 16);
            if (!ok) {
                block.refusal = QStringLiteral("Invalid value ") + line;
                break;
            }
            block.values << value;
        } else {
            // ASIC lines are parsed as 32 bits and then held against the start address's limit.
            const unsigned int value = line.toUInt(&ok, 16);
            if (!ok || value > limit) {
                block.refusal = QStringLiteral("Invalid line ") + line;
                break;
            }
            block.values << value;
        }
    }
    // The loop stops at the first bad line. Clearing here ensures that the lines parsed before it
    // are never sent.
    if (!block.accepted())
        block.values.clear();
    return refuseEmptyMask(block, target);
}
