#pragma once
// The card's science data over GigE and USB: one frame source per chain of
// cards, the Ethernet module's science connection (connection block and port
// 42307) and the USB input pipes 0x82 / 0x83.
//
// Data leaves the card only while the source runs (control command), an
// output word enables a link (0x01D0 bit 0 GigE, 0x01E0 bit 0 USB) and that
// link is ready: the module's science connection is up with its connection
// flag set, or a USB handle is open on the pipe that 0x01E0 bit 8 chooses
// (0x83 needs the chip in its two-channel configuration). Data the PC does
// not take waits in the socket and in the card; nothing is dropped.
//
// Control commands:
//   science BUS start PIXELS [frames=N] [rate=BYTES_PER_S|unpaced] [chunk=BYTES]
//   science BUS stop
//   science BUS status
//   science rate gige|usb BYTES_PER_S|unpaced     (the links' default pace)
//   reenumerate SERIAL MS                          (USB device away after a configuration change)
//
// The card's engines (test patterns, ASIC ramps) reach this output through
// ScienceFifo: a frame source with their content in place of the emulator's
// test frames, or whole frames they made at their own pace.
#include "generators/framecontent.h"
#include "simulator.h"

#include <memory>
#include <vector>

namespace kavrisim {

class ScienceFifo {
public:
    virtual ~ScienceFifo() = default;
    // Starts the chain's frame source on this content (frames = 0: endless),
    // as `science BUS start` does with the emulator's test frames.
    virtual void startSource(const std::string& bus, std::shared_ptr<const FrameContent> content,
                             uint64_t frames) = 0;
    // Ends production; what the card holds still goes out.
    virtual void stopSource(const std::string& bus) = 0;
    // A whole frame joins the card's FIFO behind what it holds. Loop thread.
    virtual void pushFrame(const std::string& bus, const std::vector<uint16_t>& pixels) = 0;
};

std::shared_ptr<ScienceFifo> installScienceOutput(Simulator& sim);

} // namespace kavrisim
