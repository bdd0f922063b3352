// Telemetry: the card's measurements of its own rails and of the supplies of
// the two ASICs it powers. An item is named by the card register that holds
// its result (0x0400-0x045F): voltages below 0x0440, currents from there on.
#include "kavriinterface.h"

#include <QElapsedTimer>
#include <QThread>

namespace {
constexpr uint16_t kConfigRegister = 0x0480;
constexpr unsigned kTelemetryClockOn = 0x0001;
constexpr uint16_t kSetStartRegister = 0x0481; // reads back the busy flag in bit 0
constexpr unsigned kBusy = 0x0001;
constexpr uint16_t kSelectionRegister = 0x0484;
constexpr int kSelectionWords = 6;
constexpr uint16_t kFirstResult = 0x0400;
constexpr uint16_t kLastResult = 0x045F;
constexpr int kResultCount = kLastResult - kFirstResult + 1;
constexpr uint16_t kFirstCurrentItem = 0x0440;
constexpr uint16_t kPairCurrentOffset = 0x40;

constexpr qint64 kItemWaitMs = 3000;
constexpr qint64 kSetWaitMs = 30000;
constexpr unsigned long kSetPollPauseMs = 500;
constexpr unsigned long kStartSettleMs = 1;

// Configuration word 0x0480.
constexpr unsigned kKeptConfigBits = 0x008F; // telemetry clock (bit 0) and bits 1-3, 7
constexpr int kGroundShift = 4;
constexpr unsigned kAutoGround = 0x0040;
constexpr unsigned short kAutoGroundCode = 4;
constexpr int kVoltageRateShift = 8;
constexpr int kVoltageAverageShift = 10;
constexpr int kCurrentRateShift = 12;
constexpr int kCurrentAverageShift = 14;
constexpr unsigned short kMaxRateOrAverageCode = 3;

struct ItemRange {
    uint16_t first;
    uint16_t last;
};

template <size_t N>
bool inRanges(const ItemRange (&ranges)[N], unsigned item)
{
    for (const ItemRange& r : ranges)
        if (item >= r.first && item <= r.last)
            return true;
    return false;
}

// Items with a result register of their own, measured one at a time.
constexpr ItemRange kSingleItems[] = {{0x0400, 0x0413}, {0x0417, 0x0434}, {0x0440, 0x0453}, {0x0457, 0x045F}};
// Supplies measured as a pair: voltage item v and current item v + 0x40.
constexpr ItemRange kSupplyItems[] = {{0x0400, 0x0413}, {0x0417, 0x041F}};
// Items a set measurement selects: bit (item & 15) of selection word (item - 0x0400) / 16.
constexpr ItemRange kSelectableItems[] = {{0x0400, 0x0413}, {0x0417, 0x0434}, {0x0440, 0x045F}};
// Items a set passes over without selecting them and without calling them unknown.
constexpr ItemRange kUnselectedItems[] = {{0x0414, 0x0416}};

// A current result is a floating-point code: 3-bit exponent in bits 13-15,
// 13-bit two's-complement mantissa in bits 0-12, in steps of 625 / 2^18
// divided by the item's divisor.
constexpr double kCurrentStep = 625.0 / 262144.0;

enum class Measurement { SingleOrPair, Set };

struct CurrentDivisor {
    uint16_t first;
    uint16_t last;
    double singleOrPair;
    double set;
};
// Items 0x045D-0x045F take different divisors in the two kinds of measurement;
// the card's documentation is not at hand to say which is right.
constexpr CurrentDivisor kCurrentDivisors[] = {
    {0x0440, 0x0443, 1, 1},       {0x0444, 0x0445, 20, 20},    {0x0446, 0x044B, 2, 2},
    {0x044C, 0x044D, 1, 1},       {0x044E, 0x044F, 2, 2},      {0x0450, 0x0457, 0.05, 0.05},
    {0x0458, 0x045B, 0.1, 0.1},   {0x045C, 0x045C, 0.05, 0.05}, {0x045D, 0x045F, 1, 0.1},
};

double currentDivisor(unsigned item, Measurement kind)
{
    for (const CurrentDivisor& d : kCurrentDivisors)
        if (item >= d.first && item <= d.last)
            return kind == Measurement::Set ? d.set : d.singleOrPair;
    return 1.0;
}

float resultValue(unsigned item, unsigned raw, Measurement kind)
{
    raw &= 0xFFFF;
    if (item < kFirstCurrentItem)
        return float(raw) / 65536.0f * 5.0f; // volts
    const int exponent = int(raw >> 13) & 7;
    int mantissa = int(raw & 0x1FFF);
    if (mantissa & 0x1000)
        mantissa -= 0x2000;
    return float(double(mantissa) * double(1 << exponent) * kCurrentStep / currentDivisor(item, kind)); // mA
}

QString hex(unsigned value) { return QString::number(value, 16); }

// Reads the configuration word and switches the telemetry clock on when it is
// off. On success `config` holds the word to write back afterwards.
bool switchTelemetryClockOn(KavriInterface& kavri, unsigned char cardMask, unsigned int& config,
                            const char* enableFailure)
{
    if (!kavri.ReadKAVRIReg(kConfigRegister, config, cardMask)) {
        kavri.m_errorString = QStringLiteral("Reading KAVRI h0x0480 for telmetry clock failed: ") + kavri.m_errorString;
        return false;
    }
    if (!(config & kTelemetryClockOn) && !kavri.WriteKAVRIReg(kConfigRegister, config | kTelemetryClockOn, cardMask)) {
        kavri.m_errorString = QString::fromLatin1(enableFailure) + kavri.m_errorString;
        return false;
    }
    return true;
}

// Puts the configuration word back as it was read, whatever the measurement
// did, and leaves the measurement's outcome (empty: success) as the error
// text. False when the word could not be written back.
bool restoreTelemetryClock(KavriInterface& kavri, unsigned char cardMask, unsigned int config, const QString& outcome)
{
    if (!kavri.WriteKAVRIReg(kConfigRegister, config, cardMask)) {
        kavri.m_errorString = QStringLiteral("Disable telemetry clock by writing KAVRI 0x0480 with value ") +
                              hex(config) + QStringLiteral(" failed");
        return false;
    }
    kavri.m_errorString = outcome;
    return true;
}

// Polls the busy flag until it clears; the limit is timed on a monotonic clock.
// Returns the failure text, empty when the measurement ended in time.
QString waitForMeasurement(KavriInterface& kavri, unsigned char cardMask, qint64 limitMs, unsigned long pauseMs)
{
    QElapsedTimer clock;
    clock.start();
    unsigned int busy = 0;
    while (clock.elapsed() < limitMs) {
        if (!kavri.ReadKAVRIReg(kSetStartRegister, busy, cardMask))
            return QStringLiteral("Reading KAVRI 0x0481 for waiting telemetry measurement failed: ") +
                   kavri.m_errorString;
        if (!(busy & kBusy))
            return QString();
        if (pauseMs)
            QThread::msleep(pauseMs);
    }
    return QStringLiteral("Waiting for telemetry measurement timeout: Readback of 0x0481=") + hex(busy);
}

// Starts the measurement of one item by writing 0 to its result register,
// waits for it and reads the raw result. Returns the failure text or empty.
QString measureItem(KavriInterface& kavri, unsigned char cardMask, uint16_t item, bool settle,
                    const QString& resultFailure, unsigned int& raw)
{
    raw = 0;
    if (!kavri.WriteKAVRIReg(item, 0, cardMask))
        return QStringLiteral("Triggering telemetry by writing 0x") + hex(item) + QStringLiteral(" failed: ") +
               kavri.m_errorString;
    if (settle)
        QThread::msleep(kStartSettleMs);
    QString failure = waitForMeasurement(kavri, cardMask, kItemWaitMs, 0);
    if (!failure.isEmpty())
        return failure;
    if (!kavri.ReadKAVRIReg(item, raw, cardMask))
        return resultFailure + kavri.m_errorString;
    return QString();
}

QString resultReadFailure(uint16_t item)
{
    return QStringLiteral("Reading telemetry result at h") + hex(item) + QStringLiteral(" failed: ");
}

constexpr const char* kItemClockFailure = "Writing KAVRI 0x0x480 to enable telemtry clock failed: ";
}

bool KavriInterface::SetTLMConfig(unsigned short vRate, unsigned short vAvg, unsigned short iRate,
                                  unsigned short iAvg, unsigned short ground, unsigned char cardMask)
{
    if (vRate > kMaxRateOrAverageCode || vAvg > kMaxRateOrAverageCode || iRate > kMaxRateOrAverageCode ||
        iAvg > kMaxRateOrAverageCode || ground > kAutoGroundCode)
        return fail(QStringLiteral("Invalid sample rate / average / ground reference"));
    unsigned int old = 0;
    if (!ReadKAVRIReg(kConfigRegister, old, cardMask))
        return failWithPrefix(QStringLiteral("Reading KAVRI h0x0480 for telmetry configuration failed: "));
    unsigned word = old & kKeptConfigBits;
    word |= ground == kAutoGroundCode ? kAutoGround : unsigned(ground) << kGroundShift;
    word |= unsigned(vRate) << kVoltageRateShift | unsigned(vAvg) << kVoltageAverageShift |
            unsigned(iRate) << kCurrentRateShift | unsigned(iAvg) << kCurrentAverageShift;
    if (!WriteKAVRIReg(kConfigRegister, word, cardMask))
        return failWithPrefix(QStringLiteral("Writing KAVRI 0x0x480 for telemtry configuration failed: "));
    return true;
}

bool KavriInterface::GetTLMConfig(unsigned short& vRate, unsigned short& vAvg, unsigned short& iRate,
                                  unsigned short& iAvg, unsigned short& ground, unsigned char cardMask)
{
    unsigned int word = 0;
    if (!ReadKAVRIReg(kConfigRegister, word, cardMask))
        return fail(QStringLiteral("Reading KAVRI h0480 for telemetry configuration failed"));
    vRate = (word >> kVoltageRateShift) & 3;
    vAvg = (word >> kVoltageAverageShift) & 3;
    iRate = (word >> kCurrentRateShift) & 3;
    iAvg = (word >> kCurrentAverageShift) & 3;
    ground = (word & kAutoGround) ? kAutoGroundCode : (word >> kGroundShift) & 3;
    return true;
}

bool KavriInterface::GetOneTelemetry(unsigned short item, float& value, unsigned char cardMask)
{
    value = 0.0f;
    if (!inRanges(kSingleItems, item))
        return fail(QStringLiteral("Invlid telemetry addr. Should be in the range [0x0400 - 0x045f], excluding "
                                   "[0x0414 - 0x0416], [0x0454 - 0x0456], [0x0435- 0x043f]"));
    unsigned int config = 0;
    if (!switchTelemetryClockOn(*this, cardMask, config, kItemClockFailure))
        return false;
    unsigned int raw = 0;
    const QString failure = measureItem(*this, cardMask, item, true, resultReadFailure(item), raw);
    if (!restoreTelemetryClock(*this, cardMask, config, failure))
        return false;
    value = resultValue(item, raw, Measurement::SingleOrPair);
    return failure.isEmpty();
}

bool KavriInterface::GetTwoTelemetries(unsigned short item, float& voltage, float& current, unsigned char cardMask)
{
    voltage = 0.0f;
    current = 0.0f;
    if (!inRanges(kSupplyItems, item)) {
        m_errorString =
            QStringLiteral("Invlid telemetry item (address). It should be in the range for [0x0400 - 0x041f]");
        return false;
    }
    unsigned int config = 0;
    if (!switchTelemetryClockOn(*this, cardMask, config, kItemClockFailure))
        return false;
    unsigned int raw = 0;
    QString failure = measureItem(*this, cardMask, item, true, resultReadFailure(item), raw);
    if (failure.isEmpty()) {
        voltage = resultValue(item, raw, Measurement::SingleOrPair);
        const uint16_t currentItem = uint16_t(item + kPairCurrentOffset);
        const QString resultFailure =
            QStringLiteral("Read KAVRI ") + hex(currentItem) + QStringLiteral(" for telemetry failed: ");
        failure = measureItem(*this, cardMask, currentItem, false, resultFailure, raw);
        if (failure.isEmpty())
            current = resultValue(currentItem, raw, Measurement::SingleOrPair);
    }
    return restoreTelemetryClock(*this, cardMask, config, failure) && failure.isEmpty();
}

bool KavriInterface::GetTelemetrySet(unsigned short* items, unsigned short n, float* values, unsigned char cardMask)
{
    unsigned int config = 0;
    if (!switchTelemetryClockOn(*this, cardMask, config,
                                "Writing KAVRI 0x0480 to enable telemtry clock failed: "))
        return false;

    unsigned int selection[kSelectionWords] = {};
    QString unknownItems;
    for (unsigned short i = 0; i < n; ++i) {
        const unsigned item = items[i];
        if (inRanges(kSelectableItems, item))
            selection[(item - kFirstResult) >> 4] |= 1u << (item & 0xF);
        else if (!inRanges(kUnselectedItems, item))
            unknownItems += QStringLiteral("%1, ").arg(item, 4, 16, QLatin1Char('0'));
    }

    QString failure;
    unsigned int results[kResultCount] = {};
    if (!WriteKAVRIBlock(kSelectionRegister, kSelectionWords, selection, cardMask)) {
        failure = QStringLiteral("Writing KAVRI block 0x0484-0x0489 to configure telemetry readout failed: ") +
                  m_errorString;
    } else if (!WriteKAVRIReg(kSetStartRegister, 0, cardMask)) {
        failure = QStringLiteral("Triggering telemetry by writing 0x0481 failed: ") + m_errorString;
    } else if ((failure = waitForMeasurement(*this, cardMask, kSetWaitMs, kSetPollPauseMs)).isEmpty()) {
        if (!ReadKAVRIBlock(kFirstResult, kResultCount, results, cardMask)) {
            failure = QStringLiteral("Read KAVRI block 0x0400, len 96 failed: ") + m_errorString;
        } else {
            // An item outside the result block has no word there: it keeps the
            // caller's value and stays in the list of unknown items.
            for (unsigned short i = 0; i < n; ++i)
                if (items[i] >= kFirstResult && items[i] <= kLastResult)
                    values[i] = resultValue(items[i], results[items[i] - kFirstResult], Measurement::Set);
        }
    }
    const QString outcome = failure.isEmpty() ? unknownItems : failure;
    return restoreTelemetryClock(*this, cardMask, config, outcome) && outcome.isEmpty();
}
