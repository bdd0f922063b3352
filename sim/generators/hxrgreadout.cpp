#include "generators/hxrgreadout.h"

#include <algorithm>

namespace kavrisim {

namespace {
constexpr uint16_t kExtraPixels = 0x4006;
constexpr uint16_t kExtraLines = 0x4007;
constexpr uint16_t kFastRowsEnd = 0x400A;   // vertical-window build: the row after the last
constexpr uint16_t kFastFirstRow = 0x400B;
constexpr uint16_t kMuxType = 0x4010;
constexpr uint16_t kOutputs = 0x4011;
constexpr uint16_t kFrameMode = 0x4018;     // bit 1: window
constexpr uint16_t kWindow = 0x4020;        // x start, x stop, y start, y stop
constexpr uint16_t kRefOutput = 0x4051;
constexpr uint16_t kInterleavedRef = 0x4052;
constexpr uint32_t kDefaultMuxType = 2;     // H2RG until told otherwise
constexpr uint32_t kDefaultOutputs = 32;

uint32_t validMux(uint32_t mux) { return mux == 1 || mux == 2 || mux == 4 ? mux : kDefaultMuxType; }

// Start and length of a window span; nothing when its stop lies before its start.
std::pair<uint32_t, uint32_t> span(const Asic& asic, uint16_t start)
{
    const uint32_t first = asic.reg(start) & 0x0FFF, last = asic.reg(uint16_t(start + 1)) & 0x0FFF;
    return {first, last >= first ? last - first + 1 : 0};
}
}

MicrocodeKind MicrocodeKind::of(const Asic& asic)
{
    MicrocodeKind k;
    if ((asic.reg(kMarkAddress) & 0xFFFF) != kMark)
        return k;
    const uint32_t w = asic.reg(kKindAddress);
    k.fast = (w & 3) == kFast;
    k.subFrame = k.fast && (w & kSubFrame);
    k.verticalWindow = k.fast && (w & (kVerticalWindow | kSubFrame));
    k.muxType = validMux(w >> 8 & 0xF);
    return k;
}

uint16_t MicrocodeKind::word(bool fast, bool verticalWindow, bool subFrame, uint32_t muxType)
{
    return uint16_t((fast ? kFast : 0) | (verticalWindow ? kVerticalWindow : 0) | (subFrame ? kSubFrame : 0) |
                    (muxType & 0xF) << 8);
}

HxrgReadout HxrgReadout::of(const Asic& asic)
{
    HxrgReadout r;
    r.kind = MicrocodeKind::of(asic);
    if (r.kind.fast) {
        // Built for one detector; whole rows, on 32 outputs for an H2RG, else 16.
        r.muxType = r.kind.muxType;
        r.outputs = r.muxType == 2 ? 32 : 16;
        r.base = 1024 * r.muxType;
        r.width = r.detectorColumns = r.base;
        r.height = r.base;
        if (r.kind.verticalWindow) {
            const uint32_t end = std::min<uint32_t>(asic.reg(kFastRowsEnd) & 0xFFFF, r.base);
            r.y0 = std::min<uint32_t>(asic.reg(kFastFirstRow) & 0xFFFF, r.base);
            r.height = end > r.y0 ? end - r.y0 : 0;
        }
    } else {
        r.muxType = asic.reg(kMuxType) & 0xFF ? asic.reg(kMuxType) & 0xFF : kDefaultMuxType;
        r.outputs = asic.reg(kOutputs) & 0xFF ? asic.reg(kOutputs) & 0xFF : kDefaultOutputs;
        r.base = 1024 * r.muxType;
        if (asic.reg(kFrameMode) & 2) {
            const auto [x, w] = span(asic, kWindow);
            const auto [y, h] = span(asic, kWindow + 2);
            r.x0 = x;
            r.y0 = y;
            r.width = r.detectorColumns = w;
            r.height = h;
        } else {
            // The reference output adds one output's width of columns.
            r.detectorColumns = r.base;
            r.width = r.base + (asic.reg(kRefOutput) ? r.base / r.outputs : 0);
            r.height = r.base;
        }
    }
    // The outputs read their stripes of a row side by side; extra pixels and
    // lines are clocked but not sent.
    const uint32_t columns = r.kind.fast ? r.base : r.detectorColumns;
    r.pixelsPerRow = std::min<uint32_t>((columns + r.outputs - 1) / r.outputs + (asic.reg(kExtraPixels) & 0xFFFF), 0xFFFF);
    r.rows = std::min<uint32_t>(r.height + (asic.reg(kExtraLines) & 0xFFFF), 0xFFFF);
    if (!r.kind.fast && r.muxType == 4 && asic.reg(kInterleavedRef)) // interleaved reference rows: half are sent
        r.height /= 2;
    return r;
}

double hxrgPixelTime(uint16_t clockCode, uint32_t divider, bool fast)
{
    const uint32_t c = clockCode & 0xFF;
    const double mhz = c <= 111 ? (c + 1) / 4.0 : (c - 55) / 2.0;
    const uint32_t n = (divider >> 8 & 0xFF) + (divider & 0xFF);
    if ((divider & 0xFFFF) == 0)
        return 0;
    return (fast ? 4.0 : 10.0) * n / (mhz * 1e6);
}

} // namespace kavrisim
