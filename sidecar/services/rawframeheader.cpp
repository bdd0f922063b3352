/*
 * Builds the FITS header of a raw frame from RawFrameFacts through a table of keywords. Each entry
 * gives the key, the value kind, the one function that yields the value, and either a fixed
 * comment or a function for it, and marks whether it applies only in window mode. rawFrameHeader
 * walks the table, skips window-only entries for full frames, and adds each entry through the
 * header's Add call for its kind. Adding a keyword means adding one table entry whose set function
 * matches its kind.
 */
#include "rawframeheader.h"

#include "services/hextext.h"
#include "services/kavriglobal.h"

#include <cmath>
#include <string>

namespace {

enum class Kind { Int, Float, String };

// The function matching `kind` must be set, and so must either `comment` or `commentOf`;
// rawFrameHeader calls whichever one it selects without checking for null.
struct Keyword {
    const char* key;
    Kind kind;
    bool windowOnly;
    // One of the three, after the kind.
    int (*intValue)(const RawFrameFacts&);
    float (*floatValue)(const RawFrameFacts&);
    QString (*textValue)(const RawFrameFacts&);
    const char* comment;                       // null: commentOf gives it
    QString (*commentOf)(const RawFrameFacts&);
};

using F = const RawFrameFacts&;

// Fills only the int value and a fixed comment, so window-only integers can be added in one call.
Keyword integer(const char* key, int (*value)(F), const char* comment, bool windowOnly = false)
{
    return {key, Kind::Int, windowOnly, value, nullptr, nullptr, comment, nullptr};
}

QString gainCaption(F f)
{
    // A gain code read back from the ASIC may lie beyond the 16 captions.
    const int gain = f.exposure.gain;
    // A code beyond the captions shows as the plain number: gain 20 gives "20".
    return gain < KAVRI_Global::ASIC_GAINS.size() ? KAVRI_Global::ASIC_GAINS.at(gain) : QString::number(gain);
}

float exposureTime(F f)
{
    // Fowler mode takes the stored exposure time; ramp mode multiplies the drop count by the frame
    // time, so 3 drops at 1.5 s give 4.5 s.
    return f.exposure.bFowler ? f.ramp.expTime : float(f.ramp.nDrops) * f.ramp.frameTime;
}

int wholeSeconds(float seconds)
{
    // Truncated toward zero; a time beyond an int is held at its end.
    if (!(std::fabs(seconds) < 2147483647.0f))
        return std::isnan(seconds) ? 0 : (seconds < 0 ? -2147483647 - 1 : 2147483647);
    return int(seconds);
}

// The header in its building order; the header keeps its entries in key
// order, so the file has them sorted whatever the order here.
const Keyword kKeywords[] = {
    integer("MUXTYPE", [](F f) { return int(f.exposure.muxType); }, "1:H1RG, 2:H2RG"),
    integer("CONNECT", [](F f) { return f.connect; }, "0: NONE, 1: USB, 2: GigE, 3: UART"),
    integer("SERIALN", [](F f) { return f.serialNumber; }, "KAVRI serial number"),
    integer("ACQTYPE", [](F) { return 2; }, "1=Opt, 2=Dark, 4=Lat, 0=Sys Gain, 9=MUXGain 8=Generic"),
    integer("CAMLINK", [](F f) { return f.cameraLink ? 1 : 0; }, "Camlink enabled"),
    integer("FASTMODE", [](F f) { return int(f.exposure.bFastMode); }, "1: FastMode, 0: SlowMode"),
    integer("NEXTRAP", [](F f) { return int(f.ramp.nExtraPixels); }, "Num of extral pixels per row"),
    integer("NEXTRAL", [](F f) { return int(f.ramp.nExtraLines); }, "Num of extral rows per frame"),
    integer("REFOUT", [](F f) { return int(f.exposure.refOutput); },
            "0 disabled RefOut; 1: enabled, ref row; 3: enabled, single ref pixel"),
    integer("REFPIXEL", [](F f) { return int(f.exposure.bInterleavedRef); },
            "Interleave reference pixel mode: 0 disabled; 1 enabled"),
    {"ACQTIME", Kind::String, false, nullptr, nullptr, [](F f) { return acquisitionTimeText(f.acquisitionTime); },
     "Acquisition time in UTC", nullptr},
    integer("NOUTPUTS", [](F f) { return int(f.exposure.nOutputs); }, "Number of detector outputs"),
    integer("WARM", [](F f) { return int(f.exposure.bWarm); }, "0- cold test; 1- warm test"),
    integer("CLOCKING", [](F f) { return int(f.exposure.bEnhancedClocking); },
            "0: normal clocking; 1: horizonal enhanced clocking"),
    integer("GlbRESET", [](F f) { return int(f.exposure.bGlobalReset); },
            "0- pixel-by-pixel or line-by-line rest; 1- global reset"),
    integer("FRMMODE", [](F f) { return int(f.exposure.bWindowMode); }, "0- full frame mode; 1- window mode"),
    integer("XSTART", [](F f) { return int(f.ramp.xStart); }, "Window start x", true),
    integer("XSTOP", [](F f) { return int(f.ramp.xStop); }, "Window stop x", true),
    integer("YSTART", [](F f) { return int(f.ramp.yStart); }, "Window start y", true),
    integer("YSTOP", [](F f) { return int(f.ramp.yStop); }, "Window stop y", true),
    integer("EXPMODE", [](F f) { return int(f.exposure.bFowler); }, "0-Ramp mode; 1- Fowler sampling mode"),
    integer("NRESETS", [](F f) { return int(f.ramp.nResets); }, "Number of resets before integration"),
    integer("FRMTIME", [](F f) { return wholeSeconds(f.ramp.frameTime); }, "Frame time"),
    {"EXPTIME", Kind::Float, false, nullptr, exposureTime, nullptr, "sec", nullptr},
    {"ASICGAIN", Kind::Int, false, [](F f) { return int(f.exposure.gain); }, nullptr, nullptr, nullptr,
     gainCaption},
    integer("AMPRESET", [](F f) { return int(f.exposure.bResetPerRow); },
            "0- Reset once per frame; 1- Reset once per row"),
    integer("KTCREMOV", [](F f) { return int(f.exposure.bKtcRemoval); }, "0- No kTC Removal; 1- kTC Removal"),
    {"SRCCUR", Kind::Int, false, [](F f) { return int(f.exposure.bufferedSource); }, nullptr, nullptr, nullptr,
     [](F f) { return f.bufferedSourceCaption; }},
    {"AMPINPUT", Kind::String, false, nullptr, nullptr, [](F f) { return ushort2hStr(f.exposure.preampInput); },
     "Preamp input", nullptr},
    {"SWVER", Kind::String, false, nullptr, nullptr, [](F f) { return f.version; }, "Software version number",
     nullptr},
};

} // namespace

QString acquisitionTimeText(const QDateTime& when)
{
    // Converts to UTC and keeps whole seconds, marking the time with a trailing Z.
    return when.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

FitsHeader rawFrameHeader(const RawFrameFacts& facts)
{
    FitsHeader header;
    for (const Keyword& k : kKeywords) {
        // The window corners are left out of full-frame headers.
        if (k.windowOnly && !facts.exposure.bWindowMode)
            continue;
        // A fixed comment is used as it is; otherwise the computed one is converted to UTF-8.
        const std::string comment =
            k.comment ? std::string(k.comment) : k.commentOf(facts).toUtf8().toStdString();
        switch (k.kind) {
        case Kind::Int:
            header.AddInt(k.key, k.intValue(facts), comment);
            break;
        case Kind::Float:
            header.AddFloat(k.key, k.floatValue(facts), comment);
            break;
        case Kind::String:
            header.AddString(k.key, k.textValue(facts).toUtf8().toStdString(), comment);
            break;
        }
    }
    return header;
}
