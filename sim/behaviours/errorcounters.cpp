// The card's 33 error counters and the registers that clear them. Each clear
// register is a strobe: a set bit clears one counter, the register reads 0.
// Counters only change through their clears and the control command; the PC
// cannot write them.
#include "behaviours/behaviours.h"
#include "behaviours/devicestate.h"
#include "core/control.h"

#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace kavrisim {

namespace {

struct CounterGroup {
    uint16_t clearRegister;
    int firstClearBit;    // bit that clears the group's first counter
    uint16_t firstCounter;
    int count;
    int firstSlot;        // slot of the first counter in the 33-slot read-out
};
constexpr CounterGroup kGroups[] = {
    {0x0030, 11, 0x002B, 5, 0},  // link counters: bits 11-15 of 0x0030
    {0x0117, 0, 0x0118, 8, 5},   // ASIC 1 interface
    {0x0127, 0, 0x0128, 8, 13},  // ASIC 2 interface
    {0x0190, 0, 0x0184, 12, 21}, // science data
};
constexpr int kSlots = 33;

const CounterGroup* groupOfSlot(int slot)
{
    for (const CounterGroup& g : kGroups)
        if (slot >= g.firstSlot && slot < g.firstSlot + g.count)
            return &g;
    return nullptr;
}

class ErrorCounters : public Behaviour {
public:
    bool writeCard(Bus&, Card& card, uint16_t address, uint16_t value, Clock::time_point) override
    {
        for (const CounterGroup& g : kGroups) {
            if (address >= g.firstCounter && address < g.firstCounter + g.count)
                return true; // read-only
            if (address != g.clearRegister)
                continue;
            for (int i = 0; i < g.count; ++i)
                if (value >> (g.firstClearBit + i) & 1)
                    card.setReg(uint16_t(g.firstCounter + i), 0);
            // 0x0030 keeps its other (control) bits; the clear bits read back 0.
            const uint16_t clearBits = uint16_t(((1u << g.count) - 1) << g.firstClearBit);
            card.setReg(address, g.firstClearBit > 0 ? uint16_t(value & ~clearBits) : 0);
            return true;
        }
        return false;
    }
};

std::string listCounters(const Card& card)
{
    std::string out;
    char line[64];
    for (int slot = 0; slot < kSlots; ++slot) {
        const CounterGroup* g = groupOfSlot(slot);
        const uint16_t address = uint16_t(g->firstCounter + slot - g->firstSlot);
        std::snprintf(line, sizeof line, "%d 0x%04x 0x%04x\n", slot, address, card.reg(address));
        out += line;
    }
    return out;
}

} // namespace

void installErrorCounters(Simulator& sim)
{
    sim.addBehaviour(std::make_shared<ErrorCounters>());
    const std::string usage = "errcount BUS CARD [SLOT VALUE]   (slots 0-32 as the read-out orders them)";
    sim.addControlCommand("errcount", usage, [&sim, usage](const ControlArgs& a) -> std::string {
        if (a.size() != 3 && a.size() != 5)
            throw std::invalid_argument("usage: " + usage);
        std::lock_guard<std::mutex> lock(sim.modelMutex());
        Card& card = controlCard(sim, a[1], a[2]);
        if (a.size() == 3)
            return listCounters(card);
        const int slot = int(parseNumber(a[3]));
        const CounterGroup* g = groupOfSlot(slot);
        if (!g)
            throw std::invalid_argument("slot must be 0 to 32");
        card.setReg(uint16_t(g->firstCounter + slot - g->firstSlot), uint16_t(parseNumber(a[4])));
        return "";
    });
}

} // namespace kavrisim
