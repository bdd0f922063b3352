/*
 * Holds the tables of the power tab's DAC words and switch bits and turns entries into codes and
 * codes into texts. CheckEntry reads a field's text, refuses it with RefusalText or turns it into
 * a code with the word's Scale; ShownText turns a code back into the field's text through the same
 * Scale. DacRegister and CachedSlot give a word's register and its place in the cache.
 */
#include "powersettings.h"

#include <algorithm>
#include <cmath>

namespace PowerSettings {

namespace {

// std::lround rounds halves away from zero, and the result is then taken as unsigned.
uint32_t rounded(double v) { return uint32_t(std::lround(v)); }

// Code = millivolts: the 4.096 V scale of the reference (and of VSSIO).
const Scale kMillivolts = {
    4095, [](int64_t x) { return uint32_t(x); }, [](uint32_t c) { return c / 1000.0; }, 3};
// Supplies: the code runs backwards, 3792 at 0 V, 0 at 4.089 V.
const Scale kSupply = {
    4089, [](int64_t x) { return rounded(3792.0 * (1.0 - double(x) / 4089.0)); },
    [](uint32_t c) { return std::max(0.0, 4.089 * (1.0 - c / 3792.0)); }, 3};
// The largest entry, 4761 mV, gives 4096 × 4761 / 4762 ≈ 4095.14, so code 4095.
const Scale kVoltageLimit = {
    4761, [](int64_t x) { return rounded(4096.0 * double(x) / 4762.0); },
    [](uint32_t c) { return 4.762 * c / 4096.0; }, 3};
// x is in microamperes; 1023800 gives ≈ 4095.2, so code 4095, which shows as 1023.75 mA (a quarter
// milliampere per code step).
const Scale kCurrentLimit1024 = {
    1023800, [](int64_t x) { return rounded(4096.0 * double(x) / 1024000.0); },
    [](uint32_t c) { return 1024.0 * c / 4096.0; }, 2};
// The same 4095 top code as the 1024 mA scale, at 512/4096 mA per code step.
const Scale kCurrentLimit512 = {
    511900, [](int64_t x) { return rounded(4096.0 * double(x) / 512000.0); },
    [](uint32_t c) { return 512.0 * c / 4096.0; }, 2};

// Indexed by int(Quantity), so the order must stay Voltage, VoltageLimit, CurrentLimit.
const char* const kQuantityTexts[] = {" voltage", " voltage limit", " current limit"};

// The VSSIO voltage's index in kDacTable.
constexpr int kVssioVoltage = 16;

} // namespace

// The position in this table is the word number: it adds to the ASIC's DAC register base and to
// its cache slot, and RefusalText and the VSSIO index depend on it.
const DacWord kDacTable[kDacWords] = {
    {{"txtVRef1", "txtVRef2"}, "VRef", Quantity::Voltage, &kMillivolts},
    {{"txtVddaH1", "txtVddaH2"}, "VDDAH", Quantity::Voltage, &kSupply},
    {{"txtVddaH1VL", "txtVddaH2VL"}, "VDDAH", Quantity::VoltageLimit, &kVoltageLimit},
    {{"txtVddaH1CL", "txtVddaH2CL"}, "VDDAH", Quantity::CurrentLimit, &kCurrentLimit1024},
    {{"txtVddaL1", "txtVddaL2"}, "VDDAL", Quantity::Voltage, &kSupply},
    {{"txtVddaL1VL", "txtVddaL2VL"}, "VDDAL", Quantity::VoltageLimit, &kVoltageLimit},
    {{"txtVddaL1CL", "txtVddaL2CL"}, "VDDAL", Quantity::CurrentLimit, &kCurrentLimit1024},
    {{"txtVddH1", "txtVddH2"}, "VDDH", Quantity::Voltage, &kSupply},
    {{"txtVddH1VL", "txtVddH2VL"}, "VDDH", Quantity::VoltageLimit, &kVoltageLimit},
    {{"txtVddH1CL", "txtVddH2CL"}, "VDDH", Quantity::CurrentLimit, &kCurrentLimit512},
    {{"txtVddL1", "txtVddL2"}, "VDDL", Quantity::Voltage, &kSupply},
    {{"txtVddL1VL", "txtVddL2VL"}, "VDDL", Quantity::VoltageLimit, &kVoltageLimit},
    {{"txtVddL1CL", "txtVddL2CL"}, "VDDL", Quantity::CurrentLimit, &kCurrentLimit512},
    {{"txtVDDIO1", "txtVDDIO2"}, "VDDIO", Quantity::Voltage, &kSupply},
    {{"txtVDDIO1VL", "txtVDDIO2VL"}, "VDDIO", Quantity::VoltageLimit, &kVoltageLimit},
    {{"txtVDDIO1CL", "txtVDDIO2CL"}, "VDDIO", Quantity::CurrentLimit, &kCurrentLimit512},
    {{"txtVSSIO1", "txtVSSIO2"}, "VSSIO", Quantity::Voltage, &kMillivolts},
    {{"txtVSSIO1VL", "txtVSSIO2VL"}, "VSSIO", Quantity::VoltageLimit, &kMillivolts},
    {{"txtVddAux1", "txtVddAux2"}, "VddAux", Quantity::Voltage, &kSupply},
};

const Switch kBoardSwitches[9] = {
    {"chk5V", 0},           {"chkGigE", 1},           {"chkGigEOverride", 2},
    {"chkGndFilterByPass", 4}, {"chkUSBFilterByPass", 5}, {"chkGndCleanFilterByPass", 6},
    {"chkGndDirtyFilterByPass", 7}, {"chkVddAux1", 8},   {"chkVddAux2", 9},
};

const AsicSwitch kAsicSwitches[16] = {
    {{"chkVDDAH1", "chkVDDAH2"}, 0},
    {{"chkVDDAL1", "chkVDDAL2"}, 1},
    {{"chkVRef1", "chkVRef2"}, 2},
    {{"chkSenseVRef1GND", "chkSenseVRef2GND"}, 3},
    {{"chkSenseVDDAH1GNDA", "chkSenseVDDAH2GNDA"}, 4},
    {{"chkSenseVDDAH1", "chkSenseVDDAH2"}, 5},
    {{"chkSenseVDDAL1GNDA", "chkSenseVDDAL2GNDA"}, 6},
    {{"chkSenseVDDAL1", "chkSenseVDDAL2"}, 7},
    {{"chkVDDH1", "chkVDDH2"}, 8},
    {{"chkVDDL1", "chkVDDL2"}, 9},
    {{"chkVDDIO1", "chkVDDIO2"}, 10},
    {{"chkVSSIO1", "chkVSSIO2"}, 11},
    {{"chkSenseVDDH1GND", "chkSenseVDDH2GND"}, 12},
    {{"chkSenseVDDH1", "chkSenseVDDH2"}, 13},
    {{"chkSenseVDDL1GND", "chkSenseVDDL2GND"}, 14},
    {{"chkSenseVDDL1", "chkSenseVDDL2"}, 15},
};

// Any asic other than 1 gives ASIC 2's base.
uint16_t DacRegister(int asic, int word) { return uint16_t((asic == 1 ? KAVRI_REG_DAC_ASIC1 : KAVRI_REG_DAC_ASIC2) + word); }

// ASIC 1 takes slots 0-18 and ASIC 2 takes 19-37, just below the three enable slots; for example
// ASIC 2's word 16 is slot 35.
int CachedSlot(int asic, int word) { return (asic - 1) * kDacWords + word; }

QString RefusalText(int word, int asic)
{
    const DacWord& dac = kDacTable[word];
    // The program has always named ASIC 1's VSSIO supply without its number.
    const QString number = word == kVssioVoltage && asic == 1 ? QString() : QString::number(asic);
    // Example: "Invalid VDDAH1 current limit", and for VSSIO "Invalid VSSIO voltage" (ASIC 1) or
    // "Invalid VSSIO2 voltage" (ASIC 2).
    return QStringLiteral("Invalid ") + QLatin1String(dac.name) + number +
           QLatin1String(kQuantityTexts[int(dac.quantity)]);
}

Entry CheckEntry(int word, int asic, const QString& text)
{
    const Scale& scale = *kDacTable[word].scale;
    Entry entry;
    bool number = false;
    const double value = text.toDouble(&number);
    // The range is checked on the rounded thousandths, so on the 4.096 V scale "4.0956" rounds to
    // 4096 and is refused.
    const double x = std::round(value * 1000.0);
    // A NaN passes both comparisons, so the finiteness test is what refuses it; the sign is tested
    // on the value itself, so "-0.0004", which rounds to 0, is refused too.
    if (!number || !std::isfinite(value) || value < 0 || x > double(scale.maxX)) {
        entry.refusal = RefusalText(word, asic);
        return entry;
    }
    const auto whole = int64_t(x);
    entry.accepted = true;
    entry.code = scale.code(whole);
    // The field is rewritten with the rounded value the code came from: on a supply, "1.5" gives x
    // 1500, code round(3792 × 2589 / 4089) = 2401, and the text "1.500".
    entry.shown = QString::number(double(whole) / 1000.0, 'f', 3);
    return entry;
}

QString ShownText(int word, uint32_t code)
{
    const Scale& scale = *kDacTable[word].scale;
    // Volts show with three decimals and milliamperes with two; on the supply scale a code above
    // 3792 shows as 0.000.
    return QString::number(scale.shown(code), 'f', scale.decimals);
}

} // namespace PowerSettings
