/*
 * Reads meaning from file names the user chose. Microcode paths yield the two firmware flags by
 * case-insensitive substring match. The microcode and DCF names pick plausibility questions from a
 * fixed table, in table order, for the current mode.
 */
#include "services/filenamerules.h"

namespace {
// One plausibility question: asked in its mode when the file name holds (or
// lacks) the mark. DCF rows count only over Camera Link.
struct NameQuestion {
    bool slowMode;
    bool dcf;
    const char* mark;
    bool askWhenPresent;
    const char* question;
};

// Each row asks its question when the name's containing the mark equals askWhenPresent. For
// example, a slow-mode microcode named with "12bit_32output" asks the first question, and a
// fast-mode microcode lacking "12bit_" asks the third.
constexpr NameQuestion kNameQuestions[] = {
    {true, false, "12bit_32output", true, "Are you sure this ASIC firmware is for slow mode operation?\n"},
    {true, true, "fastmode", true, "Are you sure this Camlink dcf file is for slow mode operation?\n"},
    {false, false, "12bit_", false, "Are you sure this ASIC firmware is for fast mode operation?\n"},
    {false, true, "fastmode", false, "Are you sure this Camlink dcf file is for fast mode operation?\n"},
};
}

FirmwareFlags firmwareFlagsFromMicrocodeName(const QString& microcodePath)
{
    const QString name = microcodePath.toUpper();
    const bool sfiVertWindow = name.contains(QLatin1String("H2RG_5MHZ_SFI_VERTWINDOW"));
    FirmwareFlags flags;
    flags.vertWindowFirmware = sfiVertWindow || name.contains(QLatin1String("H2RG_5MHZ_RAMP_VERTWINDOW"));
    flags.subFrame = sfiVertWindow;
    return flags;
}

FileNameQuestions fileNameQuestions(bool slowMode, bool cameraLink, const QString& microcodeText,
                                    const QString& dcfText)
{
    // Both names are lowered so the lowercase marks match regardless of case.
    const QString microcode = microcodeText.toLower();
    const QString dcf = dcfText.toLower();
    FileNameQuestions result;
    for (const NameQuestion& row : kNameQuestions) {
        // Rows for the other mode are skipped, and DCF rows are skipped unless the link is Camera
        // Link.
        if (row.slowMode != slowMode || (row.dcf && !cameraLink))
            continue;
        const QString& name = row.dcf ? dcf : microcode;
        if (name.contains(QLatin1String(row.mark)) == row.askWhenPresent)
            result.questions << QString::fromLatin1(row.question);
    }
    // Set only in fast mode, whatever questions were asked.
    result.h1rgMicrocode = !slowMode && microcode.contains(QLatin1String("h1rg"));
    return result;
}
