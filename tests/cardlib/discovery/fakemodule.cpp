/*
 * Emulates an Ethernet module for discovery tests on one background thread. The constructor opens
 * a UDP socket joined to the SSDP multicast group, a second UDP socket that answers come from, and
 * TCP listeners for HTTP and control, then starts run(). run() polls these and a wake pipe. It
 * records each search datagram and may answer it, then serves each accepted HTTP or control
 * connection in turn on that same thread. Recorded searches and HTTP requests are shared with the
 * test thread under m_mutex. The destructor wakes run() through the pipe and joins it before any
 * descriptor is closed.
 */
#include "fakemodule.h"

#include "links/linkmodule.h"
#include "links/listen.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {
// SO_REUSEADDR is set before bind so that port 1900 can be bound by more than one socket; both the
// group socket and the answer socket use it.
int boundUdp(const char* address, uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &sa.sin_addr);
    // Binding to the multicast address itself makes this socket receive only datagrams sent to
    // that group and port.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        throw std::runtime_error(std::string("fake module cannot bind UDP ") + address);
    return fd;
}

int listening(const std::string& address, uint16_t port)
{
    // A negative descriptor means failure; it is turned into an exception so a fake module never
    // runs with a missing listener.
    int fd = kavrisim::listenTcp(address, port);
    if (fd < 0)
        throw std::runtime_error("fake module cannot listen on " + address + ":" + std::to_string(port));
    return fd;
}

// A port whose accept queue is full and never served: the kernel drops
// further connection requests, so a connect there waits until it gives up.
int blackHole(const std::string& address, uint16_t port, std::vector<int>& fillers)
{
    // The backlog of 0 and the three non-blocking connects fill the accept queue, and run() never
    // accepts on this port. The filler sockets go to the caller's vector so they stay pending
    // until the destructor closes them.
    int fd = listening(address, port);
    ::listen(fd, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &sa.sin_addr);
    for (int i = 0; i < 3; ++i) {
        int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(c, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        fillers.push_back(c);
    }
    return fd;
}
}

std::vector<uint8_t> settingsReply(uint16_t firmware, uint8_t status, uint16_t controlPort)
{
    // The 36-byte layout puts status at byte 2, firmware big-endian at bytes 4–5 and the control
    // port big-endian at 26–27, with all else zero. For example, firmware 300 (0x012C) gives
    // r[4]=0x01 and r[5]=0x2C.
    std::vector<uint8_t> r(36, 0);
    r[2] = status;
    r[4] = uint8_t(firmware >> 8);
    r[5] = uint8_t(firmware);
    r[26] = uint8_t(controlPort >> 8);
    r[27] = uint8_t(controlPort);
    return r;
}

std::string httpOk(const std::string& body)
{
    // Content-Length counts the body's bytes, so body "abc" gives "Content-Length: 3" and the
    // client can tell where the response ends.
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

FakeModule::FakeModule(FakeModuleConfig config) : m_config(std::move(config))
{
    m_ssdp = boundUdp("239.255.255.250", 1900);
    // Joining on the loopback interface lets multicast searches sent over loopback reach the group
    // socket.
    ip_mreq group{};
    ::inet_pton(AF_INET, "239.255.255.250", &group.imr_multiaddr);
    ::inet_pton(AF_INET, "127.0.0.1", &group.imr_interface);
    ::setsockopt(m_ssdp, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group);
    // The answer socket is separate and bound to answerFrom, so the SSDP reply's source address is
    // the configured one, not the group address.
    m_answer = boundUdp(m_config.answerFrom.c_str(), 1900);
    m_http = m_config.httpBlackHole ? blackHole(m_config.httpAddress, m_config.httpPort, m_held)
                                    : listening(m_config.httpAddress, m_config.httpPort);
    m_control = m_config.controlBlackHole ? blackHole(m_config.controlAddress, m_config.controlPort, m_held)
                                          : listening(m_config.controlAddress, m_config.controlPort);
    // The pipe must exist before the thread starts, because run() polls m_wake[0] from its first
    // iteration.
    if (::pipe2(m_wake, O_CLOEXEC) != 0)
        throw std::runtime_error("fake module: no pipe");
    // The thread starts last, after every descriptor it polls has been opened.
    m_thread = std::thread([this] { run(); });
}

FakeModule::~FakeModule()
{
    ::write(m_wake[1], "x", 1);
    // The join comes before any close, so no descriptor is closed while run() may still poll or
    // read it. m_held holds both black-hole fillers and silently held connections.
    m_thread.join();
    for (int fd : m_held)
        ::close(fd);
    for (int fd : {m_ssdp, m_answer, m_http, m_control, m_wake[0], m_wake[1]})
        ::close(fd);
}

std::vector<std::string> FakeModule::searches() const
{
    // A copy is returned under the lock because run() may append concurrently.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_searches;
}

std::vector<std::string> FakeModule::httpRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_httpRequests;
}

void FakeModule::run()
{
    for (;;) {
        // A black-hole port is never served.
        pollfd p[4] = {{m_ssdp, POLLIN, 0},
                       {m_config.httpBlackHole ? -1 : m_http, POLLIN, 0},
                       {m_config.controlBlackHole ? -1 : m_control, POLLIN, 0},
                       {m_wake[0], POLLIN, 0}};
        // poll skips entries with a negative descriptor, so black-hole listeners never report
        // readiness. The infinite timeout means only traffic, a poll error or the wake byte ends
        // the wait.
        if (::poll(p, 4, -1) < 0 || p[3].revents)
            return;
        if (p[0].revents) {
            char buf[2048];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            // The sender's address and length are kept so the answer goes back to the port the
            // search came from.
            ssize_t n = ::recvfrom(m_ssdp, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (n > 0) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_searches.emplace_back(buf, size_t(n));
            }
            if (n > 0 && !m_config.answer.empty())
                ::sendto(m_answer, m_config.answer.data(), m_config.answer.size(), 0,
                         reinterpret_cast<sockaddr*>(&from), length);
        }
        if (p[1].revents)
            serveHttp(::accept4(m_http, nullptr, nullptr, SOCK_CLOEXEC));
        if (p[2].revents)
            serveControl(::accept4(m_control, nullptr, nullptr, SOCK_CLOEXEC));
    }
}

// Headers are read until the blank line, waiting at most 2 s for each chunk; no body is awaited.
// The request is recorded even when cut short by a timeout or a close. While a connection is
// served here, no search datagrams are read.
void FakeModule::serveHttp(int fd)
{
    if (fd < 0)
        return;
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0)
            break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        request.append(buf, size_t(n));
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_httpRequests.push_back(request);
    }
    if (m_config.httpSilent) {
        // A silent connection stays open in m_held until the destructor. m_held is touched only on
        // this thread and after the join.
        m_held.push_back(fd);
        return;
    }
    ::send(fd, m_config.httpResponse.data(), m_config.httpResponse.size(), MSG_NOSIGNAL);
    ::close(fd);
}

void FakeModule::serveControl(int fd)
{
    if (fd < 0)
        return;
    // The count is taken before the silence check, so silent connections count as well.
    ++m_controlConnections;
    if (m_config.controlSilent) {
        m_held.push_back(fd);
        return;
    }
    uint8_t command[4];
    // Commands are 4 bytes each and read until 2 s pass with nothing or a short read. Only 0xF0
    // (settings) and 0xEA (extended) are answered; other commands are consumed without a reply,
    // and an empty reply vector sends no bytes.
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0 || ::recv(fd, command, 4, MSG_WAITALL) != 4)
            break;
        const std::vector<uint8_t>& reply = command[0] == 0xF0 ? m_config.settings : m_config.extended;
        if (command[0] == 0xF0 || command[0] == 0xEA)
            ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
    ::close(fd);
}
