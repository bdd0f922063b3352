/*
 * Reads the emulator's scene and layout through its text control replies and feeds them, together
 * with the ASIC and card models, to the emulator's own frame generators, so that tests get the
 * pixels the chain should send. EmulatedRamp builds the per-ASIC ramps and the layout once, at
 * construction. Its next() then walks the first ASIC's ramp plan and renders each planned frame
 * for the whole chain.
 */
#include "emulatedframes.h"

#include "behaviours/multiasic.h"

#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace {
// The "key value" lines of a control reply (without its closing "ok").
std::map<std::string, std::string> replyFields(const std::string& reply)
{
    std::map<std::string, std::string> fields;
    std::istringstream in(reply);
    // Reads whitespace-separated pairs, so "bias 100 flux 2.5 ok" gives bias and flux; the lone
    // closing "ok" has no partner and ends the loop, and a repeated key keeps its last value.
    for (std::string key, value; in >> key >> value;)
        fields[key] = value;
    // An "error:" key marks a failed command; the whole reply text goes into the exception.
    if (fields.count("error:"))
        throw std::runtime_error(reply);
    return fields;
}

std::vector<unsigned long> numbers(const std::string& text)
{
    std::vector<unsigned long> out;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        out.push_back(part == "end" ? 1 : std::stoul(part));
    return out;
}

std::vector<kavrisim::AsicRamp> asicRamps(kavrisim::Simulator& sim, const std::string& bus,
                                          const std::vector<int>& asics)
{
    std::vector<kavrisim::HxrgScene> scenes;
    for (int slot : asics)
        scenes.push_back(emulatedScene(sim, bus, slot));
    std::lock_guard<std::mutex> lock(sim.modelMutex());
    std::vector<kavrisim::AsicRamp> out;
    kavrisim::Bus& b = sim.bus(bus);
    for (size_t i = 0; i < asics.size(); ++i) {
        const kavrisim::Asic* asic = b.asic(asics[i]);
        if (!asic)
            throw std::invalid_argument("no ASIC " + std::to_string(asics[i]));
        const kavrisim::Card* card = b.cardOfAsic(*asic);
        // An ASIC with no card passes 0 in place of the card's register 0x0010.
        out.push_back(kavrisim::AsicRamp::of(*asic, card ? card->reg(0x0010) : 0, scenes[i]));
    }
    return out;
}
}

kavrisim::HxrgScene emulatedScene(kavrisim::Simulator& sim, const std::string& bus, int asic)
{
    auto f = replyFields(sim.control("scene " + bus + " " + std::to_string(asic)));
    kavrisim::HxrgScene s;
    s.bias = std::stod(f.at("bias"));
    s.outputStep = std::stod(f.at("outputstep"));
    s.frameStep = std::stod(f.at("framestep"));
    s.rowDrift = std::stod(f.at("rowdrift"));
    s.flux = std::stod(f.at("flux"));
    s.sigma = std::stod(f.at("sigma"));
    s.seed = std::stoull(f.at("seed"));
    s.ipcFraction = std::stod(f.at("ipcfraction"));
    return s;
}

kavrisim::FrameLayout emulatedLayout(kavrisim::Simulator& sim, const std::string& bus)
{
    auto f = replyFields(sim.control("layout " + bus));
    kavrisim::FrameLayout l;
    const auto g = numbers(f.at("guide"));
    // The flag is true when the list has a sixth item, whatever it is; fewer than five items make
    // at() throw.
    l.guide = kavrisim::GuideWindows{uint16_t(g.at(0)), uint16_t(g.at(1)), uint16_t(g.at(2)), uint16_t(g.at(3)),
                                     uint16_t(g.at(4)), g.size() > 5};
    l.extraPixels = uint32_t(std::stoul(f.at("extra")));
    const auto s = numbers(f.at("sort"));
    l.channels = kavrisim::ChannelInterleave{uint8_t(s.at(0)), uint8_t(s.at(1)), uint8_t(s.at(2))};
    const auto c = numbers(f.at("clrow"));
    l.camLinkOverhead = uint32_t(c.at(0));
    l.camLinkFill = uint16_t(c.at(1));
    return l;
}

EmulatedRamp::EmulatedRamp(kavrisim::Simulator& sim, const std::string& bus, const std::vector<int>& asics)
    : m_asics(asicRamps(sim, bus, asics)), m_layout(emulatedLayout(sim, bus)), m_plan(m_asics.front().ramp)
{
    std::lock_guard<std::mutex> lock(sim.modelMutex());
    // The block size is taken from the bus's multi-ASIC mode under the model lock, after the
    // initialisers have released it.
    m_block = kavrisim::MultiAsicMode::of(sim.bus(bus)).block;
}

bool EmulatedRamp::next(std::vector<uint16_t>& frame)
{
    if (!m_plan.next(m_planned))
        return false;
    frame = kavrisim::renderChainFrame(m_asics, m_planned, m_layout, m_block);
    return true;
}

uint64_t EmulatedRamp::framePixels() const
{
    uint64_t n = 0;
    // Pixels per chain frame are the sum, over the ASICs, of what the layout sends for each
    // readout's width and height.
    for (const auto& a : m_asics)
        n += m_layout.sentPixels(a.readout.width, a.readout.height);
    return n;
}

std::vector<uint16_t> cardPatternFrame(uint64_t frame, const kavrisim::CardPatternShape& shape)
{
    // The buffer is sized from shape.pixels() before render writes into its raw data.
    std::vector<uint16_t> out(size_t(shape.pixels()));
    kavrisim::CardTestPattern(shape).render(frame, out.data());
    return out;
}
