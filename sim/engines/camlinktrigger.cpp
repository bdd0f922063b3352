// The Camera Link test frames of a card: while card register 0x01C0 bit 0 is
// set, the card pushes frames of (0x01C2 + 1) x (0x01C3 + 1) Camera Link
// clocks into its chain's science FIFO, at the configured frame rate: one
// 16-bit pixel per clock, or in 12-bit mode (0x01C0 bit 4 clear when the
// output was switched on) two 12-bit pixels per clock. The Camera Link output
// (science/scienceoutput.cpp) sends them on to the frame grabber.
//
// Trigger: a write to 0x01C0 with bit 0 set while the output is already on
// (the first such write after the output was off or the FIFO was reset only
// switches it on) starts the card's test pattern (generators/cardtestpattern.h)
// when the pattern selection (bits 1-3) is not 0: 0x01C4 frames, counted from
// 0. The control command "camlink send" makes the emulator's test frames
// (generators/framepattern.h), numbered on from the output's start.
#include "engines/camlinktrigger.h"

#include "core/control.h"
#include "generators/cardtestpattern.h"
#include "generators/framepattern.h"
#include "links/linkcamlink.h"
#include "model/sciencefifo.h"

#include <map>
#include <sstream>
#include <stdexcept>

namespace kavrisim {

namespace {

constexpr uint16_t kFifoReset = 0x01A1;
constexpr uint16_t kCamLinkConfig = 0x01C0;
constexpr uint16_t kCamLinkWidth = 0x01C2;
constexpr uint16_t kCamLinkHeight = 0x01C3;
constexpr uint16_t kCamLinkFrames = 0x01C4;
constexpr uint16_t kPatternSelection = 0x000E;

class CamLinkTrigger : public Behaviour, public std::enable_shared_from_this<CamLinkTrigger> {
public:
    explicit CamLinkTrigger(Simulator& sim) : m_sim(sim) {}

    bool writeCard(Bus& bus, Card& card, uint16_t address, uint16_t value, Clock::time_point) override
    {
        // Model mutex held.
        CardOutput& out = m_outputs[Key{&bus, card.slot()}];
        if (address == kFifoReset && value != 0) {
            stopRun(out); // the FIFO flush drops what was still to be sent
            out.on = false;
        } else if (address == kCamLinkConfig) {
            if (!(value & 1)) {
                stopRun(out);
                out.on = false;
            } else if (!out.on) {
                out.on = true;
                out.nextNumber = 0;
                // The triggers of the programs set bit 4: the mode stays until the output goes off.
                card.camLinkTwelveBit = !(value & 0x10);
            } else if (value & kPatternSelection) {
                // A new start: the pattern counts its frames from 0 again.
                stopRun(out);
                out.cardPattern = true;
                out.patternFrame = 0;
                if (card.reg(kCamLinkFrames) > 0)
                    startRun(bus, card, card.reg(kCamLinkFrames));
            }
        }
        return false; // the registers keep their values
    }

    void cardReset(Bus& bus, Card& card) override
    {
        CardOutput& out = m_outputs[Key{&bus, card.slot()}];
        stopRun(out);
        out.on = false;
    }

    void addCommands()
    {
        std::weak_ptr<CamLinkTrigger> weak = shared_from_this();
        auto self = [weak] {
            auto p = weak.lock();
            if (!p)
                throw std::runtime_error("the Camera Link output is gone");
            return p;
        };
        m_sim.addControlCommand("camlink", kUsage, [self](const ControlArgs& a) { return self()->command(a); });
    }

private:
    static constexpr const char* kUsage =
        "camlink send BUS SLOT N | camlink rate FPS | camlink status | "
        "camlink grabber [reserved=BYTES] [buffers=N] [fail=none|application|system] [errors=call|kept]";

    struct Key {
        Bus* bus;
        int slot;
        bool operator<(const Key& o) const { return bus != o.bus ? bus < o.bus : slot < o.slot; }
    };
    struct CardOutput {
        bool on = false;
        uint64_t nextNumber = 0; // frames made since the output was switched on
        uint64_t remaining = 0;
        bool cardPattern = false;  // the run makes the card's test pattern, else the emulator's frames
        uint64_t patternFrame = 0; // the pattern's frame number within its run
        uint64_t run = 0;        // generation of the running sequence; older timers stop
        uint64_t fifoRun = 0;    // the sequence's run in the chain's FIFO
        std::vector<uint8_t> waiting; // made, not yet taken (the FIFO's held flow)
    };

    void stopRun(CardOutput& out)
    {
        out.remaining = 0;
        out.waiting.clear();
        ++out.run;
    }

    void startRun(Bus& bus, Card& card, uint64_t frames)
    {
        CardOutput& out = m_outputs[Key{&bus, card.slot()}];
        const bool running = out.remaining > 0 || !out.waiting.empty();
        out.remaining += frames;
        if (running)
            return; // a sequence runs already and takes these frames on
        const uint64_t run = ++out.run;
        out.fifoRun = bus.scienceFifo().beginRun();
        std::weak_ptr<CamLinkTrigger> weak = shared_from_this();
        const Key key{&bus, card.slot()};
        m_sim.loop().post([weak, key, run] {
            if (auto self = weak.lock())
                self->m_sim.loop().at(Clock::now(), [weak, key, run] {
                    if (auto self = weak.lock())
                        self->makeNext(key, run);
                });
        });
    }

    // Loop thread: one frame of the sequence into the FIFO, then the timer for the next.
    void makeNext(const Key& key, uint64_t run)
    {
        std::lock_guard<std::mutex> lock(m_sim.modelMutex());
        CardOutput& out = m_outputs[key];
        Card* card = key.bus->card(key.slot);
        if (out.run != run || (out.remaining == 0 && out.waiting.empty()) || !card ||
            !(card->reg(kCamLinkConfig) & 1))
            return;
        ScienceFifo& fifo = key.bus->scienceFifo();
        std::weak_ptr<CamLinkTrigger> weak = shared_from_this();
        ScienceFifo::Push fate = ScienceFifo::Push::Stored;
        if (out.waiting.empty()) {
            // A frame the FIFO would lose is counted there and not made.
            fate = clockBytes(*card) > camlinkwire::kMaxFrameBytes ? ScienceFifo::Push::Stored // refused when made
                                                                     : fifo.admit(out.fifoRun, frameBytes(*card));
            if (fate == ScienceFifo::Push::Lost)
                skipFrame(out);
            else if (fate != ScienceFifo::Push::Ended && !makeFrame(*card, out, fifo))
                return;
        }
        if (fate != ScienceFifo::Push::Lost && fate != ScienceFifo::Push::Ended)
            fate = fifo.push(out.fifoRun, std::move(out.waiting));
        switch (fate) {
        case ScienceFifo::Push::Ended:
            stopRun(out);
            return;
        case ScienceFifo::Push::Held: // the held flow: the same frame again once there is room
            fifo.whenRoom([weak, key, run] {
                if (auto self = weak.lock())
                    self->m_sim.loop().post([weak, key, run] {
                        if (auto again = weak.lock())
                            again->makeNext(key, run);
                    });
            });
            return;
        case ScienceFifo::Push::Lost:
            ++m_lost;
            break;
        case ScienceFifo::Push::Stored:
            break;
        }
        out.waiting.clear();
        if (out.remaining == 0)
            return;
        const auto period = m_rate > 0 ? m_sim.asicTime(1.0 / m_rate) : Clock::duration::zero();
        m_sim.loop().at(Clock::now() + period, [weak, key, run] {
            if (auto self = weak.lock())
                self->makeNext(key, run);
        });
    }

    // The card's frame size now: bytes on the cable, and in the FIFO (2 bytes a pixel).
    static uint64_t clockBytes(const Card& card)
    {
        const uint64_t clocks = (uint64_t(card.reg(kCamLinkWidth)) + 1) * (uint64_t(card.reg(kCamLinkHeight)) + 1);
        return clocks * camlinkwire::bytesPerClock(format(card));
    }
    static uint64_t frameBytes(const Card& card)
    {
        const uint64_t clocks = (uint64_t(card.reg(kCamLinkWidth)) + 1) * (uint64_t(card.reg(kCamLinkHeight)) + 1);
        return 2 * clocks * (format(card) == camlinkwire::TwoPixels12 ? 2 : 1);
    }
    static camlinkwire::ClockFormat format(const Card& card)
    {
        return card.camLinkTwelveBit ? camlinkwire::TwoPixels12 : camlinkwire::OnePixel16;
    }

    // The sequence's next frame, lost: its numbers pass as if it had been made.
    static void skipFrame(CardOutput& out)
    {
        ++out.nextNumber;
        if (out.cardPattern)
            ++out.patternFrame;
        --out.remaining;
    }

    // The next frame of the sequence, of the card's frame size now, into
    // out.waiting (in a buffer the outputs have emptied, when there is one).
    bool makeFrame(const Card& card, CardOutput& out, ScienceFifo& fifo)
    {
        const uint64_t number = out.nextNumber;
        const uint64_t patternFrame = out.patternFrame;
        skipFrame(out);
        if (clockBytes(card) > camlinkwire::kMaxFrameBytes) {
            ++m_oversize;
            out.remaining = 0;
            return false;
        }
        const uint64_t pixels = frameBytes(card) / 2;
        const bool twelveBit = format(card) == camlinkwire::TwoPixels12;
        const uint16_t mask = twelveBit ? 0x0FFF : 0xFFFF;
        if (out.waiting.capacity() < pixels * 2)
            out.waiting = fifo.spareFrame();
        ++m_made;
        out.waiting.resize(size_t(pixels * 2));
        for (uint64_t i = 0; i < pixels; ++i) {
            // In 12-bit mode the card's pattern counts as in the fast format: two pixels a clock.
            const uint16_t v = out.cardPattern ? CardTestPattern::pixel(patternFrame, i, twelveBit)
                                               : uint16_t(patternPixel(number, i) & mask);
            out.waiting[2 * i] = uint8_t(v);
            out.waiting[2 * i + 1] = uint8_t(v >> 8);
        }
        return true;
    }

    // Control commands run on the loop thread.
    std::string command(const ControlArgs& a)
    {
        CamLinkServer& server = m_sim.camlink();
        if (a.size() >= 2 && a[1] == "send") {
            if (a.size() != 5)
                throw std::invalid_argument(std::string("usage: ") + kUsage);
            Bus& bus = m_sim.bus(a[2]);
            std::lock_guard<std::mutex> lock(m_sim.modelMutex());
            Card* card = bus.card(int(parseNumber(a[3])));
            if (!card)
                throw std::invalid_argument("no card in slot " + a[3] + " of bus " + a[2]);
            if (!(card->reg(kCamLinkConfig) & 1))
                throw std::invalid_argument("the Camera Link output of that card is off (0x01C0 bit 0)");
            const uint64_t frames = parseNumber(a[4]);
            m_outputs[Key{&bus, card->slot()}].cardPattern = false;
            if (frames > 0)
                startRun(bus, *card, frames);
            return "";
        }
        if (a.size() == 3 && a[1] == "rate") {
            double rate = std::stod(a[2]);
            if (!(rate >= 0))
                throw std::invalid_argument("the rate is frames per second, 0 for as fast as possible");
            m_rate = rate;
            return "";
        }
        if (a.size() == 2 && a[1] == "status") {
            uint64_t pending = 0;
            {
                std::lock_guard<std::mutex> lock(m_sim.modelMutex());
                for (const auto& [key, out] : m_outputs)
                    pending += out.remaining;
            }
            std::ostringstream out;
            out << "sent " << server.framesSent() << " pending " << pending << " boards " << server.boards()
                << " missed " << server.framesMissed() << " oversize " << m_oversize << " rate " << m_rate
                << " lost " << m_lost << " made " << m_made << "\n";
            return out.str();
        }
        if (a.size() >= 2 && a[1] == "grabber")
            return grabber(a);
        throw std::invalid_argument(std::string("usage: ") + kUsage);
    }

    std::string grabber(const ControlArgs& a)
    {
        CamLinkServer& server = m_sim.camlink();
        camlinkwire::GrabberSettings s = server.settings();
        for (size_t i = 2; i < a.size(); ++i) {
            const auto eq = a[i].find('=');
            const std::string key = a[i].substr(0, eq), value = eq == std::string::npos ? "" : a[i].substr(eq + 1);
            if (key == "reserved")
                s.reservedBytes = parseNumber(value);
            else if (key == "buffers")
                s.maxBuffers = uint32_t(parseNumber(value));
            else if (key == "fail" && (value == "none" || value == "application" || value == "system")) {
                s.failApplication = value == "application";
                s.failSystem = value == "system";
            } else if (key == "errors" && (value == "call" || value == "kept")) {
                s.keepLastError = value == "kept";
            } else
                throw std::invalid_argument(std::string("usage: ") + kUsage);
        }
        server.setSettings(s);
        std::ostringstream out;
        out << "reserved " << s.reservedBytes << " buffers " << s.maxBuffers << " fail "
            << (s.failApplication ? "application" : s.failSystem ? "system" : "none") << " errors "
            << (s.keepLastError ? "kept" : "call") << "\n";
        return out.str();
    }

    Simulator& m_sim;
    std::map<Key, CardOutput> m_outputs; // model mutex
    double m_rate = 200;                 // loop thread
    uint64_t m_oversize = 0;             // model mutex
    uint64_t m_lost = 0;                 // model mutex
    uint64_t m_made = 0;                 // model mutex: frames made
};

} // namespace

void installCamLinkTrigger(Simulator& sim)
{
    auto trigger = std::make_shared<CamLinkTrigger>(sim);
    sim.addBehaviour(trigger);
    trigger->addCommands();
}

} // namespace kavrisim
