/*
 * Runs an Ethernet module's command port. It listens on TCP and keeps one TcpCommandConnection per
 * accepted socket, stored by descriptor until its stream closes. refresh brings everything in line
 * with power and current faults. Unpowered, it closes all connections, stops listening and stops
 * discovery. Powered, it starts discovery, listens unless connections are refused, and stalls or
 * resumes every connection's reading.
 */
#include "links/linkmodule.h"

#include "links/listen.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace kavrisim {

namespace {

class TcpCommandConnection : public CommandChannel {
public:
    TcpCommandConnection(Simulator& sim, const std::string& link, Bus& bus, int fd)
        : CommandChannel(sim, link, &bus), m_stream(std::make_shared<StreamConnection>(sim.loop(), fd))
    {
    }
    void open(std::function<void()> onClosed)
    {
        std::weak_ptr<CommandChannel> weak = shared_from_this();
        m_stream->open(
            [weak](const uint8_t* p, size_t n) {
                if (auto self = weak.lock())
                    self->receive(p, n);
            },
            std::move(onClosed));
    }
    void close() { m_stream->close(); }
    void setStalled(bool stalled) override { m_stream->setReading(!stalled); }

protected:
    void sendReply(const std::vector<uint8_t>& reply) override { m_stream->send(reply.data(), reply.size()); }
    void drop() override { m_stream->close(); }

private:
    std::shared_ptr<StreamConnection> m_stream;
};

} // namespace

ModuleLink::ModuleLink(Simulator& sim, ModuleSpec setup)
    : m_sim(sim), m_setup(std::move(setup)), m_link("gige:" + m_setup.address), m_discovery(sim, m_setup)
{
}

ModuleLink::~ModuleLink()
{
    closeAll();
    unlisten();
}

void ModuleLink::listen()
{
    // A second call while already listening does nothing, so refresh can call this every time.
    if (m_listenFd >= 0)
        return;
    m_listenFd = listenTcp(m_setup.address, m_setup.commandPort);
    if (m_listenFd < 0)
        throw std::runtime_error("module " + m_setup.address + ": cannot listen on its command port: " +
                                 std::strerror(errno));
    m_sim.loop().watch(m_listenFd, POLLIN, [this](short) { accept(); });
}

void ModuleLink::unlisten()
{
    if (m_listenFd < 0)
        return;
    m_sim.loop().unwatch(m_listenFd);
    ::close(m_listenFd);
    m_listenFd = -1;
}

void ModuleLink::setPowered(bool on)
{
    m_powered = on;
    refresh();
}

void ModuleLink::refresh()
{
    if (!m_powered) {
        closeAll();
        unlisten();
        m_discovery.stop();
        return;
    }
    m_discovery.start();
    // A refuse-connection fault only closes the listening socket, and connections already open
    // stay.
    if (m_sim.faults().active(FaultKind::RefuseConnection, m_link))
        unlisten();
    else
        listen();
    const bool stalled = m_sim.faults().active(FaultKind::Stall, m_link);
    for (auto& [fd, conn] : m_connections)
        conn->setStalled(stalled);
}

void ModuleLink::accept()
{
    for (;;) {
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto conn = std::make_shared<TcpCommandConnection>(m_sim, m_link, m_sim.bus(m_setup.bus), fd);
        m_connections[fd] = conn;
        // The map owns the connection, and the close callback erases its entry.
        conn->open([this, fd] { m_connections.erase(fd); });
        // A new connection takes on any stall already in force on this link.
        conn->setStalled(m_sim.faults().active(FaultKind::Stall, m_link));
    }
}

void ModuleLink::closeAll()
{
    m_discovery.closeConnections();
    // The connections are moved out first because each close runs a callback that erases from
    // m_connections. The cast holds because accept stores only TcpCommandConnection objects.
    auto connections = std::move(m_connections);
    for (auto& [fd, conn] : connections)
        static_cast<TcpCommandConnection&>(*conn).close();
}

} // namespace kavrisim
