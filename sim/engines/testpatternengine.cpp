// The card's test-pattern generator on the GigE and USB science outputs.
//
// Port FIFO: writing 1 to 0x01D1 (GigE) or 0x01E1 (USB) starts the pattern
// when that output is on (0x01D0 / 0x01E0 bit 0) and its pattern selection
// (bits 1-3) is not 0: frames of (0x01D2 + 1) x (0x01D3 + 1) pixels, 0x01D4 of
// them (0x01E2-0x01E4 for USB), counted from 0. Writing 0 stops it; what the
// card holds still goes out.
//
// ASIC FIFOs: switching a science output on with pattern selection 0 while
// cards route their ASIC FIFOs to the pattern (0x01B0 with all of 0x2F set)
// starts the pattern in every FIFO that a card's 0x01B1 selects (bit 0: the
// card's first ASIC position, bit 2: its second), each of that card's
// (0x01B2 + 1) x (0x01B3 + 1) pixels; the run sends the smallest 0x01B4 of
// them. Several FIFOs leave in the chain's multi-ASIC block mode, or one
// whole share after another without it.
//
// The pattern runs in the chain's frame source (engines/framesource.h) at the
// pace of its output's link and pushes whole frames into the card's FIFO,
// which loses those it has no room for.
//
// Over USB the ASIC-FIFO pattern starts with the handle the PC opens after
// switching the output on (the library's set-up closes its handle and opens
// another right after the write, and the emulated bridge loses what it had
// handed to a handle that closes), or after 5 s without one. A FIFO reset,
// an output word or a firmware reload before then cancels the start.
//
// Output word bits 4-5 = 3 (fast format): two pixels per width word.
#include "engines/testpatternengine.h"

#include "behaviours/multiasic.h"
#include "generators/cardtestpattern.h"
#include "generators/multiasicinterleave.h"
#include "links/linkusb.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace kavrisim {

namespace {
constexpr uint16_t kGigeOutput = 0x01D0, kGigePattern = 0x01D1;
constexpr uint16_t kUsbOutput = 0x01E0, kUsbPattern = 0x01E1;
constexpr uint16_t kFifoRouting = 0x01B0, kFifoSelection = 0x01B1, kFifoShape = 0x01B2;
constexpr uint16_t kRoutedToPattern = 0x002F;
constexpr uint16_t kOutputOn = 0x0001, kPatternSelection = 0x000E;
constexpr uint16_t kFirstPosition = 0x0001, kSecondPosition = 0x0004;
constexpr uint16_t kFifoReset = 0x01A1;
constexpr auto kUsbHandleWait = std::chrono::seconds(5);
constexpr auto kUsbHandlePoll = std::chrono::milliseconds(2);

bool fastFormat(uint16_t outputWord) { return (outputWord >> 4 & 3) == 3; }
ScienceFifo::Output linkOf(uint16_t outputWord)
{
    return outputWord == kGigeOutput ? ScienceFifo::Output::Gige : ScienceFifo::Output::Usb;
}

class CardTestPatterns : public Behaviour, public std::enable_shared_from_this<CardTestPatterns> {
public:
    CardTestPatterns(Simulator& sim, std::shared_ptr<ScienceSources> sources) : m_sim(sim), m_sources(std::move(sources))
    {
    }

    bool writeCard(Bus& bus, Card& card, uint16_t address, uint16_t value, Clock::time_point) override
    {
        if (address == kGigePattern || address == kUsbPattern)
            portPattern(bus, card, address, value);
        else if ((address == kGigeOutput || address == kUsbOutput) && (value & kOutputOn) &&
                 !(value & kPatternSelection))
            asicFifoPattern(bus, address, value);
        else if ((address == kFifoReset && value != 0) || address == kGigeOutput || address == kUsbOutput)
            ++m_generation[bus.name()]; // a start still waiting for its USB handle is off
        return false; // the words are kept as written
    }

    void cardReset(Bus& bus, Card&) override { ++m_generation[bus.name()]; }

private:
    void portPattern(Bus& bus, Card& card, uint16_t address, uint16_t value)
    {
        if (value == 0) {
            m_sources->stopSource(bus.name());
            return;
        }
        const uint16_t output = card.reg(uint16_t(address - 1));
        if (value != 1 || !(output & kOutputOn) || !(output & kPatternSelection))
            return;
        const uint16_t shape = uint16_t(address + 1);
        const auto pattern = std::make_shared<CardTestPattern>(CardPatternShape::fromRegisters(
            card.reg(shape), card.reg(uint16_t(shape + 1)), fastFormat(output)));
        start(bus, pattern, card.reg(uint16_t(shape + 2)), linkOf(uint16_t(address - 1)));
    }

    void asicFifoPattern(Bus& bus, uint16_t address, uint16_t output)
    {
        std::vector<std::shared_ptr<const FrameContent>> shares;
        uint64_t frames = UINT64_MAX;
        for (int slot = 1; slot <= 8; ++slot) {
            const Card* card = bus.card(slot);
            if (!card || (card->reg(kFifoRouting) & kRoutedToPattern) != kRoutedToPattern)
                continue;
            for (uint16_t position : {kFirstPosition, kSecondPosition})
                if (card->reg(kFifoSelection) & position) {
                    shares.push_back(std::make_shared<CardTestPattern>(CardPatternShape::fromRegisters(
                        card->reg(kFifoShape), card->reg(kFifoShape + 1), fastFormat(output))));
                    frames = std::min<uint64_t>(frames, card->reg(kFifoShape + 2));
                }
        }
        if (shares.empty())
            return;
        std::shared_ptr<const FrameContent> content = shares.front();
        if (shares.size() > 1)
            content = std::make_shared<MultiAsicContent>(shares, MultiAsicMode::of(bus).block);
        const uint64_t generation = ++m_generation[bus.name()];
        if (address == kUsbOutput)
            startWithNextUsbHandle(bus.name(), content, frames, generation);
        else
            start(bus, content, frames, ScienceFifo::Output::Gige);
    }

    struct UsbStart {
        std::string bus, serial;
        int opens = 0; // handles the device had when the output went on
        Clock::time_point deadline;
        std::shared_ptr<const FrameContent> content;
        uint64_t frames = 0, generation = 0;
    };

    void startWithNextUsbHandle(const std::string& busName, std::shared_ptr<const FrameContent> content,
                                uint64_t frames, uint64_t generation)
    {
        for (const UsbDeviceSpec& d : m_sim.usbDevices())
            if (d.bus == busName) {
                UsbStart s{busName, d.serial, m_sim.usb().device(d.serial).opens, Clock::now() + kUsbHandleWait,
                           std::move(content), frames, generation};
                pollUsbStart(s);
                return;
            }
    }

    // Loop thread: polls until the next handle is open, then starts (model mutex held).
    void pollUsbStart(const UsbStart& s)
    {
        std::weak_ptr<CardTestPatterns> weak = shared_from_this();
        m_sim.loop().at(Clock::now() + kUsbHandlePoll, [weak, s] {
            auto self = weak.lock();
            if (!self)
                return;
            std::lock_guard<std::mutex> lock(self->m_sim.modelMutex());
            if (self->m_generation[s.bus] != s.generation)
                return;
            if (self->m_sim.usb().device(s.serial).opens == s.opens && Clock::now() < s.deadline)
                return self->pollUsbStart(s);
            self->start(self->m_sim.bus(s.bus), s.content, s.frames, ScienceFifo::Output::Usb);
        });
    }

    void start(Bus& bus, std::shared_ptr<const FrameContent> content, uint64_t frames, ScienceFifo::Output link)
    {
        if (frames == 0) // the source would run for ever; the card sends nothing
            m_sources->stopSource(bus.name());
        else
            m_sources->startSource(bus.name(), std::move(content), frames, link);
    }

    Simulator& m_sim;
    std::shared_ptr<ScienceSources> m_sources;
    std::map<std::string, uint64_t> m_generation; // loop thread, model mutex held
};
}

void installCardTestPatterns(Simulator& sim, std::shared_ptr<ScienceSources> sources)
{
    sim.addBehaviour(std::make_shared<CardTestPatterns>(sim, std::move(sources)));
}

} // namespace kavrisim
