#pragma once
// Topology files for kavrisim: one declaration per line.
//
//   bus NAME
//   card BUS SLOT ID FIRMWARE [status=N]   FIRMWARE: sidecar, acadia, basemode or a type word;
//                                    status: register 0x0008 (presence and Ethernet speed)
//   firmware BUS CARD SLOT KIND NAME [load=MS] [markers=yes|no] [padding=blank|zero]
//   asic BUS SLOT [card=N]
//   module ADDRESS BUS [port=N] [ssdp=on|off] [generation=2|3] [http=N] [control=N]
//          [reportport=N] [fw=N] [status=N]
//   serial NAME BUS [unpaced]
//   power BUS CARD on|off            the card's ASIC supplies from power-on (on: as a lab's start-up sets them)
//   fifo BUS [size=BYTES] [layout=single|split] [flow=drop|held]
//   usb SERIAL BUS [usb=3|2|1]
//
// "#" starts a comment; words may be written in double quotes.
#include "simulator.h"

#include <istream>
#include <string>

namespace kavrisim {

// Adds the declarations to the simulator; throws std::invalid_argument with
// the line number on a bad line.
void loadTopology(Simulator& sim, std::istream& in);
// The topology kavrisim starts with when none is given.
const char* defaultTopology();
// The type word of a firmware kind: sidecar, acadia, basemode, none or a number.
uint16_t firmwareWord(const std::string& name);
// Splits a line into words, keeping double-quoted words whole.
std::vector<std::string> splitWords(const std::string& line);

} // namespace kavrisim
