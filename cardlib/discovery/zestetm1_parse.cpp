/*
 * Builds and parses the text exchanged during module discovery: the SSDP search request, search
 * answers, LOCATION URLs, the HTTP description request and reply, and the binary settings replies.
 * Each parser returns false unless its whole input passes. Only then does it write its
 * out-parameter, except that parseSearchAnswer resets its answer first. Numbers are read digit by
 * digit with a cap on length and value, so oversized input fails instead of overflowing. The
 * client chains them: parseSearchAnswer, parseLocationUrl and parseIpv4, descriptionRequest,
 * parseDescription, then applySettingsReply and applyExtendedReply.
 */
#include "discovery/zestetm1_parse.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace zestetm1 {

namespace {

// MX is the only field, filled by searchRequest; the HOST line names the same group and port the
// client sends to.
const char kSearchFormat[] = "M-SEARCH * HTTP/1.1\r\n"
                             "ST: upnp:rootdevice\r\n"
                             "MX: %u\r\n"
                             "MAN: \"ssdp:discover\"\r\n"
                             "HOST: 239.255.255.250:1900\r\n";

// Case-insensitive, so "http/1.1 200 ok" passes as well.
bool startsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

bool contains(const std::string& text, const char* word) { return text.find(word) != std::string::npos; }

// A run of 1 to maxDigits decimal digits at text[pos], at most `limit`.
bool parseNumber(const std::string& text, size_t& pos, size_t maxDigits, unsigned long limit, unsigned long& value)
{
    // The digit cap stops before value can overflow. With maxDigits 3, "0255" fails at its fourth
    // digit, "256" fails the limit 255, and "010" passes as 10.
    size_t digits = 0;
    value = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        if (++digits > maxDigits)
            return false;
        value = value * 10 + unsigned(text[pos] - '0');
        ++pos;
    }
    return digits > 0 && value <= limit;
}

bool expect(const std::string& text, size_t& pos, char c)
{
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

// a.b.c.d at text[pos]; pos ends after the last octet.
bool parseOctets(const std::string& text, size_t& pos, Ipv4& out)
{
    for (int i = 0; i < 4; ++i) {
        unsigned long v = 0;
        if ((i > 0 && !expect(text, pos, '.')) || !parseNumber(text, pos, 3, 255, v))
            return false;
        out.octet[i] = uint8_t(v);
    }
    return true;
}

std::string untilLineEnd(const std::string& text, size_t from)
{
    // Stops at the first CR or LF, or runs to the end when there is neither.
    const size_t end = text.find_first_of("\r\n", from);
    return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// Big-endian: bytes 0x12, 0x34 give 0x1234.
uint16_t be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

} // namespace

// Rounds up to whole seconds, so 2500 ms gives 3, 1000 gives 1 and 0 gives 0; the 64-bit sum
// cannot overflow near UINT_MAX.
unsigned mxOfTimeout(unsigned timeoutMs) { return unsigned((uint64_t(timeoutMs) + 999) / 1000); }

std::string searchRequest(unsigned mx)
{
    // The 16 spare bytes cover the %u expansion, at most 10 digits in place of the two format
    // characters.
    char text[sizeof kSearchFormat + 16];
    const int n = std::snprintf(text, sizeof text, kSearchFormat, mx);
    return std::string(text, size_t(std::max(n, 0)));
}

bool parseSearchAnswer(const uint8_t* data, size_t n, SearchAnswer& answer)
{
    answer = SearchAnswer();
    // Bytes beyond kDatagramSize are ignored.
    const std::string text(reinterpret_cast<const char*>(data), std::min(n, kDatagramSize));
    if (!startsWithNoCase(text, "NOTIFY") && !startsWithNoCase(text, "HTTP/1.1 200 OK"))
        return false;
    // The header name is matched case-sensitively, unlike the start line.
    const size_t location = text.find("LOCATION");
    const bool gen2 = contains(text, "GigExpedite2");
    const bool gen3 = contains(text, "GigExpedite3");
    // The URL follows the header's name, its colon and one blank.
    const size_t urlStart = location == std::string::npos ? std::string::npos : location + 10;
    if (urlStart == std::string::npos || urlStart > text.size() || (!gen2 && !gen3))
        return false;
    answer.url = untilLineEnd(text, urlStart);
    // Either 1 or 2; an answer that names both generations is looked up twice.
    answer.lookups = int(gen2) + int(gen3);
    return true;
}

bool parseIpv4(const std::string& text, Ipv4& out)
{
    size_t pos = 0;
    Ipv4 parsed;
    if (!parseOctets(text, pos, parsed) || pos != text.size())
        return false;
    out = parsed;
    return true;
}

bool parseLocationUrl(const std::string& url, LocationUrl& out)
{
    static const char kScheme[] = "http://";
    if (url.compare(0, sizeof kScheme - 1, kScheme) != 0)
        return false;
    const std::string rest = untilLineEnd(url, sizeof kScheme - 1);
    const size_t hostEnd = rest.find_first_of(":/");
    if (hostEnd == std::string::npos || hostEnd == 0)
        return false;
    LocationUrl parsed;
    parsed.host = rest.substr(0, hostEnd);
    size_t slash = hostEnd;
    if (rest[hostEnd] == ':') {
        slash = rest.find('/', hostEnd);
        if (slash == std::string::npos)
            return false;
        parsed.port = rest.substr(hostEnd + 1, slash - hostEnd - 1);
        size_t pos = 0;
        unsigned long port = 0;
        // The port must be digits only, from 1 to 65535, so ":/" and ":0/" fail.
        if (!parseNumber(parsed.port, pos, 5, 65535, port) || pos != parsed.port.size() || port == 0)
            return false;
    } else {
        parsed.port = "80";
    }
    // The path is kept without its leading slash, which descriptionRequest puts back.
    parsed.path = rest.substr(slash + 1);
    if (parsed.path.empty())
        return false;
    out = parsed;
    return true;
}

std::string descriptionRequest(const LocationUrl& url)
{
    return "GET /" + url.path + " HTTP/1.1\r\nHOST: " + url.host + ":" + url.port + "\r\nContent-length: 0\r\n\r\n";
}

bool parseDescription(const uint8_t* data, size_t n, Ipv4& address, uint16_t& controlPort)
{
    // A response that filled the whole receive buffer may have been cut off, so it is rejected.
    if (n >= kDescriptionSize)
        return false;
    const std::string text(reinterpret_cast<const char*>(data), n);
    if (!startsWithNoCase(text, "HTTP/1.1 200 OK"))
        return false;
    const size_t headerEnd = text.find("\r\n\r\n");
    if (headerEnd == std::string::npos || headerEnd + 4 >= text.size())
        return false; // no body
    static const char kTag[] = "<controlURL>";
    const size_t tag = text.find(kTag, headerEnd + 4);
    if (tag == std::string::npos)
        return false;
    size_t pos = tag + sizeof kTag - 1;
    Ipv4 parsed;
    unsigned long port = 0;
    if (!parseOctets(text, pos, parsed) || !expect(text, pos, ':') || !parseNumber(text, pos, 5, 65535, port) ||
        port == 0)
        return false;
    address = parsed;
    controlPort = uint16_t(port);
    return true;
}

uint8_t applySettingsReply(const uint8_t* r, ZestETM1Card& card)
{
    // Multi-byte fields are big-endian, and r must hold at least 34 bytes. Byte 2 is returned, the
    // status byte ZestETM1_ReadSettings also reads.
    card.firmwareVersion = be16(r + 4);
    card.replyWord6 = be16(r + 6);
    card.replyLong8 = be32(r + 8);
    std::memcpy(card.replyBytes16, r + 16, 4);
    std::memcpy(card.replyBytes20, r + 20, 4);
    card.replyWord24 = be16(r + 24);
    card.controlPort = be16(r + 26);
    std::memcpy(card.replyBytes28, r + 28, 6);
    return r[2];
}

// Copies reply bytes 4 to 19, so r must hold at least 20 bytes.
void applyExtendedReply(const uint8_t* r, ZestETM1Card& card) { std::memcpy(card.extendedInfo, r + 4, 16); }

} // namespace zestetm1
