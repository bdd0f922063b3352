/*
 * Registers the discovery behaviours and the "firmware" command, which sets one EEPROM firmware
 * slot of a card from a split line of words. All options are checked before the model mutex is
 * taken and the card is looked up, so a bad line changes no card.
 */
#include "behaviours/discoverybehaviours.h"

#include "core/control.h"
#include "core/topologyfile.h"

#include <map>
#include <stdexcept>

namespace kavrisim {

namespace {
const char kFirmwareUsage[] =
    "firmware BUS CARD SLOT KIND NAME [load=MS] [markers=yes|no] [padding=blank|zero]";

} // namespace

void declareFirmwareSlot(Simulator& sim, const std::vector<std::string>& w)
{
    if (w.size() < 6)
        throw std::invalid_argument(std::string("usage: ") + kFirmwareUsage);
    // Slots are given as 1 or 2 and stored at index 0 or 1.
    const int slot = int(parseNumber(w[3]));
    if (slot != 1 && slot != 2)
        throw std::invalid_argument("firmware slot must be 1 or 2");
    FirmwareSlot fw;
    fw.kindWord = firmwareWord(w[4]);
    fw.name = w[5];
    for (size_t i = 6; i < w.size(); ++i) {
        const auto eq = w[i].find('=');
        // A word without '=' gets an empty value, so a bare "markers" or "padding" is rejected as
        // unknown.
        const std::string key = w[i].substr(0, eq), value = eq == std::string::npos ? "" : w[i].substr(eq + 1);
        if (key == "load")
            fw.loadMs = int(parseNumber(value));
        else if (key == "markers" && (value == "yes" || value == "no"))
            fw.markers = value == "yes";
        else if (key == "padding" && (value == "blank" || value == "zero"))
            fw.padding = value == "blank" ? ' ' : '\0';
        else
            throw std::invalid_argument("unknown firmware option " + w[i]);
    }
    std::lock_guard<std::mutex> lock(sim.modelMutex());
    Card* card = sim.bus(w[1]).card(int(parseNumber(w[2])));
    if (!card)
        throw std::invalid_argument("no card in slot " + w[2] + " of bus " + w[1]);
    card->firmware[slot - 1] = fw;
}

void installDiscoveryBehaviours(Simulator& sim)
{
    sim.addBehaviour(makeFirmwareReload());
    sim.addBehaviour(makeEepromNameWindow());
    sim.addBehaviour(makeAsicPresence());
    sim.addControlCommand("firmware", kFirmwareUsage, [&sim](const ControlArgs& a) -> std::string {
        // The words are joined back into one line so they go through splitWords again before
        // declareFirmwareSlot sees them.
        std::string line;
        for (const std::string& word : a)
            line += word + " ";
        declareFirmwareSlot(sim, splitWords(line)); // names may be quoted
        return "";
    });
}

} // namespace kavrisim
