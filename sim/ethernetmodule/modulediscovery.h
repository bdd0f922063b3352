#pragma once
// What an Ethernet module shows of itself before any card traffic: the
// answer to the SSDP search (UDP 1900, group 239.255.255.250; sent from the
// module's own address), the device description over HTTP naming the control
// address, and the settings commands on the control port.
#include "simulator.h"
#include "core/stream.h"

#include <map>
#include <memory>

namespace kavrisim {

class ModuleDiscovery {
public:
    ModuleDiscovery(Simulator& sim, ModuleSpec setup);
    ~ModuleDiscovery();

    // Loop thread, or before the loop runs; starting twice does nothing.
    void start();
    // Off the network: every socket closed until the next start.
    void stop();
    void closeConnections();

    // The texts the module serves (also used by tests that fake a module).
    static std::string searchAnswer(const ModuleSpec& setup);
    static std::string descriptionResponse(const ModuleSpec& setup);
    static std::vector<uint8_t> settingsReply(const ModuleSpec& setup);
    static std::vector<uint8_t> extendedReply(const ModuleSpec& setup);
    // Whether a datagram is a well-formed search for root devices.
    static bool isRootDeviceSearch(const std::string& datagram);

private:
    void onSearch();
    void accept(int listenFd, bool http);
    void onHttp(int fd, const uint8_t* p, size_t n);
    void onControl(int fd, const uint8_t* p, size_t n);

    Simulator& m_sim;
    ModuleSpec m_setup;
    bool m_started = false;
    int m_ssdpFd = -1;    // joined to the group, bound to 239.255.255.250:1900
    int m_answerFd = -1;  // bound to the module's address, port 1900
    int m_httpFd = -1;
    int m_controlFd = -1;
    struct Connection {
        std::shared_ptr<StreamConnection> stream;
        std::vector<uint8_t> input;
    };
    std::map<int, Connection> m_connections;
};

} // namespace kavrisim
