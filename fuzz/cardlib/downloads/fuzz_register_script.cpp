// Register scripts, with both masks set and with none, with either DMA/mSPI flag.
#include "downloads/registerscript.h"
#include "fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QStringList lines = inputLines(data, size);
    const ScriptSettings settings[] = {
        {QStringLiteral("scripts/init.txt"), 0x05, 0x12, false},
        {QStringLiteral("scripts/init.txt"), 0x00, 0x00, true},
    };
    for (const ScriptSettings& s : settings) {
        const DownloadPlan plan = RegisterScriptParser(s).parse(lines);
        // lines.size() is the bound checkPlan puts on the steps: at most one per line, plus one.
        checkPlan(plan, lines.size());
        // A script never yields a ScriptLoad step; every other kind passes.
        for (const DownloadStep& step : plan.steps)
            require(!std::holds_alternative<ScriptLoad>(step));
    }
    return 0;
}
