#pragma once
// The card's science outputs: what the chain's science FIFO
// (model/sciencefifo.h) holds leaves the card over GigE (the Ethernet
// module's science connection, block 0x1820-0x182D and port 42307), USB
// (input pipes 0x82 / 0x83) or Camera Link (the cable to the frame-grabber
// stand-in).
//
// Data leaves only while an output word enables a link and that link is
// ready: GigE (0x01D0 bit 0) with the module's science connection up and its
// flag set; USB (0x01E0 bit 0) with a handle open on the pipe that 0x01E0
// bit 8 chooses (0x83 needs the chip's two-channel configuration); Camera
// Link (0x01C0 bit 0), which has no flow control, in frames of
// (0x01C2 + 1) x (0x01C3 + 1) pixels. Each link drains at its own pace; what
// the PC does not take waits in the socket and then in the FIFO, which loses
// the frames it has no room for.
//
// Control commands:
//   science BUS start PIXELS [frames=N] [rate=BYTES_PER_S|unpaced] [chunk=BYTES] [link=BYTES_PER_S|unpaced]
//   science BUS stop
//   science BUS status
//   science rate gige|usb|camlink BYTES_PER_S|unpaced   (the links' default pace)
//   reenumerate SERIAL MS                               (USB device away after a configuration change)
//
// The chain's frame source (engines/framesource.h) makes the control
// channel's test frames or, through ScienceSources, a card engine's frames
// (its test patterns) in their place.
#include "generators/framecontent.h"
#include "model/sciencefifo.h"
#include "simulator.h"

#include <memory>

namespace kavrisim {

class ScienceSources {
public:
    virtual ~ScienceSources() = default;
    // Starts the chain's frame source on this content (frames = 0: endless),
    // as `science BUS start` does with the emulator's test frames, at the
    // pace of `link` (its rate as `science rate` sets it). Loop thread.
    virtual void startSource(const std::string& bus, std::shared_ptr<const FrameContent> content, uint64_t frames,
                             ScienceFifo::Output link) = 0;
    // Ends production; what the card holds still goes out.
    virtual void stopSource(const std::string& bus) = 0;
};

std::shared_ptr<ScienceSources> installScienceOutput(Simulator& sim);

} // namespace kavrisim
