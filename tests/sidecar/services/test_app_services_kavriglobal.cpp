/*
 * Checks the KAVRI_Global display tables and the compensation capacitor captions. For each table
 * it checks the size and the caption at chosen indexes, and it checks that
 * compensationCapacitorCaptions yields 64 entries running from 0 to 3339.
 */
#include "services/kavriglobal.h"
#include "qtprint.h"

#include <gtest/gtest.h>

// The index of a caption is the ASIC's code: spot checks at both ends and
// where the tables are easy to get wrong.
TEST(AppDisplayTables, CaptionsStandAtTheirCodes)
{
    // Each row holds a reference to its table, so the check reads the static list itself.
    struct Row {
        const QStringList& table;
        int size;
        int index;
        const char* caption;
    };
    // Indexes 9 and 10 of SCIENCEDATA_MODE share one caption, so both are pinned.
    const Row rows[] = {
        {KAVRI_Global::ASIC_GAINS, 16, 0, "0 (-3dB small cin)"},
        {KAVRI_Global::ASIC_GAINS, 16, 8, "8 (12dB, large cin)"},
        {KAVRI_Global::ASIC_GAINS, 16, 15, "15 (27dB large cin)"},
        {KAVRI_Global::LPF_ADC16, 16, 0, "132629"},
        {KAVRI_Global::LPF_ADC16, 16, 15, "66"},
        {KAVRI_Global::LPF_ADC12, 16, 0, "265392"},
        {KAVRI_Global::LPF_ADC12, 16, 15, "82"},
        {KAVRI_Global::PREAMP_INPUT, 14, 10, "Gndpin"},
        {KAVRI_Global::PREAMP_INPUT, 14, 11, "PadN8"},
        {KAVRI_Global::PREAMP_INPUT, 14, 12, "padp8"},
        {KAVRI_Global::PREAMP_INPUT, 14, 13, "Unused"},
        {KAVRI_Global::SCIENCEDATA_MODE, 15, 2, "Serial read, 24 bitdata split int two 1"},
        {KAVRI_Global::SCIENCEDATA_MODE, 15, 7,
         "Parallel read, 8 bit bus, 16 bit data, one data word per clk edge(double speed)"},
        {KAVRI_Global::SCIENCEDATA_MODE, 15, 9, "Parallel read, 12 bit bus, 24 bit data"},
        {KAVRI_Global::SCIENCEDATA_MODE, 15, 10, "Parallel read, 12 bit bus, 24 bit data"},
        {KAVRI_Global::SCIENCEDATA_MODE, 15, 14, "Parallel read, 32 bit bus, 16 bit data"},
    };
    for (const Row& row : rows) {
        // ASSERT ends the test before at() could pass the end of a shorter table, and the caption
        // names the failing row.
        ASSERT_EQ(row.table.size(), row.size) << row.caption;
        EXPECT_EQ(row.table.at(row.index).toStdString(), row.caption);
    }
}

TEST(AppDisplayTables, CompensationCapacitorCaptionsStepBy53)
{
    // Only the ends and the first step are checked. With a step of 53, index 63 gives 63 × 53 =
    // 3339, which fits a size of 64.
    const QStringList captions = compensationCapacitorCaptions();
    ASSERT_EQ(captions.size(), 64);
    EXPECT_EQ(captions.first(), "0");
    EXPECT_EQ(captions.at(1), "53");
    EXPECT_EQ(captions.last(), "3339");
}
