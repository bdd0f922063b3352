/*
 * Builds one ASIC's readout, timing, scene and IPC grid from its registers and its card's clock
 * code, then renders the chain's frame. Every ASIC's HxRG image is rendered with the same
 * exposure, taken from the planned frame. Each image is then reshaped by the frame layout, unless
 * the layout is plain. With two or more ASICs the shares are interleaved in blocks. The AsicRamp
 * made by of() is the only input the render functions read, and chainRowWidth sums the image
 * widths.
 */
#include "generators/asicramp.h"

#include "generators/multiasicinterleave.h"

namespace kavrisim {

namespace {
constexpr uint16_t kFastDivider = 0x6904, kSlowDivider = 0x6905;
}

AsicRamp AsicRamp::of(const Asic& asic, uint16_t cardClock, const HxrgScene& scene)
{
    AsicRamp a;
    a.slot = asic.slot();
    a.readout = HxrgReadout::of(asic);
    a.scene = scene;
    a.ipc = IpcGrid::of(asic);
    const bool fast = a.readout.kind.fast;
    // The readout has to be filled first, since its microcode kind picks which divider register is
    // read and whether hxrgPixelTime applies its fast factor.
    a.pixelTime = hxrgPixelTime(cardClock, asic.reg(fast ? kFastDivider : kSlowDivider), fast);
    // Frame time counts every clocked pixel, extra pixels and lines included, not only those sent;
    // for example a 10 µs pixel with J = 64 and K = 2048 gives about 1.31 s.
    a.frameTime = a.pixelTime * a.readout.pixelsPerRow * a.readout.rows;
    // Ramp settings take both times, so they must be computed before this call.
    a.ramp = RampSettings::of(asic, fast, a.pixelTime, a.frameTime);
    return a;
}

std::vector<uint16_t> renderChainFrame(const std::vector<AsicRamp>& asics, const PlannedFrame& frame,
                                       const FrameLayout& layout, uint64_t block)
{
    std::vector<uint16_t> out;
    renderChainFrame(asics, frame, layout, block, out);
    return out;
}

void renderAsicFrame(const AsicRamp& a, const PlannedFrame& frame, uint16_t* out)
{
    const HxrgExposure exposure{frame.index, frame.integration, frame.afterFirstGroup()};
    renderHxrgFrame(a.readout, a.scene, a.ipc, a.slot, exposure, out);
}

void renderChainFrame(const std::vector<AsicRamp>& asics, const PlannedFrame& frame, const FrameLayout& layout,
                      uint64_t block, std::vector<uint16_t>& out)
{
    // One ASIC with a plain layout is written straight into out's own memory, skipping the
    // per-ASIC vector and the move.
    if (asics.size() == 1 && layout.plain()) {
        out.resize(size_t(asics.front().readout.pixels()));
        renderAsicFrame(asics.front(), frame, out.data());
        return;
    }
    const HxrgExposure exposure{frame.index, frame.integration, frame.afterFirstGroup()};
    std::vector<std::vector<uint16_t>> shares;
    for (const AsicRamp& a : asics) {
        std::vector<uint16_t> image(size_t(a.readout.pixels()));
        renderHxrgFrame(a.readout, a.scene, a.ipc, a.slot, exposure, image.data());
        // A non-plain layout returns a new vector that holds guide blocks and extra pixels, so a
        // share can be longer than its image.
        shares.push_back(layout.plain() ? std::move(image)
                                        : layout.apply(image.data(), a.readout.width, a.readout.height, frame.index));
    }
    // A single share is moved out whole, so block only matters with two or more ASICs.
    out = shares.size() == 1 ? std::move(shares.front()) : interleaveBlocks(shares, block);
}

uint32_t chainRowWidth(const std::vector<AsicRamp>& asics)
{
    uint32_t width = 0;
    for (const AsicRamp& a : asics)
        width += a.readout.width;
    return width;
}

} // namespace kavrisim
