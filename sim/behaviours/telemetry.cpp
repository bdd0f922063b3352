// The card's telemetry engine. Writing 0 to an item's result register
// (0x0400-0x045F) measures that item; writing 0 to 0x0481 measures the items
// selected in 0x0484-0x0489 (bit k of word w: item 0x0400 + 16w + k). While a
// measurement runs, bit 0 of 0x0481 reads 1. The engine runs on the telemetry
// clock (bit 0 of the configuration word 0x0480): with the clock off a started
// measurement waits and does not complete. When it completes, each measured
// item's result register takes the item's raw result: one set by the control
// command, or else the value the power model below gives for the supplies the
// card has programmed.
#include "behaviours/behaviours.h"
#include "core/control.h"
#include "model/devicestate.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace kavrisim {

namespace {
constexpr uint16_t kFirstResult = 0x0400;
constexpr uint16_t kLastResult = 0x045F;
constexpr uint16_t kFirstCurrentItem = 0x0440;
constexpr uint16_t kConfigRegister = 0x0480;
constexpr uint16_t kClockOn = 0x0001;
constexpr uint16_t kSetStartRegister = 0x0481;
constexpr uint16_t kSelectionRegister = 0x0484;
constexpr int kSelectionWords = 6;
constexpr auto kDefaultBusyTime = std::chrono::milliseconds(10);

struct ItemRange {
    uint16_t first;
    uint16_t last;
};
// The items that have a measuring channel; other result registers never change.
constexpr ItemRange kChannels[] = {{0x0400, 0x0413}, {0x0417, 0x0434}, {0x0440, 0x0453}, {0x0457, 0x045F}};

bool hasChannel(unsigned item)
{
    return std::any_of(std::begin(kChannels), std::end(kChannels),
                       [item](const ItemRange& r) { return item >= r.first && item <= r.last; });
}

// ---- Power model -------------------------------------------------------

constexpr uint16_t kPowerControl = 0x0300; // bit 0: 5 V rail of the ASIC supplies; bits 8, 9: VDDAUX1, VDDAUX2
constexpr uint16_t kAsicRailOn = 0x0001;
constexpr int kVddAuxSwitchBit = 8;
constexpr uint16_t kAsicSwitches[2] = {0x0320, 0x0340};
constexpr uint16_t kAsicDacs[2] = {0x0321, 0x0341};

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
    const uint16_t power = card.reg(kPowerControl);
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
double modelValue(const Card& card, uint16_t item)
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
                return modelValue(card, uint16_t(m.supplyItem + asic));
    for (int asic = 0; asic < 2; ++asic) {
        if (item == kGndaCurrentItem + asic)
            return asicSupplyMilliAmps(card, asic, true);
        if (item == kGndCurrentItem + asic)
            return asicSupplyMilliAmps(card, asic, false);
    }
    for (const CardRail& rail : kCardRails)
        if (voltageItem == rail.voltageItem)
            return current ? rail.milliAmps : rail.volts;
    if (voltageItem == kAsicRailItem && (card.reg(kPowerControl) & kAsicRailOn))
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

uint16_t modelCode(const Card& card, uint16_t item)
{
    const double value = modelValue(card, item);
    return item >= kFirstCurrentItem ? currentCode(value, item) : voltageCode(value);
}

// ---- Engine ------------------------------------------------------------

struct Engine {
    std::optional<Clock::duration> busyTime = kDefaultBusyTime; // none: never completes
    bool busy = false;
    Clock::duration remaining{};
    Clock::time_point lastAdvance{};
    std::vector<uint16_t> measuring;
    std::map<uint16_t, uint16_t> rawResults; // set by the control command in place of the model
};

class TelemetryEngine : public Behaviour {
public:
    bool writeCard(Bus& bus, Card& card, uint16_t address, uint16_t value, Clock::time_point now) override
    {
        if (!isEngineRegister(address))
            return false;
        Engine& e = engines.of(bus, card.slot());
        advance(card, e, now); // with the clock as it was until now
        if (address >= kFirstResult && address <= kLastResult) {
            if (value == 0)
                start(e, {address}, now);
            return true; // results are read-only
        }
        if (address == kSetStartRegister) {
            if (value == 0)
                start(e, selectedItems(card), now);
            return true;
        }
        return false; // configuration and selection words are plain registers
    }

    std::optional<uint16_t> readCard(Bus& bus, Card& card, uint16_t address, Clock::time_point now) override
    {
        if (!isEngineRegister(address))
            return std::nullopt;
        Engine& e = engines.of(bus, card.slot());
        advance(card, e, now);
        if (address == kSetStartRegister)
            return e.busy ? 1 : 0;
        return std::nullopt;
    }

    PerDevice<Engine> engines;

private:
    static bool isEngineRegister(uint16_t address)
    {
        return address >= kFirstResult && address <= kSelectionRegister + kSelectionWords - 1;
    }

    static std::vector<uint16_t> selectedItems(const Card& card)
    {
        std::vector<uint16_t> items;
        for (int w = 0; w < kSelectionWords; ++w)
            for (int k = 0; k < 16; ++k)
                if (card.reg(uint16_t(kSelectionRegister + w)) >> k & 1) {
                    const uint16_t item = uint16_t(kFirstResult + 16 * w + k);
                    if (hasChannel(item))
                        items.push_back(item);
                }
        return items;
    }

    // A start while a measurement runs is ignored, as the engine is busy.
    static void start(Engine& e, std::vector<uint16_t> items, Clock::time_point now)
    {
        if (e.busy)
            return;
        items.erase(std::remove_if(items.begin(), items.end(), [](uint16_t i) { return !hasChannel(i); }),
                    items.end());
        e.busy = true;
        e.measuring = std::move(items);
        e.remaining = e.busyTime.value_or(Clock::duration::zero());
        e.lastAdvance = now;
    }

    // Runs the engine up to now: time counts only while the telemetry clock is on.
    static void advance(Card& card, Engine& e, Clock::time_point now)
    {
        if (!e.busy || !e.busyTime) {
            e.lastAdvance = now;
            return;
        }
        if (card.reg(kConfigRegister) & kClockOn)
            e.remaining -= now - e.lastAdvance;
        e.lastAdvance = now;
        if (e.remaining > Clock::duration::zero() || !(card.reg(kConfigRegister) & kClockOn))
            return;
        for (uint16_t item : e.measuring) {
            auto raw = e.rawResults.find(item);
            card.setReg(item, raw != e.rawResults.end() ? raw->second : modelCode(card, item));
        }
        e.measuring.clear();
        e.busy = false;
    }
};

} // namespace

void installTelemetryEngine(Simulator& sim)
{
    auto engine = std::make_shared<TelemetryEngine>();
    sim.addBehaviour(engine);
    const std::string usage = "telemetry BUS CARD busy MS|never | telemetry BUS CARD raw ITEM VALUE|model";
    sim.addControlCommand("telemetry", usage, [&sim, engine, usage](const ControlArgs& a) -> std::string {
        if (a.size() < 5)
            throw std::invalid_argument("usage: " + usage);
        std::lock_guard<std::mutex> lock(sim.modelMutex());
        Card& card = controlCard(sim, a[1], a[2]);
        Engine& e = engine->engines.of(sim.bus(a[1]), card.slot());
        if (a[3] == "busy" && a.size() == 5) {
            e.busyTime = parseDelay(a[4]);
            return "";
        }
        if (a[3] == "raw" && a.size() == 6) {
            const unsigned long item = parseNumber(a[4]);
            if (item < kFirstResult || item > kLastResult)
                throw std::invalid_argument("item must be 0x0400 to 0x045f");
            if (a[5] == "model")
                e.rawResults.erase(uint16_t(item));
            else
                e.rawResults[uint16_t(item)] = uint16_t(parseNumber(a[5]));
            return "";
        }
        throw std::invalid_argument("usage: " + usage);
    });
}

} // namespace kavrisim
