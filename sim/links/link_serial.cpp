/*
 * Makes a serial link from a pseudo-terminal. The card's command channel sits on the master side,
 * and the library opens the slave side by its path. A held slave descriptor keeps the terminal in
 * place between the library's opens. start must be called after construction to create the
 * channel, and refresh applies the stall fault to that channel.
 */
#include "links/link_serial.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace kavrisim {

namespace {

class SerialChannel : public CommandChannel {
public:
    SerialChannel(Simulator& sim, const std::string& link, Bus& bus, int master)
        : CommandChannel(sim, link, &bus), m_stream(std::make_shared<StreamConnection>(sim.loop(), master, false))
    {
    }
    void open()
    {
        // The callback holds only a weak pointer, so the stream does not keep the channel alive.
        std::weak_ptr<CommandChannel> weak = shared_from_this();
        m_stream->open(
            [weak](const uint8_t* p, size_t n) {
                if (auto self = weak.lock())
                    self->receive(p, n);
            },
            {});
    }

    void setStalled(bool stalled) override { m_stream->setReading(!stalled); }

protected:
    void sendReply(const std::vector<uint8_t>& reply) override { m_stream->send(reply.data(), reply.size()); }

private:
    std::shared_ptr<StreamConnection> m_stream;
};

} // namespace

SerialLink::SerialLink(Simulator& sim, std::string name, Bus& bus) : m_sim(sim), m_name(std::move(name)), m_bus(bus)
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    // grantpt and unlockpt must both succeed before the slave side can be opened by its path.
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        throw std::runtime_error("cannot create a pseudo-terminal");
    char buf[128];
    if (::ptsname_r(m_master, buf, sizeof buf) != 0)
        throw std::runtime_error("cannot name the pseudo-terminal");
    m_path = buf;
    m_slaveHold = ::open(m_path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slaveHold < 0)
        throw std::runtime_error("cannot open " + m_path);
    // Raw until the library sets its own terminal settings: no echo of replies.
    termios tio{};
    ::tcgetattr(m_slaveHold, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(m_slaveHold, TCSANOW, &tio);
}

SerialLink::~SerialLink()
{
    // The channel is released before the master descriptor its stream reads is closed.
    m_channel.reset();
    if (m_master >= 0) {
        m_sim.loop().unwatch(m_master);
        ::close(m_master);
    }
    if (m_slaveHold >= 0)
        ::close(m_slaveHold);
}

void SerialLink::refresh()
{
    if (m_channel)
        m_channel->setStalled(m_sim.faults().active(FaultKind::Stall, m_channel->linkName()));
}

void SerialLink::start()
{
    // The link name is "uart:" plus the port name, and refresh looks up the stall fault by that
    // name.
    auto channel = std::make_shared<SerialChannel>(m_sim, "uart:" + m_name, m_bus, m_master);
    channel->open();
    m_channel = channel;
}

} // namespace kavrisim
