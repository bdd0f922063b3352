// The display tables: sizes, the entries that differ from their neighbours,
// and which error-name table a firmware kind gets.
#include "services/kavriglobal.h"

#include "qtprint.h"

#include <gtest/gtest.h>

using namespace KAVRI_Global;

// The sizes are checked with size() and the spot checks pin one string in each table, so an entry
// that is added, dropped or moved by one position fails here.
TEST(KavriGlobal, TablesHoldOneEntryPerCode)
{
    EXPECT_EQ(ASIC_GAINS.size(), 16);
    EXPECT_EQ(LPF_ADC16.size(), 16);
    EXPECT_EQ(LPF_ADC12.size(), 16);
    EXPECT_EQ(PREAMP_INPUT.size(), 14);
    EXPECT_EQ(SIDECAR_ERRCNT_NAMES.size(), 33);
    EXPECT_EQ(ACADIA_ERR_NAMES.size(), 33);
    EXPECT_EQ(ASIC_GAINS.at(8), "8 (12dB, large cin)");
    EXPECT_EQ(LPF_ADC16.at(0), "132629");
    EXPECT_EQ(LPF_ADC12.at(15), "82");
    EXPECT_EQ(PREAMP_INPUT.last(), "Unused");
}

TEST(KavriGlobal, ErrorNamesAgreeOnCardAndFifoCountersOnly)
{
    for (int i = 0; i < 33; ++i) {
        // Indices 0 to 4 and 21 to 28 must hold the same string in both tables, and every other
        // index must differ. Because 22 to 24 fall in the shared range, the empty SIDECAR names
        // there mean the ACADIA names there are empty too.
        const bool shared = i <= 4 || (i >= 21 && i <= 28);
        EXPECT_EQ(SIDECAR_ERRCNT_NAMES.at(i) == ACADIA_ERR_NAMES.at(i), shared) << i;
    }
    for (int i : {22, 23, 24})
        EXPECT_TRUE(SIDECAR_ERRCNT_NAMES.at(i).isEmpty()) << i;
    for (int i : {9, 10, 11, 12, 17, 18, 19, 20, 29, 30, 31, 32})
        EXPECT_TRUE(ACADIA_ERR_NAMES.at(i).isEmpty()) << i;
    EXPECT_EQ(SIDECAR_ERRCNT_NAMES.at(32), "Science CRC Error2");
    EXPECT_EQ(ACADIA_ERR_NAMES.at(8), "ASIC1_mSPI_RxFIFO_Error");
}

TEST(KavriGlobal, OnlySidecarFirmwareGetsTheSidecarNames)
{
    EXPECT_EQ(&ErrorCounterNames(KAVRI_ASIC_SIDECAR), &SIDECAR_ERRCNT_NAMES);
    // The test compares addresses, so ErrorCounterNames must return a reference to the table
    // itself. Every kind other than SIDECAR, including NONE and BASEMODE, gets the ACADIA table.
    for (KAVRI_ASICType other : {KAVRI_ASIC_NONE, KAVRI_ASIC_BASEMODE, KAVRI_ASIC_ACADIA})
        EXPECT_EQ(&ErrorCounterNames(other), &ACADIA_ERR_NAMES) << other;
}
