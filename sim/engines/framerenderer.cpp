/*
 * Makes frames on one worker thread of its own, one frame at a time. A small state machine guarded
 * by m_mutex drives it: start()/startFirst() set Queued, the worker sets Done and calls m_done,
 * and collect() returns it to Idle. The caller hands in the content, the frame number and the
 * output buffer, and gets the same buffer back filled.
 */
#include "engines/framerenderer.h"

#include <cstring>

namespace kavrisim {

// m_thread is declared last, so every member run() reads is built before the thread starts.
FrameRenderer::FrameRenderer(std::function<void()> done) : m_done(std::move(done)), m_thread([this] { run(); }) {}

// A frame being rendered is finished before join returns, and m_done runs for it. A frame that is
// queued but not yet picked up is dropped, because run() checks m_stop first.
FrameRenderer::~FrameRenderer()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void FrameRenderer::start(std::shared_ptr<const FrameContent> content, uint64_t number, std::vector<uint8_t> bytes)
{
    queue(std::move(content), number, std::move(bytes), false, {});
}

void FrameRenderer::startFirst(std::shared_ptr<const FrameContent> content, uint64_t number,
                               std::vector<uint8_t> bytes, std::vector<uint8_t> spare)
{
    queue(std::move(content), number, std::move(bytes), true, std::move(spare));
}

// The fields are overwritten without looking at the state, so a caller must only start while
// idle().
void FrameRenderer::queue(std::shared_ptr<const FrameContent> content, uint64_t number, std::vector<uint8_t> bytes,
                          bool readySpare, std::vector<uint8_t> spare)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_content = std::move(content);
        m_number = number;
        m_bytes = std::move(bytes);
        m_readySpare = readySpare;
        m_spare = std::move(spare);
        m_state = State::Queued;
    }
    m_wake.notify_all();
}

bool FrameRenderer::idle()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_state == State::Idle;
}

bool FrameRenderer::collect(uint64_t& number, std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_state != State::Done)
        return false;
    number = m_number;
    bytes = std::move(m_bytes);
    m_content.reset();
    // Dropping the content here releases the renderer's share of it between frames.
    m_state = State::Idle;
    return true;
}

std::vector<uint8_t> FrameRenderer::takeSpare()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // After start() the stored spare is the empty vector that queue() was given, so this returns
    // empty.
    if (m_state != State::Idle)
        return {};
    return std::move(m_spare);
}

void FrameRenderer::render(const FrameContent& content, uint64_t number, std::vector<uint16_t>& pixels,
                           std::vector<uint8_t>& bytes)
{
    // Rendering goes through 16-bit scratch pixels, and store() then lays them out as bytes.
    pixels.resize(size_t(content.framePixels()));
    content.render(number, pixels.data());
    store(pixels, bytes);
}

void FrameRenderer::store(const std::vector<uint16_t>& pixels, std::vector<uint8_t>& bytes)
{
    const size_t count = pixels.size();
    bytes.resize(2 * count);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // On a little-endian host the pixel memory already has the low byte first, so a block copy
    // suffices. The guard skips memcpy when the vectors may have no storage.
    if (count > 0)
        std::memcpy(bytes.data(), pixels.data(), 2 * count);
#else
    for (size_t i = 0; i < count; ++i) {
        bytes[2 * i] = uint8_t(pixels[i]);
        bytes[2 * i + 1] = uint8_t(pixels[i] >> 8);
    }
#endif
}

void FrameRenderer::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // m_stop is checked before the queued work, so shutdown wins over a pending frame.
        m_wake.wait(lock, [this] { return m_stop || m_state == State::Queued; });
        if (m_stop)
            return;
        // The loop thread touches none of these while the state is Queued.
        std::shared_ptr<const FrameContent> content = m_content;
        // The inputs are moved out under the lock and rendered with the lock released, so idle()
        // and collect() never wait for a whole frame.
        std::vector<uint8_t> bytes = std::move(m_bytes);
        std::vector<uint8_t> spare = std::move(m_spare);
        const bool readySpare = m_readySpare;
        const uint64_t number = m_number;
        lock.unlock();
        render(*content, number, m_pixels, bytes);
        if (readySpare)
            spare.resize(bytes.size()); // fresh memory: each of its pages is written once now
        lock.lock();
        m_bytes = std::move(bytes);
        m_spare = std::move(spare);
        m_state = State::Done;
        lock.unlock();
        // m_done is called with the lock released, so it can call idle() or collect() without
        // deadlocking.
        m_done();
        // The lock is taken again before the loop's wait, which requires a locked lock.
        lock.lock();
    }
}

} // namespace kavrisim
