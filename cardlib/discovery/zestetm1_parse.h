#pragma once
// What the Ethernet-module client reads from the network, as pure functions
// over the bytes received: the SSDP answers, the LOCATION URL, the HTTP device
// description and the control-port replies. Everything that arrives here is
// untrusted; each parser checks every offset against the bytes it was given.
#include "discovery/zestetm1.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace zestetm1 {

constexpr size_t kDatagramSize = 1024;        // longest search answer examined
constexpr size_t kDescriptionSize = 64 * 1024; // longest description response accepted (exclusive)
constexpr size_t kSettingsReplySize = 36;
constexpr size_t kExtendedReplySize = 20;
constexpr uint64_t kExtendedFirmware = 300;   // modules from this firmware version answer the extended command

struct Ipv4 {
    uint8_t octet[4] = {0, 0, 0, 0};
    bool operator==(const Ipv4& o) const
    {
        return octet[0] == o.octet[0] && octet[1] == o.octet[1] && octet[2] == o.octet[2] && octet[3] == o.octet[3];
    }
};

// The search sent to 239.255.255.250:1900, with MX in decimal.
std::string searchRequest(unsigned mx);
// MX of a discovery timeout in ms: whole seconds, rounded up.
unsigned mxOfTimeout(unsigned timeoutMs);

// One SSDP answer: its LOCATION URL, and how often it is to be looked up
// (once per product generation named: 0, 1 or 2).
struct SearchAnswer {
    std::string url;
    int lookups = 0;
};
// False when the datagram is no answer of a GigExpedite module.
bool parseSearchAnswer(const uint8_t* data, size_t n, SearchAnswer& answer);

struct LocationUrl {
    std::string host;
    std::string port; // decimal text, "80" when the URL names none
    std::string path; // without the leading slash, never empty
};
// False for anything but http://HOST[:PORT]/PATH with a port of 1 to 65535.
bool parseLocationUrl(const std::string& url, LocationUrl& out);

// Strict dotted decimal a.b.c.d, each octet 0-255, nothing around it.
bool parseIpv4(const std::string& text, Ipv4& out);

// The GET request for a description.
std::string descriptionRequest(const LocationUrl& url);

// The control address of an HTTP description response: the status line must
// be "HTTP/1.1 200 OK" (any case), the body must follow an empty line and
// carry <controlURL>a.b.c.d:port. Responses of kDescriptionSize bytes or more
// are refused (the rest of them was never read).
bool parseDescription(const uint8_t* data, size_t n, Ipv4& address, uint16_t& controlPort);

// Fills the card from the 36-byte settings reply; returns its status byte.
uint8_t applySettingsReply(const uint8_t* reply, ZestETM1Card& card);
// Fills extendedInfo from the 20-byte extended reply.
void applyExtendedReply(const uint8_t* reply, ZestETM1Card& card);

} // namespace zestetm1
