/*
 * Generates deterministic HxRG frames. Each pixel is built from the scene's bias, its output's
 * offset and its row's drift. Active pixels add flux times exposure time, seeded Gaussian noise,
 * and either the IPC grid's level or a coupled share of it. Random values come from hashing the
 * seed, slot, frame and pixel pair, so no generator state is shared and rows can be rendered on
 * several threads. Every value is clamped to the readout's levels and then rounded.
 */
#include "generators/hxrgscene.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace kavrisim {

namespace {
constexpr uint32_t kReferenceEdge = 4;
// Frames below this size are rendered on the calling thread alone.
constexpr uint64_t kLargestSerialFrame = 1u << 19; // pixels; larger frames are made in bands
constexpr unsigned kBands = 4;

uint64_t mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The added 1 keeps the result above zero, so the log in hxrgNormal stays finite.
double unit(uint64_t bits) { return double((bits >> 11) + 1) * (1.0 / 9007199254740993.0); } // (0, 1]

uint16_t clampCounts(double v, uint32_t levels)
{
    // Rounds half away from zero as lround does, without its library call
    // per pixel: for a value of 0 or more, its fraction is exact.
    const double c = std::min(std::max(v, 0.0), double(levels - 1));
    const double whole = std::floor(c);
    // For example, 2.5 becomes 3 and 2.49 becomes 2; negatives were already clamped to 0.
    return uint16_t(whole + (c - whole >= 0.5 ? 1 : 0));
}
}

HxrgScene HxrgScene::forAsic(int asicSlot)
{
    HxrgScene s;
    // With this formula slot 1 gets 1000 and slot 3 gets 1200.
    s.bias = 1000 + 100 * (asicSlot - 1);
    return s;
}

double hxrgOffset(const HxrgScene& scene, uint32_t output, uint64_t frame)
{
    // With the defaults, output 3 on frame 10 gets 3 x 5 + 2 x 2 = 19 counts.
    return scene.outputStep * output + scene.frameStep * double(frame % 8);
}

double hxrgDrift(const HxrgScene& scene, uint32_t detectorRow, uint64_t frame)
{
    // The drift repeats every four frames and is zero on frames that are multiples of 4.
    return scene.rowDrift * detectorRow * double(frame % 4);
}

double hxrgNormal(uint64_t seed, int asicSlot, uint64_t frame, uint64_t pixel)
{
    // Box-Muller on a counter-based generator: the pixel pair decides both values.
    const uint64_t key = mix(seed ^ mix(uint64_t(asicSlot) << 56 ^ mix(frame ^ mix(pixel >> 1))));
    const double r = std::sqrt(-2.0 * std::log(unit(key)));
    const double angle = 6.283185307179586 * unit(mix(key));
    return r * (pixel & 1 ? std::sin(angle) : std::cos(angle));
}

bool hxrgReference(const HxrgReadout& r, uint32_t column, uint32_t row)
{
    if (column >= r.detectorColumns)
        return true; // the reference output
    const uint32_t x = r.x0 + column, y = r.y0 + row;
    // The border test uses detector coordinates, so a window's x0 and y0 decide which of its
    // pixels are reference pixels.
    return x < kReferenceEdge || y < kReferenceEdge || x + kReferenceEdge >= r.base || y + kReferenceEdge >= r.base;
}

void renderHxrgFrame(const HxrgReadout& r, const HxrgScene& scene, const IpcGrid& ipc, int asicSlot,
                     const HxrgExposure& e, uint16_t* out)
{
    const uint32_t levels = r.levels();
    const double signal = scene.flux * e.seconds;
    const bool grid = e.ipc && ipc.on;
    const double level = ipc.level(levels);
    const double coupled = scene.ipcFraction * level;
    const uint32_t stripe = std::max<uint32_t>(1, r.outputColumns());
    auto injected = [&](int64_t x, int64_t y) {
        // An injection point must lie on the detector and on the grid, and outside the reference
        // border; neighbour checks reuse this test, so neighbours that are off the detector add
        // nothing.
        return x >= 0 && y >= 0 && x < r.base && y < r.base && ipc.holds(uint32_t(x), uint32_t(y)) &&
               x >= kReferenceEdge && y >= kReferenceEdge && x + kReferenceEdge < r.base && y + kReferenceEdge < r.base;
    };
    const auto rows = [&](uint32_t firstRow, uint32_t endRow) {
        for (uint32_t row = firstRow; row < endRow; ++row) {
            const uint32_t y = r.y0 + row;
            const double rowLevel = scene.bias + hxrgDrift(scene, y, e.frame);
            uint16_t* line = out + uint64_t(row) * r.width;
            for (uint32_t column = 0; column < r.width; ++column) {
                const bool refOutput = column >= r.detectorColumns;
                const uint32_t x = r.x0 + column;
                // Stripe is the number of columns per output, so with base 2048 and 32 outputs x =
                // 130 maps to output 2; the min folds any overflow into the last output, and
                // reference-output columns get index outputs, one past it.
                const uint32_t output = refOutput ? r.outputs : std::min(x / stripe, r.outputs - 1);
                double v = rowLevel + hxrgOffset(scene, output, e.frame);
                if (!hxrgReference(r, column, row)) {
                    // The noise is keyed by the frame pixel index, not by detector coordinates.
                    const uint64_t pixel = uint64_t(row) * r.width + column;
                    v += signal;
                    if (scene.sigma != 0)
                        v += scene.sigma * hxrgNormal(scene.seed, asicSlot, e.frame, pixel);
                    if (grid) {
                        // An injected pixel takes the grid level outright, while any other pixel
                        // gains coupled once per adjacent injected pixel.
                        if (injected(x, y))
                            v = level;
                        else
                            v += coupled * (injected(int64_t(x) - 1, y) + injected(int64_t(x) + 1, y) +
                                            injected(x, int64_t(y) - 1) + injected(x, int64_t(y) + 1));
                    }
                }
                line[column] = clampCounts(v, levels);
            }
        }
    };
    // Every pixel depends on its place alone: a large frame is made in bands
    // side by side, so that an emulated ASIC keeps up with a fast link.
    const unsigned bands =
        r.pixels() < kLargestSerialFrame ? 1u : std::max(1u, std::min(kBands, std::thread::hardware_concurrency()));
    std::vector<std::thread> helpers;
    // For example, height 2048 with 4 bands gives 512 rows each: the helpers take rows 512-2047
    // and this thread takes rows 0-511, while the min calls leave any band past the height empty.
    const uint32_t band = (r.height + bands - 1) / bands;
    for (unsigned b = 1; b < bands; ++b)
        helpers.emplace_back(rows, std::min(r.height, b * band), std::min(r.height, (b + 1) * band));
    // Each thread writes only its own rows of out; joining before the return keeps out and the
    // captured references alive while the threads run.
    rows(0, std::min(r.height, band));
    for (std::thread& t : helpers)
        t.join();
}

} // namespace kavrisim
