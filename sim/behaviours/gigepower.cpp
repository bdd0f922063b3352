// The power of the chain's Ethernet module: bit 1 of the card's power control
// 0x0300. A write that clears it takes the module off the network until a
// write sets it again. The module is powered at power-on, so until the first
// write 0x0300 reads with bit 1 set; afterwards it reads as written.
#include "behaviours/behaviours.h"
#include "model/devicestate.h"

#include <map>
#include <string>

namespace kavrisim {

namespace {
constexpr uint16_t kPowerControl = 0x0300;
constexpr uint16_t kGigePower = 0x0002;

class GigePower : public Behaviour {
public:
    explicit GigePower(Simulator& sim) : m_sim(sim) {}

    bool writeCard(Bus& bus, Card& card, uint16_t address, uint16_t value, Clock::time_point) override
    {
        if (address != kPowerControl)
            return false;
        m_written.of(bus, card.slot()) = true;
        const bool off = !(value & kGigePower);
        bool& chainOff = m_chainOff[bus.name()];
        if (chainOff != off) {
            chainOff = off;
            m_sim.setModulesPowered(bus.name(), !off);
        }
        return false; // stored as written
    }

    std::optional<uint16_t> readCard(Bus& bus, Card& card, uint16_t address, Clock::time_point) override
    {
        if (address != kPowerControl || m_written.of(bus, card.slot()))
            return {};
        return uint16_t(card.reg(address) | kGigePower);
    }

private:
    Simulator& m_sim;
    PerDevice<bool> m_written;
    std::map<std::string, bool> m_chainOff; // by bus: the last write to 0x0300 cleared bit 1
};
}

void installGigePower(Simulator& sim) { sim.addBehaviour(std::make_shared<GigePower>(sim)); }

} // namespace kavrisim
