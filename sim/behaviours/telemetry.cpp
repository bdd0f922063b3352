// The card's telemetry engine. Writing 0 to an item's result register
// (0x0400-0x045F) measures that item; writing 0 to 0x0481 measures the items
// selected in 0x0484-0x0489 (bit k of word w: item 0x0400 + 16w + k). While a
// measurement runs, bit 0 of 0x0481 reads 1; its other bits show the clock
// and the item count, so they are not 0. Each item takes its samples per
// average at its sample rate (configuration word 0x0480), one item after the
// other. The engine runs on the telemetry clock (bit 0 of 0x0480): with the
// clock off a started measurement waits. When it completes, each measured
// item's result register takes the item's raw result: one set by the control
// command, or else the power model's value for the supplies the card has
// programmed.
#include "behaviours/behaviours.h"
#include "behaviours/devicestate.h"
#include "behaviours/powermodel.h"
#include "core/control.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <sstream>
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

// Sample rates (Hz) and sample counts of the configuration word's codes.
constexpr double kSampleRates[4] = {16.7, 20, 83.3, 167};
constexpr int kSamplesPerAverage[4] = {1, 2, 4, 8};
constexpr int kVoltageRateShift = 8, kVoltageAverageShift = 10, kCurrentRateShift = 12, kCurrentAverageShift = 14;

// One item takes its samples per average at its sample rate: the voltage
// codes for voltage items, the current codes for current items.
Clock::duration itemTime(uint16_t config, uint16_t item)
{
    const bool current = item >= kFirstCurrentItem;
    const int rate = config >> (current ? kCurrentRateShift : kVoltageRateShift) & 3;
    const int average = config >> (current ? kCurrentAverageShift : kVoltageAverageShift) & 3;
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(kSamplesPerAverage[average] / kSampleRates[rate]));
}

// Bits of 0x0481 besides the busy flag: the telemetry clock (bit 15) and the
// number of items of the last measurement started (bits 4-11).
constexpr uint16_t kClockShown = 0x8000;
constexpr int kItemCountShift = 4;

struct Engine {
    enum class Timing { Configured, Fixed, Never };
    Timing timing = Timing::Configured;
    Clock::duration fixedTime{}; // Timing::Fixed: the time of every measurement
    bool busy = false;
    Clock::duration duration{};  // of the measurement last started
    Clock::duration remaining{};
    Clock::time_point lastAdvance{};
    std::vector<uint16_t> measuring;
    size_t lastItemCount = 0;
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
                start(card, e, {address}, now);
            return true; // results are read-only
        }
        if (address == kSetStartRegister) {
            if (value == 0)
                start(card, e, selectedItems(card), now);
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
            return uint16_t((e.busy ? 1 : 0) | ((card.reg(kConfigRegister) & kClockOn) ? kClockShown : 0) |
                            (e.lastItemCount & 0xFF) << kItemCountShift);
        return std::nullopt;
    }

    void cardReset(Bus& bus, Card& card) override
    {
        Engine& e = engines.of(bus, card.slot());
        e.busy = false;
        e.measuring.clear();
        e.lastItemCount = 0;
    }

    // Runs the engine up to now: time counts only while the telemetry clock is on.
    static void advance(Card& card, Engine& e, Clock::time_point now)
    {
        if (!e.busy || e.timing == Engine::Timing::Never) {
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
            card.setReg(item, raw != e.rawResults.end() ? raw->second : powerModelCode(card, item));
        }
        e.measuring.clear();
        e.busy = false;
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
    static void start(const Card& card, Engine& e, std::vector<uint16_t> items, Clock::time_point now)
    {
        if (e.busy)
            return;
        items.erase(std::remove_if(items.begin(), items.end(), [](uint16_t i) { return !hasChannel(i); }),
                    items.end());
        e.busy = true;
        e.measuring = std::move(items);
        e.lastItemCount = e.measuring.size();
        e.remaining = Clock::duration::zero();
        if (e.timing == Engine::Timing::Fixed)
            e.remaining = e.fixedTime;
        else
            for (uint16_t item : e.measuring)
                e.remaining += itemTime(card.reg(kConfigRegister), item);
        e.duration = e.remaining;
        e.lastAdvance = now;
    }
};

} // namespace

void installTelemetryEngine(Simulator& sim)
{
    auto engine = std::make_shared<TelemetryEngine>();
    sim.addBehaviour(engine);
    const std::string usage = "telemetry BUS CARD | telemetry BUS CARD busy MS|never|config | "
                              "telemetry BUS CARD raw ITEM VALUE|model";
    sim.addControlCommand("telemetry", usage, [&sim, engine, usage](const ControlArgs& a) -> std::string {
        if (a.size() != 3 && a.size() < 5)
            throw std::invalid_argument("usage: " + usage);
        std::lock_guard<std::mutex> lock(sim.modelMutex());
        Card& card = controlCard(sim, a[1], a[2]);
        Engine& e = engine->engines.of(sim.bus(a[1]), card.slot());
        if (a.size() == 3) { // the measurement under way, if any
            engine->advance(card, e, Clock::now());
            std::ostringstream out;
            using std::chrono::duration_cast;
            using std::chrono::microseconds;
            out << "busy " << (e.busy ? 1 : 0) << "\nitems " << e.measuring.size() << "\ntime "
                << duration_cast<microseconds>(e.duration).count() << "\nremaining "
                << duration_cast<microseconds>(e.remaining).count() << "\n";
            return out.str();
        }
        if (a[3] == "busy" && a.size() == 5) {
            if (a[4] == "config") {
                e.timing = Engine::Timing::Configured;
            } else if (const auto time = parseDelay(a[4])) {
                e.timing = Engine::Timing::Fixed;
                e.fixedTime = *time;
            } else {
                e.timing = Engine::Timing::Never;
            }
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
