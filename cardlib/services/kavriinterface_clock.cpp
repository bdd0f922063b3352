// Card-level controls: the card clock, the Camera Link clock phase, the error
// counters and the reset line of the ASICs.
#include "clockcode.h"
#include "hextext/hexstr.h"
#include "kavriinterface.h"

#include <algorithm>

namespace {
constexpr uint16_t kClockRegister = 0x0010;
constexpr uint16_t kPhaseRegister = 0x0011;
constexpr uint16_t kAsicResetRegister = 0x0210;
// The reset bit in 0x0210 depends on the firmware: bit 3 (0x0008) on SIDECAR firmware, bit 0
// (0x0001) on any other.
constexpr unsigned kSidecarResetBit = 0x0008;
constexpr unsigned kOtherResetBit = 0x0001;

// Each write clears a group of error counters.
struct CounterClear {
    uint16_t address;
    uint16_t value;
};
// ResetErrCounters writes these in this order; a failing write does not stop the ones after it.
constexpr CounterClear kCounterClears[] = {
    {0x0030, 0xF800},
    {0x0117, 0xFFFF},
    {0x0127, 0xFFFF},
    {0x0190, 0xFFFF},
};

// The 33 error-counter slots, block by block.
struct CounterBlock {
    uint16_t address;
    int count;
    int firstSlot;
    const char* failure;
};
// Each block's firstSlot is the sum of the counts before it (0, 5, 5+8=13, 13+8=21), and the last
// block ends at 21+12=33, which is kCounterSlots. A new block must keep this chain and be no
// longer than kLargestCounterBlock, the size of the read buffer.
constexpr CounterBlock kCounterBlocks[] = {
    {0x002B, 5, 0, "Reading KAVRI h02b-h02f failed"},
    {0x0118, 8, 5, "Reading KAVRI h118-h11f failed"},
    {0x0128, 8, 13, "Reading KAVRI h0128-h012f failed"},
    {0x0184, 12, 21, "Reading KAVRI block h0184-h018f, len 12 failed"},
};
constexpr int kCounterSlots = 33;
constexpr int kLargestCounterBlock = 12;
}

bool KavriInterface::SetKavriClock(float mhz, unsigned char cardMask)
{
    // Outside this range the code formulas give no valid code (0 MHz would
    // write 0xFFFF), and NaN fails both comparisons.
    if (!(mhz >= kavriclock::kMinMHz && mhz <= kavriclock::kMaxMHz))
        return fail(QStringLiteral("Invalid KAVRI clock rate %1 MHz. It should be in the range [0.25 - 100] MHz")
                        .arg(double(mhz)));
    return WriteKAVRIReg(kClockRegister, kavriclock::codeFromMHz(mhz), cardMask);
}

bool KavriInterface::GetKavriClock(float& mhz, unsigned char cardMask)
{
    // Zeroed first, so a failed read leaves 0 MHz and not a stale value.
    mhz = 0.0f;
    unsigned int code = 0;
    if (!ReadKAVRIReg(kClockRegister, code, cardMask))
        return fail(QStringLiteral("Reading KAVRI clock rate register h0010 failed"));
    mhz = kavriclock::mhzFromCode(code);
    return true;
}

bool KavriInterface::SetCamlinkParamters(unsigned int phase, unsigned char cardMask)
{
    if (WriteKAVRIReg(kPhaseRegister, phase, cardMask))
        return true;
    // This replaces whatever text WriteKAVRIReg left; the phase shows as four hex digits, e.g.
    // 0x1A gives "0x001a".
    m_errorString = QStringLiteral("Config CL phase shift 0x%1 failed").arg(phase, 4, 16, QLatin1Char('0'));
    return false;
}

bool KavriInterface::GetCamlinkParamters(unsigned int& phase, unsigned char cardMask)
{
    // Sets no error text of its own; a failure leaves the text ReadKAVRIReg set.
    return ReadKAVRIReg(kPhaseRegister, phase, cardMask);
}

bool KavriInterface::ResetErrCounters(unsigned char cardMask)
{
    bool allWritten = true;
    QString lastFailure;
    // Every clear is attempted even after a failure; only the text of the last failing write goes
    // into the message.
    for (const CounterClear& clear : kCounterClears) {
        if (!WriteKAVRIReg(clear.address, clear.value, cardMask)) {
            allWritten = false;
            lastFailure = m_errorString;
        }
    }
    if (!allWritten)
        m_errorString = QStringLiteral("Reset error counters failed. ") + lastFailure;
    return allWritten;
}

bool KavriInterface::GetKavriFIFOErrCounter(QVector<unsigned int>& counters, unsigned char cardMask)
{
    // Sized before reading, so a failure in a later block leaves the earlier blocks' slots filled
    // and the rest as they were.
    counters.resize(kCounterSlots);
    for (const CounterBlock& block : kCounterBlocks) {
        unsigned int values[kLargestCounterBlock] = {};
        if (!ReadKAVRIBlock(block.address, block.count, values, cardMask))
            return fail(QString::fromLatin1(block.failure));
        std::copy(values, values + block.count, counters.begin() + block.firstSlot);
    }
    return true;
}

bool KavriInterface::ResetASICs(bool polarity, unsigned char cardMask)
{
    const unsigned bit = m_firmwareType == KAVRI_FW_SIDECAR ? kSidecarResetBit : kOtherResetBit;
    unsigned int line = 0;
    if (!ReadKAVRIReg(kAsicResetRegister, line, cardMask))
        return fail(QStringLiteral("Reset ASIC by reading KAVRI h0210 failed"));
    const unsigned active = polarity ? (line | bit) : (line & ~bit);
    const unsigned idle = polarity ? (active & ~bit) : (active | bit);
    // Active is written before idle; if the idle write fails, the reset line stays at its active
    // level.
    for (unsigned value : {active, idle}) {
        if (!WriteKAVRIReg(kAsicResetRegister, value, cardMask))
            return fail(QStringLiteral("Reset ASICs by writing 0x0210 with value ") +
                        ushort2hStr(static_cast<unsigned short>(value)) + QStringLiteral(" failed"));
    }
    return true;
}
