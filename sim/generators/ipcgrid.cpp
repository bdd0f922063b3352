/*
 * Reads the IPC grid's offsets, spacings, voltage and enable bit from three ASIC registers, and
 * maps the voltage to counts of a readout's range.
 */
#include "generators/ipcgrid.h"

#include <algorithm>

namespace kavrisim {

namespace {
constexpr uint16_t kVoltage = 0x4057;
constexpr uint16_t kOffsets = 0x4058;
constexpr uint16_t kSpacings = 0x4059;
constexpr uint32_t kEnable = 0x1000;
constexpr double kFullScaleVolts = 3.3;
}

IpcGrid IpcGrid::of(const Asic& asic)
{
    IpcGrid g;
    const uint32_t v = asic.reg(kVoltage), o = asic.reg(kOffsets), s = asic.reg(kSpacings);
    g.hOffset = o & 0xFF;
    g.vOffset = o >> 8 & 0xFF;
    g.hSpacing = s & 0xFF;
    g.vSpacing = s >> 8 & 0xFF;
    // The low ten bits scale from 0 to 2 V, and bit 10 adds 1.3 V.
    g.volts = 2.0 * (v & 0x3FF) / 1023.0 + (v & 0x400 ? 1.3 : 0.0);
    g.on = (v & kEnable) && g.hSpacing && g.vSpacing; // a spacing of 0 injects nothing
    return g;
}

double IpcGrid::level(uint32_t levels) const
{
    // A voltage at or above full scale clamps to levels - 1.
    return std::min(volts / kFullScaleVolts, 1.0) * (levels - 1);
}

} // namespace kavrisim
