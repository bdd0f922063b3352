/*
 * Emulates the card's science output for each chain: a Source per bus holds a FrameStream, the
 * bytes already made and frames engines pushed, and pump moves them to the Ethernet module's
 * science connection or a USB input pipe at a paced rate. Card writes to the output or FIFO reset
 * words, module state changes and pushed frames call schedule, which keeps at most one pump task
 * queued per chain. Each pump turn picks the route from the cards' registers, fills `pending` from
 * pushed frames first and the stream second, and offers it to the link; a link that takes less
 * keeps the rest in `pending` until its room callback schedules again. installScienceOutput
 * registers the behaviour and the science and reenumerate control commands.
 */
#include "science/science_output.h"

#include "core/control.h"
#include "science/framepattern.h"
#include "science/framestream.h"
#include "links/link_usb.h"
#include "modules/module_science.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <sstream>
#include <stdexcept>

namespace kavrisim {

namespace {

constexpr uint16_t kRegFifoReset = 0x01A1;
constexpr uint16_t kRegGigeOutput = 0x01D0;
constexpr uint16_t kRegUsbOutput = 0x01E0;
constexpr uint16_t kOutputOn = 0x0001;
// Bit 8 of a card's USB output word picks kUsbScienceOnlyPipe over kUsbFirstPipe.
constexpr uint16_t kUsbSecondPipe = 0x0100;
constexpr uint8_t kUsbFirstPipe = 0x82, kUsbScienceOnlyPipe = 0x83;
constexpr uint8_t kTwoChannels = 1;
constexpr size_t kDefaultChunk = 65519; // prime: pieces line up with neither frames nor pixels
// Upper bound of the chunk= option.
constexpr size_t kLargestChunk = 16u << 20;
constexpr size_t kBytesPerTurn = 8u << 20; // then the loop serves the other connections
// How long pump waits before checking again a link that is off or not ready.
constexpr auto kLinkPoll = std::chrono::milliseconds(5);
// Used when a source's rate is below 0; `science rate` changes them.
constexpr double kGigeRate = 110e6, kUsbRate = 350e6; // bytes per second, near the links' real rates
// Compared in pushFrame with pushedBytes plus the new frame's bytes.
constexpr uint64_t kPushedLimit = 512ull << 20; // frames an engine pushed, held at most (then lost)

enum class Output { None, Gige, Usb };

// Output::None means no enabled link is ready; pipe matters only for USB.
struct Route {
    Output output = Output::None;
    uint8_t pipe = 0;
};

class ScienceOutput : public Behaviour, public ScienceFifo, public std::enable_shared_from_this<ScienceOutput> {
public:
    explicit ScienceOutput(Simulator& sim) : m_sim(sim) {}

    // Connection block words go to the chain's module, and the call returns true only when there
    // is one; a non-zero FIFO reset word clears the chain, and an output word write schedules a
    // pump so a newly enabled link starts.
    bool writeCard(Bus& bus, Card&, uint16_t address, uint16_t value, Clock::time_point) override
    {
        if (isConnectionBlock(address)) {
            ModuleScience* m = module(bus.name());
            if (m)
                m->writeWord(address - ModuleScience::kFirstRegister, value);
            return m != nullptr;
        }
        if (address == kRegFifoReset && value != 0)
            resetFifo(bus.name());
        else if (address == kRegGigeOutput || address == kRegUsbOutput)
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

    std::string command(const ControlArgs& a);
    std::string rateCommand(const ControlArgs& a);

    // Rate -1 takes the link's default pace at each piece.
    void startSource(const std::string& bus, std::shared_ptr<const FrameContent> content, uint64_t frames) override
    {
        start(bus, std::move(content), frames, -1, kDefaultChunk);
    }
    // m_sources[bus] makes an entry for a bus not seen before.
    void stopSource(const std::string& bus) override { m_sources[bus].running = false; }
    void pushFrame(const std::string& bus, const std::vector<uint16_t>& pixels) override;

private:
    struct Source {
        FrameStream stream;
        bool running = false;
        double rate = -1; // bytes per second; below 0 the link's default, 0 unpaced
        size_t chunk = kDefaultChunk;
        // The bytes from pendingOffset to the end are the ones the link has not taken.
        std::vector<uint8_t> pending; // produced, not yet taken by the link: the card's FIFO
        size_t pendingOffset = 0;
        uint64_t sent = 0;
        // Bytes the pace lets the link send now; refilled is when credit was last brought up to
        // date.
        double credit = 0;
        Clock::time_point refilled;
        // Set while a pump task is queued, so further schedule calls add none.
        bool pumpQueued = false;
        // Reported by status: nothing, link, pace, room or done.
        const char* waiting = "nothing";
        // Whole frames the engines pushed, behind what the card holds.
        std::deque<std::vector<uint8_t>> pushed;
        size_t pushedOffset = 0;
        uint64_t pushedBytes = 0;
        uint64_t framesLost = 0;

        bool holdsData() const { return pendingOffset < pending.size(); }
    };

    static bool isConnectionBlock(uint16_t address)
    {
        return address >= ModuleScience::kFirstRegister &&
               address < ModuleScience::kFirstRegister + ModuleScience::kWords;
    }

    ModuleScience* module(const std::string& busName);
    std::string usbSerial(const std::string& busName) const;
    Route route(const std::string& busName);
    double rateFor(const Source& s, const Route& r) const;
    void resetFifo(const std::string& busName);
    void start(const std::string& busName, std::shared_ptr<const FrameContent> content, uint64_t frames, double rate,
               size_t chunk);
    static size_t takePushed(Source& s, size_t chunk);
    void schedule(const std::string& busName, Clock::duration delay = {});
    void pump(const std::string& busName);
    bool paceAllows(Source& s, double rate, size_t n, const std::string& busName);
    std::string status(const std::string& busName);

    Simulator& m_sim;
    std::map<std::string, Source> m_sources;
    std::map<std::string, std::unique_ptr<ModuleScience>> m_modules; // null: the chain has no module
    double m_gigeRate = kGigeRate;
    double m_usbRate = kUsbRate;
};

// The lookup runs once per bus and its result is kept even when null, so a bus without a
// ModuleSpec is not scanned again. The state callback schedules a pump, so a connection that comes
// up starts data; the weak pointer stops it after the output is gone.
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
    // The first UsbDeviceSpec of the bus; an empty serial makes route skip USB.
    for (const UsbDeviceSpec& setup : m_sim.usbDevices())
        if (setup.bus == busName)
            return setup.serial;
    return {};
}

// Scans slots 1 to 8 under the model mutex; one card with the bit set enables a link. GigE wins
// when the module streams; USB needs a serial and a non-zero channel configuration. When any card
// with USB on sets bit 8, pipe 0x83 is chosen, and without kTwoChannels the route is None rather
// than 0x82.
Route ScienceOutput::route(const std::string& busName)
{
    bool gige = false, usb = false, secondPipe = false;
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
            }
    }
    if (gige) {
        ModuleScience* m = module(busName);
        if (m && m->streaming())
            return {Output::Gige, 0};
    }
    if (usb) {
        const std::string serial = usbSerial(busName);
        const uint8_t channels = serial.empty() ? 0 : m_sim.usb().presentChannelConfig(serial);
        const uint8_t pipe = secondPipe ? kUsbScienceOnlyPipe : kUsbFirstPipe;
        if (channels != 0 && (pipe == kUsbFirstPipe || channels == kTwoChannels))
            return {Output::Usb, pipe};
    }
    return {};
}

double ScienceOutput::rateFor(const Source& s, const Route& r) const
{
    // A rate of 0 or more is the source's own; the link defaults are read at each call, so
    // `science rate` changes a running source.
    if (s.rate >= 0)
        return s.rate;
    return r.output == Output::Gige ? m_gigeRate : m_usbRate;
}

void ScienceOutput::resetFifo(const std::string& busName)
{
    // A FIFO reset throws away what the card holds and ends the running
    // acquisition; frames start again once the science path is set up.
    Source& s = m_sources[busName];
    s.running = false;
    s.pending.clear();
    s.pendingOffset = 0;
    s.pushed.clear();
    s.pushedOffset = 0;
    s.pushedBytes = 0;
    // sent, framesLost and the stream's position stay, so status still shows the ended run.
    s.waiting = "nothing";
}

void ScienceOutput::pushFrame(const std::string& busName, const std::vector<uint16_t>& pixels)
{
    // Pushed frames go out even after stop, since pump keeps running while `pushed` is not empty.
    Source& s = m_sources[busName];
    // Example: with 2 MiB frames 256 fit under the 512 MiB limit and the next is dropped until the
    // link takes some.
    if (s.pushedBytes + 2 * pixels.size() > kPushedLimit) {
        ++s.framesLost;
        return;
    }
    std::vector<uint8_t> bytes(2 * pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
        bytes[2 * i] = uint8_t(pixels[i]);
        bytes[2 * i + 1] = uint8_t(pixels[i] >> 8);
    }
    s.pushedBytes += bytes.size();
    s.pushed.push_back(std::move(bytes));
    schedule(busName);
}

// Moves the next piece of the oldest pushed frame to `pending`; its size.
size_t ScienceOutput::takePushed(Source& s, size_t chunk)
{
    const std::vector<uint8_t>& front = s.pushed.front();
    // pump computes the same n, so the call takes exactly what pace allowed.
    const size_t n = std::min(chunk, front.size() - s.pushedOffset);
    s.pending.assign(front.begin() + long(s.pushedOffset), front.begin() + long(s.pushedOffset + n));
    s.pendingOffset = 0;
    s.pushedOffset += n;
    // A fully taken frame leaves the queue and frees its bytes under kPushedLimit.
    if (s.pushedOffset == front.size()) {
        s.pushedBytes -= front.size();
        s.pushed.pop_front();
        s.pushedOffset = 0;
    }
    return n;
}

void ScienceOutput::schedule(const std::string& busName, Clock::duration delay)
{
    Source& s = m_sources[busName];
    // A later call with another delay is dropped; the queued pump decides again when it runs.
    if (s.pumpQueued)
        return;
    s.pumpQueued = true;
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

// Token bucket at the link's rate; credit saved while the link was busy is
// capped, so a stalled stream does not come back faster than the link runs.
bool ScienceOutput::paceAllows(Source& s, double rate, size_t n, const std::string& busName)
{
    const auto now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - s.refilled).count();
    s.refilled = now;
    // The cap is the larger of 2n and 4 ms at the rate: 110e6 bytes per second and n 65519 give
    // 440000 bytes.
    s.credit = std::min(s.credit + rate * seconds, std::max(2.0 * double(n), rate * 0.004));
    if (s.credit >= double(n)) {
        s.credit -= double(n);
        return true;
    }
    // Example: credit 0, n 65519, rate 110e6 give 0.596 ms, rounded up to 1 ms; credit is not
    // taken on failure, the next call adds the elapsed time.
    const double waitMs = std::ceil((double(n) - s.credit) / rate * 1000.0);
    s.waiting = "pace";
    schedule(busName, std::chrono::milliseconds(std::max<long long>(1, (long long)waitMs)));
    return false;
}

void ScienceOutput::pump(const std::string& busName)
{
    Source& s = m_sources[busName];
    s.pumpQueued = false;
    std::weak_ptr<ScienceOutput> weak = shared_from_this();
    auto onRoom = [weak, busName] {
        if (auto self = weak.lock())
            self->schedule(busName);
    };
    size_t budget = kBytesPerTurn;
    while (budget > 0) {
        // A stopped source with bytes still in `pending` or `pushed` keeps sending until they are
        // gone.
        if (!s.holdsData() && s.pushed.empty() && (!s.running || s.stream.finished())) {
            s.running = false;
            // stop leaves the stream unfinished, so it reports nothing rather than done.
            s.waiting = s.stream.finished() ? "done" : "nothing";
            return;
        }
        // The route is found again for each piece, so a link turned off mid-pump takes effect at
        // once.
        const Route r = route(busName);
        if (r.output == Output::None) {
            s.waiting = "link";
            schedule(busName, kLinkPoll);
            return;
        }
        // Pace is checked before any bytes are made, so the stream's position moves only when a
        // piece can go; for an endless stream remaining() is UINT64_MAX and n is the chunk.
        if (!s.holdsData()) {
            const bool fromPushed = !s.pushed.empty();
            const size_t n = fromPushed ? std::min(s.chunk, s.pushed.front().size() - s.pushedOffset)
                                        : size_t(std::min<uint64_t>(s.chunk, s.stream.remaining()));
            const double rate = rateFor(s, r);
            if (rate > 0 && !paceAllows(s, rate, n, busName))
                return;
            if (fromPushed) {
                takePushed(s, n);
            } else {
                s.pending.resize(n);
                s.stream.produce(s.pending.data(), n);
                s.pendingOffset = 0;
            }
        }
        const uint8_t* data = s.pending.data() + s.pendingOffset;
        const size_t left = s.pending.size() - s.pendingOffset;
        size_t taken = 0;
        if (r.output == Output::Gige) {
            // The module returns the count it took and calls onRoom when more fits.
            taken = module(busName)->send(data, left, onRoom);
        } else {
            switch (m_sim.usb().offerPipeData(usbSerial(busName), r.pipe, data, left, onRoom)) {
            case UsbServer::PipeOffer::Taken:
                taken = left;
                break;
            case UsbServer::PipeOffer::Busy:
                break;
            case UsbServer::PipeOffer::Closed:
                s.waiting = "link";
                schedule(busName, kLinkPoll);
                return;
            }
        }
        s.pendingOffset += taken;
        s.sent += taken;
        // No reschedule here: onRoom brings the next pump.
        if (taken < left) {
            s.waiting = "room"; // onRoom calls again once the PC has taken data
            return;
        }
        budget -= std::min(budget, taken);
    }
    s.waiting = "nothing";
    // Budget spent: the pump is posted again so other loop tasks run between turns.
    schedule(busName);
}

std::string ScienceOutput::status(const std::string& busName)
{
    m_sim.bus(busName); // an unknown chain is an error
    const Source& s = m_sources[busName];
    const uint64_t frameBytes = s.stream.frameBytes();
    std::ostringstream out;
    out << "running " << (s.running ? 1 : 0) << "\n"
        << "pixels " << s.stream.framePixels() << "\n"
        << "frames " << s.stream.frames() << "\n"
        << "sent " << s.sent << "\n"
        << "framesSent " << (frameBytes ? s.sent / frameBytes : 0) << "\n"
        << "waiting " << s.waiting << "\n"
        << "queued " << s.pushed.size() << "\n"
        << "lost " << s.framesLost << "\n";
    return out.str();
}

// "unpaced" is 0, which rateFor passes on and pump treats as no pacing.
double parseRate(const std::string& text) { return text == "unpaced" ? 0.0 : double(parseNumber(text)); }

std::string ScienceOutput::command(const ControlArgs& a)
{
    static const std::string usage =
        "science BUS start PIXELS [frames=N] [rate=BYTES_PER_S|unpaced] [chunk=BYTES] | "
        "science BUS stop | science BUS status | science rate gige|usb BYTES_PER_S|unpaced";
    // `science rate` needs no bus, so it is handled before the bus lookup.
    if (a.size() >= 2 && a[1] == "rate")
        return rateCommand(a);
    if (a.size() < 3)
        throw std::invalid_argument("usage: " + usage);
    const std::string& busName = a[1];
    // The bus is checked before m_sources gets an entry for the name.
    m_sim.bus(busName);
    Source& s = m_sources[busName];
    if (a[2] == "status")
        return status(busName);
    if (a[2] == "stop") {
        s.running = false; // what the card already holds still goes out
        return "";
    }
    if (a[2] != "start" || a.size() < 4)
        throw std::invalid_argument("usage: " + usage);
    const uint64_t pixels = parseNumber(a[3]);
    uint64_t frames = 0;
    double rate = -1;
    size_t chunk = kDefaultChunk;
    for (size_t i = 4; i < a.size(); ++i) {
        const auto eq = a[i].find('=');
        // An option without '=' gets an empty value; an unknown key throws the usage.
        const std::string key = a[i].substr(0, eq), value = eq == std::string::npos ? "" : a[i].substr(eq + 1);
        if (key == "frames")
            frames = parseNumber(value);
        else if (key == "rate")
            rate = parseRate(value);
        else if (key == "chunk")
            chunk = parseNumber(value);
        else
            throw std::invalid_argument("usage: " + usage);
    }
    // frames is not checked: 0 makes the stream endless.
    if (pixels == 0 || chunk == 0 || chunk > kLargestChunk)
        throw std::invalid_argument("PIXELS must be above 0 and chunk 1 to " + std::to_string(kLargestChunk));
    start(busName, std::make_shared<PatternContent>(pixels), frames, rate, chunk);
    return "";
}

void ScienceOutput::start(const std::string& busName, std::shared_ptr<const FrameContent> content, uint64_t frames,
                          double rate, size_t chunk)
{
    Source& s = m_sources[busName];
    s.stream.reset(std::move(content), frames);
    // Frames pushed earlier stay queued and go out ahead of the new stream's bytes.
    s.pending.clear();
    s.pendingOffset = 0;
    s.sent = 0;
    s.rate = rate;
    s.chunk = chunk;
    // Credit starts at 0, so the first piece waits: 65519 bytes at 110e6 bytes per second wait 1
    // ms.
    s.credit = 0;
    s.refilled = Clock::now();
    s.running = true;
    s.waiting = "link";
    schedule(busName);
}

std::string ScienceOutput::rateCommand(const ControlArgs& a)
{
    if (a.size() != 4 || (a[2] != "gige" && a[2] != "usb"))
        throw std::invalid_argument("usage: science rate gige|usb BYTES_PER_S|unpaced");
    (a[2] == "gige" ? m_gigeRate : m_usbRate) = parseRate(a[3]);
    return "";
}

} // namespace

std::shared_ptr<ScienceFifo> installScienceOutput(Simulator& sim)
{
    auto output = std::make_shared<ScienceOutput>(sim);
    sim.addBehaviour(output);
    sim.addControlCommand("science", "science BUS start|stop|status ... | science rate gige|usb RATE",
                          [output](const ControlArgs& a) { return output->command(a); });
    sim.addControlCommand("reenumerate", "reenumerate SERIAL MS", [&sim](const ControlArgs& a) -> std::string {
        if (a.size() != 3)
            throw std::invalid_argument("usage: reenumerate SERIAL MS");
        sim.usb().setReenumerateMs(a[1], int(parseNumber(a[2])));
        return "";
    });
    // Engines reach startSource, stopSource and pushFrame through this ScienceFifo.
    return output;
}

} // namespace kavrisim
