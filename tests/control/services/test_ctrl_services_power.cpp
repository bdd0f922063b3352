// The Power Control tab's DAC words: entries at and past each maximum, the
// codes they give and the texts the codes read back as, refusals of what a
// supply must never get, and the tables of words and switches.
#include "services/powersettings.h"

#include "qtprint.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace PowerSettings;

namespace {

enum Word { VRef = 0, VddaH = 1, VddaHVL = 2, VddaHCL = 3, VddH = 7, VddHCL = 9, VddIO = 13, VssIO = 16, VssIOVL = 17,
            VddAux = 18 };

} // namespace

TEST(PowerSettings, BoundariesBothWays)
{
    struct Case {
        int word;
        const char* entry;
        int code;          // -1: refused
        const char* shown; // the field after the check
        const char* readBack; // the code shown after a read-back
    };
    const Case cases[] = {
        {VddaH, "4.089", 0, "4.089", "4.089"},
        {VddaH, "0", 3792, "0.000", "0.000"},
        {VddaH, "3.3", 732, "3.300", "3.300"}, // 731.69 rounds up
        {VddaH, "4.09", -1, "", ""},
        {VddaHVL, "4.761", 4095, "4.761", "4.761"},
        {VddaHVL, "4.762", -1, "", ""},
        {VddaHCL, "1023.8", 4095, "1023.800", "1023.75"},
        {VddaHCL, "1023.9", -1, "", ""},
        {VddHCL, "511.9", 4095, "511.900", "511.88"},
        {VddHCL, "512", -1, "", ""},
        {VRef, "4.095", 4095, "4.095", "4.095"},
        {VRef, "4.096", -1, "", ""},
        {VssIO, "1.0004", 1000, "1.000", "1.000"}, // millivolts rounded
        {VssIOVL, "4.095", 4095, "4.095", "4.095"}, // the reference's 4.096 V scale
        {VddaH, " 3.3 ", 732, "3.300", "3.300"},    // blanks around a number
    };
    for (const Case& c : cases) {
        const Entry entry = CheckEntry(c.word, 1, c.entry);
        EXPECT_EQ(entry.accepted, c.code >= 0) << c.word << " " << c.entry;
        if (!entry.accepted)
            continue;
        EXPECT_EQ(int(entry.code), c.code) << c.entry;
        EXPECT_EQ(entry.shown, QString(c.shown)) << c.entry;
        EXPECT_EQ(ShownText(c.word, entry.code), QString(c.readBack)) << c.entry;
    }
    // A supply code above 3792 reads back as 0 V, not below.
    EXPECT_EQ(ShownText(VddaH, 4095), "0.000");
}

TEST(PowerSettings, NothingOutOfRangeReachesADac)
{
    const char* const entries[] = {
        "nan", "inf", "-inf", "-0.001", "-5", "1e300",
        // Not a number: read as 0 it would set a supply to 0 V or a current
        // limit to 0 mA.
        "3,3", "1,5", "abc", "3.3V", "0x10", "3..3", "", "   ",
    };
    for (const char* entry : entries) {
        for (int asic = 1; asic <= 2; ++asic) {
            for (int word = 0; word < kDacWords; ++word) {
                const Entry e = CheckEntry(word, asic, entry);
                EXPECT_FALSE(e.accepted) << '"' << entry << "\" ASIC " << asic << " word " << word;
                EXPECT_EQ(e.refusal, RefusalText(word, asic));
            }
        }
    }
    EXPECT_TRUE(CheckEntry(VddaH, 1, "-0").accepted);
}

TEST(PowerSettings, RefusalTexts)
{
    EXPECT_EQ(RefusalText(VddaH, 1), "Invalid VDDAH1 voltage");
    EXPECT_EQ(RefusalText(VddaHVL, 1), "Invalid VDDAH1 voltage limit");
    EXPECT_EQ(RefusalText(VddaHCL, 1), "Invalid VDDAH1 current limit");
    EXPECT_EQ(RefusalText(VRef, 2), "Invalid VRef2 voltage");
    EXPECT_EQ(RefusalText(VddHCL, 2), "Invalid VDDH2 current limit");
    EXPECT_EQ(RefusalText(VssIO, 1), "Invalid VSSIO voltage"); // as the program always named it
    EXPECT_EQ(RefusalText(VssIO, 2), "Invalid VSSIO2 voltage");
    EXPECT_EQ(RefusalText(VssIOVL, 1), "Invalid VSSIO1 voltage limit");
    EXPECT_EQ(RefusalText(VssIOVL, 2), "Invalid VSSIO2 voltage limit");
    EXPECT_EQ(RefusalText(VddIO, 2), "Invalid VDDIO2 voltage");
    EXPECT_EQ(RefusalText(VddAux, 1), "Invalid VddAux1 voltage");
}

TEST(PowerSettings, WordsSwitchesAndSlots)
{
    EXPECT_EQ(DacRegister(1, 0), 0x0321);
    EXPECT_EQ(DacRegister(1, 18), 0x0333);
    EXPECT_EQ(DacRegister(2, 18), 0x0353);
    EXPECT_EQ(CachedSlot(2, 0), 19);
    EXPECT_EQ(CachedSlot(2, 18), 37);
    QSet<QString> names;
    for (const DacWord& w : kDacTable)
        for (const char* f : w.fields)
            names << f;
    unsigned board = 0;
    for (const Switch& s : kBoardSwitches) {
        names << s.box;
        board |= 1u << s.bit;
    }
    unsigned asic = 0;
    for (const AsicSwitch& s : kAsicSwitches) {
        names << s.boxes[0] << s.boxes[1];
        asic |= 1u << s.bit;
    }
    EXPECT_EQ(names.size(), 38 + 9 + 32); // every field and box once
    EXPECT_EQ(board, 0x03F7u);           // bit 3 and bits 10-15 have no box
    EXPECT_EQ(asic, 0xFFFFu);
}
