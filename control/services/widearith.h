#pragma once
// Sizes and times computed in 64 bits, with overflow seen rather than wrapped.
#include <cstdint>
#include <limits>

// a * b, false when the product does not fit 64 bits.
inline bool MultiplyU64(uint64_t a, uint64_t b, uint64_t& product)
{
    return !__builtin_mul_overflow(a, b, &product);
}

inline bool FitsU32(uint64_t value) { return value <= std::numeric_limits<uint32_t>::max(); }

// A time-out in ms held to what an int carries.
inline int ClampedMs(uint64_t ms)
{
    return ms > uint64_t(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(ms);
}

inline uint16_t Clamped16(uint64_t value) { return value > 0xFFFF ? 0xFFFF : uint16_t(value); }
