// The card's view of its chain's science FIFO (model/sciencefifo.h):
//
// - 0x01A1 is the FIFO reset: a non-zero write empties the FIFO and ends every
//   run of its sources; the register reads back the word last written.
// - 0x01A0 and 0x01A2-0x01AB are status words, computed when read (writes are
//   ignored). Word 0 (0x01A0): bit 0 main FIFO full (either half in the
//   two-FIFO layout), bit 4 main FIFO empty, bits 8/9 FIFO1/FIFO2 full and
//   bits 10/11 FIFO1/FIFO2 empty (two-FIFO layout only), bits 1/5 and 2/6 the
//   link FIFO full/empty while it feeds GigE or USB (the other link's bits
//   read empty). Words 2/3 hold the main FIFO's 16-bit words as 4096 x w2 +
//   w3 (w3 below 4096), words 8/9 and 10/11 those of FIFO1 and FIFO2; word 4
//   the link FIFO's 32-bit words. Words 1 and 5-7 read 0.
// - 0xFFFE gives the layout: 0x8000 one main FIFO, 0x0002 FIFO1 and FIFO2.
// - Every frame the FIFO loses counts in 0x0184 ("Main FIFO Error") of each
//   card of the chain, up to 0xFFFF.
//
// Control command "fifo" (see usage) shows the FIFO, sets its size, layout
// and flow, and pins any of these registers to a value for tests.
#include "behaviours/behaviours.h"
#include "core/control.h"
#include "model/sciencefifo.h"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace kavrisim {

namespace {

constexpr uint16_t kFirstStatus = 0x01A0;
constexpr uint16_t kFifoReset = 0x01A1;
constexpr uint16_t kLastStatus = 0x01AB;
constexpr uint16_t kLayoutRegister = 0xFFFE;
constexpr uint16_t kMainFifoErrors = 0x0184;
constexpr uint16_t kSingleLayout = 0x8000, kSplitLayout = 0x0002;

// Bits of status word 0.
constexpr uint16_t kMainFull = 1 << 0, kGigeFull = 1 << 1, kUsbFull = 1 << 2;
constexpr uint16_t kMainEmpty = 1 << 4, kGigeEmpty = 1 << 5, kUsbEmpty = 1 << 6;
constexpr uint16_t kFifo1Full = 1 << 8, kFifo2Full = 1 << 9, kFifo1Empty = 1 << 10, kFifo2Empty = 1 << 11;

const char kUsage[] =
    "fifo BUS [size=BYTES] [layout=single|split] [flow=drop|held] | fifo BUS pin ADDR VALUE|live";

bool isStatusRegister(uint16_t address)
{
    return (address >= kFirstStatus && address <= kLastStatus) || address == kLayoutRegister;
}

// A count of words as the card splits it over two status words.
void putCount(std::array<uint16_t, 12>& w, int high, uint64_t words)
{
    w[size_t(high)] = uint16_t(std::min<uint64_t>(words >> 12, 0xFFFF));
    w[size_t(high + 1)] = uint16_t(words & 0xFFF);
}

std::array<uint16_t, 12> statusWords(const ScienceFifo& fifo)
{
    std::array<uint16_t, 12> w{};
    const bool split = fifo.split();
    uint16_t w0 = 0;
    if (split ? fifo.full(0) || fifo.full(1) : fifo.full(0))
        w0 |= kMainFull;
    if (fifo.held() == 0)
        w0 |= kMainEmpty;
    if (split) {
        w0 |= (fifo.full(0) ? kFifo1Full : 0) | (fifo.full(1) ? kFifo2Full : 0);
        w0 |= (fifo.held(0) == 0 ? kFifo1Empty : 0) | (fifo.held(1) == 0 ? kFifo2Empty : 0);
        putCount(w, 8, fifo.held(0) / 2);
        putCount(w, 10, fifo.held(1) / 2);
    }
    const ScienceFifo::LinkFifo& link = fifo.link;
    const bool gige = link.output == ScienceFifo::Output::Gige && link.bytes() > 0;
    const bool usb = link.output == ScienceFifo::Output::Usb && link.bytes() > 0;
    w0 |= gige ? (link.full ? kGigeFull : 0) : kGigeEmpty;
    w0 |= usb ? (link.full ? kUsbFull : 0) : kUsbEmpty;
    w[0] = w0;
    putCount(w, 2, fifo.held() / 2);
    w[4] = uint16_t(std::min<uint64_t>((gige || usb) ? (link.bytes() + 3) / 4 : 0, 0xFFFF));
    return w;
}

class FifoStatus : public Behaviour {
public:
    void attach(Bus& bus) override
    {
        Bus* chain = &bus;
        bus.scienceFifo().onLost = [chain](uint64_t frames) {
            for (Card* card : chain->cards(0xFF))
                card->setReg(kMainFifoErrors,
                             uint16_t(std::min<uint64_t>(card->reg(kMainFifoErrors) + frames, 0xFFFF)));
        };
    }

    bool writeCard(Bus& bus, Card&, uint16_t address, uint16_t value, Clock::time_point) override
    {
        if (address == kFifoReset) {
            if (value != 0)
                bus.scienceFifo().reset();
            return false; // reads back as written
        }
        return isStatusRegister(address); // status words cannot be written
    }

    std::optional<uint16_t> readCard(Bus& bus, Card& card, uint16_t address, Clock::time_point) override
    {
        if (!isStatusRegister(address) && address != kFifoReset)
            return {};
        const auto& pins = m_pins[&bus];
        if (auto it = pins.find(address); it != pins.end())
            return it->second;
        if (address == kFifoReset)
            return card.reg(address);
        const ScienceFifo& fifo = bus.scienceFifo();
        if (address == kLayoutRegister)
            return fifo.split() ? kSplitLayout : kSingleLayout;
        return statusWords(fifo)[size_t(address - kFirstStatus)];
    }

    // A firmware reload reconfigures the memory that holds the FIFO.
    void cardReset(Bus& bus, Card&) override { bus.scienceFifo().reset(); }

    std::string command(Simulator& sim, const ControlArgs& a);

private:
    std::map<const Bus*, std::map<uint16_t, uint16_t>> m_pins;
};

const char* outputName(ScienceFifo::Output output)
{
    switch (output) {
    case ScienceFifo::Output::Gige:
        return "gige";
    case ScienceFifo::Output::Usb:
        return "usb";
    case ScienceFifo::Output::CameraLink:
        return "camlink";
    default:
        return "none";
    }
}

std::string describe(const ScienceFifo& fifo)
{
    std::ostringstream out;
    out << "size " << fifo.capacity() << "\n"
        << "layout " << (fifo.split() ? "split" : "single") << "\n"
        << "flow " << (fifo.flow() == ScienceFifo::Flow::Held ? "held" : "drop") << "\n"
        << "held " << fifo.held() << "\n"
        << "fifo1 " << fifo.held(0) << "\n"
        << "fifo2 " << fifo.held(1) << "\n"
        << "frames " << fifo.frames() << "\n"
        << "stored " << fifo.framesStored() << "\n"
        << "lost " << fifo.framesLost() << "\n"
        << "lostBytes " << fifo.bytesLost() << "\n"
        << "link " << outputName(fifo.link.output) << " " << fifo.link.bytes() << "\n";
    return out.str();
}

std::string FifoStatus::command(Simulator& sim, const ControlArgs& a)
{
    if (a.size() < 2)
        throw std::invalid_argument(std::string("usage: ") + kUsage);
    Bus& bus = sim.bus(a[1]);
    std::lock_guard<std::mutex> lock(sim.modelMutex());
    ScienceFifo& fifo = bus.scienceFifo();
    if (a.size() == 5 && a[2] == "pin") {
        const auto address = uint16_t(parseNumber(a[3]));
        if (!isStatusRegister(address) && address != kFifoReset)
            throw std::invalid_argument("only 0x01a0-0x01ab and 0xfffe can be pinned");
        if (a[4] == "live")
            m_pins[&bus].erase(address);
        else
            m_pins[&bus][address] = uint16_t(parseNumber(a[4]));
        return "";
    }
    for (size_t i = 2; i < a.size(); ++i) {
        const auto eq = a[i].find('=');
        const std::string key = a[i].substr(0, eq), value = eq == std::string::npos ? "" : a[i].substr(eq + 1);
        if (key == "size" && parseNumber(value) > 0)
            fifo.setCapacity(parseNumber(value));
        else if (key == "layout" && (value == "single" || value == "split"))
            fifo.setLayout(value == "split" ? ScienceFifo::Layout::Split : ScienceFifo::Layout::Single);
        else if (key == "flow" && (value == "drop" || value == "held"))
            fifo.setFlow(value == "held" ? ScienceFifo::Flow::Held : ScienceFifo::Flow::Drop);
        else
            throw std::invalid_argument(std::string("usage: ") + kUsage);
    }
    return a.size() == 2 ? describe(fifo) : "";
}

} // namespace

void installFifoStatus(Simulator& sim)
{
    auto status = std::make_shared<FifoStatus>();
    sim.addBehaviour(status);
    sim.addControlCommand("fifo", kUsage, [&sim, status](const ControlArgs& a) { return status->command(sim, a); });
}

} // namespace kavrisim
