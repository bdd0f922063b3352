#include "model/sciencefifo.h"

#include <algorithm>
#include <cstring>

namespace kavrisim {

ScienceFifo::Push ScienceFifo::push(uint64_t run, std::vector<uint8_t>&& frame, int part)
{
    if (runEnded(run))
        return Push::Ended;
    part = split() && part == 1 ? 1 : 0;
    const uint64_t size = frame.size();
    m_lastOffered[part] = size;
    const bool fits = m_held[part] + size <= partCapacity();
    if (!fits) {
        // The held flow lets an empty FIFO take any frame, so that a frame
        // larger than the FIFO still goes out.
        if (m_flow == Flow::Held) {
            if (m_held[part] > 0)
                return Push::Held;
        } else {
            ++m_lost;
            m_lostBytes += size;
            if (onLost)
                onLost(1);
            return Push::Lost;
        }
    }
    if (size == 0)
        return Push::Stored;
    m_held[part] += size;
    m_frames.push_back(Entry{std::move(frame), 0, part});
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
        if (e.offset == e.bytes.size())
            m_frames.pop_front();
    }
    if (done > 0 && !m_roomWaiters.empty()) {
        auto waiters = std::move(m_roomWaiters);
        m_roomWaiters.clear();
        for (auto& retry : waiters)
            retry();
    }
    return done;
}

bool ScienceFifo::full(int part) const
{
    return m_lastOffered[part] > 0 && m_held[part] + m_lastOffered[part] > partCapacity();
}

void ScienceFifo::reset()
{
    m_frames.clear();
    m_held[0] = m_held[1] = 0;
    m_lastOffered[0] = m_lastOffered[1] = 0;
    m_firstLiveRun = m_nextRun;
    m_stored = m_lost = m_lostBytes = 0;
    link = LinkFifo{};
    m_roomWaiters.clear();
}

} // namespace kavrisim
