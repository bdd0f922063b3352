/*
 * Reads a topology text one line at a time. splitWords breaks each line into words, and the first
 * word picks a call on the Simulator, one of its buses or its cards. Trailing key=value words are
 * gathered by options() into a map, which each declaration reads for the keys it knows.
 * Declarations take effect in file order, so a bus line must come before the lines that name that
 * bus through sim.bus. Any exception from a line is rethrown with that line's number, and loading
 * stops there; the lines before it stay applied.
 */
#include "core/topologyfile.h"

#include "core/control.h"
#include "behaviours/behaviours.h"
#include "behaviours/discoverybehaviours.h"

#include <map>
#include <sstream>
#include <stdexcept>

namespace kavrisim {

uint16_t firmwareWord(const std::string& name)
{
    // Known kind names map to fixed type words, so "none" gives 0; any other name goes to
    // parseNumber.
    static const std::map<std::string, uint16_t> kinds = {
        {"sidecar", 0xAC1E}, {"acadia", 0xACDA}, {"basemode", 0xBCDE}, {"none", 0}};
    auto it = kinds.find(name);
    return it != kinds.end() ? it->second : uint16_t(parseNumber(name));
}

namespace {

// Options of the form key=value after the positional words.
std::map<std::string, std::string> options(const std::vector<std::string>& words, size_t from)
{
    std::map<std::string, std::string> out;
    for (size_t i = from; i < words.size(); ++i) {
        // The split is at the first '=', so "a=b=c" gives key "a" and value "b=c". A repeated key
        // keeps its last value. A word without '=' throws, so a stray extra positional word is an
        // error.
        auto eq = words[i].find('=');
        if (eq == std::string::npos)
            throw std::invalid_argument("expected key=value: " + words[i]);
        out[words[i].substr(0, eq)] = words[i].substr(eq + 1);
    }
    return out;
}

// module ... [ssdp=on|off] [generation=2|3] [http=N] [control=N] [reportport=N] [fw=N] [status=N]
void applyModuleDiscoveryOptions(ModuleSpec& setup, std::map<std::string, std::string>& opt)
{
    // Any value other than "off" enables discovery, so "ssdp=no" still sets it on. Keys this
    // function and the caller do not read are ignored silently.
    if (opt.count("ssdp"))
        setup.discoverable = opt["ssdp"] != "off";
    if (opt.count("generation"))
        setup.generation = int(parseNumber(opt["generation"]));
    if (opt.count("http"))
        setup.httpPort = uint16_t(parseNumber(opt["http"]));
    if (opt.count("control"))
        setup.controlPort = uint16_t(parseNumber(opt["control"]));
    if (opt.count("reportport"))
        setup.reportedControlPort = uint16_t(parseNumber(opt["reportport"]));
    if (opt.count("fw"))
        setup.firmwareVersion = uint16_t(parseNumber(opt["fw"]));
    if (opt.count("status"))
        setup.status = uint8_t(parseNumber(opt["status"]));
}

// Only a minimum word count is checked; each caller rejects extra words itself or through
// options().
void need(const std::vector<std::string>& w, size_t n)
{
    if (w.size() < n)
        throw std::invalid_argument("too few words");
}

} // namespace

std::vector<std::string> splitWords(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    // A quote toggles quoting, is dropped from the word and starts a word. So `""` yields an empty
    // word, ab"c d" yields "abc d", and '#' inside quotes is kept. An unclosed quote runs to the
    // end of the line.
    bool quoted = false, inWord = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else if (!quoted && c == '#') {
            break;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

void loadTopology(Simulator& sim, std::istream& in)
{
    std::string line;
    // Blank and comment lines are counted too, so the reported number matches the line in the
    // file.
    for (int number = 1; std::getline(in, line); ++number) {
        std::vector<std::string> w = splitWords(line);
        if (w.empty())
            continue;
        try {
            const std::string& what = w[0];
            if (what == "bus") {
                need(w, 2);
                sim.addBus(w[1]);
            } else if (what == "card") {
                need(w, 5);
                Card& card =
                    sim.bus(w[1]).addCard(int(parseNumber(w[2])), uint16_t(parseNumber(w[3])), firmwareWord(w[4]));
                auto opt = options(w, 5);
                if (opt.count("status"))
                    card.setPowerOnValue(kCardStatusRegister, uint16_t(parseNumber(opt["status"])));
            } else if (what == "asic") {
                need(w, 3);
                auto opt = options(w, 3);
                // Without card=N the ASIC is attached to card 0.
                int cardSlot = opt.count("card") ? int(parseNumber(opt["card"])) : 0;
                sim.bus(w[1]).addAsic(int(parseNumber(w[2])), cardSlot);
            } else if (what == "module") {
                need(w, 3);
                ModuleSpec setup{w[1], w[2]};
                auto opt = options(w, 3);
                if (opt.count("port"))
                    setup.commandPort = uint16_t(parseNumber(opt["port"]));
                applyModuleDiscoveryOptions(setup, opt);
                sim.addModule(setup);
            } else if (what == "firmware") {
                declareFirmwareSlot(sim, w);
            } else if (what == "fifo") {
                need(w, 2);
                // Words are joined with a trailing space and passed on as a control command, so
                // quotes from the file are lost. A reply starting with "error: " is rethrown
                // without its 7-character prefix and its last character, so "error: bad size\n"
                // becomes "bad size".
                std::string line;
                for (const std::string& word : w)
                    line += word + " ";
                const std::string reply = sim.control(line);
                if (reply.rfind("error: ", 0) == 0)
                    throw std::invalid_argument(reply.substr(7, reply.size() - 8));
            } else if (what == "power") {
                need(w, 4);
                if (w[3] != "on" && w[3] != "off")
                    throw std::invalid_argument("power BUS CARD on|off");
                powerAsics(sim, w[1], int(parseNumber(w[2])), w[3] == "on");
            } else if (what == "serial") {
                need(w, 3);
                // Exactly three words means paced; a fourth word is allowed only as "unpaced",
                // which passes false.
                if (w.size() > 4 || (w.size() == 4 && w[3] != "unpaced"))
                    throw std::invalid_argument("serial NAME BUS [unpaced]");
                sim.addSerial(w[1], w[2], w.size() == 3);
            } else if (what == "usb") {
                need(w, 3);
                UsbDeviceSpec setup{w[1], w[2]};
                auto opt = options(w, 3);
                // The major version goes to the high byte, so usb=3 gives 0x0300 and usb=2 gives
                // 0x0200.
                if (opt.count("usb"))
                    setup.bcdUSB = uint16_t(parseNumber(opt["usb"]) << 8);
                sim.addUsb(setup);
            } else {
                throw std::invalid_argument("unknown declaration " + what);
            }
        } catch (const std::exception& e) {
            throw std::invalid_argument("topology line " + std::to_string(number) + ": " + e.what());
        }
    }
}

const char* defaultTopology()
{
    // Each bus is declared before the cards, ASICs, modules, serial ports and USB devices that
    // name it, because those lines look it up by name.
    return R"(# Two chains of cards. Chain A: a SIDECAR card with two ASICs, reachable
# over an Ethernet module, a serial port and USB. Chain B: an ACADIA card
# behind a second module. Both have their ASICs powered, as after a lab's
# start-up.
bus A
card A 1 0x0101 sidecar
firmware A 1 1 sidecar "KAVRI SIDECAR firmware"
firmware A 1 2 acadia "KAVRI ACADIA firmware"
asic A 1
asic A 2
power A 1 on
module 127.1.1.1 A
serial S1 A
usb KAVRI0101 A usb=3
bus B
card B 1 0x0202 acadia
asic B 1
power B 1 on
module 127.1.1.2 B
)";
}

} // namespace kavrisim
