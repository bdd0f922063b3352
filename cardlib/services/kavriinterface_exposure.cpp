// HxRG exposure set-up on a SIDECAR ASIC: the pixel time of the readout, and
// the writing and reading back of the microcode's exposure parameters.
// Slow-mode microcode takes the full set and runs a configuration sequence;
// fast-mode microcode takes the ramp block, the window rows and the preamp words.
#include "clockcode.h"
#include "kavriinterface.h"

#include <QElapsedTimer>
#include <cmath>
#include <cstdint>

namespace {
constexpr uint16_t kClockRegister = 0x0010;
constexpr uint16_t kScienceHeaderRegister = 0x0180;
constexpr unsigned kScienceHeaderBit = 0x0200;

constexpr uint16_t kRampBlock = 0x4000;         // 0x4000-0x4007
constexpr uint16_t kFrameGeometry = 0x4008;     // pixels per row (J) and rows (K) of a frame
// The meaning of this address depends on the microcode mode. Slow mode writes a 32-bit exposure
// count into 0x400A-0x400B, low word first. Fast mode writes the row after the last window row,
// then the start row.
constexpr uint16_t kExposureCount = 0x400A;     // slow: exposure count; fast: window rows, start row
constexpr uint16_t kSubFrameRows = 0x400C;
constexpr uint16_t kReadoutBlock = 0x4010;      // 0x4010-0x4023
constexpr uint16_t kH4rgBlock = 0x4050;         // 0x4050-0x4055
constexpr uint16_t kSlowPreampInput = 0x5100;
constexpr uint16_t kFastPreampGroups = 0x6100;  // 32 groups of 4 registers from here
constexpr int kFastPreampGroupCount = 32;
constexpr int kFastPreampGroupStride = 4;
constexpr uint16_t kSequenceControl = 0x6900;
constexpr unsigned kRunSequence = 0x0002;
constexpr uint16_t kFastClockDivider = 0x6904;
constexpr uint16_t kSlowClockDivider = 0x6905;

constexpr int kRampWords = 8;
constexpr int kReadoutWords = 20;
constexpr int kH4rgWords = 6;
// The 36 registers are 0x4000-0x4023; GetExposureParameters indexes them by address minus 0x4000.
constexpr int kReadoutRegisterCount = 36; // 0x4000-0x4023, read back in one block

constexpr unsigned kFastSingleEndedPreamp = 0x5A0A;
constexpr unsigned kShortedPreampInput = 0xAAAA;
// Indexed by preampScheme 0 or 1; any higher scheme writes preampInput itself.
constexpr unsigned kSlowPreampForScheme[] = {0x4A0A, 0x4502}; // single-ended, differential
constexpr unsigned kTwelveBits = 0x0FFF;
constexpr unsigned kH2rgMuxType = 2;
// These are the fixed values GetExposureParameters reports in fast mode, where the microcode has
// no such registers.
constexpr int kFastIdleScan = 4;
constexpr int kFastDataMode = 10;

constexpr double kSequenceFrameTimes = 3.0; // the sequence may take up to three frame times
// 2^32: an exposure count at or above this cannot be split into two 16-bit words.
constexpr double kUint32Span = 4294967296.0;

// Normalises a field to 0 or 1, so that 2u * flag(x) lands only in bit 1.
bool flag(unsigned value) { return value != 0; }

// The fast layout's row count (0x400A, the row after the last) in 12 bits,
// but for an H4RG's 4096 rows, which need bit 12: cut to 12 bits they read
// 0 rows, a window with its stop before its start.
unsigned fastWindowRows(unsigned word)
{
    constexpr unsigned kAllRowsOfH4rg = 0x1000;
    const unsigned rows = word & kTwelveBits;
    return rows == 0 && (word & kAllRowsOfH4rg) ? kAllRowsOfH4rg : rows;
}
unsigned bit(unsigned word, int n) { return (word >> n) & 1; }

// Reads an ASIC register into `value` only when the read succeeds: a failed
// read zeroes its out value, which must not pass for a register that reads 0.
bool readAsicWord(KavriInterface& kavri, uint16_t address, unsigned int& value, unsigned char asicMask)
{
    unsigned int word = 0;
    if (!kavri.ReadASICReg(address, word, asicMask, false, false))
        return false;
    value = word;
    return true;
}

// Polls 0x6900 without pause until the sequence bit clears or the limit passes.
bool waitForConfigurationSequence(KavriInterface& kavri, unsigned int control, int64_t limitMs,
                                  unsigned char asicMask)
{
    QElapsedTimer clock;
    clock.start();
    // A limit of 0 still allows polling while elapsed() reads 0.
    while (clock.elapsed() <= limitMs) {
        // The caller passes control with the run bit set, so a read that fails from the start
        // never counts as finished.
        readAsicWord(kavri, kSequenceControl, control, asicMask); // a failed read keeps the previous value
        if (!(control & kRunSequence))
            return true;
    }
    return false;
}
}

// The card clock code's low 8 bits give MHz, and the two bytes of the divider are summed into
// cycles of 4 (fast) or 10 (slow) clocks. For example, divider 0x0302 gives 5 cycles, so 50
// slow-mode clocks; at 10 MHz that is 5e-6 s. The result is 0 on a failed read or a zero divider,
// which callers treat as failure.
float KavriInterface::GetHxRGPixelTime(bool fastMode, unsigned char cardMask, unsigned char asicMask)
{
    unsigned int code = 0;
    if (!ReadKAVRIReg(kClockRegister, code, cardMask))
        return 0.0f;
    const float mhz = kavriclock::mhzFromCode(code & 0xFF);
    unsigned int divider = 0;
    if (!ReadASICReg(fastMode ? kFastClockDivider : kSlowClockDivider, divider, asicMask, false, false) ||
        divider == 0)
        return 0.0f;
    const unsigned cycles = ((divider >> 8) & 0xFF) + (divider & 0xFF);
    const float clocksPerCycle = fastMode ? 4.0f : 10.0f;
    return clocksPerCycle * float(cycles) / (mhz * 1000000.0f);
}

bool KavriInterface::SetExposureParameters(RampAcqConfig* ramp, ExposureConfig* exposure, unsigned char asicMask,
                                           unsigned char cardMask)
{
    const bool fast = exposure->bFastMode != 0;
    // The slow-mode exposure count needs the pixel time; it is learnt and the
    // exposure time checked before anything is written, so that a refused
    // exposure leaves the card and ASIC as they were.
    float pixelTime = 0.0f;
    uint32_t exposureCount = 0;
    // In fast mode no exposure count is needed, so the pixel time is not read.
    if (!fast && !slowExposureCount(*ramp, cardMask, asicMask, pixelTime, exposureCount))
        return false;
    // The science header bit and the ramp block are written in both modes, before the
    // mode-specific writes.
    if (!writeScienceHeaderMode(exposure->bSciHeader != 0, cardMask) || !writeRampBlock(*ramp, *exposure, asicMask))
        return false;
    if (fast)
        return writeFastModeExposure(*ramp, *exposure, asicMask);
    // The configuration sequence starts only after every slow-mode write has succeeded.
    return writeSlowModeExposure(*ramp, *exposure, exposureCount, asicMask) &&
           runConfigurationSequence(pixelTime, asicMask);
}

bool KavriInterface::slowExposureCount(const RampAcqConfig& ramp, unsigned char cardMask, unsigned char asicMask,
                                       float& pixelTime, uint32_t& exposureCount)
{
    pixelTime = GetHxRGPixelTime(false, cardMask, asicMask);
    if (pixelTime == 0.0f)
        return failWithPrefix(QStringLiteral("Reading ASIC clock divider failed: "));
    // Half of the exposure time in pixel times. For example, 1 s at 5e-6 s gives 100000, and
    // GetExposureParameters reverses this as 2 x pixelTime x count.
    const float count = ramp.expTime / pixelTime * 0.5f;
    // !(count < 2^32) also refuses a NaN or infinite count.
    if (!std::isfinite(ramp.expTime) || ramp.expTime < 0.0f || !(double(count) < kUint32Span))
        return fail(QStringLiteral("Invalid exposure time %1 s. It must be a finite number of seconds, not "
                                   "negative, whose exposure count fits 32 bits")
                        .arg(double(ramp.expTime)));
    // Truncated toward zero, so a fraction of a count is dropped.
    exposureCount = uint32_t(count);
    return true;
}

bool KavriInterface::writeScienceHeaderMode(bool on, unsigned char cardMask)
{
    // A failed read must not be written back as 0: that would wipe the card's other bits.
    unsigned int header = 0;
    // Read-modify-write: only bit 9 (0x0200) changes.
    if (!ReadKAVRIReg(kScienceHeaderRegister, header, cardMask) ||
        !WriteKAVRIReg(kScienceHeaderRegister, (header & ~kScienceHeaderBit) | (on ? kScienceHeaderBit : 0), cardMask))
        return fail(QStringLiteral("Configuring science header enable mode failed"));
    return true;
}

bool KavriInterface::writeRampBlock(const RampAcqConfig& ramp, const ExposureConfig& exposure, unsigned char asicMask)
{
    // Bit 0 is reset frames, bit 1 the LED pulse, bit 2 SCA clocking in drops, and bits 3 and up
    // the idle mode. The flags are added as given, so each must be 0 or 1 to stay in its own bit.
    const unsigned modeWord =
        exposure.bOutputResetFrames + 2u * exposure.bPulseLed + 4u * exposure.bClockScaInDrop + 8u * exposure.idleMode;
    // The order follows 0x4000-0x4007, and GetExposureParameters reads it back in the same order.
    const unsigned int rampWords[kRampWords] = {ramp.nResets, ramp.nReads, modeWord,          ramp.nRamps,
                                                ramp.nGroups, ramp.nDrops, ramp.nExtraPixels, ramp.nExtraLines};
    if (!WriteASICBlock(kRampBlock, kRampWords, rampWords, asicMask, false))
        return failWithPrefix(QStringLiteral("Writing ASIC block h4000 len 7 failed: "));
    return true;
}

// Fast-mode microcode: the window rows, the sub-frame rows and the preamp
// words of its 32 groups.
bool KavriInterface::writeFastModeExposure(const RampAcqConfig& ramp, const ExposureConfig& exposure,
                                           unsigned char asicMask)
{
    if (exposure.bVertWindowFirmware) {
        // The first word is one past the last row. For example, yStop 2047 gives 2048 (0x0800),
        // and yStop 4095 gives 0x1000, which fastWindowRows keeps as 4096.
        const unsigned int rows[2] = {unsigned(ramp.yStop) + 1, ramp.yStart};
        if (!WriteASICBlock(kExposureCount, 2, rows, asicMask, false))
            return failWithPrefix(
                QStringLiteral("Writing ASIC block h400a for vertical start and number of rows failed"));
    }
    if (exposure.bSubFrame && !WriteASICReg(kSubFrameRows, exposure.sfiRows, asicMask, false))
        return failWithPrefix(QStringLiteral("Writing ASIC h400c for sub-frame integration failed"));
    // Group 0's three registers are read first so that the bits not set below keep the ASIC's
    // values.
    unsigned int preamp[3] = {};
    if (!ReadASICBlock(kFastPreampGroups, 3, preamp, asicMask, false, false))
        return failWithPrefix(QStringLiteral("Reading ASIC block h6100 len 2 failed"));
    preamp[0] = exposure.preampScheme != 0 ? exposure.preampInput : kFastSingleEndedPreamp;
    // Keeps the top 6 bits, puts gain in bits 0-3 and compCap from bit 4. Neither value is masked,
    // so gain must fit 4 bits to leave compCap's bits alone.
    preamp[1] = (preamp[1] & 0xFC00) | exposure.gain | (unsigned(exposure.compCap) << 4);
    // Keeps bits 0-11 and puts the low-pass filter in bits 12-15.
    preamp[2] = (preamp[2] & 0x0FFF) | (unsigned(exposure.lowPassFilter) << 12);
    // The same three words go to every group, at 0x6100, 0x6104 through 0x617C; each group's
    // fourth register is not written. A failure partway leaves the earlier groups already written.
    for (int k = 0; k < kFastPreampGroupCount; ++k) {
        if (!WriteASICBlock(uint16_t(kFastPreampGroups + kFastPreampGroupStride * k), 3, preamp, asicMask, false))
            return failWithPrefix(QStringLiteral("Writing ASIC block h6100 len 2 failed: "));
    }
    return true;
}

// Slow-mode microcode: the exposure count, the readout and H4RG blocks and
// the preamp input.
bool KavriInterface::writeSlowModeExposure(const RampAcqConfig& ramp, const ExposureConfig& exposure,
                                           uint32_t exposureCount, unsigned char asicMask)
{
    // For example, count 100000 (0x000186A0) is written as {0x86A0, 0x0001}.
    const unsigned int countWords[2] = {exposureCount & 0xFFFF, exposureCount >> 16};
    if (!WriteASICBlock(kExposureCount, 2, countWords, asicMask, false))
        return failWithPrefix(QStringLiteral("Writing ASIC block h400a len 1 failed: "));

    // One word per register, from 0x4010 (muxType) to 0x4023 (yStop). The constant 1 goes to
    // 0x4012, which GetExposureParameters does not read back.
    const unsigned int readoutWords[kReadoutWords] = {
        exposure.muxType,
        exposure.nOutputs,
        1,
        exposure.bPowerDownDetector,
        exposure.bTurnOffClock,
        exposure.bWarm,
        exposure.bKtcRemoval + 2u * flag(exposure.bResetPerRow),
        exposure.bEnhancedClocking + 2u * flag(exposure.bGlobalReset),
        exposure.bFowler + 2u * flag(exposure.bWindowMode),
        exposure.preampScheme,
        exposure.gain,
        exposure.bufferedSource,
        exposure.dataMode,
        exposure.serialMode,
        exposure.sciHeaderLength,
        exposure.bLvds,
        ramp.xStart,
        ramp.xStop,
        ramp.yStart,
        ramp.yStop,
    };
    if (!WriteASICBlock(kReadoutBlock, kReadoutWords, readoutWords, asicMask, false))
        return failWithPrefix(QStringLiteral("Writing ASIC block h4010 len 19 failed: "));

    const unsigned int h4rgWords[kH4rgWords] = {exposure.h4rgConfig,    exposure.refOutput, exposure.bInterleavedRef,
                                                exposure.scanDirection, exposure.compCap,   exposure.lowPassFilter};
    if (!WriteASICBlock(kH4rgBlock, kH4rgWords, h4rgWords, asicMask, false))
        return failWithPrefix(QStringLiteral("Writing ASIC block h4050 len 5 failed: "));

    const unsigned preampValue =
        exposure.preampScheme < 2 ? kSlowPreampForScheme[exposure.preampScheme] : exposure.preampInput;
    if (!WriteASICReg(kSlowPreampInput, preampValue, asicMask, false))
        return failWithPrefix(QStringLiteral("Writing ASIC register h5100 to configure preamp input failed: "));
    return true;
}

// Starts the microcode's configuration sequence and waits for it, at most
// three frame times.
bool KavriInterface::runConfigurationSequence(float pixelTime, unsigned char asicMask)
{
    unsigned int geometry[2] = {};
    // J and K from 0x4008-0x4009, the frame geometry that bounds the wait below.
    if (!ReadASICBlock(kFrameGeometry, 2, geometry, asicMask, false, false))
        return fail(QStringLiteral("Read ASIC block h4008 len 1 for frame time failed"));

    unsigned int control = 0;
    // Read-modify-write that sets only the run bit, the bit the wait polls for clearing.
    if (!ReadASICReg(kSequenceControl, control, asicMask, false, false) ||
        !WriteASICReg(kSequenceControl, control | kRunSequence, asicMask, false))
        return fail(QStringLiteral("Reading and writing ASIC h6900 to set up exposure configuration failed"));

    // Three frame times, in 64 bits: J x K alone can reach 2^32.
    const int64_t limitMs =
        int64_t(double(pixelTime) * double(geometry[0]) * double(geometry[1]) * kSequenceFrameTimes * 1000.0);
    if (!waitForConfigurationSequence(*this, control | kRunSequence, limitMs, asicMask))
        return fail(QStringLiteral("Run configuration sequence failed"));
    return true;
}

bool KavriInterface::GetExposureParameters(ExposureConfig& exposure, RampAcqConfig& ramp, unsigned char asicMask,
                                           unsigned char cardMask)
{
    unsigned int header = 0;
    if (!ReadKAVRIReg(kScienceHeaderRegister, header, cardMask)) {
        m_errorString =
            QStringLiteral("GetExposureParameters - Reading KAVRI science header enable mode (0180) failed: ") +
            m_errorString;
        return false;
    }
    // Bit 9 is kScienceHeaderBit, the bit writeScienceHeaderMode sets.
    exposure.bSciHeader = uint8_t(bit(header, 9));

    unsigned int r[kReadoutRegisterCount] = {};
    // A single block covers the ramp words, the frame geometry, the count or window words and the
    // readout block.
    if (!ReadASICBlock(kRampBlock, kReadoutRegisterCount, r, asicMask, false, false))
        return failWithPrefix(QStringLiteral("GetExposureParameters at addr h4000 n=36 failed: "));
    auto reg = [&r](uint16_t address) { return r[address - kRampBlock]; };
    unsigned int h4rg[kH4rgWords] = {};
    if (!ReadASICBlock(kH4rgBlock, kH4rgWords, h4rg, asicMask, false, false))
        return failWithPrefix(QStringLiteral("GetExposureParameters at addr h4050 n=6 failed: "));

    ramp.nResets = uint16_t(reg(0x4000));
    ramp.nReads = uint16_t(reg(0x4001));
    ramp.nRamps = uint16_t(reg(0x4003));
    ramp.nGroups = uint16_t(reg(0x4004));
    ramp.nDrops = uint16_t(reg(0x4005));
    ramp.nExtraPixels = uint16_t(reg(0x4006));
    ramp.nExtraLines = uint16_t(reg(0x4007));

    // A failed pixel-time read gives 0, which makes frameTime (and, in slow mode, expTime) 0
    // without failing the call.
    const float pixelTime = GetHxRGPixelTime(exposure.bFastMode != 0, cardMask, asicMask);
    // J x K x pixelTime; the product is taken in unsigned int.
    ramp.frameTime = float(reg(0x4008) * reg(0x4009)) * pixelTime;

    const unsigned mode = reg(0x4002);
    exposure.bOutputResetFrames = uint8_t(bit(mode, 0));
    exposure.bPulseLed = uint8_t(bit(mode, 1));
    exposure.bClockScaInDrop = uint8_t(bit(mode, 2));
    exposure.idleMode = uint8_t((mode >> 3) & 3);

    if (exposure.bFastMode) {
        const unsigned windowRows = fastWindowRows(reg(0x400A));
        ramp.xStart = 0;
        ramp.xStop = 0;
        ramp.yStart = uint16_t(reg(0x400B) & kTwelveBits);
        // For example, windowRows 0x1000 gives yStop 4095. A windowRows of 0 gives 0xFFFF.
        ramp.yStop = uint16_t(windowRows - 1);
        exposure.sfiRows = uint16_t(reg(0x400C) & kTwelveBits);
        ramp.expTime = 0.0f;

        // In fast mode muxType is not read: the value the caller passed in decides nOutputs here
        // and bWindowMode below.
        exposure.nOutputs = exposure.muxType == kH2rgMuxType ? 32 : 16;
        exposure.bPowerDownDetector = exposure.bTurnOffClock = exposure.bWarm = 0;
        exposure.bKtcRemoval = exposure.bResetPerRow = exposure.bEnhancedClocking = exposure.bGlobalReset = 0;
        exposure.h4rgConfig = exposure.refOutput = exposure.bInterleavedRef = 0;
        exposure.scanDirection = kFastIdleScan;

        // The text names the word last read before the failing read.
        unsigned int lastRead = header;
        unsigned int word = 0;
        if (!readAsicWord(*this, 0x6100, word, asicMask))
            return fail(QStringLiteral("GetExposureParameters failed at Reading ASIC h6101, readback=%1")
                            .arg(lastRead, 4, 16, QLatin1Char('0')));
        exposure.preampInput = uint16_t(word);
        lastRead = word;
        if (!readAsicWord(*this, 0x6101, word, asicMask))
            return fail(QStringLiteral("GetExposureParameters failed at Reading ASIC h6101, readback=%1")
                            .arg(lastRead, 4, 16, QLatin1Char('0')));
        // Mirrors the write: gain in bits 0-3, a 6-bit compCap from bit 4.
        exposure.gain = uint8_t(word & 0xF);
        exposure.compCap = uint8_t((word >> 4) & 0x3F);
        lastRead = word;
        if (!readAsicWord(*this, 0x6102, word, asicMask))
            return fail(QStringLiteral("GetExposureParameters failed at Reading ASIC h6102, readback=%1")
                            .arg(lastRead, 4, 16, QLatin1Char('0')));
        exposure.lowPassFilter = uint8_t((word >> 12) & 0xF);

        exposure.bFowler = 0;
        exposure.bufferedSource = 0;
        exposure.dataMode = kFastDataMode;
        exposure.bLvds = 1;
        // A shorted input (0xAAAA) reports scheme 2; any other reports 0, since the fast write
        // takes preampInput only for a scheme other than 0.
        exposure.preampScheme = exposure.preampInput == kShortedPreampInput ? 2 : 0;
        // A window means fewer rows than muxType x 1024. For example, muxType 2 gives 2048, so a
        // 1024-row window sets the flag and 2048 rows do not.
        exposure.bWindowMode = uint8_t(windowRows < unsigned(exposure.muxType) * 1024u);
        return true;
    }

    unsigned int preamp = 0;
    if (!ReadASICReg(kSlowPreampInput, preamp, asicMask, false, false))
        return fail(QStringLiteral("ReadASICReg h5000 for preamp input setting failed"));
    exposure.preampInput = uint16_t(preamp);
    // Reverses the slow-mode count. For example, words 0x86A0 and 0x0001 give 100000, which at
    // 5e-6 s is 1 s.
    ramp.expTime = 2.0f * pixelTime * float(65536.0 * reg(0x400B) + reg(0x400A));

    exposure.muxType = uint8_t(reg(0x4010));
    exposure.nOutputs = uint8_t(reg(0x4011));
    exposure.bPowerDownDetector = uint8_t(flag(reg(0x4013)));
    exposure.bTurnOffClock = uint8_t(flag(reg(0x4014)));
    exposure.bWarm = uint8_t(flag(reg(0x4015)));
    // Bits 0 and 1 mirror the write's x + 2 x flag(y) packing; 0x4017 and 0x4018 follow the same
    // packing.
    exposure.bKtcRemoval = uint8_t(bit(reg(0x4016), 0));
    exposure.bResetPerRow = uint8_t(bit(reg(0x4016), 1));
    exposure.bEnhancedClocking = uint8_t(bit(reg(0x4017), 0));
    exposure.bGlobalReset = uint8_t(bit(reg(0x4017), 1));
    exposure.bFowler = uint8_t(bit(reg(0x4018), 0));
    exposure.bWindowMode = uint8_t(bit(reg(0x4018), 1));
    exposure.preampScheme = uint8_t(reg(0x4019));
    exposure.gain = uint8_t(reg(0x401A));
    exposure.bufferedSource = uint8_t(reg(0x401B));
    exposure.dataMode = uint8_t(reg(0x401C));
    exposure.serialMode = uint8_t(reg(0x401D) & 3);
    exposure.sciHeaderLength = uint8_t(reg(0x401E) & 3);
    exposure.bLvds = uint8_t(reg(0x401F) & 1);
    ramp.xStart = uint16_t(reg(0x4020) & kTwelveBits);
    ramp.xStop = uint16_t(reg(0x4021) & kTwelveBits);
    ramp.yStart = uint16_t(reg(0x4022) & kTwelveBits);
    ramp.yStop = uint16_t(reg(0x4023) & kTwelveBits);
    exposure.h4rgConfig = uint8_t(h4rg[0]);
    exposure.refOutput = uint8_t(h4rg[1]);
    exposure.bInterleavedRef = uint8_t(flag(h4rg[2]));
    exposure.scanDirection = uint8_t(h4rg[3]);
    exposure.compCap = uint8_t(h4rg[4]);
    exposure.lowPassFilter = uint8_t(h4rg[5]);
    return true;
}
