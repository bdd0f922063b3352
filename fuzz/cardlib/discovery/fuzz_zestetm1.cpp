// Fuzz target for what the Ethernet-module client reads from the network: the
// SSDP answers with their LOCATION URL, the HTTP device description and the
// settings replies. Every input goes through all of them.
#include "discovery/zestetm1_parse.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zestetm1::SearchAnswer answer;
    zestetm1::LocationUrl url;
    zestetm1::Ipv4 host;
    if (zestetm1::parseSearchAnswer(data, size, answer) && zestetm1::parseLocationUrl(answer.url, url))
        zestetm1::parseIpv4(url.host, host);

    zestetm1::Ipv4 control;
    uint16_t port = 0;
    zestetm1::parseDescription(data, size, control, port);

    ZestETM1Card card{};
    if (size >= zestetm1::kSettingsReplySize)
        zestetm1::applySettingsReply(data, card);
    if (size >= zestetm1::kExtendedReplySize)
        zestetm1::applyExtendedReply(data, card);
    return 0;
}
