#pragma once
// The frames the emulator's engines send, worked out by the emulator's own
// generators from the registers, scenes and layout it holds: for tests that
// check every pixel they received, and for the programs' tests that compare
// every pixel of the files they wrote.
#include "generators/asicramp.h"
#include "generators/cardtestpattern.h"
#include "simulator.h"

#include <string>
#include <vector>

// What `scene BUS ASIC` and `layout BUS` hold now.
kavrisim::HxrgScene emulatedScene(kavrisim::Simulator& sim, const std::string& bus, int asic);
kavrisim::FrameLayout emulatedLayout(kavrisim::Simulator& sim, const std::string& bus);

// The ramp the ASICs `asics` of the chain run when started together now, as
// the chain sends it (layout, multi-ASIC blocks), frame by frame.
class EmulatedRamp {
public:
    EmulatedRamp(kavrisim::Simulator& sim, const std::string& bus, const std::vector<int>& asics);

    // The chain's next frame; false after the last.
    bool next(std::vector<uint16_t>& frame);
    // The frame just given: which it is and when it left, after the start.
    const kavrisim::PlannedFrame& planned() const { return m_planned; }

    uint64_t frames() const { return kavrisim::RampPlan(m_asics.front().ramp).framesSent(); }
    uint64_t framePixels() const;
    double frameTime() const { return m_asics.front().frameTime; }
    const std::vector<kavrisim::AsicRamp>& asics() const { return m_asics; }
    const kavrisim::FrameLayout& layout() const { return m_layout; }

private:
    std::vector<kavrisim::AsicRamp> m_asics;
    kavrisim::FrameLayout m_layout;
    uint64_t m_block = 0;
    kavrisim::RampPlan m_plan;
    kavrisim::PlannedFrame m_planned;
};

// Frame `frame` of the card's test pattern.
std::vector<uint16_t> cardPatternFrame(uint64_t frame, const kavrisim::CardPatternShape& shape);
