/*
 * Defines the display tables and builds the compensation capacitor captions. Combos are filled
 * from these lists and codes read back are used as indexes into them, so reordering, inserting or
 * removing an entry changes which code each caption stands for.
 */
#include "services/kavriglobal.h"

// 16 captions, one per 4-bit gain code; a code read back beyond 15 has no caption here, and the
// raw frame header then shows the number itself.
const QStringList KAVRI_Global::ASIC_GAINS = {
    "0 (-3dB small cin)",  "1 (0dB small cin)",   "2 (3dB small cin)",   "3 (6dB small cin)",
    "4 (6dB large cin)",   "5 (9dB small cin)",   "6 (9dB large cin)",   "7 (12dB small cin)",
    "8 (12dB, large cin)", "9 (15dB small cin)",  "10 (15dB large cin)", "11 (18dB small cin)",
    "12 (18dB large cin)", "13 (21dB large cin)", "14 (24dB large cin)", "15 (27dB large cin)"};

// 16 filter captions, one per code, for the 16-bit ADC; the entry at index n is what code n shows.
const QStringList KAVRI_Global::LPF_ADC16 = {"132629", "7579", "3789", "2526", "1895", "1263", "947", "632",
                                             "474",    "392",  "273",  "196",  "136",  "110",  "86",  "66"};

// The same 16 codes as LPF_ADC16 with the 12-bit ADC's captions; which list applies depends on the
// mode, so both must keep 16 entries in code order.
const QStringList KAVRI_Global::LPF_ADC12 = {"265392", "15165", "7582", "5055", "3791", "2527", "1895", "1263",
                                             "947",    "669",   "465",  "334",  "232",  "164",  "116",  "82"};

// 14 captions for codes 0-13; a 4-bit input code of 14 or 15 has no entry, so codes shown from a
// word read back are held at 13.
const QStringList KAVRI_Global::PREAMP_INPUT = {"Padp", "PadN",   "InPCommon", "InNcommon", "Vrefmain",
                                                "Vref1", "Vref2", "Vrefmid",   "VC",        "VDAC",
                                                "Gndpin", "PadN8", "padp8",    "Unused"};

// Codes 9 and 10 share one caption.
const QStringList KAVRI_Global::SCIENCEDATA_MODE = {
    "Powerdown of all output pad buffers",
    "Serial read, 16 bit data",
    "Serial read, 24 bitdata split int two 1",
    "Serial read, 20 bit data",
    "Serial read, 24 bit data",
    "Parallel read, 8 bit bus, 16 bit data",
    "Parallel read, 8 bit bus, 24 bit data",
    "Parallel read, 8 bit bus, 16 bit data, one data word per clk edge(double speed)",
    "Parallel read, 12 bit bus, 12 bit data",
    "Parallel read, 12 bit bus, 24 bit data",
    "Parallel read, 12 bit bus, 24 bit data",
    "Parallel read, 16 bit bus, 16 bit data",
    "Parallel read, 24 bit bus, 24 bit data",
    "Parallel read, 32 bit bus, 24 bit data",
    "Parallel read, 32 bit bus, 16 bit data"};

// The caption of code n is n x 53 in the list's index n; for example code 10 reads "530".
QStringList compensationCapacitorCaptions()
{
    constexpr int kCodes = 64;
    constexpr int kStep = 53;
    QStringList captions;
    for (int code = 0; code < kCodes; ++code)
        captions << QString::number(code * kStep);
    return captions;
}
