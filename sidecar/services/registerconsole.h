#pragma once
#include "services/checked.h"

#include <QVector>

// The register console's input rules: the single-register rows, block read
// and block write of the Manual Command tab. Each check gives what to send,
// or the log line that refuses the input; a refused input sends nothing.

// Where the console goes.
struct ConsoleTarget {
    bool card = true;     // SlctKAVRI checked: card registers, else ASIC registers
    bool bits24 = false;  // chk24bit checked
    // The library's stored firmware kind is SIDECAR: it then sends ASIC
    // values at 0x7000 and above as 24 bits, every other value as 16 bits.
    bool sidecarFirmware = false;
    unsigned char mask = 0; // the card mask for the card, the ASIC mask for the ASICs
};

// The row of a single-register button: "button_R3" with prefix "button_R"
// gives 3; 0 for any other sender.
int consoleRow(const QString& senderName, const QString& prefix);

// The largest value a single write takes: 0xFFFF, or 0xFFFFFF with "24-bit"
// checked for an ASIC register the library writes as 24 bits. Card registers
// hold 16 bits whatever the box says.
unsigned int singleWriteLimit(const ConsoleTarget& target, unsigned short address);
// The largest value of an ASIC block line: what the library sends from that
// start address (24 bits or 16); "24-bit" plays no part in block writes.
unsigned int blockWriteLimit(const ConsoleTarget& target, unsigned short address);

// The log line that refuses an operation while its mask is empty (every
// selection box cleared), else empty. Any card or ASIC operation may use it.
QString emptyMaskRefusal(bool card, unsigned char mask);

struct RegisterAccess : Checked {
    unsigned short address = 0;
    unsigned int value = 0; // writes only
};
RegisterAccess checkSingleRead(const QString& addressText, const ConsoleTarget& target);
RegisterAccess checkSingleWrite(const QString& addressText, const QString& valueText, const ConsoleTarget& target);

struct ConsoleBlockRead : Checked {
    unsigned short address = 0;
    unsigned short length = 0; // as typed; the block holds one word more
    int words = 0;
    int digits = 4;            // shown per word: 6 for 24-bit ASIC reads
};
ConsoleBlockRead checkBlockRead(const QString& addressText, const QString& lengthText, const ConsoleTarget& target);
// "Block read 0x0010 len 1:  0012, 00ab, " for the words read.
QString blockReadLine(const ConsoleBlockRead& block, const unsigned int* values);

// (Named for the console: the card-access core has a BlockWrite of its own,
// and two classes of one name in one program break each other's inline code.)
struct ConsoleBlockWrite : Checked {
    unsigned short address = 0;
    QVector<unsigned int> values; // one per line
};
ConsoleBlockWrite checkBlockWrite(const QString& addressText, const QString& blockText, const ConsoleTarget& target);
