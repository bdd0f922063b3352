/*
 * Keeps per-bus frame layouts and per-ASIC scenes, set and shown through the "layout" and "scene"
 * control commands. installFrameSettings registers both commands, and each runs under the model
 * mutex. layout and scene return the stored value, or a default when none is stored: FrameLayout{}
 * for a layout, HxrgScene::forAsic for a scene. Each command parses key=value arguments, stores
 * the result only when every argument is valid, and prints the resulting settings one per line.
 */
#include "science/framesettings.h"

#include "behaviours/devicestate.h"
#include "core/control.h"

#include <cmath>
#include <iomanip>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace kavrisim {

namespace {
const char* const kLayoutUsage =
    "layout BUS [guide=GX,GY,READS,START,BETWEEN[,end]] [extra=N] [sort=MODE,CHANNELS,HEADERS] [clrow=N[,VALUE]] | "
    "layout BUS off | layout BUS";
const char* const kSceneUsage = "scene BUS ASIC [bias=X] [outputstep=X] [framestep=X] [rowdrift=X] [flux=X] "
                                "[sigma=X] [seed=N] [ipcfraction=X]";

// Empty fields between commas are kept ("1,,2" gives three parts); an empty text gives no parts,
// and a trailing comma adds none.
std::vector<std::string> splitCommas(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        out.push_back(part);
    return out;
}

// Values above top are rejected here, so the uint16_t and uint8_t casts at the callers cannot
// truncate.
uint32_t bounded(const std::string& text, uint32_t top)
{
    const unsigned long v = parseNumber(text);
    if (v > top)
        throw std::invalid_argument(text + " is above " + std::to_string(top));
    return uint32_t(v);
}

// stod must use the whole text and give a finite value, so "1.5x", "inf" and "nan" fail. Its own
// exceptions are turned into the same message.
double real(const std::string& text)
{
    size_t used = 0;
    double v = 0;
    try {
        v = std::stod(text, &used);
    } catch (const std::exception&) {
        throw std::invalid_argument("not a number: " + text);
    }
    if (used != text.size() || !std::isfinite(v))
        throw std::invalid_argument("not a number: " + text);
    return v;
}

std::string describe(const FrameLayout& l)
{
    std::ostringstream out;
    const GuideWindows& g = l.guide;
    out << "guide " << g.width << "," << g.height << "," << g.reads << "," << g.startRows << "," << g.betweenRows
        << (g.endWindow ? ",end" : "") << "\n"
        << "extra " << l.extraPixels << "\n"
        << "sort " << int(l.channels.mode) << "," << int(l.channels.channels) << "," << int(l.channels.headers) << "\n"
        << "clrow " << l.camLinkOverhead << "," << l.camLinkFill << "\n";
    return out.str();
}

std::string describe(const HxrgScene& s)
{
    std::ostringstream out;
    out << std::setprecision(17); // read back exactly by tests that render the same frames
    out << "bias " << s.bias << "\noutputstep " << s.outputStep << "\nframestep " << s.frameStep << "\nrowdrift "
        << s.rowDrift << "\nflux " << s.flux << "\nsigma " << s.sigma << "\nseed " << s.seed << "\nipcfraction "
        << s.ipcFraction << "\n";
    return out.str();
}
}

FrameLayout FrameSettings::layout(const std::string& bus) const
{
    auto it = m_layouts.find(bus);
    // A bus that was never configured reads as the default layout.
    return it == m_layouts.end() ? FrameLayout{} : it->second;
}

HxrgScene FrameSettings::scene(const std::string& bus, int asicSlot) const
{
    auto it = m_scenes.find({bus, asicSlot});
    return it == m_scenes.end() ? HxrgScene::forAsic(asicSlot) : it->second;
}

std::string FrameSettings::layoutCommand(const std::vector<std::string>& a)
{
    if (a.size() < 2)
        throw std::invalid_argument(std::string("usage: ") + kLayoutUsage);
    const std::string& bus = a[1];
    if (a.size() == 2)
        return describe(layout(bus));
    // The layout starts from defaults, not from the stored one, so any option left out is reset
    // and "off" stores the plain default.
    FrameLayout l;
    if (!(a.size() == 3 && a[2] == "off")) {
        for (size_t i = 2; i < a.size(); ++i) {
            const auto eq = a[i].find('=');
            const std::string key = a[i].substr(0, eq);
            const std::vector<std::string> v = splitCommas(eq == std::string::npos ? "" : a[i].substr(eq + 1));
            // guide takes five numbers; an optional sixth word "end" sets endWindow.
            if (key == "guide" && (v.size() == 5 || (v.size() == 6 && v[5] == "end"))) {
                l.guide = GuideWindows{uint16_t(bounded(v[0], 0xFFFF)), uint16_t(bounded(v[1], 0xFFFF)),
                                       uint16_t(bounded(v[2], 0xFFFF)), uint16_t(bounded(v[3], 0xFFFF)),
                                       uint16_t(bounded(v[4], 0xFFFF)), v.size() == 6};
                // The layout is stored only after the loop, so this error leaves the previous
                // layout in place.
                if (!l.guide.on())
                    throw std::invalid_argument("guide windows need a size, reads and rows between them");
            } else if (key == "extra" && v.size() == 1) {
                l.extraPixels = bounded(v[0], 0xFFFFFF);
            } else if (key == "sort" && v.size() == 3) {
                l.channels = ChannelInterleave{uint8_t(bounded(v[0], 255)), uint8_t(bounded(v[1], 255)),
                                               uint8_t(bounded(v[2], 255))};
            } else if (key == "clrow" && (v.size() == 1 || v.size() == 2)) {
                l.camLinkOverhead = bounded(v[0], 0xFFFF);
                // The fill defaults to 0 when only the overhead is given.
                l.camLinkFill = v.size() == 2 ? uint16_t(bounded(v[1], 0xFFFF)) : 0;
            } else {
                // An unknown key, a wrong value count, or a bare word fails the whole command;
                // "off" is accepted only as the single argument.
                throw std::invalid_argument(std::string("usage: ") + kLayoutUsage);
            }
        }
    }
    m_layouts[bus] = l;
    return describe(l);
}

std::string FrameSettings::sceneCommand(Simulator& sim, const std::vector<std::string>& a)
{
    if (a.size() < 3)
        throw std::invalid_argument(std::string("usage: ") + kSceneUsage);
    // The scene is keyed by the bus name and the slot that controlAsic resolves.
    const int slot = controlAsic(sim, a[1], a[2]).slot();
    // Unlike layout, the current scene is the starting point, so only the named keys change.
    HxrgScene s = scene(a[1], slot);
    for (size_t i = 3; i < a.size(); ++i) {
        const auto eq = a[i].find('=');
        if (eq == std::string::npos)
            throw std::invalid_argument(std::string("usage: ") + kSceneUsage);
        const std::string key = a[i].substr(0, eq), value = a[i].substr(eq + 1);
        // seed is parsed as an integer and the other keys as reals. A negative sigma falls through
        // to the usage error.
        if (key == "seed")
            s.seed = parseNumber(value);
        else if (key == "bias")
            s.bias = real(value);
        else if (key == "outputstep")
            s.outputStep = real(value);
        else if (key == "framestep")
            s.frameStep = real(value);
        else if (key == "rowdrift")
            s.rowDrift = real(value);
        else if (key == "flux")
            s.flux = real(value);
        else if (key == "sigma" && real(value) >= 0)
            s.sigma = real(value);
        else if (key == "ipcfraction")
            s.ipcFraction = real(value);
        else
            throw std::invalid_argument(std::string("usage: ") + kSceneUsage);
    }
    // Nothing is stored until every argument has parsed, so a bad argument leaves the previous
    // scene.
    m_scenes[{a[1], slot}] = s;
    return describe(s);
}

std::shared_ptr<FrameSettings> installFrameSettings(Simulator& sim)
{
    auto settings = std::make_shared<FrameSettings>();
    // The lambdas hold the settings by shared_ptr, keeping them alive as long as the commands, and
    // hold sim by reference.
    sim.addControlCommand("layout", kLayoutUsage, [&sim, settings](const std::vector<std::string>& a) {
        // m_layouts and m_scenes are read and changed under the model mutex taken here.
        std::lock_guard<std::mutex> lock(sim.modelMutex());
        if (a.size() > 1)
            sim.bus(a[1]); // an unknown chain is an error
        return settings->layoutCommand(a);
    });
    sim.addControlCommand("scene", kSceneUsage, [&sim, settings](const std::vector<std::string>& a) {
        std::lock_guard<std::mutex> lock(sim.modelMutex());
        return settings->sceneCommand(sim, a);
    });
    return settings;
}

} // namespace kavrisim
