/*
 * Tests the register console checks, which turn hex field text and a ConsoleTarget into an
 * accepted access or a refusal text. consoleRow takes a row from a sender's name, blockReadLine
 * formats read words for the log, and the four check functions validate reads and writes. Each
 * check reads the input before looking at the selection mask. The value width allowed depends on
 * card or ASIC, the SIDECAR flag and the address.
 */
#include "services/registerconsole.h"
#include "qtprint.h"

#include <gtest/gtest.h>

namespace {
// The fields, in order, are card or ASIC, the 24-bit flag, whether SIDECAR firmware is stored, and
// the selection mask, where 0 means nothing is selected.
ConsoleTarget card(bool bits24 = false) { return {true, bits24, true, 0x01}; }
// An ASIC defaults to having SIDECAR firmware stored, so addresses from 0x7000 up can take 24
// bits.
ConsoleTarget asic(bool bits24 = false, bool sidecar = true) { return {false, bits24, sidecar, 0x01}; }

const char* kNoCard = "Failed: no KAVRI card selected";
const char* kNoAsic = "Failed: no ASIC selected";
}

// Only the digit after the given prefix counts. A wrong prefix, an empty name or a row of 0 or 6
// gives 0.
TEST(AppRegisterConsole, RowFromTheSendersName)
{
    EXPECT_EQ(consoleRow("button_R1", "button_R"), 1);
    EXPECT_EQ(consoleRow("button_w5", "button_w"), 5);
    EXPECT_EQ(consoleRow("button_R6", "button_R"), 0);
    EXPECT_EQ(consoleRow("button_R0", "button_R"), 0);
    EXPECT_EQ(consoleRow("button_w1", "button_R"), 0);
    EXPECT_EQ(consoleRow("", "button_R"), 0);
}

TEST(AppRegisterConsole, SingleRead)
{
    // Blanks around the hex address are trimmed. "10000" is one past 0xFFFF and is refused like
    // non-hex text.
    const RegisterAccess read = checkSingleRead(" 01e0 ", card());
    ASSERT_TRUE(read.accepted());
    EXPECT_EQ(read.address, 0x01E0);
    for (const char* text : {"10000", "xyz", ""})
        EXPECT_EQ(checkSingleRead(text, card()).refusal, "Invalid register address") << text;
    // Input first, then the empty mask.
    EXPECT_EQ(checkSingleRead("zz", {true, false, true, 0}).refusal, "Invalid register address");
    // Once the input is valid, an empty mask is refused with the text for the chosen kind.
    EXPECT_EQ(checkSingleRead("0", {true, false, true, 0}).refusal, kNoCard);
    EXPECT_EQ(checkSingleRead("0", {false, true, true, 0}).refusal, kNoAsic);
}

// ASIC registers hold 16 bits, or 24 for a SIDECAR register at 0x7000 and
// above; the library would cut anything wider without a word. Card
// registers hold 16 bits whatever "24-bit" says.
TEST(AppRegisterConsole, SingleWriteLimits)
{
    struct Case {
        ConsoleTarget target;
        const char* address;
        const char* value;
        const char* refusal; // null: accepted
    };
    // These are compared whole against the refusal, so they must equal the messages exactly.
    const char* k16 = "Invalid value to be written. Expect [0, 0xffff";
    const char* k24 = "Invalid value to be written. Expect [0, 0xffffff";
    // This text comes before any width check when the address is over 0xFFFF, the value is empty,
    // or the value is over 32 bits, as with 0x100000000.
    const char* kBad = "Invalid register address / value";
    const Case cases[] = {
        {card(), "0010", "ffff", nullptr},
        {card(), "0010", "10000", k16},
        {card(true), "0010", "10000", k16},
        {card(true), "7000", "10000", k16},
        {asic(), "4000", "ffff", nullptr},
        {asic(), "4000", "10000", k16},
        {asic(), "7000", "10000", k16},        // "24-bit" unchecked
        {asic(true), "4000", "10000", k16},    // the library sends 16 bits below 0x7000
        {asic(true), "6fff", "10000", k16},
        {asic(true), "7000", "ffffff", nullptr},
        {asic(true), "ffff", "ffffff", nullptr},
        {asic(true), "7000", "1000000", k24},
        {asic(true, false), "7000", "10000", k16}, // no SIDECAR firmware stored: 16 bits
        {card(), "10000", "1", kBad},
        {card(), "0010", "", kBad},
        {card(), "0010", "100000000", kBad},
        {card(), "q", "1", kBad},
    };
    for (const Case& c : cases) {
        const RegisterAccess write = checkSingleWrite(c.address, c.value, c.target);
        if (c.refusal) {
            EXPECT_EQ(write.refusal, c.refusal) << c.address << " " << c.value;
            continue;
        }
        // The expected address and value are parsed from the same hex text, so "ffffff" must come
        // back as 0xFFFFFF.
        ASSERT_TRUE(write.accepted()) << c.address << " " << c.value;
        EXPECT_EQ(write.address, QString(c.address).toUShort(nullptr, 16));
        EXPECT_EQ(write.value, QString(c.value).toUInt(nullptr, 16));
    }
    EXPECT_EQ(checkSingleWrite("0010", "1", {true, false, true, 0}).refusal, kNoCard);
    EXPECT_EQ(checkSingleWrite("4000", "1", {false, false, true, 0}).refusal, kNoAsic);
    // With an empty mask the 16-bit limit is reported, so the value is checked before the
    // selection.
    EXPECT_EQ(checkSingleWrite("4000", "10000", {false, false, true, 0}).refusal, k16);
}

TEST(AppRegisterConsole, BlockReadLengthAndLine)
{
    // The length counts words after the first, so len 1 reads 2 words, each printed with its digit
    // count and followed by a comma and a space.
    ConsoleBlockRead block = checkBlockRead("10", "1", card());
    ASSERT_TRUE(block.accepted());
    EXPECT_EQ(block.words, 2);
    const unsigned int cardWords[] = {0x12, 0xab};
    EXPECT_EQ(blockReadLine(block, cardWords), "Block read 0x0010 len 1:  0012, 00ab, ");

    // A 24-bit ASIC prints 6 digits even at 0x4000, so here the address plays no part. A plain
    // ASIC, or a card with the flag, keeps 4 digits.
    block = checkBlockRead("4000", "0", asic(true));
    ASSERT_TRUE(block.accepted());
    const unsigned int asicWord[] = {0xabcdef};
    EXPECT_EQ(blockReadLine(block, asicWord), "Block read 0x4000 len 0:  abcdef, ");
    EXPECT_EQ(checkBlockRead("4000", "0", asic()).digits, 4);
    EXPECT_EQ(checkBlockRead("4000", "0", card(true)).digits, 4);

    struct Length {
        const char* text;
        int words;
    };
    // An unreadable length, or one over 65535, falls back to 0 and so reads one word. 65535 gives
    // the full 65536 words.
    for (const Length& l : {Length{"3", 4}, Length{" 0 ", 1}, Length{"abc", 1}, Length{"65535", 65536},
                            Length{"65536", 1}})
        EXPECT_EQ(checkBlockRead("0", l.text, card()).words, l.words) << l.text;
    // Only the address is refused here, while bad lengths above fall back to one word.
    EXPECT_EQ(checkBlockRead("xyz", "3", card()).refusal, "Invalid block address. Expect [0, FFFF]");
    EXPECT_EQ(checkBlockRead("10000", "3", card()).refusal, "Invalid block address. Expect [0, FFFF]");
    EXPECT_EQ(checkBlockRead("0", "3", {true, false, true, 0}).refusal, kNoCard);
}

TEST(AppRegisterConsole, BlockWriteLines)
{
    struct Case {
        ConsoleTarget target;
        const char* address;
        const char* text;
        const char* refusal;
        QVector<unsigned int> values;
    };
    // Mixed line endings are split, and the whole text is trimmed first, so an inner empty line is
    // refused with empty text quoted. A card says "Invalid value" and an ASIC says "Invalid line".
    // For an ASIC, 24 bits need SIDECAR firmware and a start address of 0x7000 or more, not the
    // 24-bit flag.
    const Case cases[] = {
        {card(), "0100", "1\n2\r\n3\r4\n\r5", nullptr, {1, 2, 3, 4, 5}},
        {card(), "0100", "  \n1\n2\n  ", nullptr, {1, 2}}, // the whole text is trimmed
        {card(), "0100", "1\n2\n\n3", "Invalid value ", {}},
        {card(), "0100", "1\n10000", "Invalid value 10000", {}},
        {card(), "0100", "", "Invalid value ", {}},
        {asic(), "4000", "1\n2\n\n3", "Invalid line ", {}},
        {asic(), "4000", "ffff\n10000", "Invalid line 10000", {}},
        {asic(true), "4000", "ffff\n10000", "Invalid line 10000", {}}, // "24-bit" plays no part
        {asic(), "7000", "ffffff\n1", nullptr, {0xFFFFFF, 1}},
        {asic(), "7000", "1\n1000000", "Invalid line 1000000", {}},
        {asic(false, false), "7000", "10000", "Invalid line 10000", {}},
        {asic(), "6fff", "10000", "Invalid line 10000", {}}, // the start address decides
        {asic(), "4000", "1\nzz", "Invalid line zz", {}},
        {card(), "x1", "1", "Invalid block x1", {}},
        {card(), " 10000 ", "1", "Invalid block 10000", {}},
    };
    for (const Case& c : cases) {
        const ConsoleBlockWrite block = checkBlockWrite(c.address, c.text, c.target);
        if (c.refusal) {
            EXPECT_EQ(block.refusal, c.refusal) << c.text;
            continue;
        }
        // On an unexpected refusal the message is printed to identify the case.
        ASSERT_TRUE(block.accepted()) << c.text << ": " << block.refusal.toStdString();
        EXPECT_EQ(block.address, QString(c.address).toUShort(nullptr, 16));
        EXPECT_EQ(block.values, c.values) << c.text;
    }
    // The input here passes its checks, so only the empty mask can cause the refusal.
    EXPECT_EQ(checkBlockWrite("0", "1", {true, false, true, 0}).refusal, kNoCard);
    EXPECT_EQ(checkBlockWrite("4000", "1", {false, false, true, 0}).refusal, kNoAsic);
}
