// The master configuration script: any text gives a run the window can carry
// out safely: selections within the eight cards and ASICs (never none),
// waits of 0 to 65535 ms, load names without surrounding blanks, no actions
// after an error, and log lines of the known kinds only.
#include "services/masterconfigscript.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void require(bool promise, const char* what)
{
    if (!promise) {
        std::fprintf(stderr, "master config fuzz: %s\n", what);
        std::abort();
    }
}

bool knownLine(const QString& line)
{
    return line.startsWith(QLatin1String("KAVRI_SELECT")) || line.startsWith(QLatin1String("ASIC_SELECT")) ||
           line.endsWith(QLatin1String(" not defined properly. Id must be in the range of [1-8]")) ||
           line.startsWith(QLatin1String("Warning: "));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const MasterConfigScript script = ParseMasterConfig(text);
    for (const QString& line : script.log)
        require(knownLine(line), "only the script's own log lines");
    require(script.actions.size() <= SplitScriptLines(text).size(), "at most one action per line");
    if (!script.ok) {
        require(script.actions.isEmpty(), "nothing runs after an error");
        require(!script.log.isEmpty() && script.log.last().startsWith(QLatin1String("ERROR: ")),
                "an error ends with its line");
        return 0;
    }
    require(script.cardMask != 0 && script.asicMask != 0, "some card and ASIC are always addressed");
    for (const MasterConfigAction& a : script.actions) {
        if (a.kind == MasterConfigAction::Wait)
            require(a.waitMs >= 0 && a.waitMs <= 65535, "waits are bounded");
        else
            require(a.file == a.file.trimmed() && !a.file.contains(QLatin1Char('#')), "load names are clean");
    }
    // The folder of a script named by the text's first line is a prefix of it.
    const QString path = SplitScriptLines(text).first();
    require(path.startsWith(MasterConfigFolder(path)), "the folder is a prefix of the script's path");
    return 0;
}
