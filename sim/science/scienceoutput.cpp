#include "science/scienceoutput.h"

#include "core/control.h"
#include "engines/framesource.h"
#include "ethernetmodule/modulescience.h"
#include "generators/framepattern.h"
#include "links/linkcamlink.h"
#include "links/linkusb.h"
#include "model/sciencefifo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <stdexcept>

namespace kavrisim {

namespace {

constexpr uint16_t kRegCamLinkOutput = 0x01C0;
constexpr uint16_t kRegCamLinkWidth = 0x01C2;
constexpr uint16_t kRegCamLinkHeight = 0x01C3;
constexpr uint16_t kRegGigeOutput = 0x01D0;
constexpr uint16_t kRegUsbOutput = 0x01E0;
constexpr uint16_t kOutputOn = 0x0001;
constexpr uint16_t kUsbSecondPipe = 0x0100;
constexpr uint8_t kUsbFirstPipe = 0x82, kUsbScienceOnlyPipe = 0x83;
constexpr uint8_t kTwoChannels = 1;
constexpr size_t kDefaultChunk = 65519; // prime: pieces line up with neither frames nor pixels
constexpr size_t kLargestChunk = 16u << 20;
constexpr size_t kBytesPerTurn = 8u << 20; // then the loop serves the other connections
constexpr auto kLinkPoll = std::chrono::milliseconds(5);
// A link that had data to send while the emulator's loop was held sends what
// it owes for that time afterwards, up to this much of it.
constexpr double kLongestCatchUp = 1.0; // seconds
// A link that the PC held back (or that was not ready) saves this much.
constexpr double kHeldBackCredit = 0.020; // seconds
// Bytes per second, near the links' real rates; Camera Link in its base configuration.
constexpr double kGigeRate = 110e6, kUsbRate = 350e6, kCamLinkRate = 255e6;

using Output = ScienceFifo::Output;

struct Route {
    Output output = Output::None;
    uint8_t pipe = 0;        // USB
    uint32_t width = 0;      // Camera Link frame, in clocks
    uint32_t height = 0;
    camlinkwire::ClockFormat format = camlinkwire::OnePixel16;

    // Bytes of one Camera Link frame in the FIFO: 16-bit pixels, two per clock in 12-bit mode.
    uint64_t frameBytes() const { return uint64_t(width) * height * (format == camlinkwire::TwoPixels12 ? 4 : 2); }
};

class ScienceOutput : public Behaviour, public ScienceSources, public std::enable_shared_from_this<ScienceOutput> {
public:
    explicit ScienceOutput(Simulator& sim) : m_sim(sim) {}

    void attach(Bus& bus) override
    {
        std::weak_ptr<ScienceOutput> weak = weak_from_this();
        const std::string name = bus.name();
        bus.scienceFifo().onData = [weak, name] {
            if (auto self = weak.lock())
                self->schedule(name);
        };
    }

    bool writeCard(Bus& bus, Card&, uint16_t address, uint16_t value, Clock::time_point) override
    {
        if (isConnectionBlock(address)) {
            ModuleScience* m = module(bus.name());
            if (m)
                m->writeWord(address - ModuleScience::kFirstRegister, value);
            return m != nullptr;
        }
        if (address == kRegGigeOutput || address == kRegUsbOutput || address == kRegCamLinkOutput)
            schedule(bus.name());
        return false; // the words are kept in the card's memory as written
    }

    std::optional<uint16_t> readCard(Bus& bus, Card&, uint16_t address, Clock::time_point) override
    {
        if (!isConnectionBlock(address))
            return {};
        if (ModuleScience* m = module(bus.name()))
            return m->readWord(address - ModuleScience::kFirstRegister);
        return {};
    }

    void cardReset(Bus& bus, Card&) override { schedule(bus.name()); }

    std::string command(const ControlArgs& a);

    // Model mutex held: a card's write starts its pattern.
    void startSource(const std::string& busName, std::shared_ptr<const FrameContent> content, uint64_t frames,
                     Output link) override
    {
        Chain& c = restart(busName, kDefaultChunk, -1);
        c.source->start(std::move(content), frames, rateFor(c, link));
    }
    void stopSource(const std::string& busName) override { chain(busName).source->stop(); }

private:
    struct Chain {
        std::shared_ptr<FrameSource> source;
        size_t chunk = kDefaultChunk;
        double linkRate = -1; // bytes per second; below 0 the link's default, 0 unpaced
        double credit = 0;
        Clock::time_point refilled{};
        bool pumpQueued = false;
        const char* waiting = "nothing";
        bool idle = true;      // the link waited for data
        bool heldBack = false; // the link waited for the PC or for the link to be ready
        uint64_t sent = 0; // bytes passed to a link
        std::vector<uint8_t> camLinkFrame; // the frame on the cable, its memory kept for the next
    };

    static bool isConnectionBlock(uint16_t address)
    {
        return address >= ModuleScience::kFirstRegister &&
               address < ModuleScience::kFirstRegister + ModuleScience::kWords;
    }

    Chain& chain(const std::string& busName);
    Chain& restart(const std::string& busName, size_t chunk, double linkRate);
    ModuleScience* module(const std::string& busName);
    std::string usbSerial(const std::string& busName) const;
    Route route(const std::string& busName);
    double rateFor(const Chain& c, Output output) const;
    void schedule(const std::string& busName, Clock::duration delay = {});
    void pump(const std::string& busName);
    bool sendCamLinkFrame(Chain& c, ScienceFifo& fifo, const Route& r, const std::string& busName);
    bool paceAllows(Chain& c, double rate, size_t n, const std::string& busName, Clock::time_point dataDue);
    static void wait(Chain& c, const char* reason, bool heldBack = false);
    std::string status(const std::string& busName);
    std::string start(const std::string& busName, const ControlArgs& a);
    std::string rateCommand(const ControlArgs& a);

    Simulator& m_sim;
    std::map<std::string, Chain> m_chains;
    std::map<std::string, std::unique_ptr<ModuleScience>> m_modules; // null: the chain has no module
    double m_gigeRate = kGigeRate;
    double m_usbRate = kUsbRate;
    double m_camLinkRate = kCamLinkRate;
};

ScienceOutput::Chain& ScienceOutput::chain(const std::string& busName)
{
    Chain& c = m_chains[busName];
    if (!c.source)
        c.source = std::make_shared<FrameSource>(m_sim, busName);
    return c;
}

ModuleScience* ScienceOutput::module(const std::string& busName)
{
    auto it = m_modules.find(busName);
    if (it == m_modules.end()) {
        std::unique_ptr<ModuleScience> created;
        for (const ModuleSpec& setup : m_sim.modules()) // the chain's first module carries its science data
            if (setup.bus == busName) {
                created = std::make_unique<ModuleScience>(m_sim, setup);
                std::weak_ptr<ScienceOutput> weak = shared_from_this();
                created->onStateChanged = [weak, busName] {
                    if (auto self = weak.lock())
                        self->schedule(busName);
                };
                break;
            }
        it = m_modules.emplace(busName, std::move(created)).first;
    }
    return it->second.get();
}

std::string ScienceOutput::usbSerial(const std::string& busName) const
{
    for (const UsbDeviceSpec& setup : m_sim.usbDevices())
        if (setup.bus == busName)
            return setup.serial;
    return {};
}

// GigE first, then USB, then Camera Link: the first output that is on and ready.
Route ScienceOutput::route(const std::string& busName)
{
    bool gige = false, usb = false, secondPipe = false;
    Route camLink;
    {
        std::lock_guard<std::mutex> lock(m_sim.modelMutex());
        Bus& bus = m_sim.bus(busName);
        for (int slot = 1; slot <= 8; ++slot)
            if (Card* card = bus.card(slot)) {
                gige |= (card->reg(kRegGigeOutput) & kOutputOn) != 0;
                const uint16_t usbWord = card->reg(kRegUsbOutput);
                if (usbWord & kOutputOn) {
                    usb = true;
                    secondPipe |= (usbWord & kUsbSecondPipe) != 0;
                }
                if ((card->reg(kRegCamLinkOutput) & kOutputOn) && camLink.output == Output::None)
                    camLink = Route{Output::CameraLink, 0, uint32_t(card->reg(kRegCamLinkWidth)) + 1,
                                    uint32_t(card->reg(kRegCamLinkHeight)) + 1,
                                    card->camLinkTwelveBit ? camlinkwire::TwoPixels12 : camlinkwire::OnePixel16};
            }
    }
    if (gige) {
        ModuleScience* m = module(busName);
        if (m && m->streaming())
            return {Output::Gige};
    }
    if (usb) {
        const std::string serial = usbSerial(busName);
        const uint8_t channels = serial.empty() ? 0 : m_sim.usb().presentChannelConfig(serial);
        const uint8_t pipe = secondPipe ? kUsbScienceOnlyPipe : kUsbFirstPipe;
        if (channels != 0 && (pipe == kUsbFirstPipe || channels == kTwoChannels))
            return {Output::Usb, pipe};
    }
    return camLink;
}

double ScienceOutput::rateFor(const Chain& c, Output output) const
{
    if (c.linkRate >= 0)
        return c.linkRate;
    switch (output) {
    case Output::Gige:
        return m_gigeRate;
    case Output::Usb:
        return m_usbRate;
    default:
        return m_camLinkRate;
    }
}

void ScienceOutput::schedule(const std::string& busName, Clock::duration delay)
{
    Chain& c = chain(busName);
    if (c.pumpQueued)
        return;
    c.pumpQueued = true;
    std::weak_ptr<ScienceOutput> weak = shared_from_this();
    auto task = [weak, busName] {
        if (auto self = weak.lock())
            self->pump(busName);
    };
    if (delay == Clock::duration::zero())
        m_sim.loop().post(task);
    else
        m_sim.loop().at(Clock::now() + delay, task);
}

// Token bucket at the link's rate. The link saves the time it could have
// used: since it last sent, or, when it waited for data, since those data
// were due (a source that came late because the loop was held says when);
// up to kLongestCatchUp, so that after the emulator's loop was held the link
// sends what it owes and keeps its average pace. A link the PC held back
// saves little: a real one does not come back faster than it runs.
bool ScienceOutput::paceAllows(Chain& c, double rate, size_t n, const std::string& busName, Clock::time_point dataDue)
{
    const auto now = Clock::now();
    const Clock::time_point from = c.idle ? std::max(c.refilled, dataDue) : c.refilled;
    const double seconds = std::max(0.0, std::chrono::duration<double>(now - from).count());
    const double cap = rate * (c.heldBack ? kHeldBackCredit : kLongestCatchUp);
    c.refilled = now;
    c.idle = c.heldBack = false;
    c.credit = std::min(c.credit + rate * seconds, std::max(2.0 * double(n), cap));
    if (c.credit >= double(n)) {
        c.credit -= double(n);
        return true;
    }
    const double waitMs = std::ceil((double(n) - c.credit) / rate * 1000.0);
    wait(c, "pace");
    schedule(busName, std::chrono::milliseconds(std::max<long long>(1, (long long)waitMs)));
    return false;
}

// heldBack: the PC (no room) or the link (not ready) holds the data back.
void ScienceOutput::wait(Chain& c, const char* reason, bool heldBack)
{
    c.waiting = reason;
    c.idle = std::strcmp(reason, "nothing") == 0;
    c.heldBack = heldBack;
}

// Camera Link has no flow control: a whole frame goes out once the FIFO holds
// it, at the cable's pace, whether or not a board takes it.
bool ScienceOutput::sendCamLinkFrame(Chain& c, ScienceFifo& fifo, const Route& r, const std::string& busName)
{
    const uint64_t frameBytes = r.frameBytes();
    ScienceFifo::LinkFifo& link = fifo.link;
    if (link.bytes() + fifo.held() < frameBytes) {
        wait(c, "nothing");
        return false;
    }
    const double rate = rateFor(c, Output::CameraLink);
    if (rate > 0 && !paceAllows(c, rate, size_t(frameBytes), busName, fifo.frontDue()))
        return false;
    std::vector<uint8_t>& frame = c.camLinkFrame;
    frame.resize(static_cast<size_t>(frameBytes));
    const size_t early = std::min<size_t>(link.bytes(), frame.size()); // a piece a GigE or USB output left
    std::copy(link.front(), link.front() + early, frame.begin());
    link.offset += early;
    fifo.take(frame.data() + early, frame.size() - early);
    m_sim.camlink().sendFrame(r.width, r.height, r.format, frame);
    c.sent += frameBytes;
    return true;
}

void ScienceOutput::pump(const std::string& busName)
{
    Chain& c = chain(busName);
    c.pumpQueued = false;
    ScienceFifo& fifo = m_sim.bus(busName).scienceFifo();
    ScienceFifo::LinkFifo& link = fifo.link;
    std::weak_ptr<ScienceOutput> weak = shared_from_this();
    auto onRoom = [weak, busName] {
        if (auto self = weak.lock())
            self->schedule(busName);
    };
    size_t budget = kBytesPerTurn;
    while (budget > 0) {
        const Route r = route(busName);
        if (r.output == Output::CameraLink) {
            link.full = false;
            if (!sendCamLinkFrame(c, fifo, r, busName))
                return;
            budget -= std::min<size_t>(budget, size_t(r.frameBytes()));
            continue;
        }
        if (link.bytes() == 0) {
            if (fifo.held() == 0) {
                wait(c, "nothing");
                return; // the FIFO calls again when a frame comes
            }
            if (r.output == Output::None) {
                wait(c, "link", true);
                schedule(busName, kLinkPoll);
                return;
            }
            const size_t n = size_t(std::min<uint64_t>(c.chunk, fifo.held()));
            const double rate = rateFor(c, r.output);
            if (rate > 0 && !paceAllows(c, rate, n, busName, fifo.frontDue()))
                return;
            link.data.resize(n);
            link.offset = 0;
            fifo.take(link.data.data(), n);
        }
        if (r.output == Output::None) {
            wait(c, "link", true);
            schedule(busName, kLinkPoll);
            return;
        }
        link.output = r.output;
        const uint8_t* data = link.front();
        const size_t left = link.bytes();
        size_t taken = 0;
        bool pcHoldsBack = true; // the PC's socket buffer or the bridge's buffer is full
        if (r.output == Output::Gige) {
            taken = module(busName)->send(data, left, onRoom);
        } else {
            const UsbServer::PipeOffer offer =
                m_sim.usb().offerPipeData(usbSerial(busName), r.pipe, data, left, taken, onRoom);
            if (offer == UsbServer::PipeOffer::Closed) {
                wait(c, "link", true);
                schedule(busName, kLinkPoll);
                return;
            }
            pcHoldsBack = offer != UsbServer::PipeOffer::Busy; // not the emulator's own socket to the stand-in
        }
        link.offset += taken;
        c.sent += taken;
        link.full = taken < left;
        if (link.full) {
            wait(c, "room", pcHoldsBack); // onRoom calls again once the PC has taken data
            return;
        }
        budget -= std::min(budget, taken);
    }
    schedule(busName);
}

std::string ScienceOutput::status(const std::string& busName)
{
    Bus& bus = m_sim.bus(busName); // an unknown chain is an error
    Chain& c = chain(busName);
    FrameSource& s = *c.source;
    const ScienceFifo& fifo = bus.scienceFifo();
    const uint64_t frameBytes = s.frameBytes();
    const bool running = s.running();
    const bool drained = fifo.held() == 0 && fifo.link.bytes() == 0;
    const char* waiting = c.waiting;
    if (drained && !running && s.finished())
        waiting = "done";
    std::ostringstream out;
    out << "running " << (running ? 1 : 0) << "\n"
        << "pixels " << s.framePixels() << "\n"
        << "frames " << s.frames() << "\n"
        << "produced " << s.produced() << "\n"
        << "lost " << s.lost() << "\n"
        << "held " << fifo.held() + fifo.link.bytes() << "\n"
        << "sent " << c.sent << "\n"
        << "framesSent " << (frameBytes ? c.sent / frameBytes : 0) << "\n"
        << "waiting " << waiting << "\n";
    return out.str();
}

double parseRate(const std::string& text) { return text == "unpaced" ? 0.0 : double(parseNumber(text)); }

const char kUsage[] =
    "science BUS start PIXELS [frames=N] [rate=BYTES_PER_S|unpaced] [chunk=BYTES] [link=BYTES_PER_S|unpaced] | "
    "science BUS stop | science BUS status | science rate gige|usb|camlink BYTES_PER_S|unpaced";

std::string ScienceOutput::start(const std::string& busName, const ControlArgs& a)
{
    const uint64_t pixels = parseNumber(a[3]);
    uint64_t frames = 0;
    double rate = FrameSource::kDefaultRate, linkRate = -1;
    size_t chunk = kDefaultChunk;
    for (size_t i = 4; i < a.size(); ++i) {
        const auto eq = a[i].find('=');
        const std::string key = a[i].substr(0, eq), value = eq == std::string::npos ? "" : a[i].substr(eq + 1);
        if (key == "frames")
            frames = parseNumber(value);
        else if (key == "rate")
            rate = parseRate(value);
        else if (key == "chunk")
            chunk = parseNumber(value);
        else if (key == "link")
            linkRate = parseRate(value);
        else
            throw std::invalid_argument(std::string("usage: ") + kUsage);
    }
    if (pixels == 0 || chunk == 0 || chunk > kLargestChunk)
        throw std::invalid_argument("PIXELS must be above 0 and chunk 1 to " + std::to_string(kLargestChunk));
    std::lock_guard<std::mutex> lock(m_sim.modelMutex());
    restart(busName, chunk, linkRate).source->start(std::make_shared<PatternContent>(pixels), frames, rate);
    return "";
}

// The outputs' settings and counts for a new run of the chain's source.
ScienceOutput::Chain& ScienceOutput::restart(const std::string& busName, size_t chunk, double linkRate)
{
    Chain& c = chain(busName);
    c.chunk = chunk;
    c.linkRate = linkRate;
    c.credit = 0;
    c.refilled = Clock::now();
    c.sent = 0;
    wait(c, "nothing");
    return c;
}

std::string ScienceOutput::command(const ControlArgs& a)
{
    if (a.size() >= 2 && a[1] == "rate")
        return rateCommand(a);
    if (a.size() < 3)
        throw std::invalid_argument(std::string("usage: ") + kUsage);
    const std::string& busName = a[1];
    m_sim.bus(busName);
    if (a[2] == "status")
        return status(busName);
    if (a[2] == "stop") {
        chain(busName).source->stop(); // what the card already holds still goes out
        return "";
    }
    if (a[2] != "start" || a.size() < 4)
        throw std::invalid_argument(std::string("usage: ") + kUsage);
    return start(busName, a);
}

std::string ScienceOutput::rateCommand(const ControlArgs& a)
{
    if (a.size() != 4 || (a[2] != "gige" && a[2] != "usb" && a[2] != "camlink"))
        throw std::invalid_argument("usage: science rate gige|usb|camlink BYTES_PER_S|unpaced");
    (a[2] == "gige" ? m_gigeRate : a[2] == "usb" ? m_usbRate : m_camLinkRate) = parseRate(a[3]);
    return "";
}

} // namespace

std::shared_ptr<ScienceSources> installScienceOutput(Simulator& sim)
{
    auto output = std::make_shared<ScienceOutput>(sim);
    sim.addBehaviour(output);
    sim.addControlCommand("science", "science BUS start|stop|status ... | science rate gige|usb|camlink RATE",
                          [output](const ControlArgs& a) { return output->command(a); });
    sim.addControlCommand("reenumerate", "reenumerate SERIAL MS", [&sim](const ControlArgs& a) -> std::string {
        if (a.size() != 3)
            throw std::invalid_argument("usage: reenumerate SERIAL MS");
        sim.usb().setReenumerateMs(a[1], int(parseNumber(a[2])));
        return "";
    });
    return output;
}

} // namespace kavrisim
