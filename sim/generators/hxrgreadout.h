#pragma once
// What a SIDECAR ASIC reads out of its HxRG detector, worked out from its
// registers as its microcode does: the kind of microcode loaded, the frame it
// sends, where the frame lies on the detector, and the pixel clocks per row
// (0x4008, J) and rows (0x4009, K) that make its frame time.
//
// The microcode kind is what the microcode file wrote to the first two words
// of program memory: 0x4D43 at 0x0000 and the kind word at 0x0001 (bits 0-1
// layout: 0 slow, 1 fast; bit 4 vertical-window build; bit 5 sub-frame
// integration build, a vertical-window build too; bits 8-11 detector mux type
// 1, 2 or 4). Without that mark the ASIC reads out in the slow layout.
#include "model/cardmodel.h"

namespace kavrisim {

struct MicrocodeKind {
    static constexpr uint16_t kMarkAddress = 0x0000;
    static constexpr uint16_t kKindAddress = 0x0001;
    static constexpr uint16_t kMark = 0x4D43;
    static constexpr uint16_t kFast = 0x0001;
    static constexpr uint16_t kVerticalWindow = 0x0010;
    static constexpr uint16_t kSubFrame = 0x0020;

    bool fast = false;
    bool verticalWindow = false;
    bool subFrame = false;
    uint32_t muxType = 2; // fast builds: the detector the microcode is built for

    static MicrocodeKind of(const Asic& asic);
    // The kind word a microcode file writes at 0x0001.
    static uint16_t word(bool fast, bool verticalWindow, bool subFrame, uint32_t muxType);
};

struct HxrgReadout {
    MicrocodeKind kind;
    uint32_t muxType = 2;
    uint32_t outputs = 32;
    uint32_t base = 2048;        // detector columns and rows: 1024 x mux type
    uint32_t width = 0;          // frame sent
    uint32_t height = 0;
    uint32_t x0 = 0, y0 = 0;     // detector column and row of the frame's first pixel
    uint32_t detectorColumns = 0; // columns of a row that come from the detector
    uint32_t pixelsPerRow = 0;   // J, 0x4008
    uint32_t rows = 0;           // K, 0x4009

    static HxrgReadout of(const Asic& asic);

    uint64_t pixels() const { return uint64_t(width) * height; }
    // Columns one output reads (the reference output has as many).
    uint32_t outputColumns() const { return (base + outputs - 1) / outputs; }
    // 4096 for the fast microcode's 12-bit converters, else 65536.
    uint32_t levels() const { return kind.fast ? 4096 : 65536; }
};

// Seconds per pixel from the card's clock code (0x0010) and the ASIC's clock
// divider (0x6904 fast, 0x6905 slow), as the library works it out; 0 when the
// divider is 0.
double hxrgPixelTime(uint16_t clockCode, uint32_t divider, bool fast);

} // namespace kavrisim
