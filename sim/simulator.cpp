/*
 * Builds, runs and tears down the emulator. The constructor sets up the socket folder and the USB,
 * Camera Link and control servers, then installs the behaviours. The add* methods build the
 * topology before start(). Buses live in a map keyed by name, and every behaviour is attached to
 * each bus, whichever of the two is added first. Once the loop runs, changes to links go through
 * m_loop, and register access holds the model mutex.
 */
#include "simulator.h"

#include "behaviours/behaviours.h"
#include "core/control.h"
#include "links/linkcamlink.h"
#include "links/linkmodule.h"
#include "links/linkserial.h"
#include "links/linkusb.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace kavrisim {

Simulator::Simulator(std::string dir) : m_dir(std::move(dir))
{
    // An empty name makes mkdtemp create a fresh folder with owner-only permissions, and m_ownsDir
    // makes the destructor remove it. A given folder goes to mkdir with its result ignored, so a
    // folder that already exists is used as it is.
    if (m_dir.empty()) {
        char pattern[] = "/tmp/kavrisim.XXXXXX";
        if (!::mkdtemp(pattern))
            throw std::runtime_error("cannot create the emulator folder");
        m_dir = pattern;
        m_ownsDir = true;
    } else {
        ::mkdir(m_dir.c_str(), 0700);
    }
    // m_control must exist before anything calls addControlCommand, which dereferences it.
    // installBehaviours therefore runs last.
    m_usb = std::make_unique<UsbServer>(*this);
    m_camlink = std::make_unique<CamLinkServer>(*this);
    m_control = std::make_unique<ControlServer>(*this);
    // a[0] is the command word itself, so "serial ttyA unpaced" gives three arguments. Any other
    // count or mode word throws the usage text.
    m_control->addCommand("serial", "serial NAME paced|unpaced", [this](const std::vector<std::string>& a) {
        if (a.size() != 3 || (a[2] != "paced" && a[2] != "unpaced"))
            throw std::invalid_argument("usage: serial NAME paced|unpaced");
        setSerialPaced(a[1], a[2] == "paced");
        return std::string();
    });
    installBehaviours(*this);
}

Simulator::~Simulator()
{
    // Stopping first closes the module connections and halts the loop before the links and servers
    // it serves are destroyed below.
    stop();
    for (auto& b : m_behaviours)
        b->shutDown();
    m_control.reset();
    m_usb.reset();
    m_moduleLinks.clear();
    m_serialLinks.clear();
    // Behaviours may hold sockets in the folder; they go before the folder does.
    m_buses.clear();
    m_behaviours.clear();
    m_camlink.reset();
    // rmdir removes only an empty folder. If anything is left in it the call fails silently and
    // the folder stays.
    if (m_ownsDir)
        ::rmdir(m_dir.c_str());
}

Bus& Simulator::addBus(const std::string& name)
{
    // operator[] inserts an empty slot for a new name. A duplicate name returns the existing bus
    // and does not attach the behaviours a second time.
    auto& slot = m_buses[name];
    if (!slot) {
        slot = std::make_unique<Bus>(name);
        for (auto& b : m_behaviours)
            slot->addBehaviour(b);
    }
    return *slot;
}

Bus& Simulator::bus(const std::string& name)
{
    auto it = m_buses.find(name);
    if (it == m_buses.end())
        throw std::invalid_argument("no bus " + name);
    return *it->second;
}

std::vector<std::string> Simulator::busNames() const
{
    std::vector<std::string> names;
    for (const auto& [name, b] : m_buses)
        names.push_back(name);
    return names;
}

void Simulator::addBehaviour(std::shared_ptr<Behaviour> behaviour)
{
    // The model mutex keeps a frame running on the model from seeing a bus's behaviour list while
    // it changes.
    std::lock_guard<std::mutex> lock(m_modelMutex);
    m_behaviours.push_back(behaviour);
    for (auto& [name, b] : m_buses)
        b->addBehaviour(behaviour);
}

void Simulator::addModule(const ModuleSpec& setup)
{
    // An unknown bus throws here, before the spec is stored, so nothing is half-added.
    bus(setup.bus); // the bus must exist
    m_modules.push_back(setup);
    m_moduleLinks.push_back(std::make_unique<ModuleLink>(*this, setup));
}

std::string Simulator::addSerial(const std::string& name, const std::string& busName, bool paced)
{
    m_serialLinks.push_back(std::make_unique<SerialLink>(*this, name, bus(busName)));
    m_serialLinks.back()->setPaced(paced);
    return m_serialLinks.back()->path();
}

void Simulator::setSerialPaced(const std::string& name, bool paced)
{
    for (auto& s : m_serialLinks)
        if (s->name() == name) {
            // The change runs on the loop thread, where the link is served, and only the first
            // endpoint with that name is changed.
            m_loop.call([&] { s->setPaced(paced); });
            return;
        }
    throw std::invalid_argument("no serial endpoint " + name);
}

void Simulator::addUsb(const UsbDeviceSpec& setup) { m_usb->addDevice(setup, bus(setup.bus)); }

std::vector<UsbDeviceSpec> Simulator::usbDevices() const { return m_usb->devices(); }

std::string Simulator::serialPath(const std::string& name) const
{
    for (const auto& s : m_serialLinks)
        if (s->name() == name)
            return s->path();
    throw std::invalid_argument("no serial endpoint " + name);
}

std::vector<std::string> Simulator::serialPaths() const
{
    std::vector<std::string> paths;
    for (const auto& s : m_serialLinks)
        paths.push_back(s->path());
    return paths;
}

void Simulator::start()
{
    // A second start() does nothing. Listeners and servers are opened before the loop thread
    // starts serving them.
    if (m_started)
        return;
    for (auto& m : m_moduleLinks)
        m->refresh();
    for (auto& s : m_serialLinks)
        s->start();
    m_usb->start();
    m_control->start();
    m_loop.start();
    m_started = true;
}

void Simulator::stop()
{
    if (!m_started)
        return;
    // Module connections are closed from the loop thread itself, before the loop stops.
    m_loop.call([this] {
        for (auto& m : m_moduleLinks)
            m->closeAll();
    });
    m_loop.stop();
    m_started = false;
}

static Card& cardAt(Simulator& sim, const std::string& bus, int slot)
{
    // card() returns null for an empty slot. That becomes an exception naming the slot and the
    // bus.
    Card* c = sim.bus(bus).card(slot);
    if (!c)
        throw std::invalid_argument("no card in slot " + std::to_string(slot) + " of bus " + bus);
    return *c;
}

static Asic& asicAt(Simulator& sim, const std::string& bus, int slot)
{
    Asic* a = sim.bus(bus).asic(slot);
    if (!a)
        throw std::invalid_argument("no ASIC in slot " + std::to_string(slot) + " of bus " + bus);
    return *a;
}

uint16_t Simulator::cardReg(const std::string& bus, int slot, uint16_t address)
{
    std::lock_guard<std::mutex> lock(m_modelMutex);
    return cardAt(*this, bus, slot).reg(address);
}

void Simulator::setCardReg(const std::string& bus, int slot, uint16_t address, uint16_t value)
{
    std::lock_guard<std::mutex> lock(m_modelMutex);
    cardAt(*this, bus, slot).setReg(address, value);
}

uint32_t Simulator::asicReg(const std::string& bus, int slot, uint16_t address)
{
    std::lock_guard<std::mutex> lock(m_modelMutex);
    return asicAt(*this, bus, slot).reg(address);
}

void Simulator::setAsicReg(const std::string& bus, int slot, uint16_t address, uint32_t value)
{
    std::lock_guard<std::mutex> lock(m_modelMutex);
    asicAt(*this, bus, slot).setReg(address, value);
}

void Simulator::refreshListeners()
{
    m_loop.call([this] {
        for (auto& m : m_moduleLinks)
            m->refresh();
        for (auto& s : m_serialLinks)
            s->refresh();
    });
}

bool Simulator::setTimeFactor(double factor)
{
    // This refuses NaN, infinity, zero and negatives, and leaves the old factor in place. A factor
    // of 0.01 is accepted.
    if (!std::isfinite(factor) || factor <= 0)
        return false;
    m_timeFactor = factor;
    return true;
}

Clock::duration Simulator::asicTime(double seconds) const
{
    // At factor 0.01, for example, 2.0 seconds become 0.02 seconds. duration_cast then truncates
    // that to whole Clock ticks.
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds * m_timeFactor.load()));
}

void Simulator::setModulesPowered(const std::string& bus, bool on)
{
    // A frame that switches the module off may have come through it: the
    // connection closes after the frame, not under it.
    m_loop.post([this, bus, on] {
        for (auto& m : m_moduleLinks)
            if (m->bus() == bus)
                m->setPowered(on);
    });
}

void Simulator::addFault(const FaultRule& rule)
{
    m_faults.add(rule);
    // Before start() the listeners are not open yet, and start() refreshes the modules anyway.
    if (m_started)
        refreshListeners();
}

void Simulator::clearFaults()
{
    m_faults.clear();
    if (m_started)
        refreshListeners();
}

void Simulator::addControlCommand(const std::string& name, const std::string& usage,
                                  std::function<std::string(const std::vector<std::string>&)> handler)
{
    m_control->addCommand(name, usage, std::move(handler));
}

std::string Simulator::control(const std::string& line)
{
    std::string reply;
    // The command runs on the loop thread, so it never interleaves with link traffic. reply is
    // captured by reference and read only after call returns.
    m_loop.call([&] { reply = m_control->execute(line); });
    return reply;
}

std::string Simulator::describe() const
{
    std::ostringstream out;
    out << "folder " << m_dir << "\n";
    for (const auto& [name, b] : m_buses) {
        // Slots 1 to 8 are scanned. The stream is switched to hex for the two register values and
        // back to decimal before the line ends.
        for (int slot = 1; slot <= 8; ++slot)
            if (Card* c = b->card(slot))
                out << "bus " << name << " card " << slot << " id 0x" << std::hex << c->reg(kCardIdRegister)
                    << " firmware 0x" << c->reg(kFirmwareTypeRegister) << std::dec << "\n";
        for (int slot = 1; slot <= 8; ++slot)
            if (Asic* a = b->asic(slot))
                out << "bus " << name << " asic " << slot << " card " << a->cardSlot() << "\n";
    }
    for (const auto& m : m_modules)
        out << "module " << m.address << " port " << m.commandPort << " bus " << m.bus << "\n";
    for (const auto& s : m_serialLinks)
        out << "serial " << s->name() << " " << s->path() << (s->paced() ? "" : " unpaced") << "\n";
    for (const auto& u : m_usb->devices())
        out << "usb " << u.serial << " bcdUSB 0x" << std::hex << u.bcdUSB << std::dec << " bus " << u.bus << "\n";
    return out.str();
}

} // namespace kavrisim
