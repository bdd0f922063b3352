/*
 * Splits an index range into near-equal consecutive parts, one per thread, with the calling thread
 * doing the first part. Thread count comes from the process affinity mask when that can be read.
 */
#include "analysis/parallel.h"

#include <sched.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace analysiscore {

unsigned defaultThreadCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return unsigned(count);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

void parallelFor(uint64_t count, unsigned threads, uint64_t minimumRange,
                 const std::function<void(uint64_t begin, uint64_t end)>& work)
{
    if (count == 0)
        return;
    if (threads == 0)
        threads = defaultThreadCount();
    // Parts are capped both by threads and by count / minimumRange. For example, count 100000 with
    // minimum 65536 gives a single part, run inline.
    const uint64_t byRange = std::max<uint64_t>(1, count / std::max<uint64_t>(1, minimumRange));
    const uint64_t parts = std::min<uint64_t>(threads, byRange);
    if (parts <= 1) {
        work(0, count);
        return;
    }
    // The remainder goes one item each to the first parts: count 10 over 3 parts starts at 0, 4, 7
    // and ends at 10.
    const auto rangeStart = [&](uint64_t part) { return count / parts * part + std::min(part, count % parts); };

    std::vector<std::thread> helpers;
    std::vector<uint64_t> notStarted;
    helpers.reserve(parts - 1);
    for (uint64_t part = 1; part < parts; ++part) {
        try {
            helpers.emplace_back(work, rangeStart(part), rangeStart(part + 1));
        } catch (const std::system_error&) {
            // std::thread reports a failed start as system_error; the part is kept and run here
            // after the caller's own range.
            notStarted.push_back(part);
        }
    }
    work(rangeStart(0), rangeStart(1));
    for (const uint64_t part : notStarted)
        work(rangeStart(part), rangeStart(part + 1));
    // Joining before returning keeps `work` and what it captured alive until every helper is done.
    for (std::thread& helper : helpers)
        helper.join();
}

} // namespace analysiscore
