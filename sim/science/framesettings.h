#pragma once
// What tests set for the frames the card's engines make: the layout in which
// a chain's ASIC frames leave the card (guide windows, extra pixels, channel
// interleave, Camera Link row overhead) and the detector scene of each ASIC.
// Engines take a copy when a run starts. Loop thread, model mutex held.
//
// Control commands:
//   layout BUS [guide=GX,GY,READS,START,BETWEEN[,end]] [extra=N]
//              [sort=MODE,CHANNELS,HEADERS] [clrow=N[,VALUE]]   (replaces the layout)
//   layout BUS off | layout BUS                                 (plain frames | show)
//   scene BUS ASIC [bias=X] [outputstep=X] [framestep=X] [rowdrift=X] [flux=X]
//                  [sigma=X] [seed=N] [ipcfraction=X]            (changes those, shows all)
#include "generators/framelayout.h"
#include "generators/hxrgscene.h"
#include "simulator.h"

#include <map>
#include <memory>
#include <string>
#include <utility>

namespace kavrisim {

class FrameSettings {
public:
    FrameLayout layout(const std::string& bus) const;
    HxrgScene scene(const std::string& bus, int asicSlot) const;

    std::string layoutCommand(const std::vector<std::string>& a);
    std::string sceneCommand(Simulator& sim, const std::vector<std::string>& a);

private:
    std::map<std::string, FrameLayout> m_layouts;
    std::map<std::pair<std::string, int>, HxrgScene> m_scenes;
};

std::shared_ptr<FrameSettings> installFrameSettings(Simulator& sim);

} // namespace kavrisim
