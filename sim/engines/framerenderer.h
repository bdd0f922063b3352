#pragma once
// Makes whole frames of a frame content in the form the card's FIFO holds
// them (16-bit pixels, low byte first). A large frame is made on a thread of
// the renderer's own, one frame at a time, so that the loop that feeds the
// links does not stop for its pixels; a small one is not worth the hand-over
// and is made on the caller's thread (render()).
#include "generators/framecontent.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kavrisim {

class FrameRenderer {
public:
    // `done` runs on the renderer's thread after each frame; it should only post.
    explicit FrameRenderer(std::function<void()> done);
    ~FrameRenderer(); // waits for the frame being made
    FrameRenderer(const FrameRenderer&) = delete;
    FrameRenderer& operator=(const FrameRenderer&) = delete;

    // Starts frame `number` into `bytes` (resized to the frame), while idle().
    void start(std::shared_ptr<const FrameContent> content, uint64_t number, std::vector<uint8_t> bytes);
    // As start(), and `spare` is resized to the frame too, its memory touched,
    // for the frame after it: fresh memory costs as long as a frame to make,
    // so a source has its first frames' memory ready before their clock runs.
    // takeSpare() hands it back once the frame was collected.
    void startFirst(std::shared_ptr<const FrameContent> content, uint64_t number, std::vector<uint8_t> bytes,
                    std::vector<uint8_t> spare);
    // Nothing started, or the last frame was collected.
    bool idle();
    // The frame made, if it is done; the renderer is idle again.
    bool collect(uint64_t& number, std::vector<uint8_t>& bytes);
    // The buffer startFirst() made ready (empty after start(), or once taken).
    std::vector<uint8_t> takeSpare();

    // Frame `number` into `bytes` on the calling thread; `pixels` is scratch space.
    static void render(const FrameContent& content, uint64_t number, std::vector<uint16_t>& pixels,
                       std::vector<uint8_t>& bytes);
    // 16-bit pixels into `bytes` (resized), low byte first.
    static void store(const std::vector<uint16_t>& pixels, std::vector<uint8_t>& bytes);

private:
    void queue(std::shared_ptr<const FrameContent> content, uint64_t number, std::vector<uint8_t> bytes,
               bool readySpare, std::vector<uint8_t> spare);
    void run();

    enum class State { Idle, Queued, Done };
    std::function<void()> m_done;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    State m_state = State::Idle;
    bool m_stop = false;
    std::shared_ptr<const FrameContent> m_content;
    uint64_t m_number = 0;
    std::vector<uint8_t> m_bytes;
    bool m_readySpare = false;
    std::vector<uint8_t> m_spare;
    std::vector<uint16_t> m_pixels; // the renderer's thread only
    std::thread m_thread;           // last: it starts once the rest is made
};

} // namespace kavrisim
