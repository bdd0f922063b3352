// The Telemetry tab's table of readings and its number formats; the error
// counter report per firmware kind and the FIFO status lines.
#include "services/cardstatustexts.h"
#include "services/kavriglobal.h"
#include "services/telemetryreadings.h"

#include "qtprint.h"

#include <gtest/gtest.h>

#include <QSet>

using namespace Telemetry;

// The 79 items run in four stretches with gaps between: 0x0400–0x0413 (20), 0x0417–0x0434 (30),
// 0x0440–0x0453 (20) and 0x0457–0x045F (9). An item in a gap, such as 0x0414, has an empty field
// name.
TEST(TelemetryReadings, TheCompleteSetAndItsFields)
{
    const QVector<uint16_t> items = CompleteSetItems();
    ASSERT_EQ(items.size(), 79);
    EXPECT_EQ(items.first(), 0x0400);
    EXPECT_EQ(items[19], 0x0413);
    EXPECT_EQ(items[20], 0x0417);
    EXPECT_EQ(items[49], 0x0434);
    EXPECT_EQ(items[50], 0x0440);
    EXPECT_EQ(items[69], 0x0453);
    EXPECT_EQ(items[70], 0x0457);
    EXPECT_EQ(items.last(), 0x045F);
    // Every item has a field of its own, and every field of the table is filled.
    QSet<QString> fields;
    for (uint16_t item : items)
        fields << FieldOfItem(item);
    EXPECT_EQ(fields.size(), 79);
    EXPECT_FALSE(fields.contains(QString()));
    EXPECT_EQ(FieldOfItem(0x0458), "I_FPGA");
    EXPECT_EQ(FieldOfItem(0x0430), "V_VRef1_ASIC");
    EXPECT_EQ(FieldOfItem(0x0433), "V_AGND_DIRTY");
    EXPECT_EQ(FieldOfItem(0x0414), QString());
}

// ReadingOfButton returns the kReadings entry itself, matching the button name exactly and
// case-sensitively, and null for unknown or empty names. Only items below 0x0420 carry a current
// field, 29 of them.
TEST(TelemetryReadings, ButtonsNameTheirItems)
{
    int pairs = 0;
    for (const Reading& r : kReadings) {
        EXPECT_EQ(ReadingOfButton(r.button), &r);
        pairs += r.currentField != nullptr;
        EXPECT_EQ(r.currentField != nullptr, r.item < 0x0420) << r.button;
    }
    EXPECT_EQ(pairs, 29);
    EXPECT_EQ(ReadingOfButton("M_FPGA")->item, 0x0418);
    EXPECT_EQ(ReadingOfButton("M_VDDAL1ASIC")->voltageField, QString("V_VDDAL1_ASIC"));
    EXPECT_EQ(ReadingOfButton("m_fpga"), nullptr);
    EXPECT_EQ(ReadingOfButton(""), nullptr);
}

// VoltageText always keeps three decimals, so 0.000123456 shows as 0.000. CurrentText drops
// trailing zeros (0.5, 450, 0) and shows 12.3456 as 12.34. ResultText picks the voltage format for
// 0x0434 and the current format for 0x0440.
TEST(TelemetryReadings, NumberFormats)
{
    struct Case {
        float value;
        const char* voltage;
        const char* current;
    };
    const Case cases[] = {
        {3.3011f, "3.301", "3.301"},   {-0.002f, "-0.002", "-0.002"}, {12.3456f, "12.346", "12.34"},
        {0.5f, "0.500", "0.5"},        {-1.234f, "-1.234", "-1.234"}, {-0.0123f, "-0.012", "-0.012"},
        {0.000123456f, "0.000", "0.000"}, {0.0f, "0.000", "0"},       {450.0f, "450.000", "450"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VoltageText(c.value), QString(c.voltage)) << c.value;
        EXPECT_EQ(CurrentText(c.value), QString(c.current)) << c.value;
    }
    EXPECT_EQ(ResultText(0x0434, 0.5f), "0.500");
    EXPECT_EQ(ResultText(0x0440, 0.5f), "0.5");
}

// Only a nonzero counter with a name in the given table makes a line, "name: 0x" plus at least
// four hex digits, so 0x12345 keeps all five. With no such counter, or an empty vector, the single
// line is "No Error found". Counter 9 has a SIDECAR name but no ACADIA one.
TEST(CardStatusTexts, ErrorCountersByFirmwareKind)
{
    QVector<uint32_t> counters(33, 0);
    EXPECT_EQ(ErrorCounterLines(counters, KAVRI_Global::SIDECAR_ERRCNT_NAMES), QStringList{"No Error found"});
    EXPECT_EQ(ErrorCounterLines({}, KAVRI_Global::ACADIA_ERR_NAMES), QStringList{"No Error found"});
    counters[9] = 2;    // ASIC1 Stop Bit Error: no ACADIA counter
    counters[21] = 0x12;
    counters[23] = 5;   // no counter in either kind
    counters[32] = 0x12345;
    EXPECT_EQ(ErrorCounterLines(counters, KAVRI_Global::SIDECAR_ERRCNT_NAMES),
              QStringList({"ASIC1 Stop Bit Error: 0x0002", "Main FIFO Error: 0x0012", "Science CRC Error2: 0x12345"}));
    EXPECT_EQ(ErrorCounterLines(counters, KAVRI_Global::ACADIA_ERR_NAMES), QStringList({"Main FIFO Error: 0x0012"}));
    counters.fill(0);
    counters[9] = 1;
    EXPECT_EQ(ErrorCounterLines(counters, KAVRI_Global::ACADIA_ERR_NAMES), QStringList{"No Error found"});
}

// The layout value decides how the main line reads the status words. With layout 0xFFFF, w3 0xF123
// shows as a count of 12579, its low 14 bits; with 0x8000 the same words give "Full. Empty.".
// Layouts 0x7FFF and 0 report FIFO1 and FIFO2 separately.
TEST(CardStatusTexts, FifoStatus)
{
    struct Case {
        QVector<uint32_t> words; // w0.. (the rest 0)
        uint32_t layout;
        const char* main;
        const char* gige;
        const char* usb;
    };
    const Case cases[] = {
        {{0}, 0x8000, "Main FIFO: Count of 16bit words = 0", "GigE FIFO: Count of 32bit words = 0",
         "USB FIFO: Count of 32bit words = 0"},
        {{0x0071, 0, 3, 0xF123, 9}, 0x8000, "Main FIFO: Full. Empty. ", "GigE FIFO: Empty. ", "USB FIFO: Empty. "},
        {{0x0001, 0, 3, 0xF123, 9}, 0xFFFF, "Main FIFO: Full. Count of 16bit words = 12579",
         "GigE FIFO: Count of 32bit words = 9", "USB FIFO: Count of 32bit words = 9"},
        {{0x0024, 0, 0, 0, 7}, 0x8000, "Main FIFO: Count of 16bit words = 0", "GigE FIFO: Empty. ",
         "USB FIFO: Full. "},
        {{0x0011}, 0x0002, "Main FIFO: FIFO1 & FIFO2 Empty. ", "GigE FIFO: Count of 32bit words = 0",
         "USB FIFO: Count of 32bit words = 0"},
        {{0x0C01, 0, 1, 2, 0, 0, 0, 0, 0, 3, 0, 0x1005}, 0x7FFF,
         "Main FIFO: FIFO1 Empty. Unknown FIFO1 or FIFO2 is FULL. Total Count of 16bit words (FIFO1 + FIFO2) = "
         "4098. FIFO1 Count of 16bit words = 3. FIFO2 Count of 16bit words = 5. ",
         "GigE FIFO: Count of 32bit words = 0", "USB FIFO: Count of 32bit words = 0"},
        {{0x0901, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}, 0, // FIFO2 empty, FIFO1 full
         "Main FIFO: FIFO2 Empty. FIFO1 is Full. Total Count of 16bit words (FIFO1 + FIFO2) = 0. FIFO1 Count of "
         "16bit words = 4096. FIFO2 Count of 16bit words = 0. ",
         "GigE FIFO: Count of 32bit words = 0", "USB FIFO: Count of 32bit words = 0"},
        {{0x0201}, 0, "Main FIFO: FIFO2 is Full. Total Count of 16bit words (FIFO1 + FIFO2) = 0. FIFO1 Count of "
                      "16bit words = 0. FIFO2 Count of 16bit words = 0. ",
         "GigE FIFO: Count of 32bit words = 0", "USB FIFO: Count of 32bit words = 0"},
    };
    // Only the first status word is streamed to tell a failing case apart.
    for (const Case& c : cases)
        EXPECT_EQ(FifoStatusLines(c.words, c.layout), QStringList({c.main, c.gige, c.usb})) << c.words[0];
}
