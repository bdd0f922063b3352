#pragma once
// The science FIFO of one chain of cards: the card memory that holds frames
// between the sources that make them and the outputs that send them.
//
// Producers (the control channel's test frames, the Camera Link trigger, and
// whatever else makes frames: pattern generators, an ASIC's readout) push
// whole frames at their own pace and never wait for the PC:
//
//     const uint64_t run = fifo.beginRun();           // when the source starts
//     switch (fifo.push(run, std::move(frame), part)) // for every frame, when it is due
//     case Stored: the FIFO holds it
//     case Lost:   it did not fit and is lost whole; the chain's cards count it
//                  in 0x0184 ("Main FIFO Error")
//     case Held:   only with the held flow (benchmarks): nothing was taken; push
//                  the same frame again once whenRoom() calls back
//     case Ended:  a FIFO reset (0x01A1, firmware reload) ended the run: stop
//
// A source whose frames cost time to make asks first, with admit(), what
// would become of a frame of that size: a frame the FIFO would lose is counted
// lost there and need not be made at all. Frame buffers the outputs have
// emptied are kept for the sources to fill again (spareFrame()), so that a
// large frame does not cost a fresh mapping of its memory every time.
//
// `part` chooses FIFO1 (0) or FIFO2 (1) in the two-FIFO layout, where each
// half holds half the capacity; the single layout ignores it. Push on the
// loop thread with the model mutex held (the loss count is card memory).
// A source that makes its frames on a thread of its own may ask hasRoom()
// there (model mutex held) while an output drains, and take spareFrame().
//
// The outputs (GigE, USB, Camera Link) drain bytes from the front in the
// order the frames came, whatever their part, and learn of new frames through
// onData. The GigE and USB outputs keep the piece the link has not taken
// yet in `link`, which the status words 0x01A0-0x01AB show too.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

namespace kavrisim {

class ScienceFifo {
public:
    static constexpr uint64_t kDefaultCapacity = 64ull << 20; // the card's frame memory

    enum class Layout { Single, Split }; // one main FIFO, or FIFO1 and FIFO2 (multi-ASIC set-ups)
    enum class Flow { Drop, Held };
    enum class Push { Stored, Lost, Held, Ended };
    enum class Output { None, Gige, Usb, CameraLink };

    // Set-up.
    void setCapacity(uint64_t bytes) { m_capacity = bytes; }
    uint64_t capacity() const { return m_capacity; }
    void setLayout(Layout layout) { m_layout = layout; }
    Layout layout() const { return m_layout; }
    bool split() const { return m_layout == Layout::Split; }
    void setFlow(Flow flow) { m_flow = flow; }
    Flow flow() const { return m_flow; }

    // Producers.
    uint64_t beginRun() { return m_nextRun++; }
    bool runEnded(uint64_t run) const { return run < m_firstLiveRun; }
    using TimePoint = std::chrono::steady_clock::time_point;
    // The frame is moved from only when it is stored. `due`: when the frame
    // was due to enter (a source that came late says so; the outputs may then
    // catch up), else now.
    Push push(uint64_t run, std::vector<uint8_t>&& frame, int part = 0, TimePoint due = {});
    // What push() would do with a frame of `bytes` now, without its bytes:
    // Lost is counted as push() counts it (the frame is gone); Stored means
    // there is room, and the frame is to be pushed (nothing is stored yet).
    Push admit(uint64_t run, uint64_t bytes, int part = 0);
    // Whether a frame of `bytes` would be stored now.
    bool hasRoom(uint64_t bytes, int part = 0) const;
    // A buffer of an emptied frame to fill again (empty when there is none).
    std::vector<uint8_t> spareFrame();
    // Held flow: runs once, inside an output's take(), when it has taken bytes;
    // it should only schedule the retry.
    void whenRoom(std::function<void()> retry) { m_roomWaiters.push_back(std::move(retry)); }

    // Outputs.
    uint64_t held() const { return m_held[0] + m_held[1]; }
    uint64_t held(int part) const { return m_held[part]; }
    size_t frames() const { return m_frames.size(); }
    // When the frame at the front was due to enter (now when there is none).
    TimePoint frontDue() const;
    // Copies up to n bytes from the front into out and removes them; returns the count.
    size_t take(uint8_t* out, size_t n);
    std::function<void()> onData;     // a frame was stored
    std::function<void(uint64_t)> onLost; // frames were lost (model mutex held)

    // The small FIFO in front of the GigE or USB link: bytes taken from the
    // main FIFO that the link has not taken yet.
    struct LinkFifo {
        Output output = Output::None; // the link it fed last
        std::vector<uint8_t> data;
        size_t offset = 0;
        bool full = false; // the link takes nothing now

        size_t bytes() const { return data.size() - offset; }
        const uint8_t* front() const { return data.data() + offset; }
    };
    LinkFifo link;

    // Full: the part has no room for another frame of the size last offered to it.
    bool full(int part) const;
    uint64_t partCapacity() const { return split() ? m_capacity / 2 : m_capacity; }

    // Counts since the last reset, for the control channel.
    uint64_t framesStored() const { return m_stored; }
    uint64_t framesLost() const { return m_lost; }
    uint64_t bytesLost() const { return m_lostBytes; }

    // Empties the FIFO and ends every run begun before.
    void reset();

private:
    struct Entry {
        std::vector<uint8_t> bytes;
        size_t offset = 0;
        int part = 0;
        TimePoint due;
    };
    uint64_t m_capacity = kDefaultCapacity;
    Layout m_layout = Layout::Single;
    Flow m_flow = Flow::Drop;
    std::deque<Entry> m_frames;
    std::atomic<uint64_t> m_held[2] = {0, 0}; // drained on the loop thread, read by sources' threads
    uint64_t m_lastOffered[2] = {0, 0};
    uint64_t m_nextRun = 1;
    uint64_t m_firstLiveRun = 1;
    uint64_t m_stored = 0, m_lost = 0, m_lostBytes = 0;
    std::vector<std::function<void()>> m_roomWaiters;
    std::mutex m_sparesMutex;
    std::vector<std::vector<uint8_t>> m_spares; // emptied frames, their memory kept (m_sparesMutex)
};

} // namespace kavrisim
