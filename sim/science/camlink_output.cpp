// The Camera Link side of the card: while card register 0x01C0 bit 0 is set,
// frames of (0x01C2 + 1) x (0x01C3 + 1) 16-bit pixels go to the frame
// grabber, paced at the configured rate: the card's test pattern after a
// trigger, the emulator's test frames after "camlink send". The ASIC ramp
// engine's frames go out as they come (pushFrame).
//
// Trigger: a write to 0x01C0 with bit 0 set while the output is already on
// (the first such write after the output was off or the FIFO was reset only
// switches it on) starts the card's test pattern when the pattern selection
// (bits 1-3) is not 0: 0x01C4 frames, counted from 0.
#include "science/camlink_output.h"

#include "core/control.h"
#include "generators/cardtestpattern.h"
#include "science/framepattern.h"
#include "links/link_camlink.h"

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

class CamLinkOutput : public Behaviour, public CamLinkFrames, public std::enable_shared_from_this<CamLinkOutput> {
public:
    explicit CamLinkOutput(Simulator& sim) : m_sim(sim), m_server(sim) {}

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

    void addCommands()
    {
        std::weak_ptr<CamLinkOutput> weak = shared_from_this();
        auto self = [weak] {
            auto p = weak.lock();
            if (!p)
                throw std::runtime_error("the Camera Link output is gone");
            return p;
        };
        m_sim.addControlCommand("camlink", kUsage, [self](const ControlArgs& a) { return self()->command(a); });
    }

    bool pushFrame(Bus& bus, int cardSlot, uint32_t width, uint32_t height,
                   const std::vector<uint16_t>& pixels) override
    {
        uint64_t number = 0;
        {
            std::lock_guard<std::mutex> lock(m_sim.modelMutex());
            CardOutput& out = m_outputs[Key{&bus, cardSlot}];
            Card* card = bus.card(cardSlot);
            if (!out.on || !card || !(card->reg(kCamLinkConfig) & 1))
                return false;
            number = out.nextNumber++;
        }
        if (uint64_t(width) * height * 2 > camlinkwire::kMaxFrameBytes) {
            ++m_oversize;
            return true;
        }
        std::vector<uint8_t> bytes(size_t(uint64_t(width) * height * 2), 0);
        const size_t n = std::min<size_t>(pixels.size(), bytes.size() / 2);
        for (size_t i = 0; i < n; ++i) {
            bytes[2 * i] = uint8_t(pixels[i]);
            bytes[2 * i + 1] = uint8_t(pixels[i] >> 8);
        }
        m_server.sendFrame(width, height, number, bytes);
        ++m_sent;
        return true;
    }

private:
    static constexpr const char* kUsage =
        "camlink send BUS SLOT N | camlink rate FPS | camlink status | "
        "camlink grabber [reserved=BYTES] [buffers=N] [fail=none|application|system]";

    struct Key {
        Bus* bus;
        int slot;
        bool operator<(const Key& o) const { return bus != o.bus ? bus < o.bus : slot < o.slot; }
    };
    struct CardOutput {
        bool on = false;
        uint64_t nextNumber = 0; // frames sent since the output was switched on
        uint64_t remaining = 0;
        uint64_t run = 0; // generation of the running sequence; older timers stop
        bool cardPattern = false; // the run sends the card's test pattern, else the emulator's frames
        uint64_t patternFrame = 0; // the pattern's frame number within its run
    };

    void stopRun(CardOutput& out)
    {
        out.remaining = 0;
        ++out.run;
    }

    void startRun(Bus& bus, Card& card, uint64_t frames)
    {
        CardOutput& out = m_outputs[Key{&bus, card.slot()}];
        out.remaining += frames;
        if (out.remaining != frames)
            return; // a sequence runs already and takes these frames on
        const uint64_t run = ++out.run;
        std::weak_ptr<CamLinkOutput> weak = shared_from_this();
        const Key key{&bus, card.slot()};
        m_sim.loop().post([weak, key, run] {
            if (auto self = weak.lock())
                self->m_sim.loop().at(Clock::now(), [weak, key, run] {
                    if (auto self = weak.lock())
                        self->sendNext(key, run);
                });
        });
    }

    // Loop thread: one frame of the sequence, then the timer for the next.
    void sendNext(const Key& key, uint64_t run)
    {
        uint32_t width = 0, height = 0;
        uint64_t number = 0;
        bool cardPattern = false;
        uint64_t patternFrame = 0;
        {
            std::lock_guard<std::mutex> lock(m_sim.modelMutex());
            CardOutput& out = m_outputs[key];
            Card* card = key.bus->card(key.slot);
            if (out.run != run || out.remaining == 0 || !card || !(card->reg(kCamLinkConfig) & 1))
                return;
            width = uint32_t(card->reg(kCamLinkWidth)) + 1;
            height = uint32_t(card->reg(kCamLinkHeight)) + 1;
            number = out.nextNumber++;
            cardPattern = out.cardPattern;
            patternFrame = cardPattern ? out.patternFrame++ : number;
            --out.remaining;
            if (uint64_t(width) * height * 2 > camlinkwire::kMaxFrameBytes) {
                ++m_oversize;
                out.remaining = 0;
                return;
            }
        }
        const uint64_t pixels = uint64_t(width) * height;
        m_frame.resize(size_t(pixels * 2));
        for (uint64_t i = 0; i < pixels; ++i) {
            const uint16_t v = cardPattern ? CardTestPattern::pixel(patternFrame, i, false) : patternPixel(number, i);
            m_frame[2 * i] = uint8_t(v);
            m_frame[2 * i + 1] = uint8_t(v >> 8);
        }
        m_server.sendFrame(width, height, number, m_frame);
        ++m_sent;

        std::lock_guard<std::mutex> lock(m_sim.modelMutex());
        if (m_outputs[key].remaining == 0)
            return;
        const auto period = m_rate > 0 ? std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / m_rate))
                                       : Clock::duration::zero();
        std::weak_ptr<CamLinkOutput> weak = shared_from_this();
        m_sim.loop().at(Clock::now() + period, [weak, key, run] {
            if (auto self = weak.lock())
                self->sendNext(key, run);
        });
    }

    // Control commands run on the loop thread.
    std::string command(const ControlArgs& a)
    {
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
            out << "sent " << m_sent << " pending " << pending << " boards " << m_server.boards() << " missed "
                << m_server.framesMissed() << " oversize " << m_oversize << " rate " << m_rate << "\n";
            return out.str();
        }
        if (a.size() >= 2 && a[1] == "grabber")
            return grabber(a);
        throw std::invalid_argument(std::string("usage: ") + kUsage);
    }

    std::string grabber(const ControlArgs& a)
    {
        camlinkwire::GrabberSettings s = m_server.settings();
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
            } else
                throw std::invalid_argument(std::string("usage: ") + kUsage);
        }
        m_server.setSettings(s);
        std::ostringstream out;
        out << "reserved " << s.reservedBytes << " buffers " << s.maxBuffers << " fail "
            << (s.failApplication ? "application" : s.failSystem ? "system" : "none") << "\n";
        return out.str();
    }

    Simulator& m_sim;
    CamLinkServer m_server;
    std::map<Key, CardOutput> m_outputs; // model mutex
    std::vector<uint8_t> m_frame;        // loop thread
    double m_rate = 200;                 // loop thread
    uint64_t m_sent = 0;                 // loop thread
    uint64_t m_oversize = 0;             // loop thread
};

} // namespace

std::shared_ptr<CamLinkFrames> installCamLinkOutput(Simulator& sim)
{
    auto output = std::make_shared<CamLinkOutput>(sim);
    sim.addBehaviour(output);
    output->addCommands();
    return output;
}

} // namespace kavrisim
