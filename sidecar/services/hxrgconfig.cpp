/*
 * Turns the HxRG configuration form's inputs into ramp and exposure settings, and converts between
 * those settings and what the form shows. checkHxrgConfig runs a ConfigChecker whose steps fill a
 * fresh RampAcqConfig and ExposureConfig in a fixed order and stop at the first refusal text;
 * settings the form does not hold are copied from the stored ones. frameGeometry and
 * frameTimeCaption derive the frame size and the time caption from applied settings. The remaining
 * helpers map combo indexes to ASIC codes and back through small code tables, and pack the four
 * preamp input choices into one 16-bit word.
 */
#include "services/hxrgconfig.h"

#include <QtGlobal>

#include <cmath>

namespace {
// The product with muxType is the exclusive bound for every window corner and the full frame's
// side.
constexpr int kColumnsPerMux = 1024; // 1024 x muxType pixels a side: H1RG 1024, H2RG 2048, H4RG 4096
constexpr int kMaxWindowWidthWithRef = 2047; // xStop - xStart: 2048 columns
// Highest caption index the preamp input combos hold; preampInputsShown caps each field at it.
constexpr int kLastPreampCaption = 13;
constexpr int kPadN8 = 11;
constexpr int kPadp8 = 12;

// The position in each table is the combo index, so refOutput index 2 stands for code 3.
constexpr unsigned char kRefOutputCodes[] = {0, 1, 3};
constexpr unsigned char kBufferedSourceCodes[] = {0, 2, 3, 4};

struct SchemeRow {
    PreampScheme scheme;
    unsigned char code;
    std::array<int, 4> inputs; // V1 ... V4
};
// Short and Overwritten share code 2, and Overwritten's inputs here are replaced by the user's
// four choices in the checker.
constexpr SchemeRow kSchemes[] = {
    {PreampScheme::SingleEnded, 0, {10, 0, 10, 4}},  // 0x4A0A
    {PreampScheme::Differential, 1, {2, 0, 5, 4}},   // 0x4502
    {PreampScheme::Short, 2, {10, 10, 10, 10}},      // 0xAAAA
    {PreampScheme::Overwritten, 2, {10, 0, 10, 4}},  // then the user's choice
};

const SchemeRow& schemeRow(PreampScheme scheme)
{
    for (const SchemeRow& row : kSchemes)
        if (row.scheme == scheme)
            return row;
    // Any value not listed falls back to the single-ended row.
    return kSchemes[0];
}

template <size_t N>
unsigned char codeAt(const unsigned char (&codes)[N], int index)
{
    // Indexes out of range, such as -1 from an empty combo, give code 0.
    return index >= 0 && index < int(N) ? codes[index] : 0;
}

template <size_t N>
int indexOf(const unsigned char (&codes)[N], unsigned char code)
{
    // A code not in the table gives -1.
    for (size_t i = 0; i < N; ++i)
        if (codes[i] == code)
            return int(i);
    return -1;
}

// A combo's index as the ASIC code it stands for; an empty combo gives 0.
unsigned char comboCode(int index) { return static_cast<unsigned char>(qMax(index, 0)); }

bool parseCount(const QString& text, unsigned short& value)
{
    bool ok = false;
    // On failure (empty text, a sign, or more than 65535) toUShort leaves 0 in value.
    value = text.toUShort(&ok);
    return ok;
}

// Radios are tested in this priority, so Differential wins over Short and Short over Overwritten;
// none checked means single-ended.
PreampScheme checkedScheme(const HxrgConfigInputs& in)
{
    if (in.rdDifferential)
        return PreampScheme::Differential;
    if (in.rdShortPreamp)
        return PreampScheme::Short;
    if (in.rdOthers)
        return PreampScheme::Overwritten;
    return PreampScheme::SingleEnded;
}

// One check after the other, in Set Config's order; the first refusal ends it.
class ConfigChecker {
public:
    // Holds references to the inputs and stored settings, so it must not outlive them;
    // checkHxrgConfig uses it only as a temporary.
    ConfigChecker(const HxrgConfigInputs& in, const RampAcqConfig& storedRamp, const ExposureConfig& storedExposure)
        : in(in), storedRamp(storedRamp), storedExposure(storedExposure)
    {
    }

    HxrgConfigCheck run()
    {
        HxrgConfigCheck result;
        // On a refusal the returned ramp and exposure stay default-constructed; only the refusal
        // text means anything.
        if (const char* refusal = check()) {
            result.refusal = QString::fromLatin1(refusal);
            return result;
        }
        result.ramp = ramp;
        result.exposure = exp;
        return result;
    }

private:
    // The order matters: muxType and base come before window and subFrameRows bound corners,
    // refOutput before referenceOutput and window, scheme before referenceOutput, and the window
    // flags before window.
    const char* check()
    {
        scienceData();
        // H1RG and H4RG radios are tested first; otherwise muxType is 2.
        exp.muxType = in.rdH1RG ? 1 : in.rdH4RG ? 4 : 2;
        base = kColumnsPerMux * exp.muxType;
        if (const char* refusal = outputs())
            return refusal;
        if (const char* refusal = referenceOutputChoice())
            return refusal;
        detectorOptions();
        if (in.sltH4RGConfig == 1)
            return "Download Column De-Select Pattern to ASIC data memory failed.";
        exp.h4rgConfig = in.sltH4RGConfig == 2 ? 1 : 0;
        preamp();
        if (const char* refusal = inputScheme())
            return refusal;
        if (const char* refusal = referenceOutput())
            return refusal;
        if (const char* refusal = modes())
            return refusal;
        if (const char* refusal = rampCounts())
            return refusal;
        if (const char* refusal = window())
            return refusal;
        return subFrameRows();
    }

    void scienceData()
    {
        exp.bFastMode = in.rdFast;
        exp.dataMode = comboCode(in.cmbDataMode);
        exp.serialMode = comboCode(in.cmbSerial);
        exp.sciHeaderLength = comboCode(in.cmbSciLen);
        exp.bLvds = in.rdLVDS;
        exp.bSciHeader = in.chkEnSciHdr;
    }

    const char* outputs()
    {
        bool ok = false;
        const unsigned int count = in.sltOutputText.toUInt(&ok);
        // Accepts 1 to 255, so the count fits the byte field and is never a zero divisor in
        // frameGeometry.
        if (!ok || count == 0 || count > 0xFF)
            return "Invalid number of outputs";
        exp.nOutputs = static_cast<unsigned char>(count);
        return nullptr;
    }

    const char* referenceOutputChoice()
    {
        // Index 1 maps to code 1, which only H4RG (muxType 4) may use.
        if (exp.muxType < 4 && in.sltRefOut == 1)
            return "Warning: H1RG and H2RG has only single pixel mode for reference output";
        exp.refOutput = codeAt(kRefOutputCodes, in.sltRefOut);
        return nullptr;
    }

    void detectorOptions()
    {
        exp.bInterleavedRef = in.chkInterLeavingRef;
        exp.scanDirection = comboCode(in.sltScan);
        exp.bPowerDownDetector = in.chkPwrDetector;
        exp.bTurnOffClock = in.chkTurnOffClk;
        exp.bGlobalReset = in.chkGlobalRst;
        exp.bWarm = in.rdWarm;
        exp.bEnhancedClocking = in.rdEnhanced;
    }

    void preamp()
    {
        exp.gain = comboCode(in.sltGain);
        exp.compCap = comboCode(in.sltCompCap);
        exp.lowPassFilter = comboCode(in.sltLPF);
        exp.bResetPerRow = in.rdResetPerRow;
        exp.bKtcRemoval = in.chkKTC;
        exp.bufferedSource = bufferedSourceCode(in.sltBuffered);
    }

    const char* inputScheme()
    {
        scheme = checkedScheme(in);
        exp.preampScheme = preampSchemeCode(scheme);
        std::array<int, 4> inputs = preampSchemeInputs(scheme);
        // The slow-mode test reads the stored exposure's fast mode, not the one scienceData just
        // took from the form.
        if (scheme == PreampScheme::Overwritten) {
            inputs = in.sltV;
            // In slow mode each output has one 16-bit ADC of its own.
            if (!storedExposure.bFastMode)
                for (int code : inputs)
                    if (code == kPadN8 || code == kPadp8)
                        return "Please choose PadP/PadN instead of PadP8/PadN8 for one ADC used for each output.";
        }
        exp.preampInput = preampInputWord(inputs);
        return nullptr;
    }

    const char* referenceOutput()
    {
        if (exp.refOutput == 0)
            return nullptr;
        // Refused with the differential scheme, or on an H4RG with a single output; any other case
        // goes on.
        if (scheme == PreampScheme::Differential || (exp.muxType == 4 && exp.nOutputs == 1))
            return "Reference output can only enabled at single-ended, non-H4RG(1 output) mode";
        if (exp.bInterleavedRef)
            return "Invalid configuration. Interleaved reference pixel mode and separate reference output mode can "
                   "not be selected togehter";
        return nullptr;
    }

    const char* modes()
    {
        exp.bWindowMode = in.rdWin;
        exp.bFowler = in.rdFowler;
        exp.bSubFrame = in.rdSFI;
        // Firmware capability is not on the form, so it is copied from the stored exposure and
        // decides which of Fowler or sub-frame mode is refused.
        exp.bVertWindowFirmware = storedExposure.bVertWindowFirmware;
        if (exp.bVertWindowFirmware && exp.bFowler)
            return "Fowler Sampling mode is not supported in this version of SIDECAR firmware";
        if (!exp.bVertWindowFirmware && exp.bSubFrame)
            return "Sub-Frame Integration mode is not supported by this version of SIDECAR firmware";
        exp.bOutputResetFrames = in.chkOutRstFrm;
        exp.bPulseLed = in.chkPulseLED;
        exp.bClockScaInDrop = in.chkClkSCAInDrop;
        exp.idleMode = comboCode(in.sltIdle);
        return nullptr;
    }

    const char* rampCounts()
    {
        // nResets, nDrops and the extra lines and pixels may be 0; reads, ramps and groups need at
        // least 1.
        if (!parseCount(in.txtReset, ramp.nResets))
            return "Invalid resets (0 <= nResets <= 65535)";
        if (!parseCount(in.txtRead, ramp.nReads) || ramp.nReads < 1)
            return "Invalid reads (0 < nReads <= 65535)";
        if (!parseCount(in.txtRamp, ramp.nRamps) || ramp.nRamps < 1)
            return "Invalid ramps (0 < nRamps <= 65535)";
        // A group text that does not parse is not refused here; it leaves 0, which the next check
        // refuses.
        parseCount(in.txtGroup, ramp.nGroups); // no number counts as 0
        if (ramp.nGroups < 1)
            return "Invalid groups (0 < groups <= 65535)";
        if (!parseCount(in.txtDrop, ramp.nDrops))
            return "Invalid drops (0 <= nDrops <= 65535)";
        if (!parseCount(in.txtExtraLine, ramp.nExtraLines))
            return "Invalid extra lines (0 ~ 65535)";
        if (!parseCount(in.txtExtraPixel, ramp.nExtraPixels))
            return "Invalid extra pixels (0 ~ 65535)";
        // Read in every mode. "nan" and "inf" convert, but no time is made of them.
        bool ok = false;
        ramp.expTime = in.txtFsExpTime.toFloat(&ok);
        if (!ok || !std::isfinite(ramp.expTime) || ramp.expTime < 0.0f)
            return "Invalid fowler sampling exposure time";
        return nullptr;
    }

    // A corner must lie on the detector, and a stop not before its start.
    bool corner(const QString& text, unsigned short& value, int start = 0) const
    {
        // For a stop, start is the parsed start, so a stop equal to its start (one column or row)
        // passes, while 2048 on an H2RG lies off the detector.
        return parseCount(text, value) && value < base && value >= start;
    }

    const char* window()
    {
        // Outside window mode the stored window is kept; with vertical-window firmware the rows
        // become the whole frame, 0 to base - 1.
        if (!exp.bWindowMode) {
            ramp.xStart = storedRamp.xStart;
            ramp.xStop = storedRamp.xStop;
            const bool wholeRows = exp.bVertWindowFirmware;
            ramp.yStart = wholeRows ? 0 : storedRamp.yStart;
            ramp.yStop = wholeRows ? static_cast<unsigned short>(base - 1) : storedRamp.yStop;
            return nullptr;
        }
        if (!corner(in.txtXStart, ramp.xStart))
            return "Invalid setttings for X start in window mode";
        if (!corner(in.txtYStart, ramp.yStart))
            return "Invalid setttings for Y start in window mode";
        if (!corner(in.txtXStop, ramp.xStop, ramp.xStart))
            return "Invalid setttings for X stop in window mode";
        if (!corner(in.txtYStop, ramp.yStop, ramp.yStart))
            return "Invalid setttings for Y stop in window mode";
        // A difference of 2048 or more means over 2048 columns, e.g. 0 to 2048 is 2049; allowed
        // only with neither reference output nor interleaved reference.
        if (ramp.xStop - ramp.xStart > kMaxWindowWidthWithRef) {
            if (exp.refOutput != 0)
                return "Invalid setting: xSize should be <=2048 if the reference output enabled";
            if (exp.bInterleavedRef)
                return "Invalid setting: xSize should be <=2048 if Interleaved Reference Pixel enabled";
        }
        return nullptr;
    }

    const char* subFrameRows()
    {
        // Parsed before the mode test, so sfiRows is stored even when sub-frame mode is off.
        const bool parsed = parseCount(in.txtSFI, exp.sfiRows); // no number reads as 0
        if (!exp.bSubFrame)
            return nullptr;
        // Two rows fewer than the frame, in signed arithmetic: a window of
        // one or two rows leaves no count that fits.
        const int limit = exp.bWindowMode ? int(ramp.yStop) - 1 - int(ramp.yStart) : base - 2;
        if (!parsed || exp.sfiRows < 1 || int(exp.sfiRows) > limit)
            return "Invalid sub-frame integration time";
        return nullptr;
    }

    const HxrgConfigInputs& in;
    const RampAcqConfig& storedRamp;
    const ExposureConfig& storedExposure;
    RampAcqConfig ramp;
    ExposureConfig exp;
    // Pixels per side, set in check() once muxType is known.
    int base = 0;
    PreampScheme scheme = PreampScheme::SingleEnded;
};
}

HxrgConfigCheck checkHxrgConfig(const HxrgConfigInputs& inputs, const RampAcqConfig& storedRamp,
                                const ExposureConfig& storedExposure)
{
    return ConfigChecker(inputs, storedRamp, storedExposure).run();
}

// Width, height and pixel count; the count is widened to 32 bits so 4096 x 4096 fits.
FrameGeometry frameGeometry(const ExposureConfig& exposure, const RampAcqConfig& ramp)
{
    // 16-bit arithmetic, as the frame header's sizes.
    const auto base = static_cast<unsigned short>(kColumnsPerMux * exposure.muxType);
    // Full frame by default; with reference output on an H2RG of 4 outputs the width becomes 2048
    // + 512 = 2560.
    unsigned short x = base;
    unsigned short y = base;
    // Window rows 100 to 199 give 100 rows; with vertical-window firmware the width stays base,
    // since only rows are windowed.
    if (exposure.bWindowMode) {
        // A window read back with a stop before its start keeps that side
        // whole rather than wrapping to a frame of some 65000 pixels.
        if (!exposure.bVertWindowFirmware && ramp.xStop >= ramp.xStart)
            x = static_cast<unsigned short>(ramp.xStop + 1 - ramp.xStart);
        if (ramp.yStop >= ramp.yStart)
            y = static_cast<unsigned short>(ramp.yStop + 1 - ramp.yStart);
    } else if (exposure.refOutput != 0 && exposure.nOutputs != 0) {
        // The reference output adds one output's width of columns.
        x = static_cast<unsigned short>(base + base / exposure.nOutputs);
    }
    // Interleaved reference on an H4RG halves the rows, e.g. 4096 to 2048, also after a window.
    if (exposure.bInterleavedRef && exposure.muxType == 4)
        y = static_cast<unsigned short>(y / 2);
    return {x, y, static_cast<unsigned int>(x) * y};
}

// Slow mode shows the time rounded to two decimals by QString::number; fast mode rounds up
// instead.
QString frameTimeCaption(float seconds, bool fastMode)
{
    double shown = seconds;
    if (fastMode) {
        // Up to the next hundredth; a time that is a hundredth within the
        // float's precision (0.2f is 0.200000003) stays that hundredth.
        const double hundredths = shown * 100.0;
        // 0.2f gives 20.0000003 hundredths, which less 0.00002 ceils to 20 and shows 0.20; 0.201
        // gives 20.1, which ceils to 21 and shows 0.21.
        shown = std::ceil(hundredths - std::fabs(hundredths) * 1e-6) / 100.0;
    }
    return QString::number(shown, 'f', 2);
}

unsigned char preampSchemeCode(PreampScheme scheme) { return schemeRow(scheme).code; }

std::array<int, 4> preampSchemeInputs(PreampScheme scheme) { return schemeRow(scheme).inputs; }

// V1 goes in the lowest nibble and V4 in the highest, each clamped to 0 to 15; {10, 0, 10, 4}
// builds 4, 0x4A, 0x4A0, then 0x4A0A.
unsigned short preampInputWord(const std::array<int, 4>& inputs)
{
    unsigned int word = 0;
    for (int v = 3; v >= 0; --v)
        word = word << 4 | (static_cast<unsigned int>(qBound(0, inputs[v], 15)));
    return static_cast<unsigned short>(word);
}

// Inverse of preampInputWord: nibble v becomes input v, capped at kLastPreampCaption, so nibbles
// 14 and 15 both show as 13.
std::array<int, 4> preampInputsShown(unsigned short word)
{
    std::array<int, 4> inputs{};
    for (int v = 0; v < 4; ++v)
        inputs[v] = qMin((word >> (4 * v)) & 0xF, kLastPreampCaption);
    return inputs;
}

// Output-count choices per mux type; any other type gives an empty list.
QStringList outputCountItems(int muxType)
{
    switch (muxType) {
    case 1:
        return {"1", "2", "16"};
    case 2:
        return {"1", "4", "32"};
    case 4:
        return {"1", "4", "16", "32"};
    default:
        return {};
    }
}

// Unknown codes give index -1 and out-of-range indexes give code 0, through the tables above.
unsigned char refOutputCode(int index) { return codeAt(kRefOutputCodes, index); }
int refOutputIndex(unsigned char code) { return indexOf(kRefOutputCodes, code); }
unsigned char bufferedSourceCode(int index) { return codeAt(kBufferedSourceCodes, index); }
int bufferedSourceIndex(unsigned char code) { return indexOf(kBufferedSourceCodes, code); }

// Only the low two bits count: 3 gives index 1, 1 gives index 2 (the checker maps index 2 to code
// 1), and 0 or 2 give index 0.
int h4rgConfigIndex(unsigned char code)
{
    switch (code & 0x3) {
    case 3:
        return 1;
    case 1:
        return 2;
    default:
        return 0;
    }
}
