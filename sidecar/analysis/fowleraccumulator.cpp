/*
 * Sums two groups of 16-bit frames pixel by pixel and produces each pixel's second-group mean
 * minus first-group mean. start sizes two sum arrays and picks 32-bit sums when framesPerGroup
 * cannot overflow them, 64-bit otherwise; add must follow a successful start. The first frame
 * added to a group overwrites its array rather than adding to it. result and resultToFloat first
 * zero any group that got no frames, then compute S2/N - S1/N in parallel, and resultToFloat hands
 * the values to correctedToFloat.
 */
#include "analysis/fowleraccumulator.h"

#include "analysis/framepipeline.h"
#include "analysis/parallel.h"

#include "analysis/largememory.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace analysiscore {

namespace {

// Up to this many frames of 16-bit counts (65537 x 65535 = 2^32 - 1) a
// 32-bit sum cannot overflow.
constexpr uint64_t kNarrowFrameLimit = 65537;

bool powerOfTwo(uint64_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

// Calls use(values) with values(i) = S2[i] / N - S1[i] / N. The sums are
// integers below 2^53, exact in double. Dividing by a power of two is the
// same, bit for bit, as multiplying by its exact reciprocal, which is cheaper.
template <typename Sum, typename Use>
auto withResultValues(const Sum* first, const Sum* second, uint64_t framesPerGroup, const Use& use)
{
    // For example, N = 4 multiplies by 0.25, while N = 3 divides, because 1/3 is not exact in
    // double.
    const double n = double(framesPerGroup);
    if (powerOfTwo(framesPerGroup)) {
        const double scale = 1.0 / n;
        return use([=](uint64_t i) { return double(second[i]) * scale - double(first[i]) * scale; });
    }
    return use([=](uint64_t i) { return double(second[i]) / n - double(first[i]) / n; });
}

} // namespace

// Frees memory from aligned_alloc, which is released with free.
void FowlerAccumulator::Release::operator()(void* memory) const
{
    std::free(memory);
}

template <typename Sum>
FowlerAccumulator::Sums<Sum> FowlerAccumulator::allocateSums(uint64_t pixels)
{
    // This guard keeps the rounding sum below from wrapping past UINT64_MAX.
    if (pixels > UINT64_MAX / sizeof(Sum) - kHugePage)
        throw std::bad_alloc();
    // Rounds up to whole huge pages, with at least one, since aligned_alloc needs a size that is a
    // multiple of the alignment; 1.5 pages of sums get 2.
    const uint64_t bytes = std::max<uint64_t>(1, (pixels * sizeof(Sum) + kHugePage - 1) / kHugePage) * kHugePage;
    void* memory = std::aligned_alloc(kHugePage, bytes);
    if (!memory)
        throw std::bad_alloc();
    adviseHugePages(memory, bytes);
    return Sums<Sum>(static_cast<Sum*>(memory));
}

Status FowlerAccumulator::start(uint64_t pixels, uint64_t framesPerGroup)
{
    // Old arrays are released before new ones are allocated, and m_pixels is set to 0, so a failed
    // start leaves no arrays and no pixels.
    for (int group = 0; group < 2; ++group) {
        m_narrow[group].reset();
        m_wideSums[group].reset();
    }
    m_pixels = 0;
    m_firstFrames = m_secondFrames = 0;
    m_framesPerGroup = framesPerGroup;
    if (framesPerGroup == 0)
        return Status::InvalidSize;
    // 65537 frames still use 32-bit sums; 65538 switch to 64-bit.
    m_wide = framesPerGroup > kNarrowFrameLimit;
    try {
        for (int group = 0; group < 2; ++group) {
            if (m_wide)
                m_wideSums[group] = allocateSums<uint64_t>(pixels);
            else
                m_narrow[group] = allocateSums<uint32_t>(pixels);
        }
    } catch (const std::bad_alloc&) {
        // Releases whichever arrays were allocated before the failure.
        for (int group = 0; group < 2; ++group) {
            m_narrow[group].reset();
            m_wideSums[group].reset();
        }
        return Status::OutOfMemory;
    }
    m_pixels = pixels;
    return Status::Ok;
}

template <typename Sum>
void FowlerAccumulator::addTo(Sum* sums, bool firstFrame, const uint16_t* frame, unsigned threads)
{
    // Overwriting on a group's first frame stands in for zeroing, since aligned_alloc leaves the
    // memory uninitialised.
    parallelFor(m_pixels, threads, kMinimumPixelsPerThread, [=](uint64_t begin, uint64_t end) {
        if (firstFrame) {
            for (uint64_t i = begin; i < end; ++i)
                sums[i] = frame[i];
        } else {
            for (uint64_t i = begin; i < end; ++i)
                sums[i] += frame[i];
        }
    });
}

void FowlerAccumulator::add(Group group, const uint16_t* frame, unsigned threads)
{
    const int index = group == Group::First ? 0 : 1;
    uint64_t& frames = group == Group::First ? m_firstFrames : m_secondFrames;
    if (m_wide)
        addTo(m_wideSums[index].get(), frames == 0, frame, threads);
    else
        addTo(m_narrow[index].get(), frames == 0, frame, threads);
    ++frames;
}

// A group that never got a frame still holds uninitialised memory; zeroing it makes that group's
// mean 0.
void FowlerAccumulator::zeroEmptyGroups()
{
    const uint64_t frames[2] = {m_firstFrames, m_secondFrames};
    for (int group = 0; group < 2; ++group) {
        if (frames[group] != 0)
            continue;
        if (m_wide)
            std::fill_n(m_wideSums[group].get(), m_pixels, uint64_t(0));
        else
            std::fill_n(m_narrow[group].get(), m_pixels, uint32_t(0));
    }
}

void FowlerAccumulator::result(double* out, unsigned threads)
{
    zeroEmptyGroups();
    const auto use = [&](const auto& values) {
        parallelFor(m_pixels, threads, kMinimumPixelsPerThread, [&values, out](uint64_t begin, uint64_t end) {
            for (uint64_t i = begin; i < end; ++i)
                out[i] = values(i);
        });
    };
    if (m_wide)
        withResultValues(m_wideSums[0].get(), m_wideSums[1].get(), m_framesPerGroup, use);
    else
        withResultValues(m_narrow[0].get(), m_narrow[1].get(), m_framesPerGroup, use);
}

Status FowlerAccumulator::resultToFloat(int64_t width, int64_t height, const FrameCorrection* correction,
                                        float* out, unsigned threads)
{
    // width * height must equal the pixel count given to start; after a failed start this holds
    // only for a 0-pixel frame.
    if (width < 0 || height < 0 || uint64_t(width) * uint64_t(height) != m_pixels)
        return Status::InvalidSize;
    zeroEmptyGroups();
    const auto use = [&](const auto& values) {
        return correctedToFloat(values, width, height, correction, out, threads);
    };
    if (m_wide)
        return withResultValues(m_wideSums[0].get(), m_wideSums[1].get(), m_framesPerGroup, use);
    return withResultValues(m_narrow[0].get(), m_narrow[1].get(), m_framesPerGroup, use);
}

} // namespace analysiscore
