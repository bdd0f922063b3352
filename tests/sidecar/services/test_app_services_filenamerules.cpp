/*
 * Checks two rules read from file names: the firmware flags that a microcode path implies, and the
 * questions asked before initialising when a microcode or Camera Link DCF file name looks meant
 * for the other speed mode. Matching ignores letter case and looks at the whole path, folders
 * included.
 */
#include "services/filenamerules.h"
#include "qtprint.h"

#include <gtest/gtest.h>

namespace {
// Questions are compared as whole strings, trailing newline included.
const char* kSlowMicrocode = "Are you sure this ASIC firmware is for slow mode operation?\n";
const char* kSlowDcf = "Are you sure this Camlink dcf file is for slow mode operation?\n";
const char* kFastMicrocode = "Are you sure this ASIC firmware is for fast mode operation?\n";
const char* kFastDcf = "Are you sure this Camlink dcf file is for fast mode operation?\n";
}

TEST(AppFileNames, FirmwareFlagsFromTheMicrocodePath)
{
    struct Case {
        const char* path;
        bool vertWindow;
        bool subFrame;
    };
    // vertwindow anywhere in the path sets the vertical-window flag; sfi beside it also sets
    // sub-frame.
    const Case cases[] = {
        {"/lab/h2rg_5mhz_sfi_vertwindow.mcd", true, true},
        {"/lab/H2RG_5MHZ_RAMP_VERTWINDOW_v2.mcd", true, false},
        {"/lab/H2RG_5MHZ_SFI_VERTWINDOW/plain.mcd", true, true}, // folders count too
        {"/lab/h2rg_5mhz_ramp.mcd", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        const FirmwareFlags flags = firmwareFlagsFromMicrocodeName(QString::fromLatin1(c.path));
        EXPECT_EQ(flags.vertWindowFirmware, c.vertWindow) << c.path;
        EXPECT_EQ(flags.subFrame, c.subFrame) << c.path;
    }
}

TEST(AppFileNames, QuestionsOfTheInitialisationInTheirOrder)
{
    struct Case {
        bool slow;
        bool cameraLink;
        const char* microcode;
        const char* dcf;
        QStringList questions;
        bool h1rg;
    };
    // In these cases, a microcode name with 12bit and 32output draws the question in slow mode,
    // and one without 12bit draws it in fast mode. A DCF name is questioned only over Camera Link:
    // one with fastmode in slow mode, one without it in fast mode. The microcode question always
    // comes before the DCF question.
    const Case cases[] = {
        {true, false, "H2RG_16bit_4output.mcd", "", {}, false},
        {true, false, "x/H2RG_12BIT_32OUTPUT.mcd", "fastmode.dcf", {kSlowMicrocode}, false}, // DCF only over Camera Link
        {true, true, "H2RG_12bit_32output.mcd", "cl_FastMode.dcf", {kSlowMicrocode, kSlowDcf}, false},
        {true, true, "h2rg.mcd", "slow.dcf", {}, false},
        {true, false, "h1rg_slow.mcd", "", {}, false}, // H1RG only counts in fast mode
        {false, false, "H2RG_12bit_32output.mcd", "", {}, false},
        {false, false, "H2RG_16bit.mcd", "", {kFastMicrocode}, false},
        {false, true, "H2RG_16bit.mcd", "slow.dcf", {kFastMicrocode, kFastDcf}, false},
        {false, true, "H1RG_12BIT_16output.mcd", "fastmode.dcf", {}, true},
        {false, false, "h1rg_fast.mcd", "", {kFastMicrocode}, true},
    };
    for (const Case& c : cases) {
        const FileNameQuestions result = fileNameQuestions(c.slow, c.cameraLink, QString::fromLatin1(c.microcode),
                                                           QString::fromLatin1(c.dcf));
        EXPECT_EQ(result.questions, c.questions) << c.microcode << " " << c.dcf;
        EXPECT_EQ(result.h1rgMicrocode, c.h1rg) << c.microcode;
    }
}
