/*
 * Holds a module's science connection block and drives one TCP listener and at most one accepted
 * connection from writes of its state word. A write whose nibble is 1 calls listen, which faults
 * can refuse or delay, and startListening then binds the port held in words 0-1. acceptPending
 * takes the PC, whether the loop's poll or any readWord calls it. send passes data only once a PC
 * is connected and the flag is set; on a short write it arms POLLOUT with a one-shot onRoom. State
 * writes, accepts, the PC closing and failed sends all end in changed, which runs onStateChanged.
 */
#include "ethernetmodule/modulescience.h"

#include "links/linkmodule.h"
#include "links/listen.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace kavrisim {

namespace {
// Indices into m_words: words 2-5 take the peer's address bytes and word 13 is the state word.
constexpr int kPortHigh = 0, kPortLow = 1, kPeerAddress = 2, kPeerPortHigh = 6, kPeerPortLow = 7, kState = 13;
constexpr uint8_t kIdle = 0, kListening = 1, kConnected = 3;
} // namespace

ModuleScience::ModuleScience(Simulator& sim, ModuleSpec setup)
    : m_sim(sim), m_setup(std::move(setup)), m_link("science:" + m_setup.address)
{
}

ModuleScience::~ModuleScience()
{
    endConnection();
    stopListening();
}

uint16_t ModuleScience::readWord(int k)
{
    acceptPending(); // the PC may have connected since the loop last looked
    if (k != kState || (m_connFd < 0 && m_listenFd < 0))
        return m_words[size_t(k)];
    // When neither a listener nor a connection exists, the stored word is returned unchanged.
    // Otherwise the high bits read as written and the nibble comes from the sockets: a stored
    // 0x0031 reads 0x0033 while connected.
    return uint16_t((m_words[kState] & ~0xF) | (m_connFd >= 0 ? kConnected : kListening));
}

void ModuleScience::writeWord(int k, uint16_t value)
{
    m_words[size_t(k)] = value;
    if (k != kState)
        return;
    // Every state write bumps the counter, including ones with an unknown nibble, so a delayed
    // listen still pending is cancelled.
    ++m_stateWrites;
    switch (value & 0x0F) {
    case kIdle:
        endConnection();
        stopListening();
        break;
    case kListening:
        endConnection();
        listen();
        break;
    case kConnected:
        // The flag is set only while a PC is connected; without one the written 3 is cleared back
        // to 0. Other nibbles are only stored.
        if (m_connFd >= 0)
            m_flagSet = true;
        else
            m_words[kState] &= ~0xF; // nothing to flag: the module stays idle
        break;
    default:
        break;
    }
    changed();
}

void ModuleScience::listen()
{
    stopListening();
    // The refuse-connection fault opens no socket and leaves the nibble at 0.
    if (m_sim.faults().active(FaultKind::RefuseConnection, m_link)) {
        m_words[kState] &= ~0xF; // idle
        return;
    }
    // take consumes the listen-late fault. The delayed start runs only if the module still exists,
    // checked through the weak m_alive, and no state write has come since.
    if (auto late = m_sim.faults().take(FaultKind::ListenLate, m_link)) {
        std::weak_ptr<int> alive = m_alive;
        m_sim.loop().at(Clock::now() + std::chrono::milliseconds(late->delayMs),
                        [this, alive, request = m_stateWrites] {
                            if (alive.lock() && request == m_stateWrites)
                                startListening();
                        });
        return;
    }
    startListening();
}

void ModuleScience::startListening()
{
    // The port is the low bytes of words 0 and 1: 0xA5 and 0x43 give port 0xA543.
    const uint16_t port = uint16_t((m_words[kPortHigh] & 0xFF) << 8 | (m_words[kPortLow] & 0xFF));
    m_listenFd = listenTcp(m_setup.address, port);
    if (m_listenFd >= 0)
        m_sim.loop().watch(m_listenFd, POLLIN, [this](short) { acceptPending(); });
    else
        m_words[kState] &= ~0xF; // idle
}

void ModuleScience::stopListening()
{
    if (m_listenFd < 0)
        return;
    m_sim.loop().unwatch(m_listenFd);
    ::close(m_listenFd); // a PC still waiting in the backlog is reset
    m_listenFd = -1;
}

void ModuleScience::acceptPending()
{
    // A stall fault, or a connection already open, leaves the PC waiting in the listener's
    // backlog.
    if (m_listenFd < 0 || m_connFd >= 0 || m_sim.faults().active(FaultKind::Stall, m_link))
        return;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd = ::accept4(m_listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return;
    m_connFd = fd;
    // A new connection starts with the flag clear, so no data flows until a state write with
    // nibble 3.
    m_flagSet = false;
    const uint32_t address = ntohl(peer.sin_addr.s_addr);
    for (int i = 0; i < 4; ++i)
        m_words[size_t(kPeerAddress + i)] = uint8_t(address >> (24 - 8 * i));
    const uint16_t port = ntohs(peer.sin_port);
    m_words[kPeerPortHigh] = uint8_t(port >> 8);
    m_words[kPeerPortLow] = uint8_t(port);
    // The listener closes once a PC is taken, so a second PC is refused until another state write
    // with nibble 1.
    stopListening(); // the module serves one science connection
    m_sim.loop().watch(m_connFd, POLLIN, [this](short revents) { onConnectionEvents(revents); });
    changed();
}

void ModuleScience::endConnection()
{
    if (m_connFd < 0)
        return;
    m_sim.loop().unwatch(m_connFd);
    ::close(m_connFd);
    m_connFd = -1;
    m_flagSet = false;
    m_words[kState] &= ~0xF; // idle
    // Dropping m_onRoom keeps a sender's callback from running after its connection has ended.
    m_onRoom = nullptr;
}

void ModuleScience::onConnectionEvents(short revents)
{
    if (revents & POLLOUT) {
        m_sim.loop().setEvents(m_connFd, POLLIN);
        // The callback is moved out before it runs, so it can arm a new one through send. m_connFd
        // is checked afterwards because the callback may end the connection.
        if (auto room = std::move(m_onRoom)) {
            m_onRoom = nullptr;
            room();
        }
        if (m_connFd < 0)
            return;
    }
    if (!(revents & (POLLIN | POLLHUP | POLLERR)))
        return;
    uint8_t scratch[4096]; // the PC sends nothing on this connection; whatever comes is dropped
    const ssize_t k = ::recv(m_connFd, scratch, sizeof scratch, 0);
    // recv returning 0 means the PC closed; other hard errors also end the connection, while
    // transient errors are ignored.
    if (k == 0 || (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
        endConnection();
        changed();
    }
}

size_t ModuleScience::send(const uint8_t* data, size_t n, std::function<void()> onRoom)
{
    if (!streaming())
        return 0;
    // MSG_NOSIGNAL makes a vanished peer show up as an error instead of SIGPIPE.
    ssize_t k = ::send(m_connFd, data, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            endConnection();
            changed();
            return 0;
        }
        k = 0;
    }
    // A short write replaces any earlier onRoom and adds POLLOUT to the watch until the socket has
    // room.
    if (size_t(k) < n) {
        m_onRoom = std::move(onRoom);
        m_sim.loop().setEvents(m_connFd, POLLIN | POLLOUT);
    }
    return size_t(k);
}

void ModuleScience::changed()
{
    if (onStateChanged)
        onStateChanged();
}

} // namespace kavrisim
