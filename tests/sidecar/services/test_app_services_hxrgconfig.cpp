/*
 * Checks checkHxrgConfig, which turns the form's widget values into new exposure and ramp records,
 * or refuses them with the message of the first failing check; it also checks the combo-box code
 * tables, the frame geometry and the frame-time caption. A table of rows drives one parameterised
 * test. Each row is an edit applied to an accepted baseline, plus the stored exposure to check it
 * against, and the edits combine through small lambdas. Other tests pin down the order of the
 * checks, the field each widget fills, and the corners kept for a full frame.
 */
#include "services/hxrgconfig.h"
#include "qtprint.h"

#include <gtest/gtest.h>

#include <functional>

namespace {
// What the window holds at start: H2RG, 32 outputs, scan code 4, gain 1,
// compensation capacitor 1, 2046 sub-frame rows, window 0-1023.
RampAcqConfig storedRamp()
{
    RampAcqConfig ramp;
    ramp.nRamps = ramp.nResets = ramp.nReads = ramp.nGroups = 1;
    ramp.xStop = ramp.yStop = 1023;
    return ramp;
}

ExposureConfig storedExposure(bool vertWindowFirmware = false, bool fastMode = false)
{
    ExposureConfig exp;
    exp.muxType = 2;
    exp.nOutputs = 32;
    exp.scanDirection = 4;
    exp.gain = 1;
    exp.compCap = 1;
    exp.sfiRows = 2046;
    exp.bVertWindowFirmware = vertWindowFirmware;
    // The vertical-window flag also sets sub-frame, so a VertWindow row stands for firmware that
    // allows sub-frame integration but refuses Fowler.
    exp.bSubFrame = vertWindowFirmware;
    exp.bFastMode = fastMode;
    return exp;
}

// An H2RG in slow mode, 32 outputs, single-ended, full frame, up the ramp:
// accepted as it stands.
HxrgConfigInputs validInputs()
{
    HxrgConfigInputs in;
    in.sltOutputText = "32";
    in.sltScan = 4;
    in.sltGain = 1;
    in.sltCompCap = 1;
    in.txtReset = "1";
    in.txtRead = "1";
    in.txtRamp = "1";
    in.txtGroup = "1";
    in.txtDrop = "0";
    in.txtExtraLine = "0";
    in.txtExtraPixel = "0";
    in.txtFsExpTime = "0.1664";
    in.txtXStart = "0";
    in.txtYStart = "0";
    // Window corners are read only when rdWin is set, so this 511 goes unused in the baseline.
    in.txtXStop = "511";
    in.txtYStop = "511";
    // Read only when rdSFI is set; the last table row puts text that is not a number here without
    // it and is still accepted.
    in.txtSFI = "1";
    return in;
}

using Edit = std::function<void(HxrgConfigInputs&)>;

// Picks the H4RG radio and an output count, 32 unless one is given.
Edit h4rg(const char* outputs = "32")
{
    return [outputs](HxrgConfigInputs& in) {
        in.rdH4RG = true;
        in.sltOutputText = outputs;
    };
}
Edit window(const char* x0, const char* y0, const char* x1, const char* y1)
{
    return [=](HxrgConfigInputs& in) {
        in.rdWin = true;
        in.txtXStart = x0;
        in.txtYStart = y0;
        in.txtXStop = x1;
        in.txtYStop = y1;
    };
}
// Applies a, then b, to the same inputs, so b wins wherever both set a field; nesting combines
// three edits.
Edit both(Edit a, Edit b)
{
    return [a, b](HxrgConfigInputs& in) {
        a(in);
        b(in);
    };
}
// Sets one member through a pointer to member; the value is captured by copy, so a temporary
// QString outlives the call.
template <typename Field, typename Value>
Edit set(Field HxrgConfigInputs::*field, Value value)
{
    return [field, value](HxrgConfigInputs& in) { in.*field = value; };
}
// Chooses the overwritten preamp scheme with four input codes, one per nibble of the preamp input
// word, the first code in the lowest nibble.
Edit overwritten(std::array<int, 4> codes)
{
    return [codes](HxrgConfigInputs& in) {
        in.rdOthers = true;
        in.sltV = codes;
    };
}
// Turns sub-frame integration on, with a row count as text.
Edit sfi(const char* rows) { return both(set(&HxrgConfigInputs::rdSFI, true), set(&HxrgConfigInputs::txtSFI, QString(rows))); }

// The stored exposure a row is checked against: neither flag, the vertical-window firmware flags,
// or fast mode.
enum class Stored { Standard, VertWindow, FastMode };

// One table case: name labels the test, edit changes the accepted baseline, stored picks the
// stored exposure, and refusal is the exact message expected.
struct Row {
    const char* name;
    Edit edit;
    Stored stored;
    const char* refusal; // null: accepted
};

// The output count text is empty or 0.
const char* kOutputs = "Invalid number of outputs";
// Reference-output item 1 on an H1RG or H2RG; the same item on an H4RG is accepted.
const char* kRefH2 = "Warning: H1RG and H2RG has only single pixel mode for reference output";
// H4RG configuration item 1; item 2 passes.
const char* kColumnDeselect = "Download Column De-Select Pattern to ASIC data memory failed.";
// In these rows, input code 11 or 12 among the four overwritten codes, in slow mode; the same
// codes pass in fast mode, or when another scheme is chosen.
const char* kPad8 = "Please choose PadP/PadN instead of PadP8/PadN8 for one ADC used for each output.";
// Reference-output item 2 with differential inputs, or on an H4RG reading one output.
const char* kRefScheme = "Reference output can only enabled at single-ended, non-H4RG(1 output) mode";
// Reference-output item 1 together with the interleave box; either one alone passes.
const char* kRefInterleave = "Invalid configuration. Interleaved reference pixel mode and separate reference output "
                             "mode can not be selected togehter";
// Fowler with the stored vertical-window flag; standard firmware allows it.
const char* kFowlerFirmware = "Fowler Sampling mode is not supported in this version of SIDECAR firmware";
// Sub-frame integration without the stored vertical-window flag.
const char* kSfiFirmware = "Sub-Frame Integration mode is not supported by this version of SIDECAR firmware";
// Counts parse as whole numbers up to 65535. Resets and drops may be 0, while reads, ramps and
// groups need at least 1. Text that is not a number, empty text and -1 are all refused.
const char* kResets = "Invalid resets (0 <= nResets <= 65535)";
const char* kReads = "Invalid reads (0 < nReads <= 65535)";
const char* kRamps = "Invalid ramps (0 < nRamps <= 65535)";
const char* kGroups = "Invalid groups (0 < groups <= 65535)";
const char* kDrops = "Invalid drops (0 <= nDrops <= 65535)";
const char* kExtraLines = "Invalid extra lines (0 ~ 65535)";
const char* kExtraPixels = "Invalid extra pixels (0 ~ 65535)";
// The Fowler time must parse as a finite number no lower than 0: -0.5, abc, nan and inf are
// refused, and 0 passes.
const char* kFowlerTime = "Invalid fowler sampling exposure time";
// The corner limit is 2047 on an H2RG, 1023 on an H1RG and 4095 on an H4RG; a stop equal to its
// start, a one-pixel window, passes.
const char* kXStart = "Invalid setttings for X start in window mode";
const char* kYStart = "Invalid setttings for Y start in window mode";
const char* kXStop = "Invalid setttings for X stop in window mode";
const char* kYStop = "Invalid setttings for Y stop in window mode";
// Columns count as stop − start + 1: 0 to 2048 is 2049 columns and refused, while 1 to 2048 is
// 2048 columns and passes.
const char* kWideRef = "Invalid setting: xSize should be <=2048 if the reference output enabled";
// The same width limit applies with interleaved reference pixels; a wide window with neither
// passes.
const char* kWideInterleave = "Invalid setting: xSize should be <=2048 if Interleaved Reference Pixel enabled";
// The row count must be at least 1 and at most the window's rows minus two: a full 2048-row frame
// allows 2046, rows 0-99 allow 98, rows 5-7 allow 1, and a window of two rows allows none.
const char* kSfiRows = "Invalid sub-frame integration time";

using In = HxrgConfigInputs;

// Every refusal once, each beside a neighbour that passes.
const Row kRows[] = {
    {"baseline", [](In&) {}, Stored::Standard, nullptr},
    {"no output count", set(&In::sltOutputText, QString()), Stored::Standard, kOutputs},
    {"output count 0", set(&In::sltOutputText, QString("0")), Stored::Standard, kOutputs},
    {"row of reference pixels on H2RG", set(&In::sltRefOut, 1), Stored::Standard, kRefH2},
    {"row of reference pixels on H1RG", both(set(&In::rdH1RG, true), set(&In::sltRefOut, 1)), Stored::Standard, kRefH2},
    {"row of reference pixels on H4RG", both(h4rg(), set(&In::sltRefOut, 1)), Stored::Standard, nullptr},
    {"column deselect enabled", set(&In::sltH4RGConfig, 1), Stored::Standard, kColumnDeselect},
    {"column deselect disabled", set(&In::sltH4RGConfig, 2), Stored::Standard, nullptr},
    {"PadN8 in slow mode", overwritten({10, 11, 10, 4}), Stored::Standard, kPad8},
    {"padp8 in slow mode", overwritten({10, 0, 10, 12}), Stored::Standard, kPad8},
    {"PadN8 in fast mode", overwritten({10, 11, 10, 4}), Stored::FastMode, nullptr},
    {"PadN8 checked in the combo but another scheme", both(overwritten({11, 11, 11, 11}), set(&In::rdShortPreamp, true)),
     Stored::Standard, nullptr},
    {"reference output, differential", both(set(&In::sltRefOut, 2), set(&In::rdDifferential, true)), Stored::Standard,
     kRefScheme},
    {"reference output, single-ended", set(&In::sltRefOut, 2), Stored::Standard, nullptr},
    {"reference output, H4RG with 1 output", both(h4rg("1"), set(&In::sltRefOut, 2)), Stored::Standard, kRefScheme},
    {"reference output, H4RG with 4 outputs", both(h4rg("4"), set(&In::sltRefOut, 2)), Stored::Standard, nullptr},
    {"H4RG with 1 output, no reference output", h4rg("1"), Stored::Standard, nullptr},
    {"reference output and interleave",
     both(both(h4rg(), set(&In::sltRefOut, 1)), set(&In::chkInterLeavingRef, true)), Stored::Standard, kRefInterleave},
    {"interleave alone", both(h4rg(), set(&In::chkInterLeavingRef, true)), Stored::Standard, nullptr},
    {"Fowler on vertical-window firmware", set(&In::rdFowler, true), Stored::VertWindow, kFowlerFirmware},
    {"Fowler on standard firmware", set(&In::rdFowler, true), Stored::Standard, nullptr},
    {"SFI on standard firmware", sfi("1"), Stored::Standard, kSfiFirmware},
    {"SFI on vertical-window firmware", sfi("1"), Stored::VertWindow, nullptr},
    {"resets abc", set(&In::txtReset, QString("abc")), Stored::Standard, kResets},
    {"resets 65536", set(&In::txtReset, QString("65536")), Stored::Standard, kResets},
    {"resets -1", set(&In::txtReset, QString("-1")), Stored::Standard, kResets},
    {"resets 0", set(&In::txtReset, QString("0")), Stored::Standard, nullptr},
    {"reads 0", set(&In::txtRead, QString("0")), Stored::Standard, kReads},
    {"reads empty", set(&In::txtRead, QString()), Stored::Standard, kReads},
    {"reads 65535", set(&In::txtRead, QString("65535")), Stored::Standard, nullptr},
    {"ramps 0", set(&In::txtRamp, QString("0")), Stored::Standard, kRamps},
    {"ramps 2", set(&In::txtRamp, QString("2")), Stored::Standard, nullptr},
    {"groups abc", set(&In::txtGroup, QString("abc")), Stored::Standard, kGroups},
    {"groups 0", set(&In::txtGroup, QString("0")), Stored::Standard, kGroups},
    {"groups 2", set(&In::txtGroup, QString("2")), Stored::Standard, nullptr},
    {"drops x", set(&In::txtDrop, QString("x")), Stored::Standard, kDrops},
    {"drops 0", set(&In::txtDrop, QString("0")), Stored::Standard, nullptr},
    {"extra lines 70000", set(&In::txtExtraLine, QString("70000")), Stored::Standard, kExtraLines},
    {"extra lines 65535", set(&In::txtExtraLine, QString("65535")), Stored::Standard, nullptr},
    {"extra pixels -1", set(&In::txtExtraPixel, QString("-1")), Stored::Standard, kExtraPixels},
    {"extra pixels 7", set(&In::txtExtraPixel, QString("7")), Stored::Standard, nullptr},
    {"Fowler time -0.5", set(&In::txtFsExpTime, QString("-0.5")), Stored::Standard, kFowlerTime},
    {"Fowler time abc", set(&In::txtFsExpTime, QString("abc")), Stored::Standard, kFowlerTime},
    {"Fowler time nan", set(&In::txtFsExpTime, QString("nan")), Stored::Standard, kFowlerTime},
    {"Fowler time inf", set(&In::txtFsExpTime, QString("inf")), Stored::Standard, kFowlerTime},
    {"Fowler time 0", set(&In::txtFsExpTime, QString("0")), Stored::Standard, nullptr},
    // Corners lie on the detector (below 1024 x muxType), a stop not before its start.
    {"window 0-2047", window("0", "0", "2047", "2047"), Stored::Standard, nullptr},
    {"window x start 2048", window("2048", "0", "2047", "2047"), Stored::Standard, kXStart},
    {"window x start abc", window("abc", "0", "2047", "2047"), Stored::Standard, kXStart},
    {"window y start 2048", window("0", "2048", "2047", "2047"), Stored::Standard, kYStart},
    {"window x stop 2048", window("0", "0", "2048", "2047"), Stored::Standard, kXStop},
    {"window y stop 2048", window("0", "0", "2047", "2048"), Stored::Standard, kYStop},
    {"window x stop before start", window("100", "0", "99", "2047"), Stored::Standard, kXStop},
    {"window y stop before start", window("0", "100", "2047", "99"), Stored::Standard, kYStop},
    {"window of one pixel", window("100", "100", "100", "100"), Stored::Standard, nullptr},
    {"H1RG window stop 1024", both(set(&In::rdH1RG, true), window("0", "0", "1024", "1023")), Stored::Standard, kXStop},
    {"H1RG window stop 1023", both(set(&In::rdH1RG, true), window("0", "0", "1023", "1023")), Stored::Standard, nullptr},
    {"H4RG window stop 4095", both(h4rg(), window("0", "0", "4095", "4095")), Stored::Standard, nullptr},
    {"H4RG window stop 4096", both(h4rg(), window("0", "0", "4096", "4095")), Stored::Standard, kXStop},
    {"wide window with reference output", both(both(h4rg(), set(&In::sltRefOut, 2)), window("0", "0", "2048", "99")),
     Stored::Standard, kWideRef},
    {"2048 columns with reference output", both(both(h4rg(), set(&In::sltRefOut, 2)), window("1", "0", "2048", "99")),
     Stored::Standard, nullptr},
    {"wide window with interleave",
     both(both(h4rg(), set(&In::chkInterLeavingRef, true)), window("0", "0", "2048", "99")), Stored::Standard,
     kWideInterleave},
    {"wide window alone", both(h4rg(), window("0", "0", "4095", "99")), Stored::Standard, nullptr},
    // Sub-frame rows: two fewer than the frame.
    {"SFI 0 rows", sfi("0"), Stored::VertWindow, kSfiRows},
    {"SFI abc", sfi("abc"), Stored::VertWindow, kSfiRows},
    {"SFI 2046 rows", sfi("2046"), Stored::VertWindow, nullptr},
    {"SFI 2047 rows", sfi("2047"), Stored::VertWindow, kSfiRows},
    {"SFI 98 rows in y 0-99", both(sfi("98"), window("0", "0", "2047", "99")), Stored::VertWindow, nullptr},
    {"SFI 99 rows in y 0-99", both(sfi("99"), window("0", "0", "2047", "99")), Stored::VertWindow, kSfiRows},
    {"SFI in a window of three rows", both(sfi("1"), window("0", "5", "2047", "7")), Stored::VertWindow, nullptr},
    {"SFI in a window of two rows", both(sfi("1"), window("0", "5", "2047", "6")), Stored::VertWindow, kSfiRows},
    {"SFI in a window of one row", both(sfi("1"), window("0", "5", "2047", "5")), Stored::VertWindow, kSfiRows},
    {"SFI text ignored without SFI", set(&In::txtSFI, QString("abc")), Stored::Standard, nullptr},
};

// gtest prints a Row parameter through this, so failures show the row's name.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class ConfigRefusals : public ::testing::TestWithParam<Row> {};
}

// Each row starts from the accepted baseline, applies its edit and is checked against the stored
// exposure it names. A row with no refusal must be accepted, and the refusal text is printed if it
// is not.
TEST_P(ConfigRefusals, FirstRefusalOrNewRecords)
{
    const Row& row = GetParam();
    HxrgConfigInputs in = validInputs();
    row.edit(in);
    const ExposureConfig stored = storedExposure(row.stored == Stored::VertWindow, row.stored == Stored::FastMode);
    const HxrgConfigCheck result = checkHxrgConfig(in, storedRamp(), stored);
    if (row.refusal)
        EXPECT_EQ(result.refusal, row.refusal);
    else
        EXPECT_TRUE(result.accepted()) << result.refusal.toStdString();
}

// Test names allow only letters, digits and underscores, so every other character becomes _, and
// "resets -1" is named resets__1. Names must stay unique after this mapping, because gtest rejects
// repeated parameter names.
INSTANTIATE_TEST_SUITE_P(AppHxrgConfig, ConfigRefusals, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// The order of the checks decides which line the user sees.
TEST(AppHxrgConfig, FirstFailingCheckSpeaks)
{
    HxrgConfigInputs in = validInputs();
    // Three bad inputs at once: reads 0, resets x, and sub-frame on standard firmware. Reads is
    // never the one reported, since resets is checked before it.
    in.txtRead = "0";
    in.txtReset = "x";
    in.rdSFI = true;
    // Sub-frame firmware is checked before resets.
    EXPECT_EQ(checkHxrgConfig(in, storedRamp(), storedExposure()).refusal, kSfiFirmware);
    in.rdSFI = false;
    EXPECT_EQ(checkHxrgConfig(in, storedRamp(), storedExposure()).refusal, kResets);
    // Each bad input added from here on is checked earlier than those already present, and takes
    // over the message: the reference output before sub-frame and resets, and the output count
    // before everything.
    in.sltRefOut = 1;
    EXPECT_EQ(checkHxrgConfig(in, storedRamp(), storedExposure()).refusal, kRefH2);
    in.sltOutputText.clear();
    EXPECT_EQ(checkHxrgConfig(in, storedRamp(), storedExposure()).refusal, kOutputs);
}

TEST(AppHxrgConfig, EveryWidgetReachesItsField)
{
    HxrgConfigInputs in = validInputs();
    in.rdFast = true;
    in.cmbDataMode = 7;
    in.cmbSerial = 2;
    in.cmbSciLen = 3;
    in.rdLVDS = true;
    in.chkEnSciHdr = true;
    in.rdH4RG = true;
    in.sltOutputText = "16";
    in.sltRefOut = 2;
    in.sltScan = 3;
    in.chkPwrDetector = true;
    in.chkTurnOffClk = true;
    in.chkGlobalRst = true;
    in.rdWarm = true;
    in.rdEnhanced = true;
    in.sltH4RGConfig = 2;
    in.sltGain = 5;
    in.sltCompCap = 9;
    in.sltLPF = 12;
    in.rdResetPerRow = true;
    in.chkKTC = true;
    in.sltBuffered = 3;
    in.rdOthers = true;
    in.sltV = {1, 2, 3, 13};
    in.rdWin = true;
    in.chkOutRstFrm = true;
    in.chkPulseLED = true;
    in.chkClkSCAInDrop = true;
    in.sltIdle = 2;
    in.rdSFI = true;
    in.txtReset = "2";
    in.txtRead = "3";
    in.txtRamp = "4";
    in.txtGroup = "5";
    in.txtDrop = "6";
    in.txtExtraLine = "7";
    in.txtExtraPixel = "8";
    in.txtFsExpTime = "1.5";
    in.txtXStart = "10";
    in.txtYStart = "20";
    in.txtXStop = "1033";
    in.txtYStop = "1043";
    in.txtSFI = "1000";

    // With the stored vertical-window and fast-mode flags, sub-frame integration is allowed. The
    // window 10-1033 by 20-1043 fits an H4RG, and 1000 rows is within 1024 − 2.
    const HxrgConfigCheck result = checkHxrgConfig(in, storedRamp(), storedExposure(true, true));
    ASSERT_TRUE(result.accepted()) << result.refusal.toStdString();
    const ExposureConfig& e = result.exposure;
    EXPECT_EQ(e.bFastMode, 1);
    EXPECT_EQ(e.dataMode, 7);
    EXPECT_EQ(e.serialMode, 2);
    EXPECT_EQ(e.sciHeaderLength, 3);
    EXPECT_EQ(e.bLvds, 1);
    EXPECT_EQ(e.bSciHeader, 1);
    // The H4RG radio gives mux type 4.
    EXPECT_EQ(e.muxType, 4);
    EXPECT_EQ(e.nOutputs, 16);
    // Reference-output item 2 gives code 3.
    EXPECT_EQ(e.refOutput, 3);
    EXPECT_EQ(e.bInterleavedRef, 0);
    EXPECT_EQ(e.scanDirection, 3);
    EXPECT_EQ(e.bPowerDownDetector, 1);
    EXPECT_EQ(e.bTurnOffClock, 1);
    EXPECT_EQ(e.bGlobalReset, 1);
    EXPECT_EQ(e.bWarm, 1);
    EXPECT_EQ(e.bEnhancedClocking, 1);
    // H4RG configuration item 2 gives code 1.
    EXPECT_EQ(e.h4rgConfig, 1);
    EXPECT_EQ(e.gain, 5);
    EXPECT_EQ(e.compCap, 9);
    EXPECT_EQ(e.lowPassFilter, 12);
    EXPECT_EQ(e.bResetPerRow, 1);
    EXPECT_EQ(e.bKtcRemoval, 1);
    // Buffered-source item 3 gives code 4.
    EXPECT_EQ(e.bufferedSource, 4);
    EXPECT_EQ(e.preampScheme, 2);
    // Overwritten is scheme 2; the codes 1, 2, 3, 13 fill the nibbles from the lowest up: 0xD321.
    EXPECT_EQ(e.preampInput, 0xD321);
    EXPECT_EQ(e.bWindowMode, 1);
    // Fowler stays off because its radio is unset.
    EXPECT_EQ(e.bFowler, 0);
    EXPECT_EQ(e.bSubFrame, 1);
    EXPECT_EQ(e.bVertWindowFirmware, 1);
    EXPECT_EQ(e.bOutputResetFrames, 1);
    EXPECT_EQ(e.bPulseLed, 1);
    EXPECT_EQ(e.bClockScaInDrop, 1);
    EXPECT_EQ(e.idleMode, 2);
    EXPECT_EQ(e.sfiRows, 1000);

    const RampAcqConfig& r = result.ramp;
    EXPECT_EQ(r.nResets, 2);
    EXPECT_EQ(r.nReads, 3);
    EXPECT_EQ(r.nRamps, 4);
    EXPECT_EQ(r.nGroups, 5);
    EXPECT_EQ(r.nDrops, 6);
    EXPECT_EQ(r.nExtraLines, 7);
    EXPECT_EQ(r.nExtraPixels, 8);
    EXPECT_FLOAT_EQ(r.expTime, 1.5f);
    EXPECT_EQ(r.xStart, 10);
    EXPECT_EQ(r.yStart, 20);
    EXPECT_EQ(r.xStop, 1033);
    EXPECT_EQ(r.yStop, 1043);
    // The check sets no frame time, so it stays 0.
    EXPECT_EQ(r.frameTime, 0.0f);
}

TEST(AppHxrgConfig, SchemesAndCodesOfTheCombos)
{
    struct SchemeCase {
        void (*pick)(HxrgConfigInputs&);
        unsigned char code;
        unsigned short word;
    };
    // With nothing chosen, the scheme is 0 with word 0x4A0A; overwritten codes 13, 0, 9, 1 give
    // 0x190D, lowest nibble first.
    const SchemeCase schemes[] = {
        {[](HxrgConfigInputs&) {}, 0, 0x4A0A},
        {[](HxrgConfigInputs& in) { in.rdDifferential = true; }, 1, 0x4502},
        {[](HxrgConfigInputs& in) { in.rdShortPreamp = true; }, 2, 0xAAAA},
        {[](HxrgConfigInputs& in) { in.rdOthers = true; in.sltV = {13, 0, 9, 1}; }, 2, 0x190D},
        // Tested in the order differential, short, overwritten.
        {[](HxrgConfigInputs& in) { in.rdOthers = in.rdShortPreamp = in.rdDifferential = true; }, 1, 0x4502},
    };
    for (const SchemeCase& s : schemes) {
        HxrgConfigInputs in = validInputs();
        s.pick(in);
        const HxrgConfigCheck result = checkHxrgConfig(in, storedRamp(), storedExposure());
        ASSERT_TRUE(result.accepted());
        EXPECT_EQ(result.exposure.preampScheme, s.code);
        EXPECT_EQ(result.exposure.preampInput, s.word);
    }
    // The default inputs of the overwritten scheme give 0x4A0A, the same word as choosing nothing.
    EXPECT_EQ(preampInputWord(preampSchemeInputs(PreampScheme::Overwritten)), 0x4A0A);

    // Index to code and back; -1 for a code no item shows.
    HxrgConfigInputs in = validInputs();
    // Items 0 to 3 give codes 0, 2, 3, 4; an index past them, or -1, gives 0.
    const std::pair<int, int> buffered[] = {{0, 0}, {1, 2}, {2, 3}, {3, 4}, {4, 0}, {-1, 0}};
    for (const auto& [index, code] : buffered) {
        in.sltBuffered = index;
        EXPECT_EQ(checkHxrgConfig(in, storedRamp(), storedExposure()).exposure.bufferedSource, code) << index;
    }
    in.rdH4RG = true;
    // Items 0, 1 and 2 give codes 0, 1 and 3, and item 3 gives 0.
    const std::pair<int, int> refOut[] = {{0, 0}, {1, 1}, {2, 3}, {3, 0}};
    for (const auto& [index, code] : refOut) {
        in.sltRefOut = index;
        EXPECT_EQ(checkHxrgConfig(in, storedRamp(), storedExposure()).exposure.refOutput, code) << index;
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bufferedSourceIndex(bufferedSourceCode(i)), i);
    // Code 1 has no item, so the index is -1.
    EXPECT_EQ(bufferedSourceIndex(1), -1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(refOutputIndex(refOutputCode(i)), i);
    // Code 2 has no item either.
    EXPECT_EQ(refOutputIndex(2), -1);
    // Only the low two bits count: code 1 shows item 2, code 3 shows item 1, and codes 0 and 2
    // show item 0.
    EXPECT_EQ(h4rgConfigIndex(0), 0);
    EXPECT_EQ(h4rgConfigIndex(1), 2);
    EXPECT_EQ(h4rgConfigIndex(3), 1);
    EXPECT_EQ(h4rgConfigIndex(7), 1); // the low two bits
    EXPECT_EQ(h4rgConfigIndex(2), 0);

    // The word splits into four nibbles, lowest first, and any nibble above 13 shows as 13: 0xFEDC
    // gives 12, 13, then 14 and 15 both as 13.
    EXPECT_EQ(preampInputsShown(0x4A0A), (std::array<int, 4>{10, 0, 10, 4}));
    EXPECT_EQ(preampInputsShown(0xFEDC), (std::array<int, 4>{12, 13, 13, 13}));

    // Output-count items by mux type; mux type 3 has none.
    EXPECT_EQ(outputCountItems(1), QStringList({"1", "2", "16"}));
    EXPECT_EQ(outputCountItems(2), QStringList({"1", "4", "32"}));
    EXPECT_EQ(outputCountItems(4), QStringList({"1", "4", "16", "32"}));
    EXPECT_TRUE(outputCountItems(3).isEmpty());
}

// A full frame keeps the stored columns; vertical-window firmware reads whole
// rows, so the rows are the detector's.
TEST(AppHxrgConfig, FullFrameCorners)
{
    RampAcqConfig ramp = storedRamp();
    ramp.xStart = 3;
    ramp.xStop = 900;
    ramp.yStart = 4;
    ramp.yStop = 800;
    HxrgConfigInputs in = validInputs();
    in.txtXStart = in.txtYStart = in.txtXStop = in.txtYStop = "garbage"; // not read for a full frame

    // On standard firmware, a full frame keeps all four stored corners.
    HxrgConfigCheck result = checkHxrgConfig(in, ramp, storedExposure());
    ASSERT_TRUE(result.accepted());
    EXPECT_EQ(result.ramp.xStart, 3);
    EXPECT_EQ(result.ramp.xStop, 900);
    EXPECT_EQ(result.ramp.yStart, 4);
    EXPECT_EQ(result.ramp.yStop, 800);

    result = checkHxrgConfig(in, ramp, storedExposure(true));
    ASSERT_TRUE(result.accepted());
    EXPECT_EQ(result.ramp.xStart, 3);
    EXPECT_EQ(result.ramp.xStop, 900);
    // With the vertical-window flag, the rows become 0-2047 for an H2RG, while the columns stay as
    // stored.
    EXPECT_EQ(result.ramp.yStart, 0);
    EXPECT_EQ(result.ramp.yStop, 2047);
}

TEST(AppHxrgConfig, FrameGeometry)
{
    struct Case {
        const char* name;
        int muxType, nOutputs, refOutput;
        bool interleaved, windowMode, vertWindow;
        int xStart, xStop, yStart, yStop;
        int frameX, frameY;
    };
    // A full frame ignores the stored corners. A reference output adds one output's width of
    // columns (2048 / 32 = 64 on an H2RG, 4096 / 32 = 128 on an H4RG), but adds nothing with 0
    // outputs or in a window. Interleaving halves the rows. A window takes its own size, except
    // that vertical-window firmware keeps the full width and takes only the window's rows. An
    // inverted window falls back to the full frame.
    const Case cases[] = {
        {"H2RG full frame", 2, 32, 0, false, false, false, 0, 1023, 0, 1023, 2048, 2048},
        {"H2RG reference output", 2, 32, 3, false, false, false, 0, 0, 0, 0, 2112, 2048},
        {"H4RG reference output", 4, 32, 3, false, false, false, 0, 0, 0, 0, 4224, 4096},
        {"H4RG interleaved", 4, 32, 0, true, false, false, 0, 0, 0, 0, 4096, 2048},
        {"H1RG full frame", 1, 16, 0, false, false, false, 0, 0, 0, 0, 1024, 1024},
        {"window 0-511", 2, 32, 3, false, true, false, 0, 511, 0, 511, 512, 512},
        {"vertical window rows 100-199", 2, 32, 0, false, true, true, 0, 511, 100, 199, 2048, 100},
        {"H4RG interleaved window", 4, 32, 0, true, true, false, 0, 99, 0, 99, 100, 50},
        {"reference output, no outputs read back", 2, 0, 3, false, false, false, 0, 0, 0, 0, 2048, 2048},
        {"window read back inverted", 2, 32, 0, false, true, false, 600, 100, 700, 200, 2048, 2048},
    };
    for (const Case& c : cases) {
        ExposureConfig exp;
        exp.muxType = c.muxType;
        exp.nOutputs = c.nOutputs;
        exp.refOutput = c.refOutput;
        exp.bInterleavedRef = c.interleaved;
        exp.bWindowMode = c.windowMode;
        exp.bVertWindowFirmware = c.vertWindow;
        RampAcqConfig ramp;
        ramp.xStart = c.xStart;
        ramp.xStop = c.xStop;
        ramp.yStart = c.yStart;
        ramp.yStop = c.yStop;
        const FrameGeometry g = frameGeometry(exp, ramp);
        EXPECT_EQ(g.frameX, c.frameX) << c.name;
        EXPECT_EQ(g.frameY, c.frameY) << c.name;
        // framePixels must equal the unsigned product of the two sides.
        EXPECT_EQ(g.framePixels, unsigned(c.frameX) * unsigned(c.frameY)) << c.name;
    }
    ExposureConfig h4;
    h4.muxType = 4;
    h4.nOutputs = 32;
    h4.refOutput = 3;
    // An H4RG with a reference output and a default ramp: 4224 × 4096 = 17301504 pixels.
    EXPECT_EQ(frameGeometry(h4, RampAcqConfig{}).framePixels, 17301504u);
}

TEST(AppHxrgConfig, FrameTimeCaption)
{
    struct Case {
        float seconds;
        bool fast;
        const char* shown;
    };
    // Captions show two decimals. Slow mode rounds to nearest, so 1.31072 becomes 1.31. Fast mode
    // rounds up, so 1.31072 becomes 1.32, 0.2001 becomes 0.21 and 0.004 becomes 0.01, while 0.2
    // stays 0.20.
    const Case cases[] = {
        {1.31072f, false, "1.31"}, {1.31672f, false, "1.32"}, {0.0f, false, "0.00"},  {0.0f, true, "0.00"},
        {1.31072f, true, "1.32"},  {0.2f, true, "0.20"},      {0.2001f, true, "0.21"}, {0.004f, true, "0.01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frameTimeCaption(c.seconds, c.fast), QString(c.shown)) << c.seconds << (c.fast ? " fast" : " slow");
}
