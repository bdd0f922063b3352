// The power model: supplies from the card's power registers, the emulated
// ASICs' load on them, the card's own rails, and the codes telemetry gives.
#include "behaviours/powermodel.h"

#include <algorithm>
#include <cmath>

namespace kavrisim {

namespace {

constexpr uint16_t kAsicRailOn = 0x0001;
constexpr int kVddAuxSwitchBit = 8;
constexpr uint16_t kFirstCurrentItem = 0x0440;

enum class DacScale {
    Reference, // VREF, VSSIO: c / 4096 x 4.096 V
    Supply,    // the other supplies: (1 - c / 3792) x 4.089 V, code falling as the voltage rises
};

struct AsicSupply {
    uint16_t voltageItem;           // ASIC 1's item; ASIC 2's is the next one, currents are 0x40 above
    int dac;                        // DAC word: 0x0321 + dac (ASIC 1), 0x0341 + dac (ASIC 2)
    DacScale scale;
    int switchBit;                  // bit of 0x0320 / 0x0340; -1: VDDAUX, switched in 0x0300
    double loadMilliSiemens;        // the ASIC's load: current in mA per volt
    int limitDac;                   // current-limit DAC word, -1: none
    double limitFullScaleMilliAmps; // current limit at code 4096
    bool analog;                    // returns through GNDA (else through GND)
};
constexpr AsicSupply kSupplies[] = {
    {0x0400, 1, DacScale::Supply, 0, 3.0, 3, 1024, true},      // VDDAHIGH
    {0x0402, 4, DacScale::Supply, 1, 4.0, 6, 1024, true},      // VDDALOW
    {0x0404, 0, DacScale::Reference, 2, 0.3, -1, 0, true},     // VREF
    {0x0406, 7, DacScale::Supply, 8, 10.0, 9, 512, false},     // VDDHIGH
    {0x0408, 10, DacScale::Supply, 9, 20.0, 12, 512, false},   // VDDLOW
    {0x040A, 13, DacScale::Supply, 10, 5.0, 15, 512, false},   // VDDIO
    {0x040C, 16, DacScale::Reference, 11, 0.5, -1, 0, false},  // VSSIO
    {0x040E, 18, DacScale::Supply, -1, 1.0, -1, 0, false},     // VDDAUX
};

// Readings at the ASIC end and on the sense lines show the supply's own
// voltage (ASIC 1's items; ASIC 2's are the next ones).
struct SupplyMirror {
    uint16_t item;
    uint16_t supplyItem;
};
constexpr SupplyMirror kMirrors[] = {{0x0420, 0x0402}, {0x0422, 0x0400}, {0x0424, 0x0402}, {0x0428, 0x0408},
                                     {0x042A, 0x0406}, {0x042C, 0x0408}, {0x0430, 0x0404}};

constexpr uint16_t kGndaCurrentItem = 0x0450; // ASIC 1; ASIC 2 next; GND currents at 0x0452, 0x0453
constexpr uint16_t kGndCurrentItem = 0x0452;

// The card's own rails, always on.
struct CardRail {
    uint16_t voltageItem;
    double volts;
    double milliAmps;
};
constexpr CardRail kCardRails[] = {{0x0418, 4.97, 450}, {0x0419, 3.30, 310}, {0x041A, 2.50, 140},
                                   {0x041B, 1.80, 220}, {0x041C, 1.20, 610}, {0x041D, 3.30, 260},
                                   {0x041E, 4.96, 95},  {0x041F, 3.30, 85}};
constexpr uint16_t kAsicRailItem = 0x0417; // the 5 V rail that feeds the ASIC supplies
constexpr double kAsicRailVolts = 4.95;
constexpr double kAsicRailOwnMilliAmps = 15;

// Current codes are scaled per item (value = code / divisor).
struct CurrentScale {
    uint16_t first;
    uint16_t last;
    double divisor;
};
constexpr CurrentScale kCurrentScales[] = {
    {0x0440, 0x0443, 1},   {0x0444, 0x0445, 20},   {0x0446, 0x044B, 2},   {0x044C, 0x044D, 1},   {0x044E, 0x044F, 2},
    {0x0450, 0x0457, 0.05}, {0x0458, 0x045B, 0.1}, {0x045C, 0x045C, 0.05}, {0x045D, 0x045F, 0.1},
};

struct Reading {
    double volts = 0;
    double milliAmps = 0;
};

Reading supplyReading(const Card& card, const AsicSupply& s, int asic)
{
    const uint16_t power = card.reg(kPowerControlRegister);
    const bool on = (power & kAsicRailOn) &&
                    (s.switchBit >= 0 ? (card.reg(kAsicSwitches[asic]) >> s.switchBit & 1)
                                      : (power >> (kVddAuxSwitchBit + asic) & 1));
    if (!on)
        return {};
    const double code = card.reg(uint16_t(kAsicDacs[asic] + s.dac)) & 0x0FFF;
    Reading r;
    r.volts = s.scale == DacScale::Reference ? code / 4096 * 4.096 : std::max(0.0, (1 - code / 3792) * 4.089);
    r.milliAmps = r.volts * s.loadMilliSiemens;
    if (s.limitDac >= 0) {
        const double limit = (card.reg(uint16_t(kAsicDacs[asic] + s.limitDac)) & 0x0FFF) / 4096.0 *
                             s.limitFullScaleMilliAmps;
        if (r.milliAmps > limit) { // the supply folds back to its current limit
            r.milliAmps = limit;
            r.volts = limit / s.loadMilliSiemens;
        }
    }
    return r;
}

double asicSupplyMilliAmps(const Card& card, int asic, bool analog)
{
    double sum = 0;
    for (const AsicSupply& s : kSupplies)
        if (s.analog == analog)
            sum += supplyReading(card, s, asic).milliAmps;
    return sum;
}

// Volts of a voltage item, mA of a current item, by the model.
double modelValueOf(const Card& card, uint16_t item)
{
    const bool current = item >= kFirstCurrentItem;
    const uint16_t voltageItem = current ? uint16_t(item - 0x40) : item;
    for (const AsicSupply& s : kSupplies)
        for (int asic = 0; asic < 2; ++asic)
            if (voltageItem == s.voltageItem + asic) {
                const Reading r = supplyReading(card, s, asic);
                return current ? r.milliAmps : r.volts;
            }
    for (const SupplyMirror& m : kMirrors)
        for (int asic = 0; asic < 2; ++asic)
            if (item == m.item + asic)
                return modelValueOf(card, uint16_t(m.supplyItem + asic));
    for (int asic = 0; asic < 2; ++asic) {
        if (item == kGndaCurrentItem + asic)
            return asicSupplyMilliAmps(card, asic, true);
        if (item == kGndCurrentItem + asic)
            return asicSupplyMilliAmps(card, asic, false);
    }
    for (const CardRail& rail : kCardRails)
        if (voltageItem == rail.voltageItem)
            return current ? rail.milliAmps : rail.volts;
    if (voltageItem == kAsicRailItem && (card.reg(kPowerControlRegister) & kAsicRailOn))
        return current ? kAsicRailOwnMilliAmps + asicSupplyMilliAmps(card, 0, true) +
                             asicSupplyMilliAmps(card, 0, false) + asicSupplyMilliAmps(card, 1, true) +
                             asicSupplyMilliAmps(card, 1, false)
                       : kAsicRailVolts;
    return 0; // grounds, sense grounds, switched-off rails
}

uint16_t voltageCode(double volts) { return uint16_t(std::clamp(std::lround(volts / 5 * 65536), 0L, 65535L)); }

// Exponent in bits 13-15, 13-bit two's-complement mantissa in bits 0-12,
// value = mantissa x 2^exponent x 625 / 2^18 / divisor: the smallest exponent
// that holds the value.
uint16_t currentCode(double milliAmps, uint16_t item)
{
    double divisor = 1;
    for (const CurrentScale& s : kCurrentScales)
        if (item >= s.first && item <= s.last)
            divisor = s.divisor;
    const double steps = milliAmps * divisor * 262144.0 / 625.0;
    long mantissa = 0;
    int exponent = 0;
    for (; exponent < 8; ++exponent) {
        mantissa = std::lround(std::ldexp(steps, -exponent));
        if (mantissa >= -4096 && mantissa <= 4095)
            break;
    }
    if (exponent == 8) {
        exponent = 7;
        mantissa = std::clamp(mantissa, -4096L, 4095L);
    }
    return uint16_t(exponent << 13 | (mantissa & 0x1FFF));
}

} // namespace

double powerModelValue(const Card& card, uint16_t item) { return modelValueOf(card, item); }

uint16_t powerModelCode(const Card& card, uint16_t item)
{
    const double value = modelValueOf(card, item);
    return item >= kFirstCurrentItem ? currentCode(value, item) : voltageCode(value);
}

namespace {
constexpr AsicSupply kVddLow = kSupplies[4];
constexpr AsicSupply kVddIo = kSupplies[5];

// The DAC code of a supply for a voltage: (1 - c / 3792) x 4.089 V.
uint16_t supplyCode(double volts) { return uint16_t(std::lround((1 - volts / 4.089) * 3792)); }
} // namespace

bool asicPowered(const Card& card, int position)
{
    return supplyReading(card, kVddLow, position).volts >= kAsicPoweredVolts &&
           supplyReading(card, kVddIo, position).volts >= kAsicPoweredVolts;
}

std::vector<std::pair<uint16_t, uint16_t>> asicPowerUpWrites()
{
    std::vector<std::pair<uint16_t, uint16_t>> writes;
    for (int position = 0; position < 2; ++position) {
        const uint16_t dacs = kAsicDacs[position];
        writes.emplace_back(uint16_t(dacs + kVddLow.dac), supplyCode(2.5));
        writes.emplace_back(uint16_t(dacs + kVddLow.limitDac), 4095);
        writes.emplace_back(uint16_t(dacs + kVddIo.dac), supplyCode(3.3));
        writes.emplace_back(uint16_t(dacs + kVddIo.limitDac), 4095);
        writes.emplace_back(kAsicSwitches[position], uint16_t(1u << kVddLow.switchBit | 1u << kVddIo.switchBit));
    }
    writes.emplace_back(kPowerControlRegister, kAsicRailOn);
    return writes;
}

} // namespace kavrisim
