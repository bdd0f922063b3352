#include "science/framerouter.h"

#include <mutex>

namespace kavrisim {

namespace {
constexpr uint16_t kCamLinkConfig = 0x01C0;
}

void FrameRouter::deliver(const std::string& busName, const std::vector<uint16_t>& frame, uint32_t width,
                          const FrameLayout& layout)
{
    Bus& bus = m_sim.bus(busName);
    int camLinkCard = 0;
    {
        std::lock_guard<std::mutex> lock(m_sim.modelMutex());
        for (int slot = 1; slot <= 8 && camLinkCard == 0; ++slot)
            if (Card* card = bus.card(slot); card && (card->reg(kCamLinkConfig) & 1))
                camLinkCard = slot;
    }
    if (camLinkCard != 0 && width != 0) {
        const std::vector<uint16_t> rows = layout.camLinkRows(frame, width);
        const uint32_t rowLength = width + layout.camLinkOverhead;
        if (m_camLink->pushFrame(bus, camLinkCard, rowLength, uint32_t(rows.size() / rowLength), rows))
            return;
    }
    m_science->pushFrame(busName, frame);
}

} // namespace kavrisim
