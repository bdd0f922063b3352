#pragma once
// The command port of an Ethernet module: TCP on the module's address, one
// command channel per connection.
#include "links/commandchannel.h"
#include "ethernetmodule/modulediscovery.h"
#include "simulator.h"
#include "core/stream.h"

#include <map>

namespace kavrisim {

class ModuleLink {
public:
    ModuleLink(Simulator& sim, ModuleSpec setup);
    ~ModuleLink();

    const std::string& linkName() const { return m_link; }
    const std::string& bus() const { return m_setup.bus; }
    // Listening unless a refuse-connection fault stands for this module or
    // the module is unpowered.
    void refresh();
    // The card's GigE power (0x0300 bit 1): unpowered, the module is off the
    // network: no command port, no discovery, its connections dropped.
    void setPowered(bool on);
    void closeAll();

private:
    void listen();
    void unlisten();
    void accept();

    Simulator& m_sim;
    ModuleSpec m_setup;
    std::string m_link;
    int m_listenFd = -1;
    bool m_powered = true;
    std::map<int, std::shared_ptr<CommandChannel>> m_connections;
    ModuleDiscovery m_discovery;
};


} // namespace kavrisim
