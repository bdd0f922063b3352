/*
 * Keeps the FIFO's byte accounting. admit decides, from a part's byte count and the flow mode,
 * whether a frame of some size is stored, held, lost or refused because its run ended. push stores
 * the frame only after admit said Stored. take drains bytes from the oldest frame, keeps a few
 * emptied buffers for reuse and wakes producers that were held. reset ends earlier runs by moving
 * the first live run up to the next run number.
 */
#include "model/sciencefifo.h"

#include <algorithm>
#include <cstring>

namespace kavrisim {

namespace {
constexpr size_t kSpareFrames = 2; // enough for a source that renders one frame ahead
}

// The offered size is recorded for full() even when the frame is not stored. Losses are counted
// here, so push does not count them again.
ScienceFifo::Push ScienceFifo::admit(uint64_t run, uint64_t size, int part)
{
    if (runEnded(run))
        return Push::Ended;
    const bool room = hasRoom(size, part);
    // Any part other than 1, or any part in the single layout, maps to 0.
    part = split() && part == 1 ? 1 : 0;
    m_lastOffered[part] = size;
    if (room)
        return Push::Stored;
    if (m_flow == Flow::Held)
        return Push::Held;
    ++m_lost;
    m_lostBytes += size;
    if (onLost)
        onLost(1);
    return Push::Lost;
}

ScienceFifo::Push ScienceFifo::push(uint64_t run, std::vector<uint8_t>&& frame, int part, TimePoint due)
{
    const uint64_t size = frame.size();
    const Push admitted = admit(run, size, part);
    if (admitted != Push::Stored)
        return admitted;
    part = split() && part == 1 ? 1 : 0;
    // An empty frame reports Stored, but nothing is queued or counted.
    if (size == 0)
        return Push::Stored;
    m_held[part] += size;
    const TimePoint now = std::chrono::steady_clock::now();
    // A default or future due becomes now, and only past dues are kept, so frontDue never lies
    // ahead of the time of the push.
    m_frames.push_back(Entry{std::move(frame), 0, part, due == TimePoint{} || due > now ? now : due});
    ++m_stored;
    if (onData)
        onData();
    return Push::Stored;
}

size_t ScienceFifo::take(uint8_t* out, size_t n)
{
    size_t done = 0;
    while (done < n && !m_frames.empty()) {
        Entry& e = m_frames.front();
        const size_t k = std::min(n - done, e.bytes.size() - e.offset);
        std::memcpy(out + done, e.bytes.data() + e.offset, k);
        e.offset += k;
        m_held[e.part] -= k;
        done += k;
        if (e.offset == e.bytes.size()) {
            {
                std::lock_guard<std::mutex> lock(m_sparesMutex);
                // At most kSpareFrames buffers are kept; the others are freed with the entry.
                if (m_spares.size() < kSpareFrames)
                    m_spares.push_back(std::move(e.bytes));
            }
            m_frames.pop_front();
        }
    }
    // The waiters are moved out first, so a retry that calls whenRoom again waits for the next
    // take instead of looping here.
    if (done > 0 && !m_roomWaiters.empty()) {
        auto waiters = std::move(m_roomWaiters);
        m_roomWaiters.clear();
        for (auto& retry : waiters)
            retry();
    }
    return done;
}

// The held flow lets an empty FIFO take any frame, so that a frame larger
// than the FIFO still goes out.
bool ScienceFifo::hasRoom(uint64_t bytes, int part) const
{
    part = split() && part == 1 ? 1 : 0;
    // A 64 MiB split FIFO gives 32 MiB per part. A part holding 30 MiB has no room for a 4 MiB
    // frame, unless the flow is held and the part is empty.
    return m_held[part] + bytes <= partCapacity() || (m_flow == Flow::Held && m_held[part] == 0);
}

std::vector<uint8_t> ScienceFifo::spareFrame()
{
    std::lock_guard<std::mutex> lock(m_sparesMutex);
    if (m_spares.empty())
        return {};
    std::vector<uint8_t> frame = std::move(m_spares.back());
    m_spares.pop_back();
    return frame;
}

ScienceFifo::TimePoint ScienceFifo::frontDue() const
{
    return m_frames.empty() ? std::chrono::steady_clock::now() : m_frames.front().due;
}

// False until some frame has been offered to the part.
bool ScienceFifo::full(int part) const
{
    return m_lastOffered[part] > 0 && m_held[part] + m_lastOffered[part] > partCapacity();
}

void ScienceFifo::reset()
{
    m_frames.clear();
    m_held[0] = m_held[1] = 0;
    m_lastOffered[0] = m_lastOffered[1] = 0;
    // Every run number handed out so far now counts as ended.
    m_firstLiveRun = m_nextRun;
    m_stored = m_lost = m_lostBytes = 0;
    link = LinkFifo{};
    m_roomWaiters.clear();
    std::lock_guard<std::mutex> lock(m_sparesMutex);
    m_spares.clear(); // the next run may make frames of another size
}

} // namespace kavrisim
