/*
 * Puts an Ethernet module on the network before any card traffic. start opens TCP listeners for
 * the HTTP description and the control port and, for a discoverable module, an SSDP group socket
 * plus a unicast socket that answers from the module's own address. The simulator's loop then
 * calls onSearch for search datagrams and accept for new TCP connections; accept sends each
 * connection's bytes to onHttp or onControl according to its listener. Each connection keeps its
 * partial input in m_connections, keyed by descriptor, until its stream's close callback erases
 * the entry. The static builders derive every reply from the ModuleSpec alone, so tests can
 * produce the same texts.
 */
#include "ethernetmodule/modulediscovery.h"

#include "links/linkmodule.h"
#include "links/listen.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace kavrisim {

namespace {
constexpr const char* kGroup = "239.255.255.250";
constexpr uint16_t kSsdpPort = 1900;
constexpr const char* kDescriptionPath = "/description.xml";
constexpr size_t kMaxRequest = 8192; // a longer HTTP request is refused
constexpr uint16_t kScienceDataPort = 42307;

// The result is in network byte order, as inet_pton stores it, so it can go straight into socket
// address fields and putAddress. Text that is not a dotted IPv4 address throws, and start and the
// reply builders let that propagate.
uint32_t addressOf(const std::string& text)
{
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1)
        throw std::invalid_argument("not an IPv4 address: " + text);
    return a.s_addr;
}

std::string lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

std::string trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(" \t");
    const size_t b = s.find_last_not_of(" \t");
    // When a is npos the text is empty or all blanks, and b is npos too, so the empty string is
    // returned. Example: "  Host \t" gives "Host".
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Header lines of an HTTP-style message: names in lower case.
std::map<std::string, std::string> headers(std::istream& in)
{
    std::map<std::string, std::string> out;
    // Reading stops at the first empty line, the blank line that ends the headers; anything after
    // it is left in the stream.
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            break;
        const size_t colon = line.find(':');
        // Only the name is lowered, and values keep their case. A line without a colon is skipped,
        // and a repeated name keeps its last value.
        if (colon != std::string::npos)
            out[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
    }
    return out;
}

uint16_t reportedPort(const ModuleSpec& setup)
{
    // A reportedControlPort of 0 counts as unset, so the replies then name the port that is
    // actually listened on.
    return setup.reportedControlPort ? setup.reportedControlPort : setup.controlPort;
}

// Only the low 16 bits of v are written, most significant byte first: 0x012C gives 0x01 then 0x2C.
void putBe16(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    out[at] = uint8_t(v >> 8);
    out[at + 1] = uint8_t(v);
}

void putAddress(std::vector<uint8_t>& out, size_t at, uint32_t networkOrder)
{
    // The four bytes are copied as they lie in memory, so a value already in network order lands
    // with its first dotted octet first.
    std::memcpy(out.data() + at, &networkOrder, 4);
}
} // namespace

ModuleDiscovery::ModuleDiscovery(Simulator& sim, ModuleSpec setup) : m_sim(sim), m_setup(std::move(setup)) {}

ModuleDiscovery::~ModuleDiscovery() { stop(); }

void ModuleDiscovery::stop()
{
    // Each socket is unwatched before it is closed, so the loop never polls a closed descriptor or
    // one the system has reused. Clearing m_started lets a later start bind again.
    closeConnections();
    for (int* fd : {&m_ssdpFd, &m_answerFd, &m_httpFd, &m_controlFd})
        if (*fd >= 0) {
            m_sim.loop().unwatch(*fd);
            ::close(*fd);
            *fd = -1;
        }
    m_started = false;
}

// A host that refuses the discovery sockets (no multicast on the interface,
// a port taken) still gets the module's command port: the module is then
// just not discoverable, which the emulator says once.
void ModuleDiscovery::start()
{
    // m_started is set before any socket opens, so a start that fails partway still counts as
    // started until stop runs.
    if (m_started)
        return;
    m_started = true;
    const uint32_t address = addressOf(m_setup.address);
    auto warn = [this](const char* what) {
        std::fprintf(stderr, "kavrisim: module %s: %s: %s\n", m_setup.address.c_str(), what, std::strerror(errno));
    };
    m_httpFd = listenTcp(m_setup.address, m_setup.httpPort);
    m_controlFd = listenTcp(m_setup.address, m_setup.controlPort);
    // If either listener fails, neither is watched and no SSDP socket is opened.
    if (m_httpFd < 0 || m_controlFd < 0) {
        warn("cannot listen for its description or control port");
        return;
    }
    // The bool tells accept which handler gets the connection's bytes.
    m_sim.loop().watch(m_httpFd, POLLIN, [this](short) { accept(m_httpFd, true); });
    m_sim.loop().watch(m_controlFd, POLLIN, [this](short) { accept(m_controlFd, false); });
    if (!m_setup.discoverable)
        return;
    ip_mreq group{};
    group.imr_multiaddr.s_addr = addressOf(kGroup);
    group.imr_interface.s_addr = address;
    // The group socket is bound to the group address, so it takes only datagrams sent to the group
    // on port 1900. Membership is joined on the module's interface. The second socket is bound to
    // the module's address, so answers leave with the module as their source.
    m_ssdpFd = boundInetSocket(SOCK_DGRAM, group.imr_multiaddr.s_addr, kSsdpPort);
    m_answerFd = boundInetSocket(SOCK_DGRAM, address, kSsdpPort);
    if (m_ssdpFd < 0 || m_answerFd < 0 ||
        ::setsockopt(m_ssdpFd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0) {
        warn("cannot join the SSDP group");
        return;
    }
    m_sim.loop().watch(m_ssdpFd, POLLIN, [this](short) { onSearch(); });
}

void ModuleDiscovery::closeConnections()
{
    // The map is moved out before the streams close. A close that runs its erase callback then
    // works on the now-empty member, not on the map being iterated.
    auto connections = std::move(m_connections);
    for (auto& [fd, c] : connections)
        c.stream->close();
}

bool ModuleDiscovery::isRootDeviceSearch(const std::string& datagram)
{
    std::istringstream in(datagram);
    std::string requestLine;
    std::getline(in, requestLine);
    // getline keeps the CR of a CRLF line, so the comparison includes it. A request line ended by
    // a bare LF is rejected.
    if (requestLine != "M-SEARCH * HTTP/1.1\r")
        return false;
    auto h = headers(in);
    const std::string mx = h["mx"];
    // operator[] yields an empty value for a missing header, which fails these comparisons. MX
    // must be all digits and at least 1. Only its first six digits are parsed, so stoul cannot
    // overflow: "12345678" is read as 123456, and "0" is rejected.
    return (h["st"] == "upnp:rootdevice" || h["st"] == "ssdp:all") && h["man"] == "\"ssdp:discover\"" &&
           h["host"] == "239.255.255.250:1900" && !mx.empty() &&
           mx.find_first_not_of("0123456789") == std::string::npos && std::stoul(mx.substr(0, 6)) >= 1;
}

std::string ModuleDiscovery::searchAnswer(const ModuleSpec& setup)
{
    const std::string host = setup.httpPort == 80 ? setup.address : setup.address + ":" + std::to_string(setup.httpPort);
    // ST is upnp:rootdevice even when the search asked for ssdp:all.
    return "HTTP/1.1 200 OK\r\n"
           "CACHE-CONTROL: max-age=1800\r\n"
           "EXT:\r\n"
           "LOCATION: http://" + host + kDescriptionPath + "\r\n"
           "SERVER: Embedded/1.0 UPnP/1.0 GigExpedite" + std::to_string(setup.generation) + "/1.0\r\n"
           "ST: upnp:rootdevice\r\n"
           "USN: uuid:kavri-module-" + setup.address + "::upnp:rootdevice\r\n"
           "\r\n";
}

std::string ModuleDiscovery::descriptionResponse(const ModuleSpec& setup)
{
    const std::string body =
        "<?xml version=\"1.0\"?>\r\n"
        "<root xmlns=\"urn:schemas-upnp-org:device-1-0\">\r\n"
        "<specVersion><major>1</major><minor>0</minor></specVersion>\r\n"
        "<device>\r\n"
        "<deviceType>urn:schemas-upnp-org:device:Basic:1</deviceType>\r\n"
        "<friendlyName>KAVRI Ethernet module " + setup.address + "</friendlyName>\r\n"
        "<modelName>GigExpedite" + std::to_string(setup.generation) + "</modelName>\r\n"
        "<serviceList><service>\r\n"
        "<serviceType>urn:schemas-upnp-org:service:Control:1</serviceType>\r\n"
        "<controlURL>" + setup.address + ":" + std::to_string(setup.controlPort) + "</controlURL>\r\n"
        "</service></serviceList>\r\n"
        "</device>\r\n"
        "</root>\r\n";
    // Content-Length counts the body's bytes, CRLFs included. "Connection: close" matches onHttp,
    // which closes the connection once the response is sent.
    return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

std::vector<uint8_t> ModuleDiscovery::settingsReply(const ModuleSpec& setup)
{
    // Layout of the 36-byte reply, unset bytes zero: status at 2, firmware at 4-5, generation at
    // 6-7, serial at 8-11, address at 16-19, netmask at 20-23, science data port at 24-25, control
    // port at 26-27, MAC at 28-33.
    std::vector<uint8_t> r(36, 0);
    const uint32_t address = addressOf(setup.address);
    // The address is in network order, so octets[0] is its first dotted number.
    const uint8_t* octets = reinterpret_cast<const uint8_t*>(&address);
    r[2] = setup.status;
    putBe16(r, 4, setup.firmwareVersion);
    putBe16(r, 6, uint16_t(setup.generation));
    putBe16(r, 8, 0x4B56);   // serial number, high half
    putBe16(r, 10, uint16_t(octets[2] << 8 | octets[3]));
    putAddress(r, 16, address);
    putAddress(r, 20, htonl(0xFF000000)); // netmask
    putBe16(r, 24, kScienceDataPort);
    putBe16(r, 26, reportedPort(setup));
    const uint8_t mac[6] = {0x02, 0x4B, octets[0], octets[1], octets[2], octets[3]};
    std::memcpy(r.data() + 28, mac, 6);
    return r;
}

std::vector<uint8_t> ModuleDiscovery::extendedReply(const ModuleSpec& setup)
{
    // This 20-byte reply starts with the same byte as the command that onControl answers with it.
    std::vector<uint8_t> r(20, 0);
    r[0] = 0xEA;
    const uint32_t address = addressOf(setup.address);
    putAddress(r, 4, address);                // address in use
    putAddress(r, 8, htonl(0xFF000000));      // netmask in use
    putAddress(r, 12, htonl(0x7F000001));     // gateway
    putBe16(r, 16, setup.firmwareVersion);
    putBe16(r, 18, reportedPort(setup));
    return r;
}

void ModuleDiscovery::onSearch()
{
    char buf[2048];
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    for (;;) {
        // Datagrams are read until recvfrom returns an error, so one wakeup handles every queued
        // search. A datagram longer than 2048 bytes is cut to that length.
        const ssize_t n = ::recvfrom(m_ssdpFd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0)
            return;
        if (!isRootDeviceSearch(std::string(buf, size_t(n))))
            continue;
        // The module answers at once (it does not spread its answer over MX seconds).
        const std::string answer = searchAnswer(m_setup);
        ::sendto(m_answerFd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLength);
    }
}

void ModuleDiscovery::accept(int listenFd, bool http)
{
    for (;;) {
        // Accepting repeats until accept4 fails, so one wakeup takes every pending connection.
        const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // operator[] creates the entry. The stream's close callback erases it, which ends the
        // buffered input with the stream.
        Connection& c = m_connections[fd];
        c.stream = std::make_shared<StreamConnection>(m_sim.loop(), fd);
        c.stream->open(
            [this, fd, http](const uint8_t* p, size_t n) {
                if (http)
                    onHttp(fd, p, n);
                else
                    onControl(fd, p, n);
            },
            [this, fd] { m_connections.erase(fd); });
    }
}

void ModuleDiscovery::onHttp(int fd, const uint8_t* p, size_t n)
{
    Connection& c = m_connections[fd];
    c.input.insert(c.input.end(), p, p + n);
    // Input builds up across reads, and the whole buffer is searched again for the blank line each
    // time.
    const std::string request(c.input.begin(), c.input.end());
    const size_t end = request.find("\r\n\r\n");
    // Until the headers are complete, a request over kMaxRequest bytes closes the connection and a
    // shorter one waits for more bytes.
    if (end == std::string::npos) {
        if (request.size() > kMaxRequest)
            c.stream->close();
        return;
    }
    std::istringstream in(request);
    std::string requestLine;
    std::getline(in, requestLine);
    auto h = headers(in);
    std::string response;
    // Only the exact request line for the description path, with a non-empty Host header, gets the
    // description; everything else gets a 404. Any body is ignored.
    if (requestLine == std::string("GET ") + kDescriptionPath + " HTTP/1.1\r" && !h["host"].empty())
        response = descriptionResponse(m_setup);
    else
        response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    // The shared_ptr is copied because a close can erase the entry that c refers to. A response
    // sent at once closes the stream immediately; otherwise onDrained closes it once the queue
    // empties. It holds a weak pointer so the stream's own handler does not keep the stream alive.
    auto stream = c.stream;
    stream->send(response.data(), response.size());
    if (stream->queued() == 0)
        stream->close();
    else
        stream->onDrained = [weak = std::weak_ptr<StreamConnection>(stream)] {
            if (auto s = weak.lock())
                s->close();
        };
}

void ModuleDiscovery::onControl(int fd, const uint8_t* p, size_t n)
{
    Connection& c = m_connections[fd];
    c.input.insert(c.input.end(), p, p + n);
    std::vector<uint8_t> commands;
    // Commands come in 4-byte words, and only the first byte of each counts. Leftover bytes wait
    // for the next read: 10 bytes give two commands and keep 2.
    const size_t whole = c.input.size() / 4 * 4;
    for (size_t i = 0; i < whole; i += 4)
        commands.push_back(c.input[i]);
    c.input.erase(c.input.begin(), c.input.begin() + long(whole));
    auto stream = c.stream; // a failed send closes the connection and drops its entry
    for (uint8_t command : commands) {
        std::vector<uint8_t> reply;
        // 0xF0 always gets the settings reply, and 0xEA gets the extended reply only when
        // firmwareVersion is at least 300.
        if (command == 0xF0)
            reply = settingsReply(m_setup);
        else if (command == 0xEA && m_setup.firmwareVersion >= 300)
            reply = extendedReply(m_setup);
        // other commands, and the extended one on older firmware, go unanswered
        if (!reply.empty())
            stream->send(reply.data(), reply.size());
    }
}

} // namespace kavrisim
