// The SIDECAR microcode's exposure registers. Most are plain 16-bit
// registers (ramp block 0x4000-0x4007, exposure count 0x400A/0x400B or the
// fast vertical-window rows, sub-frame rows 0x400C, readout block
// 0x4010-0x4023, H4RG block 0x4050-0x4055, IPC words 0x4057-0x4059, preamp
// input 0x5100, the fast preamp groups 0x6100-0x617F, the clock dividers
// 0x6904/0x6905); these keep their behaviour here:
// - 0x4008 and 0x4009 read the frame geometry the ASIC is configured for, in
//   the layout of the microcode loaded (generators/hxrgreadout.h): pixel
//   clocks per row of one output (J) and rows (K), so that pixel time x J x K
//   is the frame time. They cannot be written.
// - Bit 1 of 0x6900 (in a word without bit 15, which makes an acquisition
//   command) starts the configuration sequence; the microcode clears it when
//   the sequence has run, a settable time after it was set (or never).
#include "behaviours/behaviours.h"
#include "behaviours/devicestate.h"
#include "core/control.h"
#include "generators/hxrgreadout.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace kavrisim {

namespace {
constexpr uint16_t kPixelsPerRow = 0x4008; // J
constexpr uint16_t kRowsPerFrame = 0x4009; // K
constexpr uint16_t kSequenceControl = 0x6900;
constexpr uint32_t kRunSequence = 0x0002;
constexpr uint32_t kAcquisitionCommand = 0x8000; // bit 1 is then an option (engines/sidecarramp.cpp)
constexpr auto kDefaultSequenceTime = std::chrono::milliseconds(5);

struct Sequence {
    std::optional<Clock::duration> duration = kDefaultSequenceTime; // none: never ends
    Clock::time_point endsAt{};
};

class SidecarExposure : public Behaviour {
public:
    bool writeAsic(Bus& bus, Asic& asic, uint16_t address, uint32_t value, Clock::time_point now) override
    {
        if (address == kPixelsPerRow || address == kRowsPerFrame)
            return true; // computed by the microcode
        if (address == kSequenceControl && (value & kRunSequence) && !(value & kAcquisitionCommand)) {
            Sequence& s = sequences.of(bus, asic.slot());
            s.endsAt = s.duration ? now + *s.duration : Clock::time_point::max();
        }
        return false;
    }

    std::optional<uint32_t> readAsic(Bus& bus, Asic& asic, uint16_t address, Clock::time_point now) override
    {
        if (address == kPixelsPerRow)
            return HxrgReadout::of(asic).pixelsPerRow;
        if (address == kRowsPerFrame)
            return HxrgReadout::of(asic).rows;
        if (address == kSequenceControl && (asic.reg(address) & kRunSequence) &&
            now >= sequences.of(bus, asic.slot()).endsAt)
            asic.setReg(address, asic.reg(address) & ~kRunSequence);
        return std::nullopt;
    }

    PerDevice<Sequence> sequences;
};
}

void installSidecarExposure(Simulator& sim)
{
    auto exposure = std::make_shared<SidecarExposure>();
    sim.addBehaviour(exposure);
    const std::string usage = "sequence BUS ASIC MS|never   (time the configuration sequence takes)";
    sim.addControlCommand("sequence", usage, [&sim, exposure, usage](const ControlArgs& a) -> std::string {
        if (a.size() != 4)
            throw std::invalid_argument("usage: " + usage);
        std::lock_guard<std::mutex> lock(sim.modelMutex());
        Asic& asic = controlAsic(sim, a[1], a[2]);
        exposure->sequences.of(sim.bus(a[1]), asic.slot()).duration = parseDelay(a[3]);
        return "";
    });
}

} // namespace kavrisim
