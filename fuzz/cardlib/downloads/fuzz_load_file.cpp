// Load files, with the masks left to the file and given by the caller.
#include "downloads/loadfile.h"
#include "fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = inputText(data, size);
    // Lines are counted with the parser's own split, so checkPlan's bound of at most one step per
    // line plus one matches how the text is read.
    const int lineCount = LoadFileParser::splitLines(text).size();
    const LoadFileSettings settings[] = {
        {QStringLiteral("cfg/init.load"), QStringLiteral("cfg"), false, 0x00, 0x00},
        {QStringLiteral("cfg/init.load"), QStringLiteral("cfg"), true, 0x04, 0x21},
    };
    for (const LoadFileSettings& s : settings) {
        const DownloadPlan plan = LoadFileParser(s).parse(text);
        checkPlan(plan, lineCount);
        // A load file may only yield pauses and script loads, never register or block writes.
        for (const DownloadStep& step : plan.steps)
            require(std::holds_alternative<Pause>(step) || std::holds_alternative<ScriptLoad>(step));
    }
    return 0;
}
