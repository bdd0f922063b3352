#pragma once
// The SIDECAR's IPC injection grid (0x4057 bit 12 on): every H-th pixel of
// every V-th row, from the horizontal and vertical offsets (0x4058 bits 0-7,
// 8-15) with the spacings (0x4059 bits 0-7, 8-15), is reset to the voltage
// of 0x4057 bits 0-9 (2 V x code / 1023, plus 1.3 V with bit 10), in
// detector coordinates. The level in counts is the voltage over 3.3 V of the
// converter's full scale.
#include "model/cardmodel.h"

namespace kavrisim {

struct IpcGrid {
    bool on = false;
    uint32_t hOffset = 0, vOffset = 0;
    uint32_t hSpacing = 0, vSpacing = 0;
    double volts = 0;

    static IpcGrid of(const Asic& asic);
    // Whether the detector pixel (x, y) is on the grid.
    bool holds(uint32_t x, uint32_t y) const
    {
        return on && x >= hOffset && y >= vOffset && (x - hOffset) % hSpacing == 0 && (y - vOffset) % vSpacing == 0;
    }
    // The level in counts for a converter of `levels` steps.
    double level(uint32_t levels) const;
};

} // namespace kavrisim
