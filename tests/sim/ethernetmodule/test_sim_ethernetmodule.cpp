// The emulated module's discovery side is as strict as the module: it answers
// only well-formed searches, and from its own address.
#include "ethernetmodule/modulediscovery.h"
#include "core/topologyfile.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

namespace {

// Sends one datagram to the SSDP group; returns the answer and its sender, if any within 300 ms.
std::string search(const std::string& datagram, std::string* sender = nullptr)
{
    // Each search uses a fresh, unbound UDP socket; sendto gives it an ephemeral port, so a reply
    // has to come back as a unicast datagram to that port for poll to see it.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(1900);
    ::inet_pton(AF_INET, "239.255.255.250", &group.sin_addr);
    ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof group);
    std::string answer;
    pollfd p{fd, POLLIN, 0};
    // Waits at most 300 ms; a timeout or a poll error leaves the answer empty, which is what the
    // malformed-search loop below expects.
    if (::poll(&p, 1, 300) > 0) {
        char buf[2048];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &length);
        // A failed recvfrom returns -1; clamping it to 0 keeps assign from taking a huge size and
        // yields an empty answer instead.
        answer.assign(buf, size_t(std::max<ssize_t>(n, 0)));
        // Zeroed so the text is an empty string if inet_ntop fails; the sender would then be
        // reported as only a colon and the port.
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        if (sender)
            *sender = std::string(text) + ":" + std::to_string(ntohs(from.sin_port));
    }
    ::close(fd);
    return answer;
}

// A complete search: the method line, ST for root devices, an MX of 1, the quoted MAN value and
// HOST; each broken variant below differs from it in one field.
const std::string kSearch = "M-SEARCH * HTTP/1.1\r\nST: upnp:rootdevice\r\nMX: 1\r\nMAN: \"ssdp:discover\"\r\n"
                            "HOST: 239.255.255.250:1900\r\n";

} // namespace

TEST(EmulatedModule, AnswersWellFormedSearchesFromItsOwnAddress)
{
    kavrisim::Simulator sim;
    std::istringstream topology("bus A\ncard A 1 0x0101 sidecar\nmodule 127.1.1.7 A http=8081 generation=2\n");
    kavrisim::loadTopology(sim, topology);
    sim.start();

    std::string sender;
    const std::string answer = search(kSearch, &sender);
    // The reply must come from the module's own address and port 1900, not merely carry the
    // address in LOCATION.
    EXPECT_EQ(sender, "127.1.1.7:1900");
    EXPECT_NE(answer.find("LOCATION: http://127.1.1.7:8081/description.xml\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("GigExpedite2"), std::string::npos);

    // In order: MAN missing, ST not the root device, an MX of 0, and NOTIFY instead of M-SEARCH.
    const std::string broken[] = {
        "M-SEARCH * HTTP/1.1\r\nST: upnp:rootdevice\r\nMX: 1\r\nHOST: 239.255.255.250:1900\r\n", // no MAN
        "M-SEARCH * HTTP/1.1\r\nST: urn:other\r\nMX: 1\r\nMAN: \"ssdp:discover\"\r\nHOST: 239.255.255.250:1900\r\n",
        "M-SEARCH * HTTP/1.1\r\nST: upnp:rootdevice\r\nMX: 0\r\nMAN: \"ssdp:discover\"\r\n"
        "HOST: 239.255.255.250:1900\r\n",
        "NOTIFY * HTTP/1.1\r\nST: upnp:rootdevice\r\nMX: 1\r\nMAN: \"ssdp:discover\"\r\nHOST: 239.255.255.250:1900\r\n",
    };
    for (const std::string& b : broken)
        EXPECT_EQ(search(b), "") << b;
}

TEST(EmulatedModule, FirmwareSlotsFromTopologyAndControl)
{
    kavrisim::Simulator sim;
    std::istringstream topology("bus A\ncard A 1 0x0101 sidecar status=0x0011\n"
                                "firmware A 1 1 acadia \"ACADIA 1.0\" load=50 padding=zero\n");
    kavrisim::loadTopology(sim, topology);
    sim.start();
    EXPECT_EQ(sim.control("firmware A 1 2 basemode \"Base mode 3\" markers=no"), "ok\n");
    EXPECT_NE(sim.control("firmware A 1 3 sidecar x").find("error"), std::string::npos);
    std::lock_guard<std::mutex> lock(sim.modelMutex());
    const kavrisim::Card& card = *sim.bus("A").card(1);
    EXPECT_EQ(card.firmware[0].name, "ACADIA 1.0");
    EXPECT_EQ(card.firmware[0].kindWord, 0xACDA);
    EXPECT_EQ(card.firmware[0].loadMs, 50);
    EXPECT_EQ(card.firmware[0].padding, '\0');
    EXPECT_EQ(card.firmware[1].name, "Base mode 3");
    EXPECT_FALSE(card.firmware[1].markers);
    EXPECT_EQ(card.reg(0x0008), 0x0011);
}
