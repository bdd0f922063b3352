#pragma once
#include <cstdint>
#include <vector>

namespace analysiscore {

// Whole frames of sums and results are tens of megabytes that are written
// once right after they are allocated; backed by huge pages they fault in
// with a fraction of the page faults (a large share of the time otherwise).
constexpr uint64_t kHugePage = 2u << 20;

// Asks for huge pages over the whole pages inside [memory, memory + bytes).
// Only a hint: where the system has none, memory works the same.
void adviseHugePages(void* memory, uint64_t bytes);

// `count` zeros, advised into huge pages before they are first touched.
std::vector<float> zeroedFloats(uint64_t count);

} // namespace analysiscore
