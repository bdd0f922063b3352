// Card clock, Camera Link clock phase, error counters and the ASIC reset line,
// against the emulated card.
#include "cardfixture.h"

#include <cmath>
#include <limits>

using kavrisim::FaultKind;

namespace {
// Card register with the clock-rate code. SetKavriClock writes it and GetKavriClock turns it back
// into MHz, so each case checks it in the emulator's image of card A, slot 1.
constexpr uint16_t kClock = 0x0010;
// Camera Link phase register. The failure texts print the phase as at least four hex digits, so 3
// shows as 0x0003 and 0x12345 keeps all five.
constexpr uint16_t kPhase = 0x0011;
// Reset line register. ResetASICs reads it once, then writes it twice, setting or clearing one bit
// in the opposite order each time.
constexpr uint16_t kResetLine = 0x0210;
}

class CardControls : public CardFixture {};

TEST_F(CardControls, ClockRateCodesBothWays)
{
    // In the table, codes up to 111 step by 0.25 MHz (code = 4 x MHz - 1, so 20 MHz is 79) and
    // codes from 112 step by 0.5 MHz (50 MHz is 155). A rate between steps reads back as the step
    // it was rounded to: 28.1 gives 111 and reads 28.
    struct Case {
        float mhz;
        unsigned code;
        float readBack;
    } cases[] = {
        {0.25f, 0, 0.25f},   {0.375f, 1, 0.5f}, // 4 x 0.375 = 1.5 rounds away from zero
        {10.0f, 39, 10.0f},  {20.0f, 79, 20.0f},  {28.0f, 111, 28.0f}, {28.1f, 111, 28.0f},
        {28.25f, 112, 28.5f}, {28.3f, 112, 28.5f}, {28.5f, 112, 28.5f}, {50.0f, 155, 50.0f},
        {99.8f, 255, 100.0f}, {100.0f, 255, 100.0f},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(kavri.SetKavriClock(c.mhz, 0x01)) << c.mhz << " " << error();
        // -1 is no case's readBack, so a read that left the output untouched would fail the check.
        float mhz = -1;
        ASSERT_TRUE(kavri.GetKavriClock(mhz, 0x01)) << error();
        EXPECT_FLOAT_EQ(mhz, c.readBack) << c.mhz;
        EXPECT_EQ(bench.sim.cardReg("A", 1, kClock), c.code) << c.mhz;
    }
}

// The code formulas cover 0.25 to 100 MHz; 0 MHz would write 0xFFFF.
TEST_F(CardControls, ClockRateOutsideItsRangeIsRefusedAndNothingWritten)
{
    // 20 MHz is seeded so the last check can show that every refused rate left it in place.
    bench.sim.setCardReg("A", 1, kClock, 79);
    // mark() sets where sent() starts listing frames, so sent() below holds only what the refused
    // calls sent.
    mark();
    // NaN fails both "at least 0.25" and "at most 100", and infinity exceeds 100. Both must be
    // refused like the plain out-of-range values.
    for (float mhz : {0.0f, 0.24f, -5.0f, 100.5f, 1000.0f, std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity()}) {
        EXPECT_FALSE(kavri.SetKavriClock(mhz, 0x01)) << mhz;
        // rfind at 0 tests that the text starts with the prefix. The rejected value follows the
        // prefix, so only the prefix and the range are checked.
        EXPECT_EQ(error().rfind("Invalid KAVRI clock rate ", 0), 0u) << error();
        EXPECT_NE(error().find("[0.25 - 100] MHz"), std::string::npos) << error();
    }
    // Not even a read goes out: the rate is checked before the card is touched.
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(bench.sim.cardReg("A", 1, kClock), 79);
}

TEST_F(CardControls, ClockFailures)
{
    // Seeded with 5 so the check below sees the failed read zero the output.
    float mhz = 5;
    failReadAt(kClock);
    EXPECT_FALSE(kavri.GetKavriClock(mhz, 0x01));
    EXPECT_EQ(mhz, 0.0f);
    EXPECT_EQ(error(), "Reading KAVRI clock rate register h0010 failed");

    // A failed write hands back the link's own text with no prefix, unlike the failed read above.
    failWriteAt(kClock);
    EXPECT_FALSE(kavri.SetKavriClock(20.0f, 0x01));
    EXPECT_EQ(error(), "Failed to write to USB port!"); // the write's own text
}

TEST_F(CardControls, CamlinkPhaseShift)
{
    // The set uses mask 0x05 and the read mask 0x01; the register check looks at slot 3 of card A.
    ASSERT_TRUE(kavri.SetCamlinkParamters(0x1ff, 0x05)) << error();
    unsigned int phase = 0;
    ASSERT_TRUE(kavri.GetCamlinkParamters(phase, 0x01)) << error();
    EXPECT_EQ(phase, 0x1ffu);
    EXPECT_EQ(bench.sim.cardReg("A", 3, kPhase), 0x1ff);

    struct Case {
        unsigned int phase;
        const char* text;
    } failures[] = {{3, "Config CL phase shift 0x0003 failed"},
                    {0x1ff, "Config CL phase shift 0x01ff failed"},
                    {0x12345, "Config CL phase shift 0x12345 failed"}};
    for (const Case& c : failures) {
        failWriteAt(kPhase);
        EXPECT_FALSE(kavri.SetCamlinkParamters(c.phase, 0x01));
        EXPECT_EQ(error(), c.text);
    }

    failReadAt(kPhase);
    // 7 shows that a failed read zeroes the output. The text is the register read's own, with no
    // phase prefix.
    phase = 7;
    EXPECT_FALSE(kavri.GetCamlinkParamters(phase, 0x01));
    EXPECT_EQ(phase, 0u);
    EXPECT_EQ(error(), "ReadKAVRIRegister failed: unexpected code 0xff addr 0x0011");
}

TEST_F(CardControls, ErrorCountersReadAndReset)
{
    // 0x100 + slot gives each slot its own value, so a counter read into the wrong slot shows up.
    for (int slot = 0; slot < 33; ++slot)
        control("errcount A 1 " + std::to_string(slot) + " " + std::to_string(0x100 + slot));
    QVector<unsigned int> counters(40, 0xDEAD); // comes back with 33 entries
    ASSERT_TRUE(kavri.GetKavriFIFOErrCounter(counters, 0x01)) << error();
    ASSERT_EQ(counters.size(), 33);
    for (int slot = 0; slot < 33; ++slot)
        EXPECT_EQ(counters[slot], 0x100u + slot) << slot;

    mark();
    ASSERT_TRUE(kavri.ResetErrCounters(0x01)) << error();
    // Reset is four writes: 0x0030 gets f800, and 0x0117, 0x0127 and 0x0190 get ffff. Afterwards
    // every counter reads 0.
    EXPECT_EQ(briefs(sent()), (std::vector<std::string>{"wc0030=f800", "wc0117=ffff", "wc0127=ffff", "wc0190=ffff"}));
    ASSERT_TRUE(kavri.GetKavriFIFOErrCounter(counters, 0x01)) << error();
    EXPECT_EQ(counters, QVector<unsigned int>(33, 0));
}

TEST_F(CardControls, ErrorCounterResetMakesEveryWrite)
{
    for (int slot = 0; slot < 33; ++slot)
        control("errcount A 1 " + std::to_string(slot) + " 1");
    // The write to 0x0117 fails, yet the reset goes on with 0x0127 and 0x0190. It returns false
    // with its prefix before the link's text, and the failed write is not among the sent frames.
    failWriteAt(0x0117);
    mark();
    EXPECT_FALSE(kavri.ResetErrCounters(0x01));
    EXPECT_EQ(error(), "Reset error counters failed. Failed to write to USB port!");
    EXPECT_EQ(briefs(sent()), (std::vector<std::string>{"wc0030=f800", "wc0127=ffff", "wc0190=ffff"}));
    // Empty on purpose: the read must size it to 33 before the indexing below.
    QVector<unsigned int> counters;
    ASSERT_TRUE(kavri.GetKavriFIFOErrCounter(counters, 0x01)) << error();
    for (int slot = 0; slot < 33; ++slot)
        EXPECT_EQ(counters[slot], slot >= 5 && slot <= 12 ? 1u : 0u) << slot; // ASIC 1's clear never arrived
}

TEST_F(CardControls, ErrorCounterBlockFailures)
{
    // The counters come from four block reads in this order. h002b-h002f fills slots 0-4,
    // h0118-h011f slots 5-12, h0128-h012f slots 13-20, and h0184-h018f (12 words) slots 21-32, 33
    // in all.
    struct Case {
        uint16_t address;
        int firstSlot;
        const char* text;
    } cases[] = {
        {0x002B, 0, "Reading KAVRI h02b-h02f failed"},
        {0x0118, 5, "Reading KAVRI h118-h11f failed"},
        {0x0128, 13, "Reading KAVRI h0128-h012f failed"},
        {0x0184, 21, "Reading KAVRI block h0184-h018f, len 12 failed"},
    };
    for (int slot = 0; slot < 33; ++slot)
        control("errcount A 1 " + std::to_string(slot) + " " + std::to_string(slot + 1));
    for (const Case& c : cases) {
        QVector<unsigned int> counters(33, 0xDEAD);
        failReadAt(c.address);
        EXPECT_FALSE(kavri.GetKavriFIFOErrCounter(counters, 0x01));
        EXPECT_EQ(error(), c.text);
        // Blocks before the failing one are filled and the rest keep 0xDEAD. The reads stop at the
        // first failure, and the vector is neither resized nor cleared.
        for (int slot = 0; slot < 33; ++slot)
            EXPECT_EQ(counters[slot], slot < c.firstSlot ? unsigned(slot + 1) : 0xDEADu) << c.text << " " << slot;
    }
}

// The library pulses the bit of the firmware kind it last learnt; the card's
// line is the bit of the firmware it runs.
TEST_F(CardControls, AsicResetPulsesPerFirmwareKindAndPolarity)
{
    // With polarity true, the first write sets the chosen bit of before and the second clears it;
    // false is the reverse, so a bit already clear gives only a rise. SIDECAR uses bit 3, ACADIA
    // and base mode use bit 0. A library kind of 0 pulses bit 0, which a SIDECAR card never sees.
    struct Case {
        uint16_t libraryKind;
        uint16_t cardFirmware;
        bool polarity;
        uint16_t before;
        uint32_t first;
        uint32_t second;
        const char* cardSees;
    } cases[] = {
        {KAVRI_FW_SIDECAR, KAVRI_FW_SIDECAR, true, 0x0000, 0x0008, 0x0000, "bit 3\nedges rise fall\nok\n"},
        {KAVRI_FW_SIDECAR, KAVRI_FW_SIDECAR, false, 0x0009, 0x0001, 0x0009, "bit 3\nedges fall rise\nok\n"},
        {KAVRI_FW_SIDECAR, KAVRI_FW_SIDECAR, false, 0x0000, 0x0000, 0x0008, "bit 3\nedges rise\nok\n"},
        {KAVRI_FW_ACADIA, KAVRI_FW_ACADIA, false, 0x0003, 0x0002, 0x0003, "bit 0\nedges fall rise\nok\n"},
        {KAVRI_FW_ACADIA, KAVRI_FW_ACADIA, true, 0x00F0, 0x00F1, 0x00F0, "bit 0\nedges rise fall\nok\n"},
        {KAVRI_FW_BASEMODE, KAVRI_FW_BASEMODE, true, 0x0008, 0x0009, 0x0008, "bit 0\nedges rise fall\nok\n"},
        {0, KAVRI_FW_SIDECAR, true, 0x0000, 0x0001, 0x0000, "bit 3\nedges\nok\n"},
    };
    for (const Case& c : cases) {
        bench.sim.setCardReg("A", 1, KAVRI_REG_FIRMWARE_TYPE, c.cardFirmware);
        bench.sim.setCardReg("A", 1, kResetLine, c.before);
        // Clears the emulator's edge record so cardSees lists only this call's edges.
        control("resetline A 1 clear");
        // Set directly, so the pulse follows the library's kind even when the card runs another.
        kavri.m_firmwareType = c.libraryKind;
        mark();
        ASSERT_TRUE(kavri.ResetASICs(c.polarity, 0x01)) << error();
        // Sixteen bytes hold "wc0210=", up to eight hex digits and the terminator.
        char first[16], second[16];
        std::snprintf(first, sizeof first, "wc0210=%x", c.first);
        std::snprintf(second, sizeof second, "wc0210=%x", c.second);
        EXPECT_EQ(briefs(sent()), (std::vector<std::string>{"rc0210", first, second})) << c.cardSees;
        EXPECT_EQ(bench.sim.control("resetline A 1"), c.cardSees);
    }
}

TEST_F(CardControls, AsicResetFailures)
{
    kavri.m_firmwareType = KAVRI_FW_SIDECAR;
    bench.sim.setCardReg("A", 1, kResetLine, 0x0100);

    // A failed read stops the reset before any write.
    failReadAt(kResetLine);
    mark();
    EXPECT_FALSE(kavri.ResetASICs(true, 0x01));
    EXPECT_EQ(error(), "Reset ASIC by reading KAVRI h0210 failed");
    EXPECT_EQ(briefs(sent()), std::vector<std::string>{"rc0210"});

    failWriteAt(kResetLine, 1); // the first write, after the read
    mark();
    // Polarity true makes 0x0108 the first write. Its failure ends the call, and the failed frame
    // is not listed.
    EXPECT_FALSE(kavri.ResetASICs(true, 0x01));
    EXPECT_EQ(error(), "Reset ASICs by writing 0x0210 with value 0x0108 failed");
    EXPECT_EQ(briefs(sent()), std::vector<std::string>{"rc0210"}); // no second write

    // Polarity false: the first write (0x0100) goes through and the second (0x0108) fails, so the
    // text names the same value as above.
    failWriteAt(kResetLine, 2);
    mark();
    EXPECT_FALSE(kavri.ResetASICs(false, 0x01));
    EXPECT_EQ(error(), "Reset ASICs by writing 0x0210 with value 0x0108 failed");
    EXPECT_EQ(briefs(sent()), (std::vector<std::string>{"rc0210", "wc0210=100"}));
    EXPECT_EQ(bench.sim.cardReg("A", 1, kResetLine), 0x0100); // the line was left low
}
