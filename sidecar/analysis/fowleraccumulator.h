#pragma once
#include "analysis/analysisstatus.h"
#include "analysis/referencecorrection.h"

#include <cstdint>
#include <memory>

namespace analysiscore {

// The two group sums of a Fowler-sampled ramp set, fed one frame at a time,
// so that memory holds two sums of one frame each however many reads there
// are. The sums are exact integers: 32 bits a pixel while N frames of 16-bit
// counts cannot overflow them, 64 bits beyond.
class FowlerAccumulator {
public:
    enum class Group { First, Second };

    // Sums for frames of `pixels` values, N = framesPerGroup (at least 1)
    // frames going into each group.
    Status start(uint64_t pixels, uint64_t framesPerGroup);

    // Adds one frame of the start()'s pixel count to a group.
    void add(Group group, const uint16_t* frame, unsigned threads = 0);

    uint64_t framesAdded(Group group) const { return group == Group::First ? m_firstFrames : m_secondFrames; }
    uint64_t pixels() const { return m_pixels; }
    bool wideSums() const { return m_wide; }

    // Result value i = S2[i] / N - S1[i] / N in double (a group that got no
    // frame sums to 0).
    void result(double* out, unsigned threads = 0);

    // The result as a width x height float image, corrected as
    // correctedToFloat() would correct result().
    Status resultToFloat(int64_t width, int64_t height, const FrameCorrection* correction, float* out,
                         unsigned threads = 0);

private:
    template <typename Sum> void addTo(Sum* sums, bool firstFrame, const uint16_t* frame, unsigned threads);
    void zeroEmptyGroups();

    uint64_t m_pixels = 0;
    uint64_t m_framesPerGroup = 0;
    uint64_t m_firstFrames = 0;
    uint64_t m_secondFrames = 0;
    bool m_wide = false;
    struct Release {
        void operator()(void* memory) const;
    };
    template <typename Sum> using Sums = std::unique_ptr<Sum[], Release>;
    template <typename Sum> static Sums<Sum> allocateSums(uint64_t pixels);

    // Left uninitialised until the group's first frame is copied in.
    Sums<uint32_t> m_narrow[2];
    Sums<uint64_t> m_wideSums[2];
};

} // namespace analysiscore
