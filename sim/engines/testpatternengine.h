#pragma once
#include "science/scienceoutput.h"
#include "simulator.h"

#include <memory>

namespace kavrisim {
// The card's test patterns on the GigE and USB outputs and in its ASIC FIFOs
// (see testpatternengine.cpp), made by the chain's frame source.
void installCardTestPatterns(Simulator& sim, std::shared_ptr<ScienceSources> sources);
}
