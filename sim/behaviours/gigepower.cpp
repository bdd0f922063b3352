// The power of the chain's Ethernet module: bit 1 of the card's power control
// 0x0300. A write that clears it takes the module off the network until a
// write sets it again. At power-on the register holds 0x0002: the module is
// powered.
#include "behaviours/behaviours.h"

#include <map>
#include <string>

namespace kavrisim {

namespace {
constexpr uint16_t kGigePower = 0x0002;

class GigePower : public Behaviour {
public:
    explicit GigePower(Simulator& sim) : m_sim(sim) {}

    bool writeCard(Bus& bus, Card&, uint16_t address, uint16_t value, Clock::time_point) override
    {
        if (address != kPowerControlRegister)
            return false;
        const bool off = !(value & kGigePower);
        bool& chainOff = m_chainOff[bus.name()];
        if (chainOff != off) {
            chainOff = off;
            m_sim.setModulesPowered(bus.name(), !off);
        }
        return false; // stored as written
    }

private:
    Simulator& m_sim;
    std::map<std::string, bool> m_chainOff; // by bus: the last write to 0x0300 cleared bit 1
};
}

void installGigePower(Simulator& sim) { sim.addBehaviour(std::make_shared<GigePower>(sim)); }

} // namespace kavrisim
