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
#include "simulator.h"

namespace kavrisim {

void installScienceOutput(Simulator& sim);

} // namespace kavrisim
