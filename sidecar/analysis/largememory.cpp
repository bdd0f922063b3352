/*
 * Gives large buffers a hint to use transparent huge pages, and hands out zeroed float vectors
 * that get the hint before their first write.
 */
#include "analysis/largememory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace analysiscore {

void adviseHugePages(void* memory, uint64_t bytes)
{
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    // Rounds the start up and the end down so that only whole pages inside the range are advised:
    // with 4096-byte pages, memory 5000 and 20000 bytes give 8192 .. 24576.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(memory) + page - 1) / page * page;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(memory) + bytes) / page * page;
    if (bytes >= 2 * kHugePage && end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

std::vector<float> zeroedFloats(uint64_t count)
{
    std::vector<float> values;
    // Reserving allocates without writing, so the advice lands before resize() faults the pages in
    // with zeros.
    values.reserve(count); // allocated, not yet touched
    adviseHugePages(values.data(), count * sizeof(float));
    values.resize(count);
    return values;
}

} // namespace analysiscore
