#pragma once
// A serial port as a pseudo-terminal: the library opens the slave side by
// its path, the card answers on the master side.
#include "links/commandchannel.h"
#include "simulator.h"
#include "core/stream.h"

namespace kavrisim {

class SerialLink {
public:
    SerialLink(Simulator& sim, std::string name, Bus& bus);
    ~SerialLink();

    const std::string& name() const { return m_name; }
    const std::string& path() const { return m_path; }
    void start();
    void refresh();

private:
    Simulator& m_sim;
    std::string m_name;
    std::string m_path;
    Bus& m_bus;
    int m_master = -1;
    int m_slaveHold = -1; // keeps the terminal alive while the library has it closed
    std::shared_ptr<CommandChannel> m_channel;
};

} // namespace kavrisim
