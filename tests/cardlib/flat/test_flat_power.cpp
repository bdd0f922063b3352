// Power DACs, power switches and telemetry by item number.
#include "flatfixture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

using kavrisim::FaultKind;

namespace {
constexpr uint8_t kCard = EmulatedCards::kCard;
// The refusal texts as the library reports them; each class of supply has its own limits.
constexpr const char* kClassA = "Invalid power value. VREF/VSSIO limit: [0, 4.095]";
constexpr const char* kClassB = "Invalid power value. VDDAHIGH/LOW, VDDHIGH/LOW. VDDIO, VDDAUX limit: [0, 4.089]";
constexpr const char* kClassC = "Invalid power value. VDDAHIGH/LOW_VL, VDDHIGH/LOW_VL, VDDIO_VL limit: [0, 4.761]";
constexpr const char* kClassD = "Invalid power value. VDDAHIGH/LOW_CL limit: [0, 1023.8]";
constexpr const char* kClassE = "Invalid power value. VDDHIGH/LOW_CL, VDDIO_CL limit: [0, 511.9]";
constexpr const char* kDacItem = "Invalid powerName. Make sure it is one of the KAVRI_PWR_DAC item";
constexpr const char* kSwitchItem = "Invalid power control item. Make sure it is one of the KAVRI_PWR_CTRL item.";
constexpr const char* kTlmItem = "Invalid telemetry id. Make sure it is one of the KAVRI_TLM_ITEM item";
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One SetVoltage case: the item and value passed, the code expected in the item's register, or -1
// and the refusal text.
struct VoltageCase {
    int item;
    float value;
    int code;         // written to the item's register; -1: refused
    const char* text; // the refusal's
};

// Formats a card-register write as the emulator logs it, e.g. writeOf(0x0321, 4095) gives
// "wc0321=fff".
std::string writeOf(uint16_t address, int code)
{
    char text[24];
    std::snprintf(text, sizeof text, "wc%04x=%x", address, code);
    return text;
}

// Items below 19 count up from 0x0321. Later items start at 0x032E + item, so item 19 lands on
// 0x0341, and 0x0334 to 0x0340 are skipped.
uint16_t dacRegister(int item) { return uint16_t(item < 19 ? 0x0321 + item : 0x032E + item); }
} // namespace

TEST_F(FlatTest, SetVoltageWritesTheCodeOfItsClassOrRefusesTheValue)
{
    // Class A is 1 mV per code, so 4.095 V gives 4095. Class B counts down: 0 V gives 3792, 2.0445
    // V half of that, 1896, and 4.088 V gives 1. The current classes end at code 4095: 1023.8 for
    // D, 511.9 for E.
    const VoltageCase cases[] = {
        {KAVRI_PWR_DAC_VREF1, 4.095f, 4095, nullptr},
        {KAVRI_PWR_DAC_VREF1, 4.0951f, -1, kClassA},
        {KAVRI_PWR_DAC_VDDAHIGH1, 0.0f, 3792, nullptr},
        {KAVRI_PWR_DAC_VDDAHIGH1, 4.088f, 1, nullptr},
        {KAVRI_PWR_DAC_VDDAHIGH1, 4.089f, -1, kClassB},
        {KAVRI_PWR_DAC_VDDAHIGH2_CL, 1023.8f, 4095, nullptr},
        {KAVRI_PWR_DAC_VDDHIGH1_CL, 511.9f, 4095, nullptr},
        {KAVRI_PWR_DAC_VDDHIGH1_CL, 512.0f, -1, kClassE},
        {KAVRI_PWR_DAC_VSSIO1_VL, 2.381f, 2048, nullptr},
        {KAVRI_PWR_DAC_VSSIO1_VL, 4.761f, -1, kClassC},
        {KAVRI_PWR_DAC_VDDAUX2, 2.0445f, 1896, nullptr},
        // Below 0, and values that are no number, never reach a supply.
        {KAVRI_PWR_DAC_VREF2, -0.001f, -1, kClassA},
        {KAVRI_PWR_DAC_VDDIO1, -1.0f, -1, kClassB},
        {KAVRI_PWR_DAC_VDDIO1_VL, -0.5f, -1, kClassC},
        {KAVRI_PWR_DAC_VDDALOW1_CL, -1.0f, -1, kClassD},
        {KAVRI_PWR_DAC_VDDLOW2_CL, -0.0001f, -1, kClassE},
        {KAVRI_PWR_DAC_VREF1, kNaN, -1, kClassA},
        {KAVRI_PWR_DAC_VDDAHIGH1, kNaN, -1, kClassB},
        {KAVRI_PWR_DAC_VDDIO2_CL, kNaN, -1, kClassE},
        {KAVRI_PWR_DAC_VDDALOW2_CL, kInf, -1, kClassD},
        {KAVRI_PWR_DAC_VSSIO2, -kInf, -1, kClassA},
        {38, 1.0f, -1, kDacItem},
        {-1, 1.0f, -1, kDacItem},
    };
    // Marking before each call makes sent(usb) compare this call's traffic alone. A refused value
    // must leave it empty; an accepted one, one register write.
    for (const VoltageCase& c : cases) {
        mark(usb);
        const int result = KAVRI_SetVoltage(usb, kCard, c.item, c.value);
        if (c.code < 0) {
            EXPECT_EQ(result, 1) << c.item << " " << c.value;
            EXPECT_EQ(error(), c.text) << c.item << " " << c.value;
            EXPECT_TRUE(sent(usb).empty()) << c.item << " " << c.value << ": nothing written";
        } else {
            EXPECT_EQ(result, 0) << c.item << " " << c.value << ": " << error();
            EXPECT_EQ(sent(usb), std::vector<std::string>{writeOf(dacRegister(c.item), c.code)}) << c.item;
        }
    }
}

// GetVoltage reads the register back and inverts SetVoltage's class conversion. A class B code
// above 3792 clamps to 0 V.
TEST_F(FlatTest, GetVoltageConvertsTheWordBackByItsClass)
{
    struct Case {
        int item;
        uint16_t code;
        float value;
    };
    const Case cases[] = {
        {KAVRI_PWR_DAC_VREF1, 4095, 4.095f},
        {KAVRI_PWR_DAC_VDDAHIGH1, 3792, 0.0f},
        {KAVRI_PWR_DAC_VDDAHIGH1, 4000, 0.0f}, // past 0 V the code reads 0
        {KAVRI_PWR_DAC_VDDAHIGH1, 1896, 2.0445f},
        {KAVRI_PWR_DAC_VSSIO1_VL, 2048, 2.381f},
        {KAVRI_PWR_DAC_VDDAHIGH2_CL, 2048, 512.0f},
        {KAVRI_PWR_DAC_VDDIO2_CL, 2048, 256.0f},
    };
    for (const Case& c : cases) {
        cards.setCardReg(dacRegister(c.item), c.code);
        float value = -1;
        ASSERT_EQ(KAVRI_GetVoltage(usb, kCard, c.item, &value), 0) << error();
        EXPECT_NEAR(value, c.value, 1e-4 * std::max(1.0f, c.value)) << c.item << " " << c.code;
    }
    float value = 7;
    EXPECT_EQ(KAVRI_GetVoltage(usb, kCard, 38, &value), 1);
    EXPECT_EQ(error(), kDacItem);
    // The read fault is placed on 0x0322, VDDAHIGH1's register. A failed read must leave the
    // output at its earlier 7.
    cards.fail(FaultKind::WrongStatus, "usb", 0x0322);
    EXPECT_EQ(KAVRI_GetVoltage(usb, kCard, KAVRI_PWR_DAC_VDDAHIGH1, &value), 1);
    EXPECT_EQ(error(), "Get voltage by reading back the DAC setting from KAVRI register failed.");
    EXPECT_EQ(value, 7);
}

TEST_F(FlatTest, PowerSwitchesSetTheirItemsBitsOnly)
{
    // Enabling must keep bits that belong to no item: 0x0008 becomes 0x0018, gaining only the
    // bypass bit.
    cards.setCardReg(0x0300, 0x0008); // bit 3 belongs to no item
    cards.setCardReg(0x0320, 0);      // both ASICs' supplies off to begin with
    cards.setCardReg(0x0340, 0);
    const int board[] = {KAVRI_PWR_CTRL_DGND_FILTER_BYPASS};
    ASSERT_EQ(KAVRI_EnablePower(usb, kCard, board, 1), 0) << error();
    EXPECT_EQ(cardReg(usb, 0x0300), 0x0018);

    const int asics[] = {KAVRI_PWR_CTRL_VDDAHIGH1, KAVRI_PWR_CTRL_SENSE_VDDLOW1, KAVRI_PWR_CTRL_VDDAHIGH2,
                         KAVRI_PWR_CTRL_SENSE_VDDLOW2, KAVRI_PWR_CTRL_VDDAUX2};
    // The five items add bit 9 to 0x0300 and set bits 0 and 15 in each ASIC word. Disabling the
    // first two clears only the first ASIC's word.
    ASSERT_EQ(KAVRI_EnablePower(usb, kCard, asics, 5), 0) << error();
    EXPECT_EQ(cardReg(usb, 0x0300), 0x0218);
    EXPECT_EQ(cardReg(usb, 0x0320), 0x8001);
    EXPECT_EQ(cardReg(usb, 0x0340), 0x8001);
    ASSERT_EQ(KAVRI_DisablePower(usb, kCard, asics, 2), 0) << error();
    EXPECT_EQ(cardReg(usb, 0x0320), 0x0000);
    EXPECT_EQ(cardReg(usb, 0x0340), 0x8001);

    bool on = false;
    // SENSE_VDDLOW2 is bit 15 of 0x0340; turning it off leaves 0x0001.
    ASSERT_EQ(KAVRI_GetPower(usb, kCard, KAVRI_PWR_CTRL_SENSE_VDDLOW2, &on), 0) << error();
    EXPECT_TRUE(on);
    ASSERT_EQ(KAVRI_SetPower(usb, kCard, KAVRI_PWR_CTRL_SENSE_VDDLOW2, false), 0) << error();
    ASSERT_EQ(KAVRI_GetPower(usb, kCard, KAVRI_PWR_CTRL_SENSE_VDDLOW2, &on), 0) << error();
    EXPECT_FALSE(on);
    EXPECT_EQ(cardReg(usb, 0x0340), 0x0001);

    // A count of 0 writes the three words back as they were.
    mark(usb);
    ASSERT_EQ(KAVRI_DisablePower(usb, kCard, nullptr, 0), 0) << error();
    // All three words are read before any is written. The values go out in hex without leading
    // zeros, e.g. 0x0218 as "218".
    EXPECT_EQ(sent(usb), (std::vector<std::string>{"rc0300", "rc0320", "rc0340", "wc0300=218", "wc0320=0",
                                                   "wc0340=1"}));
}

TEST_F(FlatTest, PowerSwitchFailuresWriteNothing)
{
    // 41 lies one past the last switch item, 40.
    const int list[] = {KAVRI_PWR_CTRL_5V_ASIC, 41};
    struct Case {
        const char* name;
        std::function<int()> call;
        const char* text;
        std::vector<std::string> frames;
    };
    bool on = false;
    // A bad item in a list is found after the three reads but before any write. SetPower and
    // GetPower refuse a bad item before any traffic at all.
    const Case cases[] = {
        {"Enable bad item", [&] { return KAVRI_EnablePower(usb, kCard, list, 2); }, kSwitchItem,
         {"rc0300", "rc0320", "rc0340"}},
        {"Disable bad item", [&] { return KAVRI_DisablePower(usb, kCard, list + 1, 1); }, kSwitchItem,
         {"rc0300", "rc0320", "rc0340"}},
        {"Set bad item", [&] { return KAVRI_SetPower(usb, kCard, -1, true); }, kSwitchItem, {}},
        {"Get bad item", [&] { return KAVRI_GetPower(usb, kCard, 41, &on); }, kSwitchItem, {}},
        {"Enable null list", [&] { return KAVRI_EnablePower(usb, kCard, nullptr, 1); },
         "Invalid input: a pointer argument is null", {}},
    };
    for (const Case& c : cases) {
        mark(usb);
        EXPECT_EQ(c.call(), 1) << c.name;
        EXPECT_EQ(error(), c.text) << c.name;
        EXPECT_EQ(sent(usb), c.frames) << c.name;
    }
    // Faults are set on a register before the call, and each failure names its step. A read
    // failure and a write failure give different texts.
    cards.fail(FaultKind::WrongStatus, "usb", 0x0320);
    EXPECT_EQ(KAVRI_EnablePower(usb, kCard, list, 1), 1);
    EXPECT_EQ(error(), "Enable power by reading KAVRI registers failed.");
    cards.fail(FaultKind::WrongStatus, "usb", 0x0340);
    EXPECT_EQ(KAVRI_DisablePower(usb, kCard, list, 1), 1);
    EXPECT_EQ(error(), "Disable power by reading KAVRI registers failed.");
    cards.fail(FaultKind::UsbWriteFail, "usb", 0x0300, 1);
    EXPECT_EQ(KAVRI_DisablePower(usb, kCard, list, 1), 1);
    EXPECT_EQ(error(), "Disable power by writing KAVRI registers failed.");
    cards.fail(FaultKind::WrongStatus, "usb", 0x0340);
    EXPECT_EQ(KAVRI_SetPower(usb, kCard, KAVRI_PWR_CTRL_VDDIO2, true), 1);
    EXPECT_EQ(error(), "Reading KAVRI register for current power controls failed.");
    cards.fail(FaultKind::UsbWriteFail, "usb", 0x0340, 1);
    EXPECT_EQ(KAVRI_SetPower(usb, kCard, KAVRI_PWR_CTRL_VDDIO2, true), 1);
    EXPECT_EQ(error(), "Set power by writing KAVRI register failed.");
}

TEST_F(FlatTest, TelemetryItemsMapOntoTheirResultRegisters)
{
    struct Case {
        int item;
        uint16_t address;
    };
    // Each item has its own result register, and a read of the item must include a write of 0 to
    // it. The addresses do not follow the item numbers in one run, e.g. item 78 is 0x045F.
    const Case cases[] = {{KAVRI_TLM_V_FPGA, 0x0418}, {KAVRI_TLM_I_GND2, 0x0453}, {KAVRI_TLM_I_ASIC_5V, 0x0457},
                          {KAVRI_TLM_I_USB_3P3, 0x045F}, {KAVRI_TLM_V_VDDAH1, 0x0400}};
    for (const Case& c : cases) {
        mark(usb);
        float value = -1;
        ASSERT_EQ(KAVRI_GetTelemetry(usb, kCard, c.item, &value), 0) << c.item << ": " << error();
        const auto frames = sent(usb);
        EXPECT_NE(std::find(frames.begin(), frames.end(), writeOf(c.address, 0)), frames.end()) << c.item;
    }
    float value = 0;
    ASSERT_EQ(KAVRI_GetTelemetry(usb, kCard, KAVRI_TLM_V_FPGA, &value), 0) << error();
    EXPECT_NEAR(value, 4.97, 0.01);
    mark(usb);
    // 79 lies past the last item, 78, and is refused before any traffic.
    EXPECT_EQ(KAVRI_GetTelemetry(usb, kCard, 79, &value), 1);
    EXPECT_EQ(error(), kTlmItem);
    EXPECT_TRUE(sent(usb).empty());
}

TEST_F(FlatTest, TelemetrySetsFillTheirValuesInListOrder)
{
    // All 80 entries start at -7, so entry 79 left untouched proves exactly 79 values are written.
    float all[80];
    std::fill(std::begin(all), std::end(all), -7.0f);
    ASSERT_EQ(KAVRI_GetTelemetryAll(usb, kCard, all), 0) << error();
    EXPECT_NEAR(all[KAVRI_TLM_V_FPGA], 4.97, 0.01);
    EXPECT_NEAR(all[KAVRI_TLM_I_FPGA], 450, 1);
    EXPECT_NEAR(all[KAVRI_TLM_V_USB_3P3], 3.3, 0.01);
    EXPECT_EQ(all[79], -7.0f) << "79 values, not more";

    // Values come back in the list's order, not item order, so I_FPGA fills pair[0].
    const int items[] = {KAVRI_TLM_I_FPGA, KAVRI_TLM_V_FPGA};
    float pair[2] = {};
    ASSERT_EQ(KAVRI_GetTelemetrySet(usb, kCard, items, 2, pair), 0) << error();
    EXPECT_NEAR(pair[0], 450, 1);
    EXPECT_NEAR(pair[1], 4.97, 0.01);

    struct Refusal {
        const int* items;
        int16_t count;
        float* values;
        const char* text;
    };
    const int bad[] = {KAVRI_TLM_V_FPGA, 79};
    // Each refusal happens before any traffic and before any value is written, so pair[0] keeps
    // its -3.
    const Refusal refusals[] = {
        {items, -1, pair, "Invalid number of telemetry items"},
        {nullptr, 2, pair, "Invalid input: a pointer argument is null"},
        {items, 2, nullptr, "Invalid input: a pointer argument is null"},
        {bad, 2, pair, kTlmItem},
    };
    for (const Refusal& r : refusals) {
        mark(usb);
        pair[0] = pair[1] = -3;
        EXPECT_EQ(KAVRI_GetTelemetrySet(usb, kCard, r.items, r.count, r.values), 1) << r.text;
        EXPECT_EQ(error(), r.text);
        EXPECT_TRUE(sent(usb).empty()) << r.text;
        EXPECT_EQ(pair[0], -3);
    }
}

TEST_F(FlatTest, TelemetryConfigurationRoundTrip)
{
    // The five codes come back exactly as set. A first argument of 4, with the rest 0, is refused.
    ASSERT_EQ(KAVRI_SetTelemetryConfiguration(usb, kCard, 1, 2, 3, 0, 4), 0) << error();
    int codes[5] = {-1, -1, -1, -1, -1};
    ASSERT_EQ(KAVRI_GetTelemetryConfiguration(usb, kCard, &codes[0], &codes[1], &codes[2], &codes[3], &codes[4]), 0)
        << error();
    EXPECT_EQ(std::vector<int>(codes, codes + 5), (std::vector<int>{1, 2, 3, 0, 4}));
    EXPECT_EQ(KAVRI_SetTelemetryConfiguration(usb, kCard, 4, 0, 0, 0, 0), 1);
    EXPECT_EQ(error(), "Invalid sample rate / average / ground reference");
}
