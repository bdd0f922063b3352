#pragma once
// Topology files for kavrisim: one declaration per line.
//
//   bus NAME
//   card BUS SLOT ID FIRMWARE        FIRMWARE: sidecar, acadia, basemode or a type word
//   asic BUS SLOT [card=N]
//   module ADDRESS BUS [port=N]
//   serial NAME BUS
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
// Splits a line into words, keeping double-quoted words whole.
std::vector<std::string> splitWords(const std::string& line);

} // namespace kavrisim
