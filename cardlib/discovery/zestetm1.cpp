// The Ethernet-module client over the operating system's sockets. Every wait
// is a poll() with a time limit measured on the monotonic clock; nothing here
// resolves host names, so no wait hides in a name lookup.
#include "discovery/zestetm1.h"

#include "discovery/zestetm1_parse.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// ZESTETM1_TIMEOUT (0x8008) reads entry 9 and ZESTETM1_NOT_SUPPORTED (0x800A) reads entry 11.
extern "C" const char* const ZestETM1_ErrorStrings[12] = {
    "Success (no error)",
    "Error communicating with socket",
    "An unspecified internal error occurred",
    "Status code is out of range",
    "NULL was used illegally as one of the parameter values",
    "Not enough memory to complete the requested operation",
    "The requested connection type is invalid",
    "The requested connection is invalid",
    "The connection was closed unexpectedly",
    "Operation timed out",
    "One of the parameters has an illegal value",
    "This function is not supported by the GigExpedite firmware version installed",
};

namespace {

using namespace zestetm1;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* kSsdpGroup = "239.255.255.250";
constexpr uint16_t kSsdpPort = 1900;
// Each search datagram goes out this many times on every interface before listening starts.
constexpr int kSearchRepeats = 3;
constexpr int64_t kSliceMs = 1000;          // longest single wait on a control connection
constexpr int64_t kListedTimeoutMs = 10000; // control-connection limit of a listed module
// A flood of answers must not keep the search on one interface going for ever.
constexpr int kMaxAnswersPerInterface = 1024;

// Milliseconds on the steady clock, so deadlines do not move when the wall clock is changed; only
// the difference between two calls means anything.
int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now().time_since_epoch()).count();
}

// Waits until fd is ready for `events` or the limit passes; false on timeout or error.
bool waitReady(int fd, short events, int64_t limitMs)
{
    pollfd p{fd, events, 0};
    // A negative limit counts as zero, so poll still checks readiness once without waiting.
    const int64_t deadline = nowMs() + std::max<int64_t>(limitMs, 0);
    for (;;) {
        // The time left is recomputed from the fixed deadline on each pass, so a poll interrupted
        // by EINTR resumes with what remains rather than the full limit; the cap at 2^30 ms keeps
        // the value inside poll's int argument.
        const int64_t left = std::max<int64_t>(deadline - nowMs(), 0);
        const int r = ::poll(&p, 1, int(std::min<int64_t>(left, 1 << 30)));
        if (r < 0 && errno == EINTR)
            continue;
        // poll gives 0 on timeout and a negative value on other errors, and both count as not
        // ready.
        return r > 0;
    }
}

// Closes an open descriptor and sets it to -1, so a second call on the same variable does nothing.
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Connects to a numeric host and port within the time limit; -1 when no
// address accepts in time.
int connectNumeric(const char* host, const char* port, int64_t limitMs)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // Numeric host and service only, so getaddrinfo never waits on a name lookup; AF_UNSPEC also
    // lets an IPv6 literal through.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host, port, &hints, &list) != 0)
        return -1;
    // One deadline covers every candidate address, so a second address only gets the time the
    // first one left.
    const int64_t deadline = nowMs() + limitMs;
    int fd = -1;
    for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
        // Non-blocking, so connect returns at once with EINPROGRESS and the wait below bounds it.
        // The descriptor stays non-blocking for the caller, whose reads and writes also go through
        // poll.
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            int error = errno;
            // A pending connect is complete once the socket turns writable, and SO_ERROR then
            // holds its result (0 on success). If the wait times out, error stays EINPROGRESS and
            // the socket is closed.
            if (error == EINPROGRESS && waitReady(fd, POLLOUT, deadline - nowMs())) {
                socklen_t len = sizeof error;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
                    error = errno;
            }
            if (error != 0)
                closeFd(fd);
        }
    }
    ::freeaddrinfo(list);
    // The loop stops at the first address that connects; fd is -1 when the list ran out first.
    return fd;
}

// A connection counts as valid while its tag holds ZESTETM1_CONNECTION_TAG;
// ZestETM1_CloseConnection zeroes the tag.
bool validConnection(const ZestETM1Connection* conn) { return conn->tag == ZESTETM1_CONNECTION_TAG; }

// The modules found so far, with the control port each description named:
// the settings reply may name another port, and a module is the same module
// whichever interface it answered on.
struct ModuleList {
    // Parallel to describedPorts: entry i of each vector belongs to the same module.
    std::vector<ZestETM1Card> cards;
    std::vector<uint16_t> describedPorts;

    // Address and described port are matched together, so a module that answers on several
    // interfaces is listed once. The control port in cards[i], which the settings reply rewrites,
    // plays no part.
    bool has(const Ipv4& address, uint16_t describedPort) const
    {
        for (size_t i = 0; i < cards.size(); ++i)
            if (describedPorts[i] == describedPort && std::memcmp(cards[i].ipAddress, address.octet, 4) == 0)
                return true;
        return false;
    }
};

// Fetches the HTTP response for the description within the time limit;
// empty when the exchange failed.
std::vector<uint8_t> fetchDescription(const LocationUrl& url, int64_t limitMs)
{
    // A single deadline covers connecting, sending and reading, so a slow step shortens the ones
    // after it.
    const int64_t deadline = nowMs() + limitMs;
    int fd = connectNumeric(url.host.c_str(), url.port.c_str(), limitMs);
    if (fd < 0)
        return {};
    const std::string request = descriptionRequest(url);
    if (!waitReady(fd, POLLOUT, deadline - nowMs()) ||
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
        closeFd(fd);
        return {};
    }
    std::vector<uint8_t> response(kDescriptionSize);
    size_t received = 0;
    // Reads until the buffer is full, the peer closes or the time runs out. A timeout keeps
    // whatever arrived, and parseDescription rejects a response that filled the whole buffer.
    while (received < response.size() && waitReady(fd, POLLIN, deadline - nowMs())) {
        const ssize_t k = ::recv(fd, response.data() + received, response.size() - received, 0);
        // The socket is non-blocking, so EAGAIN can follow a readable poll; the loop then waits
        // again.
        if (k < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (k < 0) {
            closeFd(fd);
            return {};
        }
        if (k == 0)
            break;
        received += size_t(k);
    }
    closeFd(fd);
    response.resize(received);
    return response;
}

// Looks up the module that a LOCATION URL names and lists it when it
// answers properly. The description must name the address the URL names
// (which the search checked against the answer's sender): the control
// connection and all register traffic later go there.
void lookUpModule(ModuleList& modules, const std::string& urlText, unsigned timeout)
{
    LocationUrl url;
    Ipv4 host;
    // Only a URL whose host is a dotted IPv4 address is followed; anything else is dropped without
    // a trace.
    if (!parseLocationUrl(urlText, url) || !parseIpv4(url.host, host))
        return;
    const std::vector<uint8_t> response = fetchDescription(url, timeout);
    Ipv4 control;
    uint16_t describedPort = 0;
    // The address inside <controlURL> must equal the URL's host; a description that names another
    // address is dropped.
    if (!parseDescription(response.data(), response.size(), control, describedPort) || !(control == host))
        return;
    // This is checked before any control connection opens, so a module that is already listed
    // costs only the description fetch.
    if (modules.has(control, describedPort))
        return;
    ZestETM1Card card{};
    std::memcpy(card.ipAddress, control.octet, 4);
    card.controlPort = describedPort;
    // The settings exchange waits at most the discovery timeout per transfer. Once the card is
    // listed it gets the longer limit for later control traffic.
    card.timeout = timeout;
    uint8_t status = 0;
    // A module is listed only when the settings exchange succeeds and reports status 0. Firmware
    // without the extended command always reports 0 (see ZestETM1_ReadSettings).
    if (ZestETM1_ReadSettings(&card, &status) != ZESTETM1_SUCCESS || status != 0)
        return;
    card.timeout = kListedTimeoutMs;
    // By now ReadSettings has replaced controlPort with the settings reply's port, while
    // describedPorts keeps the description's port for the duplicate check.
    modules.cards.push_back(card);
    modules.describedPorts.push_back(describedPort);
}

// s_addr is in network byte order, so its bytes line up with octet[0..3] as parsed from the dotted
// text.
bool sameAddress(const sockaddr_in& sender, const std::string& host)
{
    Ipv4 parsed;
    return parseIpv4(host, parsed) && std::memcmp(&sender.sin_addr.s_addr, parsed.octet, 4) == 0;
}

// Examines one search answer: only a module that names its own address in
// LOCATION is looked up.
void examineAnswer(ModuleList& modules, const uint8_t* data, size_t n, const sockaddr_in& sender, unsigned timeout)
{
    SearchAnswer answer;
    LocationUrl url;
    // The LOCATION host must be the datagram's sender, so an answer cannot point discovery at some
    // other address.
    if (!parseSearchAnswer(data, n, answer) || !parseLocationUrl(answer.url, url) || !sameAddress(sender, url.host))
        return;
    // lookups is 2 when the answer mentions both generations. The second pass retries a lookup
    // that failed; after a success it fetches the description again and stops at the has() check.
    for (int i = 0; i < answer.lookups; ++i)
        lookUpModule(modules, answer.url, timeout);
}

// Opens the search socket of one interface, joined to the SSDP group; -1 on failure.
int openSearchSocket(const sockaddr_in& interfaceAddress)
{
    // This datagram socket stays blocking; each receive below follows a poll that reported it
    // readable.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    ip_mreq group{};
    // INADDR_ANY leaves the choice of the joining interface to the system; the bind below ties the
    // socket to this interface's address, which the searches go out from.
    group.imr_interface.s_addr = htonl(INADDR_ANY);
    sockaddr_in local = interfaceAddress;
    // Whichever step fails, closeFd leaves fd at -1, and that is what the caller checks.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::inet_pton(AF_INET, kSsdpGroup, &group.imr_multiaddr) != 1 ||
        ::setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group) != 0)
        closeFd(fd);
    return fd;
}

// Errors are ignored, because every path that calls this closes the socket right after.
void leaveGroup(int fd)
{
    ip_mreq group{};
    group.imr_interface.s_addr = htonl(INADDR_ANY);
    ::inet_pton(AF_INET, kSsdpGroup, &group.imr_multiaddr);
    ::setsockopt(fd, IPPROTO_IP, IP_DROP_MEMBERSHIP, &group, sizeof group);
}

void searchInterface(ModuleList& modules, const sockaddr_in& interfaceAddress, unsigned timeout)
{
    int fd = openSearchSocket(interfaceAddress);
    if (fd < 0)
        return;
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(kSsdpPort);
    ::inet_pton(AF_INET, kSsdpGroup, &group.sin_addr);
    // MX is the discovery timeout rounded up to whole seconds (see mxOfTimeout).
    const std::string search = searchRequest(mxOfTimeout(timeout));
    // A short or failed send of any copy abandons this interface without listening.
    for (int i = 0; i < kSearchRepeats; ++i) {
        if (::sendto(fd, search.data(), search.size(), 0, reinterpret_cast<const sockaddr*>(&group), sizeof group) !=
            ssize_t(search.size())) {
            leaveGroup(fd);
            closeFd(fd);
            return;
        }
    }
    // The listening time counts down over the waits only: time spent looking
    // up one module does not cost the answers of the others.
    int64_t listenLeft = timeout;
    uint8_t datagram[kDatagramSize];
    // Each pass takes one datagram. The loop ends when the rest of the listening time passes
    // without an answer, on a receive error, or at the answer cap.
    for (int answers = 0; answers < kMaxAnswersPerInterface; ++answers) {
        const int64_t start = nowMs();
        const bool ready = waitReady(fd, POLLIN, listenLeft);
        // Only the wait itself is charged. For example, with timeout 3000, a 400 ms wait followed
        // by a 2 s lookup leaves 2600 ms to listen.
        listenLeft -= nowMs() - start;
        if (!ready)
            break;
        sockaddr_in sender{};
        socklen_t senderLength = sizeof sender;
        const ssize_t n =
            ::recvfrom(fd, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
        if (n < 0)
            break;
        // Only IPv4 senders are examined, since the address check compares sockaddr_in fields.
        if (sender.sin_family == AF_INET)
            examineAnswer(modules, datagram, size_t(n), sender, timeout);
    }
    leaveGroup(fd);
    closeFd(fd);
}

// Moves `length` bytes over a control connection. The whole call keeps one
// time limit, in waits of at most one second, so a peer that trickles cannot
// stretch it. The count moved is handed out in every case.
template <typename Move>
ZESTETM1_STATUS transferAll(ZestETM1Connection* conn, const void* bytes, uint32_t length, uint32_t* count,
                            int64_t timeout, short events, Move move)
{
    // The count is zeroed first, so an early parameter error still hands out 0.
    if (count)
        *count = 0;
    // A null buffer is allowed only with length 0, which returns success without touching the
    // socket.
    if (!conn || (!bytes && length > 0))
        return ZESTETM1_NULL_PARAMETER;
    if (!validConnection(conn))
        return ZESTETM1_ILLEGAL_CONNECTION;
    const int64_t deadline = nowMs() + timeout;
    uint32_t done = 0;
    ZESTETM1_STATUS st = ZESTETM1_SUCCESS;
    while (done < length) {
        const int64_t left = deadline - nowMs();
        // Each wait lasts at most kSliceMs, and a slice that expires before the deadline just
        // loops. With timeout 2500, for example, the waits are 1000, 1000 and 500 ms, then
        // ZESTETM1_TIMEOUT.
        if (left < 0 || !waitReady(conn->socketFd, events, std::min(left, kSliceMs))) {
            if (nowMs() < deadline)
                continue;
            st = ZESTETM1_TIMEOUT;
            break;
        }
        const ssize_t k = move(done, length - done);
        // On the non-blocking socket, EAGAIN means the readiness did not hold; the loop waits
        // again.
        if (k < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // A zero return ends the transfer as ZESTETM1_SOCKET_CLOSED, and a negative one with any
        // other errno as ZESTETM1_SOCKET_ERROR.
        if (k <= 0) {
            st = k < 0 ? ZESTETM1_SOCKET_ERROR : ZESTETM1_SOCKET_CLOSED;
            break;
        }
        done += uint32_t(k);
    }
    // The count is handed out on failure too, so a caller sees how far a partial transfer got.
    if (count)
        *count = done;
    return st;
}

// With no modules, *count stays 0 and *cards null as ZestETM1CountCards set them. The array comes
// from malloc, so ZestETM1FreeCards releases it with free.
ZESTETM1_STATUS handOut(const ModuleList& modules, uint64_t* count, ZestETM1Card** cards)
{
    if (modules.cards.empty())
        return ZESTETM1_SUCCESS;
    auto* array = static_cast<ZestETM1Card*>(std::malloc(modules.cards.size() * sizeof(ZestETM1Card)));
    if (!array)
        return ZESTETM1_OUT_OF_MEMORY;
    std::memcpy(array, modules.cards.data(), modules.cards.size() * sizeof(ZestETM1Card));
    *cards = array;
    *count = modules.cards.size();
    return ZESTETM1_SUCCESS;
}

} // namespace

extern "C" {

// Neither has any work to do; both only return success.
ZESTETM1_STATUS ZestETM1Init(void) { return ZESTETM1_SUCCESS; }
ZESTETM1_STATUS ZestETM1Close(void) { return ZESTETM1_SUCCESS; }

ZESTETM1_STATUS ZestETM1CountCards(uint64_t* count, ZestETM1Card** cards, unsigned int timeout)
{
    if (!count || !cards)
        return ZESTETM1_NULL_PARAMETER;
    *count = 0;
    *cards = nullptr;
    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) != 0)
        return ZESTETM1_INTERNAL_ERROR;
    try {
        // Addresses are copied out so the interface list can be freed before the long search; the
        // catch frees the list only if bad_alloc struck before that.
        std::vector<sockaddr_in> addresses;
        // Every IPv4 address of every interface is searched, loopback included, since no interface
        // flags are checked.
        for (ifaddrs* i = interfaces; i; i = i->ifa_next)
            if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET)
                addresses.push_back(*reinterpret_cast<const sockaddr_in*>(i->ifa_addr));
        ::freeifaddrs(interfaces);
        interfaces = nullptr;
        ModuleList modules;
        // Interfaces are searched one after another, each listening for up to the full timeout, so
        // the call can last about the timeout times the number of addresses, plus the description
        // and settings exchanges.
        for (const sockaddr_in& address : addresses)
            searchInterface(modules, address, timeout);
        return handOut(modules, count, cards);
    } catch (const std::bad_alloc&) {
        if (interfaces)
            ::freeifaddrs(interfaces);
        return ZESTETM1_OUT_OF_MEMORY;
    }
}

// Pairs with the malloc in handOut and the realloc in ZestETM1_GetCardInfo; free accepts a null
// array.
ZESTETM1_STATUS ZestETM1FreeCards(ZestETM1Card* cards)
{
    std::free(cards);
    return ZESTETM1_SUCCESS;
}

// Appends at most one module, the one the URL names, to the caller's array; every failure returns
// quietly and leaves the array and count as they were.
void ZestETM1_GetCardInfo(const char* url, uint32_t* count, ZestETM1Card** cards, unsigned int timeout)
{
    if (!url || !count || !cards)
        return;
    try {
        // A null array counts as empty whatever *count holds, and realloc below then acts as
        // malloc.
        const size_t listed = *cards ? *count : 0;
        ModuleList modules;
        modules.cards.assign(*cards, *cards + listed);
        for (const ZestETM1Card& card : modules.cards)
            modules.describedPorts.push_back(card.controlPort); // the best a bare array tells
        lookUpModule(modules, url, timeout);
        // Nothing was added, because the URL's module failed or is already in the array.
        if (modules.cards.size() == listed)
            return;
        // If realloc fails, the old array stays valid and unchanged with the caller.
        auto* grown = static_cast<ZestETM1Card*>(std::realloc(*cards, modules.cards.size() * sizeof(ZestETM1Card)));
        if (!grown)
            return;
        // Only the last entry is new; realloc has already kept the earlier ones.
        grown[listed] = modules.cards.back();
        *cards = grown;
        *count = uint32_t(modules.cards.size());
    } catch (const std::bad_alloc&) {
    }
}

// Opens its own control connection on card->controlPort, asks for the settings and, on newer
// firmware, the extended reply, fills the card and closes. Every failure after the connection
// opens closes it before returning.
ZESTETM1_STATUS ZestETM1_ReadSettings(ZestETM1Card* card, uint8_t* status)
{
    if (!card || !status)
        return ZESTETM1_NULL_PARAMETER;
    ZestETM1Connection* conn = nullptr;
    ZESTETM1_STATUS st = ZestETM1_OpenConnection(card, 0, card->controlPort, 0, &conn);
    if (st != ZESTETM1_SUCCESS)
        return st;
    static const uint8_t kSettingsCommand[4] = {0xF0, 0x00, 0x00, 0x00};
    static const uint8_t kExtendedCommand[4] = {0xEA, 0x00, 0x00, 0x00};
    uint8_t settings[kSettingsReplySize] = {};
    // With waitReply 1, the call fails unless the whole settings reply arrives within
    // card->timeout.
    st = ZestETM1_SendCommand(card, conn, kSettingsCommand, 4, settings, sizeof settings, 1);
    if (st != ZESTETM1_SUCCESS) {
        ZestETM1_CloseConnection(conn);
        return st;
    }
    *status = settings[2];
    // The big-endian firmware number from reply bytes 4 and 5, the same value applySettingsReply
    // stores.
    const uint64_t firmware = uint64_t(settings[4]) << 8 | settings[5];
    // Cleared first, so firmware without the extended command leaves all zeros.
    std::memset(card->extendedInfo, 0, sizeof card->extendedInfo);
    // Firmware below kExtendedFirmware has its status forced to 0, so lookUpModule accepts it
    // whatever byte 2 held.
    if (firmware >= kExtendedFirmware) {
        uint8_t extended[kExtendedReplySize] = {};
        st = ZestETM1_SendCommand(card, conn, kExtendedCommand, 4, extended, sizeof extended, 1);
        if (st != ZESTETM1_SUCCESS) {
            ZestETM1_CloseConnection(conn);
            return st;
        }
        applyExtendedReply(extended, *card);
    } else {
        *status = 0;
    }
    // Applied after the extended reply. It also rewrites card->controlPort from reply bytes 26 and
    // 27, so later connections go to the reply's port.
    applySettingsReply(settings, *card);
    // After a successful exchange, the call reports the close's status.
    return ZestETM1_CloseConnection(conn);
}

ZESTETM1_STATUS ZestETM1_OpenConnection(ZestETM1Card* card, int type, uint16_t port, uint16_t localPort,
                                        ZestETM1Connection** conn)
{
    if (!card || !conn)
        return ZESTETM1_NULL_PARAMETER;
    // Allocated before the type check, so an unsupported type has to free it again.
    auto* c = new (std::nothrow) ZestETM1Connection{};
    if (!c)
        return ZESTETM1_OUT_OF_MEMORY;
    // Only type 0 is accepted.
    if (type != 0) {
        delete c;
        return ZESTETM1_INVALID_CONNECTION_TYPE;
    }
    char host[16], portText[8];
    std::snprintf(host, sizeof host, "%d.%d.%d.%d", card->ipAddress[0], card->ipAddress[1], card->ipAddress[2],
                  card->ipAddress[3]);
    std::snprintf(portText, sizeof portText, "%d", port);
    // A module that does not accept must not hold discovery beyond the record's time limit.
    const int fd = connectNumeric(host, portText, card->timeout);
    if (fd < 0) {
        delete c;
        return ZESTETM1_SOCKET_ERROR;
    }
    // The connection is filled only after the connect succeeded; the tag marks it valid for the
    // other calls.
    c->tag = ZESTETM1_CONNECTION_TAG;
    c->card = card;
    c->type = type;
    c->remotePort = port;
    // localPort is recorded but not bound.
    c->localPort = localPort;
    c->socketFd = fd;
    *conn = c;
    return ZESTETM1_SUCCESS;
}

ZESTETM1_STATUS ZestETM1_CloseConnection(ZestETM1Connection* conn)
{
    if (!conn)
        return ZESTETM1_NULL_PARAMETER;
    // A connection whose tag does not match is refused and left untouched.
    if (!validConnection(conn))
        return ZESTETM1_ILLEGAL_CONNECTION;
    ::close(conn->socketFd);
    conn->tag = 0;
    delete conn;
    return ZESTETM1_SUCCESS;
}

ZESTETM1_STATUS ZestETM1_SendCommand(ZestETM1Card* card, ZestETM1Connection* conn, const void* cmd,
                                     uint32_t cmdLength, void* reply, uint32_t replyLength, int waitReply)
{
    // conn is checked inside ZestETM1_WriteData and ZestETM1_ReadData, so only card is checked
    // here.
    if (!card)
        return ZESTETM1_NULL_PARAMETER;
    uint32_t done = 0;
    // card->timeout limits each of the two transfers as a whole, not each wait.
    ZESTETM1_STATUS st = ZestETM1_WriteData(conn, cmd, cmdLength, &done, card->timeout);
    if (st != ZESTETM1_SUCCESS)
        return st;
    if (done != cmdLength)
        return ZESTETM1_INTERNAL_ERROR;
    // The first reply byte is zeroed even when no reply is awaited.
    if (reply && replyLength > 0)
        static_cast<uint8_t*>(reply)[0] = 0;
    // Any waitReply other than 1 returns as soon as the command is sent.
    if (waitReply != 1)
        return ZESTETM1_SUCCESS;
    st = ZestETM1_ReadData(conn, reply, replyLength, &done, card->timeout);
    if (st != ZESTETM1_SUCCESS)
        return st;
    return done == replyLength ? ZESTETM1_SUCCESS : ZESTETM1_INTERNAL_ERROR;
}

ZESTETM1_STATUS ZestETM1_WriteData(ZestETM1Connection* conn, const void* data, uint32_t length, uint32_t* written,
                                   int64_t timeout)
{
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE.
    return transferAll(conn, data, length, written, timeout, POLLOUT, [conn, data](uint32_t done, uint32_t rest) {
        return ::send(conn->socketFd, static_cast<const uint8_t*>(data) + done, rest, MSG_NOSIGNAL);
    });
}

ZESTETM1_STATUS ZestETM1_ReadData(ZestETM1Connection* conn, void* buffer, uint32_t length, uint32_t* received,
                                  int64_t timeout)
{
    // transferAll supplies the offset and the remaining length, and advances done after every
    // partial receive.
    return transferAll(conn, buffer, length, received, timeout, POLLIN, [conn, buffer](uint32_t done, uint32_t rest) {
        return ::recv(conn->socketFd, static_cast<uint8_t*>(buffer) + done, rest, 0);
    });
}

} // extern "C"
