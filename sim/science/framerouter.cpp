/*
 * Routes each chain's ASIC frames into its bus's science FIFO. deliver first opens a FIFO run for
 * the chain, or opens a new one after a reset. It then asks the FIFO to admit the frame's
 * card-form byte count before the frame is made, converts the frame, and queues it. pushWaiting
 * pushes queued frames in order; when the FIFO holds them, it registers one whenRoom callback that
 * reposts itself to the loop under the model mutex. wouldLose uses the same byte count, so a
 * caller can skip making a frame that would be dropped.
 */
#include "science/framerouter.h"

#include "engines/framerenderer.h"
#include "model/sciencefifo.h"

#include <mutex>

namespace kavrisim {

namespace {
constexpr uint16_t kCamLinkConfig = 0x01C0;
}

const Card* FrameRouter::camLinkCard(Bus& bus) const
{
    // Slots are scanned from 1 upward, and the first card with 0x01C0 bit 0 set wins, so only that
    // card's twelve-bit setting shapes the rows.
    for (int slot = 1; slot <= 8; ++slot)
        if (const Card* card = bus.card(slot); card && (card->reg(kCamLinkConfig) & 1))
            return card;
    return nullptr;
}

FrameLayout FrameRouter::cableLayout(const Card& camLink, uint32_t width, const FrameLayout& layout) const
{
    FrameLayout cable = layout;
    // Two pixels share a clock in 12-bit mode. Width 5 with overhead 2 gives 7, which is odd, so
    // the overhead becomes 3 and each row is 8 words.
    if (camLink.camLinkTwelveBit && (width + cable.camLinkOverhead) % 2 != 0)
        ++cable.camLinkOverhead; // the row's last clock carries a second pixel of the overhead's value
    return cable;
}

uint64_t FrameRouter::cardBytes(Bus& bus, uint64_t pixels, uint32_t width, const FrameLayout& layout) const
{
    const Card* camLink = camLinkCard(bus);
    if (!camLink || width == 0)
        return 2 * pixels;
    // A partial last row counts as a whole row: 10 pixels at width 4 make 3 rows, and with
    // overhead 2 that is 2*3*6 = 36 bytes.
    const uint64_t rows = (pixels + width - 1) / width;
    return 2 * rows * (uint64_t(width) + cableLayout(*camLink, width, layout).camLinkOverhead);
}

void FrameRouter::toCardForm(Bus& bus, ChainFrame& frame) const
{
    const Card* camLink = camLinkCard(bus);
    // A made frame that needs no Camera Link rows is already in its sending form. An unmade frame
    // is always made, with or without a Camera Link card.
    if (frame.made && (!camLink || frame.width == 0))
        return;
    std::vector<uint16_t> pixels;
    if (frame.made) {
        pixels.resize(frame.bytes.size() / 2);
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = uint16_t(frame.bytes[2 * i] | frame.bytes[2 * i + 1] << 8);
    } else {
        frame.make(pixels);
    }
    if (camLink && frame.width != 0)
        pixels = cableLayout(*camLink, frame.width, frame.layout).camLinkRows(pixels, frame.width);
    FrameRenderer::store(pixels, frame.bytes);
    frame.made = true;
}

bool FrameRouter::wouldLose(Bus& bus, uint64_t pixels, uint32_t width, const FrameLayout& layout) const
{
    const ScienceFifo& fifo = bus.scienceFifo();
    return fifo.flow() == ScienceFifo::Flow::Drop && !fifo.hasRoom(cardBytes(bus, pixels, width, layout));
}

void FrameRouter::deliver(const std::string& busName, ChainFrame frame)
{
    std::lock_guard<std::mutex> lock(m_sim.modelMutex());
    Bus& bus = m_sim.bus(busName);
    Chain& c = m_chains[busName];
    ScienceFifo& fifo = bus.scienceFifo();
    // Run 0 means no run has been opened yet. runEnded reports that the FIFO was reset after this
    // run began, so the frames still waiting belong to nothing and are discarded.
    if (c.run == 0 || fifo.runEnded(c.run)) { // a FIFO reset dropped what the card held
        c.waiting.clear();
        c.retryQueued = false;
        c.run = fifo.beginRun();
    }
    // While frames wait, a new frame skips admission and queues behind them, which keeps the
    // frames in order.
    if (c.waiting.empty()) {
        // A frame the FIFO loses is counted there; it need not be made.
        switch (fifo.admit(c.run, cardBytes(bus, frame.pixels, frame.width, frame.layout))) {
        case ScienceFifo::Push::Lost:
            return;
        case ScienceFifo::Push::Ended:
            // The frame is dropped, and the chain's later frames go into the fresh run.
            c.run = fifo.beginRun();
            return;
        case ScienceFifo::Push::Held:
        case ScienceFifo::Push::Stored:
            break;
        }
    }
    toCardForm(bus, frame);
    c.waiting.push_back({std::move(frame.bytes), frame.due});
    pushWaiting(busName);
}

void FrameRouter::pushWaiting(const std::string& busName)
{
    Chain& c = m_chains[busName];
    ScienceFifo& fifo = m_sim.bus(busName).scienceFifo();
    while (!c.waiting.empty()) {
        switch (fifo.push(c.run, std::move(c.waiting.front().bytes), 0, c.waiting.front().due)) {
        case ScienceFifo::Push::Held: {
            // At most one whenRoom callback is pending per chain; retryQueued stops later Held
            // pushes from registering more.
            if (c.retryQueued)
                return;
            c.retryQueued = true;
            std::weak_ptr<FrameRouter> weak = weak_from_this();
            // The callback only posts to the loop and does the work there under the model mutex,
            // because pushWaiting expects that mutex held. The weak pointer makes the callback do
            // nothing once the router is gone.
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
            // Lost and Stored both take the frame off the queue; the FIFO counts a lost frame
            // itself.
            c.waiting.pop_front();
            break;
        }
    }
}

} // namespace kavrisim
