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
#include "simulator.h"

namespace kavrisim {

void installScienceOutput(Simulator& sim);

} // namespace kavrisim
