// The Manual Command tab's register texts: addresses, values and their
// limits, new rows' addresses, block fields and the block-read line.
#include "services/registertexts.h"

#include "qtprint.h"

#include <gtest/gtest.h>

namespace {

// One write attempt: the table, whether the ASIC is a SIDECAR, the address and value as typed, and
// whether the write should pass.
struct WriteCase {
    RegisterTable table;
    bool sidecar;
    const char* address;
    const char* value;
    bool accepted;
};

// Both texts must parse, and only then is the value compared with RegisterWriteLimit for that
// table, ASIC kind and address. The && chain stops at the first failing step, so the limit is
// asked only for a parsed address.
bool writeAccepted(const WriteCase& c)
{
    uint16_t address = 0;
    uint32_t value = 0;
    return ParseRegisterAddress(c.address, address) && ParseRegisterValue(c.value, value) &&
           value <= RegisterWriteLimit(c.table, c.sidecar, address);
}

} // namespace

TEST(RegisterTexts, WriteLimitsFollowTheTableTheAsicTypeAndTheAddress)
{
    // From these cases: SIDECAR ASIC registers from 7000 up take 24 bits (ffffff) and those below
    // take 16. ACADIA and card registers take 16 bits. Addresses above ffff, empty or negative are
    // refused. Blanks and a 0x prefix are accepted.
    const WriteCase cases[] = {
        {RegisterTable::Asic, true, "7000", "ffffff", true},   // 24-bit SIDECAR registers
        {RegisterTable::Asic, true, "ffff", "ffffff", true},
        {RegisterTable::Asic, true, "7000", "1000000", false},
        {RegisterTable::Asic, true, "6FFF", "ffffff", false},
        {RegisterTable::Asic, true, "6fff", "ffff", true},
        {RegisterTable::Asic, false, "7000", "10000", false},  // ACADIA: 16 bits everywhere
        {RegisterTable::Asic, false, "0000", "ffff", true},
        {RegisterTable::Card, true, "7000", "10000", false},   // card: 16 bits
        {RegisterTable::Card, false, " 0300 ", " 3 ", true},   // blanks around ignored
        {RegisterTable::Card, false, "0300", "xyz", false},
        {RegisterTable::Card, false, "10000", "0", false},     // an address of 17 bits
        {RegisterTable::Card, false, "", "0", false},
        {RegisterTable::Card, false, "-1", "0", false},
        {RegisterTable::Card, false, "0x0300", "0x3", true},   // as the toolkit reads hex
    };
    // The stream names address, value and ASIC kind of a failing case.
    for (const WriteCase& c : cases)
        EXPECT_EQ(writeAccepted(c), c.accepted) << c.address << " " << c.value << " sidecar " << c.sidecar;
}

// RegisterHex pads with zeros to four digits, or to the given width, in lower case. Longer values
// are not cut: 0x10000 gives five digits.
TEST(RegisterTexts, HexTextIsLowerCaseAndPaddedToFourDigits)
{
    EXPECT_EQ(RegisterHex(0x6900), "6900");
    EXPECT_EQ(RegisterHex(3), "0003");
    EXPECT_EQ(RegisterHex(0xABCDEF), "abcdef");
    EXPECT_EQ(RegisterHex(0xABC, 6), "000abc");
    EXPECT_EQ(RegisterHex(0x10000), "10000");
}

// NextRowAddress adds one to the last row's address: 0x00ff gives 0100, and ffff gives 10000,
// which the write check later refuses as more than 16 bits. No last row, or text that does not
// parse, gives an empty address.
TEST(RegisterTexts, AddedRowsTakeTheNextAddress)
{
    const QString last = "0x00ff";
    const QString top = "ffff";
    const QString bad = "zz";
    EXPECT_EQ(NextRowAddress(&last), "0100");
    EXPECT_EQ(NextRowAddress(&top), "10000");
    EXPECT_EQ(NextRowAddress(&bad), ""); // refused when used
    EXPECT_EQ(NextRowAddress(nullptr), "");
    // The width steps from 45 to 50 between 99 and 100.
    EXPECT_EQ(AddressColumnWidth(99), 45);
    EXPECT_EQ(AddressColumnWidth(100), 50);
}

// The address is hex up to FFFF and the length is decimal from 1 to 65535, so "10" means ten
// words. Each refusal sets setOff and carries a fixed message naming the range.
TEST(RegisterTexts, BlockReadFields)
{
    struct Case {
        const char* address;
        const char* length;
        const char* error; // "" accepted
        uint16_t wantAddress;
        uint16_t wantLength;
    };
    const Case cases[] = {
        {"6900", "3", "", 0x6900, 3},
        {" 0010 ", " 65535 ", "", 0x0010, 65535},
        {"6900", "0", "Invalid block length. Expect [1, FFFF]", 0, 0},
        {"6900", "abc", "Invalid block length. Expect [1, FFFF]", 0, 0},
        {"6900", "65536", "Invalid block length. Expect [1, FFFF]", 0, 0},
        {"6900", "10", "", 0x6900, 10}, // decimal, not hex
        {"10000", "3", "Invalid block address. Expect [0, FFFF]", 0, 0},
        {"", "3", "Invalid block address. Expect [0, FFFF]", 0, 0},
    };
    for (const Case& c : cases) {
        const BlockRead read = ParseBlockRead(c.address, c.length);
        EXPECT_EQ(read.ok, QString(c.error).isEmpty()) << c.address << " " << c.length;
        EXPECT_EQ(read.error.text, QString(c.error));
        if (read.ok) {
            EXPECT_EQ(read.address, c.wantAddress);
            EXPECT_EQ(read.length, c.wantLength);
        } else {
            EXPECT_TRUE(read.error.setOff);
        }
    }
    // The line echoes the address field as typed after "0x", then the count, then each value
    // padded to the given width and followed by ", ".
    EXPECT_EQ(BlockReadLine("0010", {1, 0x20, 0xabcd}, 4), "Blk read 0x0010 len 3:  0001, 0020, abcd, ");
    EXPECT_EQ(BlockReadLine(" 10 ", {0xabc}, 6), "Blk read 0x 10  len 1:  000abc, "); // the field as typed
}

// Data holds one value per line, and CR, LF, CRLF and LFCR each end a line. An empty line or empty
// data is refused as "Invalid line " plus that line. Each value must fit the register width at the
// block address. A bad address sets setOff; a bad line does not.
TEST(RegisterTexts, AsicBlockWrites)
{
    struct Case {
        const char* address;
        const char* data;
        bool sidecar;
        QVector<uint32_t> values; // empty: refused
        const char* error;
        bool setOff;
    };
    const Case cases[] = {
        {"0000", "000000\n", true, {0}, "", false},            // the form's text; address 0 allowed
        {"6000", "1\r\n2\r\n3", true, {1, 2, 3}, "", false},   // Windows line ends
        {"6000", "1\n\r2\r3", true, {1, 2, 3}, "", false},     // LF CR and lone CR end lines too
        {"6000", "1\n\n2", true, {}, "Invalid line ", false},   // an empty line is invalid
        {"6000", "", true, {}, "Invalid line ", false},
        {"6000", "1\nxyz\n2", true, {}, "Invalid line xyz", false},
        {"7000", "ffffff\n123456", true, {0xffffff, 0x123456}, "", false}, // 24-bit registers
        {"7000", "1000000", true, {}, "Invalid line 1000000", false},
        {"6fff", "10000", true, {}, "Invalid line 10000", false}, // 16-bit registers: cut values refused
        {"7000", "10000", false, {}, "Invalid line 10000", false}, // ACADIA: 16 bits
        {"zz", "1", true, {}, "Invalid block zz", true},
        {" 12345 ", "1", true, {}, "Invalid block 12345", true},
    };
    for (const Case& c : cases) {
        const BlockWrite write = ParseAsicBlockWrite(c.address, c.data, c.sidecar);
        EXPECT_EQ(write.ok, !c.values.isEmpty()) << c.address << " " << c.data;
        EXPECT_EQ(write.values, c.values) << c.data;
        EXPECT_EQ(write.error.text, QString(c.error)) << c.data;
        EXPECT_EQ(write.error.setOff, c.setOff) << c.data;
    }
}

// Unlike ASIC blocks, only LF ends a line, CR counts as blank space around a number, and empty
// lines are dropped. A lone-CR line is refused as bad data. Data with no values, address 0 or a
// bad address give "Invalid block" with setOff. Values above ffff are refused as block data.
TEST(RegisterTexts, CardBlockWrites)
{
    struct Case {
        const char* address;
        const char* data;
        QVector<uint32_t> values;
        const char* error;
        bool setOff;
    };
    const Case cases[] = {
        {"0200", "0000", {0}, "", false},
        {"0200", "1\r\n2\r\n", {1, 2}, "", false},      // CR is blank space around a number
        {"0200", "1\n\n2\n", {1, 2}, "", false},        // empty lines dropped
        {"0200", "1\r\n\r\n2", {}, "Invalid block data ", false}, // a line of a lone CR is no empty line
        {"0000", "1", {}, "Invalid block 0000", true},  // address 0 refused
        {"0200", "", {}, "Invalid block 0200", true},
        {"0200", " \r\n ", {}, "Invalid block 0200", true},
        {"xyz", "1", {}, "Invalid block xyz", true},
        {"0200", "1\n10000\n2", {}, "Invalid block data 10000", false},
        {"0200", "1\nq\r\n", {}, "Invalid block data q", false},
    };
    // Each case checks the outcome, the parsed values, the message and setOff together.
    for (const Case& c : cases) {
        const BlockWrite write = ParseCardBlockWrite(c.address, c.data);
        EXPECT_EQ(write.ok, !c.values.isEmpty()) << c.address << " " << c.data;
        EXPECT_EQ(write.values, c.values) << c.data;
        EXPECT_EQ(write.error.text, QString(c.error)) << c.data;
        EXPECT_EQ(write.error.setOff, c.setOff) << c.data;
    }
}
