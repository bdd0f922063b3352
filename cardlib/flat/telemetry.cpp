// Telemetry by item number: the configuration codes and the 79 values,
// measured by the interface object's telemetry methods.
#include "flat/flatstate.h"

#include <vector>

using namespace kavriflat;

namespace {
// Items are numbered 0 to 78, and that span is covered exactly by the four runs below (20 + 30 +
// 20 + 9 = 79). KAVRI_GetTelemetryAll asks for every one of them.
constexpr int kTelemetryItems = 79;

// Items map onto their result registers in four runs; the registers between
// the runs carry no item.
struct ItemRun {
    int firstItem;
    int lastItem;
    uint16_t firstRegister;
};
// Worked example: item 25 lies in the second run, so its register is 0x0417 + (25 - 20) = 0x041C.
// The first run ends at 0x0400 + 19 = 0x0413, so 0x0414 to 0x0416 carry no item.
constexpr ItemRun kItemRuns[] = {{0, 19, 0x0400}, {20, 49, 0x0417}, {50, 69, 0x0440}, {70, 78, 0x0457}};

// Scans the runs in order and, on a hit, writes the run's first register plus the item's offset
// into the run. A negative item or one above 78 leaves address untouched, sets the error text and
// returns false.
bool resultRegister(int item, unsigned short& address)
{
    for (const ItemRun& run : kItemRuns) {
        if (item >= run.firstItem && item <= run.lastItem) {
            address = static_cast<unsigned short>(run.firstRegister + (item - run.firstItem));
            return true;
        }
    }
    setError("Invalid telemetry id. Make sure it is one of the KAVRI_TLM_ITEM item");
    return false;
}

// Measures the registers in one pass; the caller's values change only on success.
bool measureSet(KavriInterface& kavri, std::vector<unsigned short>& registers, float* values, uint8_t cardMask)
{
    // The counts reaching here are either an int16_t that has already been checked to be
    // non-negative, or 79, so narrowing the count to unsigned short keeps it intact.
    std::vector<float> measured(registers.size());
    if (!kavri.GetTelemetrySet(registers.data(), static_cast<unsigned short>(registers.size()), measured.data(),
                               cardMask))
        return false;
    std::copy(measured.begin(), measured.end(), values);
    return true;
}
} // namespace

int KAVRI_SetTelemetryConfiguration(unsigned long handle, uint8_t cardMask, uint16_t vSampleRate, uint16_t vAverage,
                                    uint16_t iSampleRate, uint16_t iAverage, uint16_t groundReference)
{
    // The empty pointer list reflects that this call has no output pointers; the five codes pass
    // to the card unchanged.
    return onCard(handle, {}, [&](KavriInterface& k) {
        return k.SetTLMConfig(vSampleRate, vAverage, iSampleRate, iAverage, groundReference, cardMask);
    });
}

int KAVRI_GetTelemetryConfiguration(unsigned long handle, uint8_t cardMask, int* vSampleRate, int* vAverage,
                                    int* iSampleRate, int* iAverage, int* groundReference)
{
    // The codes are first read into a zeroed local array, so the caller's five ints are written
    // only after GetTLMConfig succeeds. Each unsigned short widens to int without change.
    return onCard(handle, {vSampleRate, vAverage, iSampleRate, iAverage, groundReference}, [&](KavriInterface& k) {
        unsigned short codes[5] = {};
        if (!k.GetTLMConfig(codes[0], codes[1], codes[2], codes[3], codes[4], cardMask))
            return false;
        int* outs[5] = {vSampleRate, vAverage, iSampleRate, iAverage, groundReference};
        for (int i = 0; i < 5; ++i)
            *outs[i] = codes[i];
        return true;
    });
}

int KAVRI_GetTelemetry(unsigned long handle, uint8_t cardMask, int item, float* value)
{
    unsigned short address = 0;
    // The checks run in order and stop at the first failure: the handle, then the output pointer,
    // then the item. Any failure returns 1 before the card is asked; for example, item 79 fails in
    // resultRegister.
    if (!ConfigureKAVRIInterface(handle) || !pointersGiven({value}) || !resultRegister(item, address))
        return 1;
    return callInterface([&](KavriInterface& k) {
        float measured = 0;
        if (!k.GetOneTelemetry(address, measured, cardMask))
            return false;
        *value = measured;
        return true;
    });
}

int KAVRI_GetTelemetrySet(unsigned long handle, uint8_t cardMask, const int* items, int16_t count, float* values)
{
    if (!ConfigureKAVRIInterface(handle))
        return 1;
    // A negative count is refused. A count of zero needs no pointers and continues with an empty
    // register list.
    if (count < 0) {
        setError("Invalid number of telemetry items");
        return 1;
    }
    if (count > 0 && !pointersGiven({items, values}))
        return 1;
    std::vector<unsigned short> registers(size_t(count), 0);
    // Every item is mapped before anything is measured, so one bad item fails the whole call with
    // its error text and no value is touched.
    for (int i = 0; i < count; ++i)
        if (!resultRegister(items[i], registers[size_t(i)]))
            return 1;
    return callInterface([&](KavriInterface& k) { return measureSet(k, registers, values, cardMask); });
}

int KAVRI_GetTelemetryAll(unsigned long handle, uint8_t cardMask, float* values)
{
    std::vector<unsigned short> registers(kTelemetryItems, 0);
    // Every item from 0 to 78 lies in a run, so the result of each lookup is not checked here.
    for (int item = 0; item < kTelemetryItems; ++item)
        resultRegister(item, registers[size_t(item)]);
    return onCard(handle, {values}, [&](KavriInterface& k) { return measureSet(k, registers, values, cardMask); });
}
