#include "science/framerouter.h"

#include "model/sciencefifo.h"

#include <mutex>

namespace kavrisim {

namespace {
constexpr uint16_t kCamLinkConfig = 0x01C0;

std::vector<uint8_t> littleEndian(const std::vector<uint16_t>& pixels)
{
    std::vector<uint8_t> bytes(2 * pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i) {
        bytes[2 * i] = uint8_t(pixels[i]);
        bytes[2 * i + 1] = uint8_t(pixels[i] >> 8);
    }
    return bytes;
}
}

std::vector<uint8_t> FrameRouter::cardFrame(Bus& bus, const std::vector<uint16_t>& frame, uint32_t width,
                                            const FrameLayout& layout) const
{
    const Card* camLink = nullptr;
    for (int slot = 1; slot <= 8 && !camLink; ++slot)
        if (const Card* card = bus.card(slot); card && (card->reg(kCamLinkConfig) & 1))
            camLink = card;
    if (!camLink || width == 0)
        return littleEndian(frame);
    FrameLayout cable = layout;
    if (camLink->camLinkTwelveBit && (width + cable.camLinkOverhead) % 2 != 0)
        ++cable.camLinkOverhead; // the row's last clock carries a second pixel of the overhead's value
    return littleEndian(cable.camLinkRows(frame, width));
}

void FrameRouter::deliver(const std::string& busName, const std::vector<uint16_t>& frame, uint32_t width,
                          const FrameLayout& layout)
{
    std::lock_guard<std::mutex> lock(m_sim.modelMutex());
    Bus& bus = m_sim.bus(busName);
    Chain& c = m_chains[busName];
    if (c.run == 0 || bus.scienceFifo().runEnded(c.run)) { // a FIFO reset dropped what the card held
        c.waiting.clear();
        c.retryQueued = false;
        c.run = bus.scienceFifo().beginRun();
    }
    c.waiting.push_back(cardFrame(bus, frame, width, layout));
    pushWaiting(busName);
}

void FrameRouter::pushWaiting(const std::string& busName)
{
    Chain& c = m_chains[busName];
    ScienceFifo& fifo = m_sim.bus(busName).scienceFifo();
    while (!c.waiting.empty()) {
        switch (fifo.push(c.run, std::move(c.waiting.front()))) {
        case ScienceFifo::Push::Held: {
            if (c.retryQueued)
                return;
            c.retryQueued = true;
            std::weak_ptr<FrameRouter> weak = weak_from_this();
            fifo.whenRoom([weak, busName] {
                if (auto self = weak.lock())
                    self->m_sim.loop().post([weak, busName] {
                        if (auto again = weak.lock()) {
                            std::lock_guard<std::mutex> lock(again->m_sim.modelMutex());
                            again->m_chains[busName].retryQueued = false;
                            again->pushWaiting(busName);
                        }
                    });
            });
            return;
        }
        case ScienceFifo::Push::Ended: // reset while frames waited: they went with it
            c.waiting.clear();
            c.run = fifo.beginRun();
            return;
        case ScienceFifo::Push::Lost:
        case ScienceFifo::Push::Stored:
            c.waiting.pop_front();
            break;
        }
    }
}

} // namespace kavrisim
