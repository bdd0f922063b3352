#pragma once
// A serial port as a pseudo-terminal: the library opens the slave side by
// its path, the card answers on the master side. The line runs at the wire
// time of its settings in both directions (unless unpaced), and bytes the PC
// sends through a terminal set otherwise than the card's line are line errors.
#include "links/commandchannel.h"
#include "simulator.h"
#include "core/stream.h"

namespace kavrisim {

class SerialChannel;

class SerialLink {
public:
    SerialLink(Simulator& sim, std::string name, Bus& bus);
    ~SerialLink();

    const std::string& name() const { return m_name; }
    const std::string& path() const { return m_path; }
    void start();
    void refresh();
    // Unpaced: bytes move as fast as the terminal takes them (bulk tests that
    // are not about timing); the settings are checked all the same.
    void setPaced(bool paced);
    bool paced() const { return m_paced; }

private:
    Simulator& m_sim;
    std::string m_name;
    std::string m_path;
    Bus& m_bus;
    int m_master = -1;
    int m_slaveHold = -1; // keeps the terminal alive while the library has it closed
    bool m_paced = true;
    std::shared_ptr<SerialChannel> m_channel;
};

} // namespace kavrisim
