#pragma once
#include <cstdint>
#include <functional>

namespace analysiscore {

// The number of CPUs this process may run on (its affinity mask, so that a
// run under taskset uses what it was given), at least 1.
unsigned defaultThreadCount();

// Calls work(begin, end) on consecutive ranges that cover [0, count), each on
// its own thread, the calling thread taking the first. `threads` 0 means
// defaultThreadCount(). Ranges never hold fewer than `minimumRange` items, so
// small jobs stay on the calling thread. Every item is handled exactly once
// whatever the split, so results that depend on each item alone do not depend
// on the thread count. When a thread cannot be started its range runs on the
// calling thread.
void parallelFor(uint64_t count, unsigned threads, uint64_t minimumRange,
                 const std::function<void(uint64_t begin, uint64_t end)>& work);

// Ranges of pixels below this stay on one thread: starting a thread costs
// about as much as converting this many pixels.
constexpr uint64_t kMinimumPixelsPerThread = 1u << 16;

} // namespace analysiscore
