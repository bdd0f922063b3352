#pragma once
// Cards that read as empty slots, for topologies of the programs' window and
// whole-program tests.
#include <algorithm>
#include <initializer_list>
#include <string>

// Topology lines that fill the slots of the bus other than `cards` with
// cards whose status word reads 0x0BAD, which the library takes for an empty slot. The programs'
// start-up probe reads all eight slots; a slot that answers nothing costs the
// link's reply time-out (0.5 s over USB, 1 s over GigE) each time. Cases
// about slots that stay silent use a bus without these.
inline std::string answeringEmptySlots(const std::string& bus, std::initializer_list<int> cards = {1})
{
    std::string out;
    for (int slot = 1; slot <= 8; ++slot)
        if (std::find(cards.begin(), cards.end(), slot) == cards.end())
            out += "card " + bus + " " + std::to_string(slot) + " 0x0bad none status=0x0BAD\n";
    return out;
}
