// ASIC microcode files (.mcd), with ASICs selected and with none in the low mask byte.
#include "downloads/microcodefile.h"
#include "fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QStringList lines = inputLines(data, size);
    const MicrocodeSettings settings[] = {
        {QStringLiteral("code/HxRG.mcd"), 0x0003, true},
        {QStringLiteral("code/HxRG.mcd"), 0x0100, false},
    };
    for (const MicrocodeSettings& s : settings) {
        const DownloadPlan plan = MicrocodeFileParser(s).parse(lines);
        checkPlan(plan, lines.size());
        for (const DownloadStep& step : plan.steps)
            require(std::holds_alternative<RegisterWrite>(step) || std::holds_alternative<BlockWrite>(step));
    }
    return 0;
}
