#pragma once
// Cards that read as empty slots, for topologies of the programs' window and
// whole-program tests.
#include <string>

// Topology lines that fill slots 2 to 8 of the bus with cards whose status
// word reads 0x0BAD, which the library takes for an empty slot. The programs'
// start-up probe reads all eight slots; a slot that answers nothing costs the
// link's reply time-out (0.5 s over USB, 1 s over GigE) each time. Cases
// about slots that stay silent use a bus without these.
inline std::string answeringEmptySlots(const std::string& bus)
{
    std::string out;
    for (int slot = 2; slot <= 8; ++slot)
        out += "card " + bus + " " + std::to_string(slot) + " 0x0bad none status=0x0BAD\n";
    return out;
}
