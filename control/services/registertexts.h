#pragma once
// The Manual Command tab's register texts: addresses, values and block
// fields read as the tab takes them, the largest value a write may carry,
// and the texts the tab shows and logs. The window moves the texts between
// its widgets and these functions.
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>

enum class RegisterTable { Asic, Card };

// A register address: hexadecimal, 16 bits, blanks around it ignored.
bool ParseRegisterAddress(const QString& text, uint16_t& address);
// A register value: hexadecimal, 32 bits, blanks around it ignored.
bool ParseRegisterValue(const QString& text, uint32_t& value);

// The largest value a write to the register may carry. `sidecarWrites`: the
// card-access object frames ASIC writes from 0x7000 on as 24 bits, which it
// does only while it holds the SIDECAR kind; all other writes carry 16 bits.
uint32_t RegisterWriteLimit(RegisterTable table, bool sidecarWrites, uint16_t address);

// Lower-case hex digits zero-padded to `digits`; longer values keep all.
QString RegisterHex(uint32_t value, int digits = 4);

// Width of a table's address column for its number of rows.
int AddressColumnWidth(int rows);

// The address of a row added after an anchor row: one past the anchor's
// ("10000" after "ffff"). Empty when there is no anchor or its address is
// not valid: a read or write of the new row then refuses it.
QString NextRowAddress(const QString* anchorAddressText);

// A log line and whether an empty line goes before it.
struct ConsoleMessage {
    QString text;
    bool setOff = false;
};

// A block read from its address and length fields (hex address, decimal
// length 1-65535).
struct BlockRead {
    bool ok = false;
    uint16_t address = 0;
    uint16_t length = 0;
    ConsoleMessage error;
};
BlockRead ParseBlockRead(const QString& addressText, const QString& lengthText);

// "Blk read 0x" + the address field as typed + " len " + n + ":  " and each
// value in `digits` hex digits followed by ", ".
QString BlockReadLine(const QString& addressFieldText, const QVector<uint32_t>& values, int digits);

// A block write from its address field and data field (one hex value a line).
struct BlockWrite {
    bool ok = false;
    uint16_t address = 0;
    QVector<uint32_t> values;
    ConsoleMessage error;
};
// ASIC blocks: any line end splits, an empty line is invalid, address 0 is
// allowed. A value above what the block's registers take (the limit of a
// single write at the block's address) is refused like a line that is no
// number: the card would otherwise get a value cut to its width.
BlockWrite ParseAsicBlockWrite(const QString& addressText, const QString& dataText, bool sidecarWrites);
// Card blocks: values split at line feeds, empty lines dropped, 16 bits
// each; the address must not be 0 and at least one value must be given.
BlockWrite ParseCardBlockWrite(const QString& addressText, const QString& dataText);
