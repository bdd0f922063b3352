#pragma once
// What kavriapp's initialisation sends, by step, in the short form of
// framebrief.h, for the emulator's demo files (sim/files) and cards with
// ASICs 1 and 2.
#include <string>
#include <vector>

namespace appinit {

using Frames = std::vector<std::string>;

inline Frames operator+(Frames a, const Frames& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every card slot, one read each.
inline const Frames kProbeCards = {"rc0008", "rc0008", "rc0008", "rc0008", "rc0008", "rc0008", "rc0008", "rc0008"};
inline const Frames kLoadSlot1 = {"wc1008=1", "rcfffb"};
inline const Frames kRegisterFile = {
    "wc0010=87",  "wc0011=0",   "wc0321=ce4", "wc0322=2dc", "wc0324=200", "wc0325=5c2", "wc0327=200", "wc0328=2dc",
    "wc032a=400", "wc032b=5c2", "wc032d=400", "wc032e=2dc", "wc0330=400", "wc0331=3e8", "wc0333=2dc", "wc0341=ce4",
    "wc0342=2dc", "wc0344=200", "wc0345=5c2", "wc0347=200", "wc0348=2dc", "wc034a=400", "wc034b=5c2", "wc034d=400",
    "wc034e=2dc", "wc0350=400", "wc0351=3e8", "wc0353=2dc", "wc0320=f07", "wc0340=f07", "wc0300=303"};
inline const Frames kClearCounters = {"wc0030=f800", "wc0117=ffff", "wc0127=ffff", "wc0190=ffff"};
inline const Frames kSlowMicrocode = {"wa8000[8]", "wa6905=1414", "wa6904=101", "wa4010=2", "wa4011=20"};
// SIDECAR probe: two registers per ASIC until one does not answer, then the
// LED counters of both ASIC positions.
inline const Frames kProbeAsics = {"ra6a01", "ra6928", "ra6a01", "ra6928", "ra6a01", "wc0117=104", "wc0127=104"};

// The three science links' registers read and written, with the values written.
inline Frames scienceLinks(const char* camlink, const char* gige, const char* usb)
{
    return {"rc01c0", std::string("wc01c0=") + camlink, "rc01d0", std::string("wc01d0=") + gige,
            "rc01e0", std::string("wc01e0=") + usb};
}

} // namespace appinit
