// The card's power supplies: the 38 DAC settings of the two ASICs' supplies
// in physical units, and the 41 power, sense and filter switches. Plain card
// register traffic; the item tables say where each item lives.
#include "flat/flatstate.h"

#include <cmath>

using namespace kavriflat;

namespace {
constexpr int kDacItems = 38;
constexpr int kDacItemsPerAsic = 19;

// A DAC class: which values it takes, the 12-bit code of a value, the value
// of a code, and the text naming its range.
struct DacClass {
    bool (*accepts)(float value);
    double (*code)(double value);
    double (*value)(double code);
    const char* rangeText;
};

// Round to the nearest integer, halves upward.
double roundHalfUp(double x) { return std::floor(x + 0.5); }

// Not finite or below 0 never reaches a supply; NaN fails every comparison.
bool within(float value, double limit) { return std::isfinite(value) && value >= 0 && double(value) <= limit; }

constexpr DacClass kClassA = {
    [](float v) { return within(v, 4.095); }, [](double v) { return roundHalfUp(v / 4.096 * 4096); },
    [](double c) { return c / 4096 * 4.096; }, "Invalid power value. VREF/VSSIO limit: [0, 4.095]"};
constexpr DacClass kClassB = {
    [](float v) { return within(v, 4.089); }, [](double v) { return roundHalfUp(3792 * (1 - v / 4.089)); },
    [](double c) { return std::max(0.0, (1 - c / 3792) * 4.089); },
    "Invalid power value. VDDAHIGH/LOW, VDDHIGH/LOW. VDDIO, VDDAUX limit: [0, 4.089]"};
constexpr DacClass kClassC = {
    [](float v) { return within(v, 4.761); }, [](double v) { return roundHalfUp(v / 4.762 * 4096); },
    [](double c) { return c / 4096 * 4.762; },
    "Invalid power value. VDDAHIGH/LOW_VL, VDDHIGH/LOW_VL, VDDIO_VL limit: [0, 4.761]"};
constexpr DacClass kClassD = {
    [](float v) { return within(v, 1023.8); }, [](double v) { return roundHalfUp(v / 1024 * 4096); },
    [](double c) { return c / 4096 * 1024; }, "Invalid power value. VDDAHIGH/LOW_CL limit: [0, 1023.8]"};
// Class E checks the value in microamperes, computed in single precision.
constexpr DacClass kClassE = {
    [](float v) { return std::isfinite(v) && v >= 0 && std::lround(v * 1000.0f) <= 511900; },
    [](double v) { return roundHalfUp(v / 512 * 4096); }, [](double c) { return c / 4096 * 512; },
    "Invalid power value. VDDHIGH/LOW_CL, VDDIO_CL limit: [0, 511.9]"};

// Class of the DAC item i by its place i mod 19 within its ASIC's block.
// kavrictrl's Power Control tab has a DAC table of its own for the same
// words (kDacTable in control/services/powersettings.cpp): it checks whole
// millivolts or microamperes with the tab's texts and puts the VSSIO voltage
// limit on the reference's 4.096 V scale, where this interface uses class C.
// Each follows its own interface's rules, so they stay two.
constexpr const DacClass* kDacClasses[kDacItemsPerAsic] = {
    &kClassA, &kClassB, &kClassC, &kClassD, &kClassB, &kClassC, &kClassD, &kClassB, &kClassC, &kClassE,
    &kClassB, &kClassC, &kClassE, &kClassB, &kClassC, &kClassE, &kClassA, &kClassC, &kClassB};
constexpr uint16_t kDacBlocks[2] = {KAVRI_REG_DAC_ASIC1, KAVRI_REG_DAC_ASIC2};

constexpr const char* kInvalidDacItem = "Invalid powerName. Make sure it is one of the KAVRI_PWR_DAC item";

struct DacItem {
    uint16_t address;
    const DacClass* dacClass;
};

bool dacItem(int item, DacItem& found)
{
    if (item < 0 || item >= kDacItems) {
        setError(kInvalidDacItem);
        return false;
    }
    found = {uint16_t(kDacBlocks[item / kDacItemsPerAsic] + item % kDacItemsPerAsic),
             kDacClasses[item % kDacItemsPerAsic]};
    return true;
}

// The switch registers and which bit each of their items occupies: the
// board word skips bit 3, the ASIC words use bits 0 to 15 in item order.
struct SwitchRegister {
    uint16_t address;
    int firstItem;
    int items;
    const uint8_t* bits; // null: bit = item - firstItem
};
constexpr uint8_t kBoardSwitchBits[9] = {0, 1, 2, 4, 5, 6, 7, 8, 9};
constexpr SwitchRegister kSwitchRegisters[3] = {
    {KAVRI_REG_PWR_CTRL, 0, 9, kBoardSwitchBits},
    {KAVRI_REG_PWR_ASIC1, 9, 16, nullptr},
    {KAVRI_REG_PWR_ASIC2, 25, 16, nullptr},
};

constexpr const char* kInvalidSwitchItem =
    "Invalid power control item. Make sure it is one of the KAVRI_PWR_CTRL item.";

struct SwitchBit {
    int registerIndex;
    unsigned mask;
};

bool switchBit(int item, SwitchBit& found)
{
    for (int r = 0; r < 3; ++r) {
        const SwitchRegister& reg = kSwitchRegisters[r];
        const int offset = item - reg.firstItem;
        if (offset >= 0 && offset < reg.items) {
            found = {r, 1u << (reg.bits ? reg.bits[offset] : offset)};
            return true;
        }
    }
    setError(kInvalidSwitchItem);
    return false;
}

unsigned switched(unsigned word, unsigned mask, bool on) { return (on ? word | mask : word & ~mask) & 0xFFFF; }

struct ListTexts {
    const char* readFailed;
    const char* writeFailed;
};
constexpr ListTexts kEnableTexts = {"Enable power by reading KAVRI registers failed.",
                                    "Enable power by writing KAVRI registers failed."};
constexpr ListTexts kDisableTexts = {"Disable power by reading KAVRI registers failed.",
                                     "Disable power by writing KAVRI registers failed."};

// Switches the listed items on or off in the three switch registers, read
// first and written back whole; a bad item writes nothing.
int switchList(unsigned long handle, uint8_t cardMask, const int* items, int16_t count, bool on,
               const ListTexts& texts)
{
    if (!ConfigureKAVRIInterface(handle) || !pointersGiven({count > 0 ? static_cast<const void*>(items) : &count}))
        return 1;
    unsigned int words[3] = {};
    for (int r = 0; r < 3; ++r) {
        if (!pInterface->ReadKAVRIReg(kSwitchRegisters[r].address, words[r], cardMask)) {
            setError(texts.readFailed);
            return 1;
        }
    }
    for (int i = 0; i < count; ++i) {
        SwitchBit bit{};
        if (!switchBit(items[i], bit))
            return 1;
        words[bit.registerIndex] = switched(words[bit.registerIndex], bit.mask, on);
    }
    for (int r = 0; r < 3; ++r) {
        if (!pInterface->WriteKAVRIReg(kSwitchRegisters[r].address, words[r], cardMask)) {
            setError(texts.writeFailed);
            return 1;
        }
    }
    return 0;
}

// Reads the register of one switch item.
bool readSwitch(int item, uint8_t cardMask, SwitchBit& bit, unsigned int& word)
{
    if (!switchBit(item, bit))
        return false;
    if (!pInterface->ReadKAVRIReg(kSwitchRegisters[bit.registerIndex].address, word, cardMask)) {
        setError("Reading KAVRI register for current power controls failed.");
        return false;
    }
    return true;
}
} // namespace

int KAVRI_SetVoltage(unsigned long handle, uint8_t cardMask, int item, float value)
{
    DacItem dac{};
    if (!ConfigureKAVRIInterface(handle) || !dacItem(item, dac))
        return 1;
    if (!dac.dacClass->accepts(value)) {
        setError(dac.dacClass->rangeText);
        return 1;
    }
    const auto code = static_cast<unsigned int>(dac.dacClass->code(double(value)));
    if (!pInterface->WriteKAVRIReg(dac.address, code, cardMask)) {
        setError("Set voltage by writing KAVRI register write failed.");
        return 1;
    }
    return 0;
}

int KAVRI_GetVoltage(unsigned long handle, uint8_t cardMask, int item, float* value)
{
    DacItem dac{};
    if (!ConfigureKAVRIInterface(handle) || !dacItem(item, dac) || !pointersGiven({value}))
        return 1;
    unsigned int code = 0;
    if (!pInterface->ReadKAVRIReg(dac.address, code, cardMask)) {
        setError("Get voltage by reading back the DAC setting from KAVRI register failed.");
        return 1;
    }
    *value = float(dac.dacClass->value(double(code)));
    return 0;
}

int KAVRI_EnablePower(unsigned long handle, uint8_t cardMask, const int* items, int16_t count)
{
    return switchList(handle, cardMask, items, count, true, kEnableTexts);
}

int KAVRI_DisablePower(unsigned long handle, uint8_t cardMask, const int* items, int16_t count)
{
    return switchList(handle, cardMask, items, count, false, kDisableTexts);
}

int KAVRI_SetPower(unsigned long handle, uint8_t cardMask, int item, bool on)
{
    SwitchBit bit{};
    unsigned int word = 0;
    if (!ConfigureKAVRIInterface(handle) || !readSwitch(item, cardMask, bit, word))
        return 1;
    if (!pInterface->WriteKAVRIReg(kSwitchRegisters[bit.registerIndex].address, switched(word, bit.mask, on),
                                   cardMask)) {
        setError("Set power by writing KAVRI register failed.");
        return 1;
    }
    return 0;
}

int KAVRI_GetPower(unsigned long handle, uint8_t cardMask, int item, bool* on)
{
    SwitchBit bit{};
    unsigned int word = 0;
    if (!ConfigureKAVRIInterface(handle) || !pointersGiven({on}) || !readSwitch(item, cardMask, bit, word))
        return 1;
    *on = (word & bit.mask) != 0;
    return 0;
}
