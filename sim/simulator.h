#pragma once
// The card emulator: a topology of links and the cards behind them, served
// on one event-loop thread. Tests use it in-process; kavrisim runs it as a
// program. Links: TCP command port of each Ethernet module (an address on
// loopback), pseudo-terminals for serial ports, USB devices reached by the
// D3XX stand-in through the local socket folder (KAVRISIM_DIR).
#include "model/cardmodel.h"
#include "core/eventloop.h"
#include "core/faults.h"
#include "core/journal.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kavrisim {

class ModuleLink;
class SerialLink;
class UsbServer;
class CamLinkServer;
class ControlServer;

struct ModuleSpec {
    std::string address; // IPv4 address on loopback, e.g. 127.1.1.1
    std::string bus;
    uint16_t commandPort = 42306;
    // Discovery: SSDP answer, device description, settings on the control port.
    bool discoverable = true;          // answers the SSDP search
    int generation = 3;                // GigExpedite2 or GigExpedite3, as the answer names it
    uint16_t httpPort = 80;            // device description
    uint16_t controlPort = 20481;      // settings commands; the description names it
    uint16_t reportedControlPort = 0;  // settings reply bytes 26-27; 0: controlPort
    uint16_t firmwareVersion = 310;    // from 300 on the module answers the extended command
    uint8_t status = 0;                // settings reply byte 2
};

struct UsbDeviceSpec {
    std::string serial;
    std::string bus;
    uint16_t bcdUSB = 0x0300;
    uint8_t channelConfig = 2;  // chip channel configuration: 1 two channels, 2 one channel
    int reenumerateMs = 1000;   // the device is gone for this long after a configuration change
};

class Simulator {
public:
    // The folder holds the local sockets (usb.sock, control.sock); empty: a
    // new temporary folder, removed again at destruction.
    explicit Simulator(std::string dir = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Topology, before start().
    Bus& addBus(const std::string& name);
    void addModule(const ModuleSpec& setup);
    void addModule(const std::string& address, const std::string& bus) { addModule(ModuleSpec{address, bus}); }
    // Creates the pseudo-terminal at once and returns the path of its slave side.
    // The line runs at its wire time unless it is unpaced.
    std::string addSerial(const std::string& name, const std::string& bus, bool paced = true);
    void setSerialPaced(const std::string& name, bool paced);
    void addUsb(const UsbDeviceSpec& setup);
    void addUsb(const std::string& serial, const std::string& bus, uint16_t bcdUSB = 0x0300)
    {
        addUsb(UsbDeviceSpec{serial, bus, bcdUSB});
    }

    void start();
    void stop();

    const std::string& dir() const { return m_dir; }
    Bus& bus(const std::string& name);
    std::vector<std::string> busNames() const;
    std::string serialPath(const std::string& name) const;
    std::vector<std::string> serialPaths() const;
    std::vector<ModuleSpec> modules() const { return m_modules; }
    std::vector<UsbDeviceSpec> usbDevices() const;
    std::string describe() const;

    // Register access from tests and the control channel, thread-safe.
    uint16_t cardReg(const std::string& bus, int slot, uint16_t address);
    void setCardReg(const std::string& bus, int slot, uint16_t address, uint16_t value);
    uint32_t asicReg(const std::string& bus, int slot, uint16_t address);
    void setAsicReg(const std::string& bus, int slot, uint16_t address, uint32_t value);

    Journal& journal() { return m_journal; }
    FaultPlan& faults() { return m_faults; }
    void addFault(const FaultRule& rule);
    void clearFaults();

    // Held while frames run on the model; take it to touch the model directly.
    std::mutex& modelMutex() { return m_modelMutex; }
    EventLoop& loop() { return m_loop; }

    // Scales the ASIC timing that paces frames (the SIDECAR ramp's frame and
    // readout times, the Camera Link trigger's period): at 0.01 the same
    // frames come a hundred times sooner. Link byte rates and reply windows
    // keep their pace. 1 by default; a factor that is not finite and > 0 is
    // refused (false).
    bool setTimeFactor(double factor);
    double timeFactor() const { return m_timeFactor.load(); }
    // `seconds` of ASIC timing as the emulator waits them out.
    Clock::duration asicTime(double seconds) const;

    // The Ethernet modules of a chain on or off the network (the card's GigE
    // power); takes effect on the loop thread once the current frame is done.
    void setModulesPowered(const std::string& bus, bool on);

    // Behaviours are added to every bus (present and future).
    void addBehaviour(std::shared_ptr<Behaviour> behaviour);

    UsbServer& usb() { return *m_usb; }
    CamLinkServer& camlink() { return *m_camlink; }

    // Control commands, as the control socket takes them.
    void addControlCommand(const std::string& name, const std::string& usage,
                           std::function<std::string(const std::vector<std::string>&)> handler);
    std::string control(const std::string& line);

private:
    void refreshListeners();

    std::string m_dir;
    bool m_ownsDir = false;
    bool m_started = false;
    std::atomic<double> m_timeFactor{1.0};
    EventLoop m_loop;
    std::mutex m_modelMutex;
    Journal m_journal;
    FaultPlan m_faults;
    std::map<std::string, std::unique_ptr<Bus>> m_buses;
    std::vector<std::shared_ptr<Behaviour>> m_behaviours;
    std::vector<ModuleSpec> m_modules;
    std::vector<std::unique_ptr<ModuleLink>> m_moduleLinks;
    std::vector<std::unique_ptr<SerialLink>> m_serialLinks;
    std::unique_ptr<UsbServer> m_usb;
    std::unique_ptr<CamLinkServer> m_camlink;
    std::unique_ptr<ControlServer> m_control;
};

} // namespace kavrisim
