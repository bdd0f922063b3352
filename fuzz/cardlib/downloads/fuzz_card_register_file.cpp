// Card register files (.kvr), with a card mask and without one.
#include "downloads/cardregisterfile.h"
#include "fuzzinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QStringList lines = inputLines(data, size);
    for (unsigned short cardMask : {0x0000, 0x0105}) {
        const DownloadPlan plan = CardRegisterFileParser(QStringLiteral("fuzz.kvr"), cardMask).parse(lines);
        checkPlan(plan, lines.size());
        require(cardMask != 0 || plan.steps.isEmpty()); // a mask without cards writes nothing
        for (const DownloadStep& step : plan.steps)
            require(std::holds_alternative<RegisterWrite>(step) &&
                    std::get<RegisterWrite>(step).mask == (cardMask & 0xFF));
    }
    return 0;
}
