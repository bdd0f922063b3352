// The reset line of the card's ASICs in register 0x0210: bit 3 with SIDECAR
// firmware (type word 0xAC1E), bit 0 with any other firmware; the other bits
// are plain register bits. Every change of the line is an edge; the card does
// not know which level the ASICs take as reset (the lab's wiring decides), so
// it keeps the edges for the command "resetline" to show. A pulse, the line
// changed by one write to 0x0210 and changed back by the next, resets the
// card's ASICs: every register back to 0, microcode lost.
#include "behaviours/behaviours.h"
#include "behaviours/devicestate.h"
#include "core/control.h"

#include <mutex>
#include <stdexcept>
#include <vector>

namespace kavrisim {

namespace {
constexpr uint16_t kResetRegister = 0x0210;

struct ResetLine {
    std::vector<int> edges; // level after each edge, in order
    bool lastWriteWasEdge = false;
};

uint16_t resetBit(const Card& card) { return card.reg(kFirmwareTypeRegister) == kSidecarFirmware ? 0x0008 : 0x0001; }

class AsicResetLine : public Behaviour {
public:
    bool writeCard(Bus& bus, Card& card, uint16_t address, uint16_t value, Clock::time_point) override
    {
        if (address != kResetRegister)
            return false;
        const uint16_t bit = resetBit(card);
        ResetLine& line = lines.of(bus, card.slot());
        const bool edge = ((card.reg(address) ^ value) & bit) != 0;
        if (edge)
            line.edges.push_back((value & bit) ? 1 : 0);
        if (edge && line.lastWriteWasEdge) {
            for (Asic* asic : bus.asicsOfCard(card))
                bus.resetAsic(*asic);
            line.lastWriteWasEdge = false; // the pulse is over
        } else {
            line.lastWriteWasEdge = edge;
        }
        return false; // stored as written
    }

    void cardReset(Bus& bus, Card& card) override { lines.of(bus, card.slot()).lastWriteWasEdge = false; }

    PerDevice<ResetLine> lines;
};

std::string describeLine(const ResetLine& line, uint16_t bit)
{
    std::string out = "bit " + std::to_string(bit == 0x0008 ? 3 : 0) + "\nedges";
    for (int level : line.edges)
        out += level ? " rise" : " fall";
    return out + "\n";
}
}

void installAsicResetLine(Simulator& sim)
{
    auto behaviour = std::make_shared<AsicResetLine>();
    sim.addBehaviour(behaviour);
    const std::string usage = "resetline BUS CARD [clear]   (the edges of the ASIC reset line)";
    sim.addControlCommand("resetline", usage, [&sim, behaviour, usage](const ControlArgs& a) -> std::string {
        if (a.size() != 3 && !(a.size() == 4 && a[3] == "clear"))
            throw std::invalid_argument("usage: " + usage);
        std::lock_guard<std::mutex> lock(sim.modelMutex());
        Card& card = controlCard(sim, a[1], a[2]);
        ResetLine& line = behaviour->lines.of(sim.bus(a[1]), card.slot());
        if (a.size() == 4) {
            line.edges.clear();
            return "";
        }
        return describeLine(line, resetBit(card));
    });
}

} // namespace kavrisim
