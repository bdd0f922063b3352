/*
 * Defines the display tables as namespace constants and picks the error-counter names for a
 * firmware kind. Each table is indexed by the code that the hardware reports, so reordering
 * entries would mislabel values. In the error-counter lists, entry i names counter slot i.
 */
#include "kavriglobal.h"

namespace KAVRI_Global {

// 16 entries, one for each gain code 0-15.
const QStringList ASIC_GAINS = {
    "0 (-3dB small cin)",  "1 (0dB small cin)",   "2 (3dB small cin)",   "3 (6dB small cin)",
    "4 (6dB large cin)",   "5 (9dB small cin)",   "6 (9dB large cin)",   "7 (12dB small cin)",
    "8 (12dB, large cin)", "9 (15dB small cin)",  "10 (15dB large cin)", "11 (18dB small cin)",
    "12 (18dB large cin)", "13 (21dB large cin)", "14 (24dB large cin)", "15 (27dB large cin)",
};

// Both filter lists have 16 entries, one for each filter code, and the same code gives a different
// value in each list.
const QStringList LPF_ADC16 = {"132629", "7579", "3789", "2526", "1895", "1263", "947", "632",
                               "474",    "392",  "273",  "196",  "136",  "110",  "86",  "66"};

const QStringList LPF_ADC12 = {"265392", "15165", "7582", "5055", "3791", "2527", "1895", "1263",
                               "947",    "669",   "465",  "334",  "232",  "164",  "116",  "82"};

// 14 entries for codes 0-13; code 13 shows "Unused".
const QStringList PREAMP_INPUT = {"Padp",    "PadN", "InPCommon", "InNcommon", "Vrefmain", "Vref1", "Vref2",
                                  "Vrefmid", "VC",   "VDAC",      "Gndpin",    "PadN8",    "padp8", "Unused"};

// Slots: card registers 0x002B-0x002F, 0x0118-0x011F (ASIC 1),
// 0x0128-0x012F (ASIC 2), 0x0184-0x018F (FIFO and science link).
const QStringList SIDECAR_ERRCNT_NAMES = {
    "ParityErrorCounter_UART", "StopbitErrorCounter_UART", "TimeoutErrorCounter_UART",
    "TimeoutErrorCounter_USB", "TimeoutErrorCounter_GigE",
    "ASIC1 AckError1", "ASIC1 AckError2", "ASIC1 Start Bit Timeout", "ASIC1 Stop Bit Timeout",
    "ASIC1 Stop Bit Error", "ASIC1 Parity Error", "ASIC1 Data Error", "ASIC1 CRC Error",
    "ASIC2 AckError1", "ASIC2 AckError2", "ASIC2 Start Bit Timeout", "ASIC2 Stop Bit Timeout",
    "ASIC2 Stop Bit Error", "ASIC2 Parity Error", "ASIC2 Data Error", "ASIC2 CRC Error",
    "Main FIFO Error", "", "", "",
    "Science Stop Error1", "Science Parity Error1", "Science Data Error1", "Science CRC Error1",
    "Science Stop Error2", "Science Parity Error2", "Science Data Error2", "Science CRC Error2",
};

// Uses the same 33 slots as the SIDECAR list, in groups of 5, 8, 8, 4 and 8. Slots that this
// firmware does not report stay empty so that every later index still lines up.
const QStringList ACADIA_ERR_NAMES = {
    "ParityErrorCounter_UART", "StopbitErrorCounter_UART", "TimeoutErrorCounter_UART",
    "TimeoutErrorCounter_USB", "TimeoutErrorCounter_GigE",
    "ASIC1_mSPI_CRC_Error", "ASIC1_mSPI_Start_Error", "ASIC1_mSPI_TxFIFO_Error", "ASIC1_mSPI_RxFIFO_Error",
    "", "", "", "",
    "ASIC2_mSPI_CRC_Error", "ASIC2_mSPI_Start_Error", "ASIC2_mSPI_TxFIFO_Error", "ASIC2_mSPI_RxFIFO_Error",
    "", "", "", "",
    "Main FIFO Error", "", "", "",
    "Science Stop Error1", "Science Parity Error1", "Science Data Error1", "Science CRC Error1",
    "", "", "", "",
};

const QStringList& ErrorCounterNames(KAVRI_ASICType firmware)
{
    // Returns a reference to a namespace constant, which stays valid for the program's life.
    return firmware == KAVRI_ASIC_SIDECAR ? SIDECAR_ERRCNT_NAMES : ACADIA_ERR_NAMES;
}

} // namespace KAVRI_Global
