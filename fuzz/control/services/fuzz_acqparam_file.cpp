// The acquisition-parameter file: any text gives groups and log lines of the
// known kinds, at most one group per NAME line, and the set-up plans of every
// group keep their promises (frame counts from 16-bit fields, time-outs that
// fit an int, switch bits 0-23, frames that fit 32 bits).
#include "services/acqparamfile.h"
#include "services/acqsetup.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Prints which promise broke before aborting, so the crash output names the check.
void require(bool promise, const char* what)
{
    if (!promise) {
        std::fprintf(stderr, "acqparam fuzz: %s\n", what);
        std::abort();
    }
}

// Each log line must begin with one of these three prefixes; the rest of the line is free.
bool knownLine(const QString& line)
{
    return line.startsWith(QLatin1String("Invalid parameter line: ")) ||
           line.startsWith(QLatin1String("Invalid format for the line ")) ||
           line.startsWith(QLatin1String("No valid image acquisition parameter group in "));
}

void checkPlans(const KAVRI_Global::AcqParam& group)
{
    const RampPlan ramp = PlanAsicRamp({"3", "2", "4", "70000", "5", false, true}, group);
    require(ramp.ok == ramp.log.isEmpty(), "a ramp plan refuses with exactly its line");
    if (ramp.ok) {
        // With 3, 4 and 5 in the request, one exposure must hold 4 x (3 + 5) = 32 frames.
        require(ramp.frames == 4 * (3 + 5), "frames of one exposure");
        require(ramp.triggerTimeoutMs > 0 && ramp.frameTimeoutMs > 0, "time-outs");
        for (const AsicSwitch& s : ramp.switches)
            require(s.bit <= 23, "switch bits fit an ASIC register");
    }
    for (const ScienceLink link : {ScienceLink::CameraLink, ScienceLink::Usb, ScienceLink::GigE}) {
        const SciencePlan science =
            PlanScienceInterface({link, group.xSize, group.ySize, 0, QString::number(group.extraPixels), 0x03,
                                  true, true, "20"},
                                 group);
        require(science.ok == science.log.isEmpty(), "a science plan refuses with exactly its line");
        // Extra pixels count only off Camera Link and only up to 65535. For example, xSize 2048,
        // ySize 2048 and extraPixels 100 over USB give (4194304 + 100) x 2 = 8388808.
        const uint64_t extra = link == ScienceLink::CameraLink || group.extraPixels > 65535 ? 0 : group.extraPixels;
        if (science.ok)
            require(science.framePixels == (uint64_t(group.xSize) * group.ySize + extra) * 2, "frame pixels");
        // The routing plan is only checked for refusing with its line, once for each of the three
        // links, with mask 0xFF.
        const PatternFifoPlan fifo = PlanPatternFifo(group, link, 0xFF);
        require(fifo.ok == fifo.log.isEmpty(), "a routing plan refuses with exactly its line");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Parse reads the input through a QBuffer, as it would read the file, under the name
    // Config_Acquire.ini.
    const AcqParamFileResult result = AcqParamFile::Parse(buffer, QStringLiteral("Config_Acquire.ini"));
    require(result.read, "a parsed text counts as read");
    // Groups may not outnumber the input's lines, counted as newlines plus one.
    require(result.groups.size() <= bytes.count('\n') + 1, "at most one group per line");
    for (const QString& line : result.log)
        require(knownLine(line), "only the parser's own log lines");
    // An empty group list and a final "No valid ..." log line must come together, in both
    // directions.
    require(result.groups.isEmpty() ==
                (!result.log.isEmpty() && result.log.last().startsWith(QLatin1String("No valid"))),
            "no groups exactly when the last line says so");
    for (const KAVRI_Global::AcqParam& group : result.groups)
        checkPlans(group);
    const int chosen = AcqParamFile::ChooseIndex(result.groups, QStringLiteral("Ramp"));
    // -1 is allowed as no choice; any other index must lie inside the groups.
    require(chosen >= -1 && chosen < result.groups.size(), "a chosen index names a group");
    return 0;
}
