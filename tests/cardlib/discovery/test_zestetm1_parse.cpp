// The Ethernet-module client's parsers on their own, at the edges of the
// bytes they are given.
#include "discovery/zestetm1_parse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

// Each URL either parses into host, port and path or is refused. A missing port becomes "80", the
// path loses its leading slash, and text after a CR LF is not part of the URL. Ports 0 and 65536,
// an empty port or path, an empty host and an uppercase scheme are all refused.
TEST(ZestETM1Parsers, LocationUrls)
{
    struct Case {
        const char* url;
        bool ok;
        const char* host;
        const char* port;
        const char* path;
    } cases[] = {
        {"http://10.0.0.5:80/d.xml", true, "10.0.0.5", "80", "d.xml"},
        {"http://10.0.0.5/d.xml\r\nEXT:", true, "10.0.0.5", "80", "d.xml"},
        {"http://10.0.0.5:65535/a/b", true, "10.0.0.5", "65535", "a/b"},
        {"http://10.0.0.5:65536/d.xml", false, "", "", ""},
        {"http://10.0.0.5:0/d.xml", false, "", "", ""},
        {"http://10.0.0.5:8x/d.xml", false, "", "", ""},
        {"http://10.0.0.5:/d.xml", false, "", "", ""},
        {"http://10.0.0.5/", false, "", "", ""},
        {"http://10.0.0.5", false, "", "", ""},
        {"http:///d.xml", false, "", "", ""},
        {"HTTP://10.0.0.5/d.xml", false, "", "", ""},
        {"", false, "", "", ""},
    };
    for (const Case& c : cases) {
        zestetm1::LocationUrl url;
        ASSERT_EQ(zestetm1::parseLocationUrl(c.url, url), c.ok) << c.url;
        if (c.ok) {
            EXPECT_EQ(url.host, c.host);
            EXPECT_EQ(url.port, c.port);
            EXPECT_EQ(url.path, c.path);
        }
    }
    // parseIpv4 needs exactly four decimal parts, each at most 255, with nothing before or after
    // them.
    zestetm1::Ipv4 ip;
    for (const char* bad : {"1.2.3", "1.2.3.4.5", "1.2.3.256", "01234.1.1.1", " 1.2.3.4", "1.2.3.4 ", "a.b.c.d"})
        EXPECT_FALSE(zestetm1::parseIpv4(bad, ip)) << bad;
    EXPECT_TRUE(zestetm1::parseIpv4("192.168.0.20", ip));
    EXPECT_EQ(ip.octet[2], 0);
}

TEST(ZestETM1Parsers, AnswersAndDescriptionsAtTheirEdges)
{
    zestetm1::SearchAnswer answer;
    auto parse = [&](const std::string& s) {
        return zestetm1::parseSearchAnswer(reinterpret_cast<const uint8_t*>(s.data()), s.size(), answer);
    };
    // When no CR LF follows, the URL runs to the end of the datagram.
    EXPECT_TRUE(parse("HTTP/1.1 200 OK\r\nGigExpedite2 GigExpedite3\r\nLOCATION: http://1.2.3.4/x"));
    EXPECT_EQ(answer.url, "http://1.2.3.4/x");
    EXPECT_EQ(answer.lookups, 2);
    // A space after "LOCATION:" is enough to accept an empty URL. The colon alone at the
    // datagram's end is refused, and so is a datagram shorter than "NOTIFY".
    EXPECT_TRUE(parse("NOTIFY GigExpedite2 LOCATION: "));
    EXPECT_EQ(answer.url, "");
    EXPECT_FALSE(parse("NOTIFY GigExpedite2 LOCATION:"));
    EXPECT_FALSE(parse("NOTIF"));
    // Only the first 1024 bytes of a datagram count.
    EXPECT_FALSE(parse("NOTIFY " + std::string(1100, ' ') + "GigExpedite2 LOCATION: http://1.2.3.4/x"));

    zestetm1::Ipv4 ip;
    uint16_t port = 0;
    auto description = [&](const std::string& s) {
        return zestetm1::parseDescription(reinterpret_cast<const uint8_t*>(s.data()), s.size(), ip, port);
    };
    // The status line is matched without regard to case, and the control URL must come after the
    // blank line that ends the headers. A missing closing tag, colon or port makes the description
    // fail.
    EXPECT_TRUE(description("http/1.1 200 ok\r\n\r\n<controlURL>192.168.0.20:5000</controlURL>"));
    EXPECT_EQ(port, 5000);
    EXPECT_FALSE(description("HTTP/1.1 200 OK\r\n\r\n"));
    EXPECT_FALSE(description("HTTP/1.1 200 OK\r\n\r\n<controlURL>"));
    EXPECT_FALSE(description("HTTP/1.1 200 OK\r\n\r\n<controlURL>1.2.3.4"));
    EXPECT_FALSE(description("HTTP/1.1 200 OK\r\n\r\n<controlURL>1.2.3.4:"));
    EXPECT_FALSE(description("HTTP/1.1 200 OK\r\n<controlURL>1.2.3.4:5</controlURL>\r\n\r\n"));
}
