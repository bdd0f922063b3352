// The Ethernet-module client against hand-written modules: what it lists,
// what it refuses, and that no answer, however broken, holds it for long.
#include "fakemodule.h"
#include "privatenetwork.h"
#include "discovery/zestetm1.h"
#include "discovery/zestetm1_parse.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>

namespace {

using Ms = std::chrono::milliseconds;
// Discovery's timeout for most tests: at 200 ms the client sends three searches with MX 1, and the
// duration check below allows for that plus a description fetch and a settings exchange of the
// same length.
constexpr unsigned kTimeoutMs = 200;

// Builds a search answer shaped like the module's own. The status line and the location header's
// name vary per case: a lowercase status line and a NOTIFY line are still accepted, while a header
// spelled "Location" is refused. The SERVER line carries GigExpedite3, and an answer whose SERVER
// names only GigExpedite4 is not listed.
std::string answerNaming(const std::string& location, const char* statusLine = "HTTP/1.1 200 OK",
                         const char* locationHeader = "LOCATION")
{
    return std::string(statusLine) + "\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\n" + locationHeader + ": " +
           location + "\r\nSERVER: Embedded/1.0 UPnP/1.0 GigExpedite3/1.0\r\nST: upnp:rootdevice\r\n\r\n";
}

// A description whose controlURL is a dotted IPv4 address with a port; host names, octets above
// 255 and ports above 65535 here make the client refuse the module.
std::string controlBody(const std::string& address) { return "<root><controlURL>" + address + "</controlURL></root>"; }

FakeModuleConfig properModule()
{
    FakeModuleConfig c;
    c.answer = answerNaming("http://127.3.0.1:8080/desc.xml");
    c.httpResponse = httpOk(controlBody("127.3.0.1:5000"));
    c.settings = settingsReply(310, 0, 5001); // the module moved its control port
    // Twenty bytes of extended reply: bytes 4 to 19 get distinct values so the card's 16
    // extendedInfo bytes can be compared with them, and the first four stay zero.
    c.extended.assign(20, 0);
    for (int i = 4; i < 20; ++i)
        c.extended[size_t(i)] = uint8_t(0xE0 + i);
    return c;
}

// What one discovery run returned, copied out before the client's array is freed, together with
// the wall time the run took.
struct Discovered {
    ZESTETM1_STATUS status = 0;
    std::vector<ZestETM1Card> cards;
    // False only when no card was found and yet a non-null array came back.
    bool nullWhenEmpty = true;
    long long ms = 0;
};

// Calls ZestETM1CountCards with both outputs seeded with visible values (count 99 and a pointer
// into this object), so a call that leaves either unset shows up in the copied cards or in
// nullWhenEmpty.
Discovered discover(unsigned timeout = kTimeoutMs)
{
    Discovered d;
    uint64_t count = 99;
    ZestETM1Card* cards = reinterpret_cast<ZestETM1Card*>(&d); // must be replaced
    const auto start = std::chrono::steady_clock::now();
    d.status = ZestETM1CountCards(&count, &cards, timeout);
    d.ms = std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start).count();
    // With count 0 the range is empty, so nothing is read through the pointer, whatever it holds.
    d.cards.assign(cards, cards + count);
    d.nullWhenEmpty = count > 0 || cards == nullptr;
    // Freed after copying; on an empty result this receives the null pointer the client returned.
    ZestETM1FreeCards(cards);
    return d;
}

// Every answer of the module (one per search) leads to a description
// request; a module listed already is not asked for its settings again.
struct ClientCase {
    const char* name;
    std::function<void(FakeModuleConfig&)> tweak;
    bool listed;
    int httpRequests; // -1: not looked at
    // Settings connections expected: 1 when the module is listed, because a listed module is not
    // asked again, and 3 when the settings exchange fails, one attempt per answer.
    int controlConnections;
};
void PrintTo(const ClientCase& c, std::ostream* os) { *os << c.name; }

// Each case changes one thing in properModule. An answer refused on sight leads to no description
// request, while a refused description leads to three requests, one per answer, and no control
// connection. A 70 KiB description after the control URL is refused, but 60 KiB before it is read.
// Firmware 299 is listed whatever its status, while firmware 300 with status 1 is not.
const ClientCase kClientCases[] = {
    {"ProperAnswer", [](FakeModuleConfig&) {}, true, 3, 1},
    {"NotifyAnswer",
     [](FakeModuleConfig& c) { c.answer = answerNaming("http://127.3.0.1:8080/desc.xml", "NOTIFY * HTTP/1.1"); },
     true, 3, 1},
    {"LowerCaseStatusLine",
     [](FakeModuleConfig& c) { c.answer = answerNaming("http://127.3.0.1:8080/desc.xml", "http/1.1 200 ok"); },
     true, 3, 1},
    {"MixedCaseLocation",
     [](FakeModuleConfig& c) {
         c.answer = answerNaming("http://127.3.0.1:8080/desc.xml", "HTTP/1.1 200 OK", "Location");
     },
     false, 0, 0},
    {"NoGenerationName",
     [](FakeModuleConfig& c) {
         c.answer = "HTTP/1.1 200 OK\r\nLOCATION: http://127.3.0.1:8080/desc.xml\r\nSERVER: GigExpedite4\r\n\r\n";
     },
     false, 0, 0},
    {"LocationWithoutPortUsesPort80",
     [](FakeModuleConfig& c) {
         c.answer = answerNaming("http://127.3.0.1/desc.xml");
         c.httpPort = 80;
     },
     true, 3, 1},
    {"EmptyPath", [](FakeModuleConfig& c) { c.answer = answerNaming("http://127.3.0.1:8080/"); }, false, 0, 0},
    {"NoPath", [](FakeModuleConfig& c) { c.answer = answerNaming("http://127.3.0.1:8080"); }, false, 0, 0},
    {"LocationAtDatagramEnd",
     [](FakeModuleConfig& c) { c.answer = "HTTP/1.1 200 OK\r\nSERVER: GigExpedite3\r\nLOCATION"; }, false, 0, 0},
    {"DescriptionNotOk",
     [](FakeModuleConfig& c) { c.httpResponse = "HTTP/1.1 404 Not Found\r\n\r\n" + controlBody("127.3.0.1:5000"); },
     false, 3, 0},
    {"NoControlUrl", [](FakeModuleConfig& c) { c.httpResponse = httpOk("<root></root>"); }, false, 3, 0},
    {"HostNameControlUrl", [](FakeModuleConfig& c) { c.httpResponse = httpOk(controlBody("module.lab:5000")); },
     false, 3, 0},
    // 257 and 70536 are 1 and 5000 in their low bits: cut down, they would reach the module.
    {"OctetAbove255", [](FakeModuleConfig& c) { c.httpResponse = httpOk(controlBody("127.3.0.257:5000")); }, false,
     3, 0},
    {"PortAbove65535", [](FakeModuleConfig& c) { c.httpResponse = httpOk(controlBody("127.3.0.1:70536")); }, false,
     3, 0},
    {"LocationHostIsNotTheSender",
     [](FakeModuleConfig& c) {
         c.answer = answerNaming("http://127.3.0.2:8080/desc.xml");
         c.httpAddress = "127.3.0.2";
     },
     false, 0, 0},
    {"ControlAddressIsNotTheModule",
     [](FakeModuleConfig& c) {
         c.httpResponse = httpOk(controlBody("127.3.0.2:5000"));
         c.controlAddress = "127.3.0.2";
     },
     false, 3, 0},
    {"OversizedDescription",
     [](FakeModuleConfig& c) {
         c.httpResponse = httpOk(controlBody("127.3.0.1:5000") + std::string(70 * 1024, ' '));
     },
     false, 3, 0},
    {"LargeDescriptionWithinLimit",
     [](FakeModuleConfig& c) {
         c.httpResponse = httpOk(std::string(60 * 1024, ' ') + controlBody("127.3.0.1:5000"));
     },
     true, 3, 1},
    {"Firmware299ListedWhateverItsStatus", [](FakeModuleConfig& c) { c.settings = settingsReply(299, 1, 5001); },
     true, 3, 1},
    {"Firmware300WithStatusNotListed", [](FakeModuleConfig& c) { c.settings = settingsReply(300, 1, 5001); }, false,
     3, 3},
    {"ShortSettingsReply", [](FakeModuleConfig& c) { c.settings.resize(30); }, false, 3, 3},
    {"NoExtendedReply", [](FakeModuleConfig& c) { c.extended.clear(); }, false, 3, 3},
    {"SilentDescription", [](FakeModuleConfig& c) { c.httpSilent = true; }, false, 3, 0},
    {"DescriptionPortTakesNoConnection", [](FakeModuleConfig& c) { c.httpBlackHole = true; }, false, -1, 0},
    {"SilentControlPort", [](FakeModuleConfig& c) { c.controlSilent = true; }, false, 3, 3},
    {"ControlPortTakesNoConnection", [](FakeModuleConfig& c) { c.controlBlackHole = true; }, false, 3, -1},
};

class ClientCases : public ::testing::TestWithParam<ClientCase> {};

// Each instantiated test is named after its case.
INSTANTIATE_TEST_SUITE_P(Answers, ClientCases, ::testing::ValuesIn(kClientCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

// Each case: one module on loopback. Whatever it does, discovery returns
// within the listening time plus a few bounded waits of the same timeout.
TEST_P(ClientCases, ListsOnlyProperModulesAndNeverHangs)
{
    const ClientCase& c = GetParam();
    // The tweak is applied to a fresh copy of the proper config before the module is built from
    // it.
    FakeModuleConfig config = properModule();
    c.tweak(config);
    FakeModule module(config);

    Discovered d = discover();
    EXPECT_EQ(d.status, ZESTETM1_SUCCESS);
    EXPECT_TRUE(d.nullWhenEmpty);
    // ASSERT, so the card checks below never index an empty vector.
    ASSERT_EQ(d.cards.size(), c.listed ? 1u : 0u);
    // Counts marked -1 are left unchecked.
    if (c.httpRequests >= 0) {
        EXPECT_EQ(int(module.httpRequests().size()), c.httpRequests);
    }
    if (c.controlConnections >= 0) {
        EXPECT_EQ(module.controlConnections(), c.controlConnections);
    }
    // Listening 200 ms, one description fetch and one settings exchange of
    // 200 ms each at most; generous for a loaded machine.
    EXPECT_LT(d.ms, 3000) << "discovery took " << d.ms << " ms";
    if (c.listed) {
        const ZestETM1Card& card = d.cards[0];
        EXPECT_EQ(std::vector<int>(card.ipAddress, card.ipAddress + 4), (std::vector<int>{127, 3, 0, 1}));
        EXPECT_EQ(card.controlPort, 5001); // from the settings reply, not the description
        // The record's timeout is 10000 ms, not the 200 ms that discovery was given.
        EXPECT_EQ(card.timeout, 10000);
    }
}

TEST(ZestETM1Client, ProperModuleRecordAndRequests)
{
    FakeModuleConfig config = properModule();
    FakeModule module(config);
    Discovered d = discover();
    ASSERT_EQ(d.cards.size(), 1u);
    const ZestETM1Card& card = d.cards[0];
    // The firmware version comes from the settings reply's first value, 310.
    EXPECT_EQ(card.firmwareVersion, 310u);
    EXPECT_EQ(std::vector<uint8_t>(card.extendedInfo, card.extendedInfo + 16),
              std::vector<uint8_t>(config.extended.begin() + 4, config.extended.end()));

    // Three searches of 99 bytes for a 200 ms timeout (MX 1), one request for the description.
    const auto searches = module.searches();
    // Three searches at a 200 ms timeout; each one is answered, so three description requests
    // follow.
    ASSERT_EQ(searches.size(), 3u);
    for (const std::string& s : searches) {
        EXPECT_EQ(s.size(), 99u);
        EXPECT_EQ(s, "M-SEARCH * HTTP/1.1\r\nST: upnp:rootdevice\r\nMX: 1\r\nMAN: \"ssdp:discover\"\r\n"
                     "HOST: 239.255.255.250:1900\r\n");
    }
    ASSERT_EQ(module.httpRequests().size(), 3u);
    // The request path and the HOST line come from the answer's location, port included.
    EXPECT_EQ(module.httpRequests()[0], "GET /desc.xml HTTP/1.1\r\nHOST: 127.3.0.1:8080\r\nContent-length: 0\r\n\r\n");
    // A 2500 ms timeout gives MX 3. Offset 42 is the length of the request line plus the ST line,
    // each with its CR LF (21 + 21), so MX is the third line.
    EXPECT_EQ(zestetm1::searchRequest(zestetm1::mxOfTimeout(2500)).find("MX: 3\r\n"), 42u);
}

// The one module is reached from two interfaces, and its settings name
// another control port than its description: it is still listed once.
TEST(ZestETM1Client, ModuleSeenOnTwoInterfacesListedOnce)
{
    ASSERT_TRUE(kavritest::changeNetwork("addr add 127.2.0.1/8 dev lo")) << "needs a network namespace of its own";
    FakeModule module(properModule());
    Discovered d = discover();
    EXPECT_EQ(module.searches().size(), 6u); // three from each interface
    ASSERT_EQ(d.cards.size(), 1u);
    // The port from the settings reply survives the merge of the two sightings.
    EXPECT_EQ(d.cards[0].controlPort, 5001);
}

TEST(ZestETM1Client, NoIpv4InterfaceFindsNothing)
{
    // Flushing lo leaves no IPv4 address to search from; discovery still reports success, with no
    // cards and a null array.
    ASSERT_TRUE(kavritest::changeNetwork("addr flush dev lo")) << "needs a network namespace of its own";
    Discovered d = discover();
    EXPECT_EQ(d.status, ZESTETM1_SUCCESS);
    EXPECT_TRUE(d.cards.empty());
    EXPECT_TRUE(d.nullWhenEmpty);
}

TEST(ZestETM1Client, ConnectionChecksAndStatusTexts)
{
    ZestETM1Connection* conn = nullptr;
    ZestETM1Card card{};
    // A null card is refused before anything else. Connection type 1 is refused, while type 0 is
    // the one used below.
    EXPECT_EQ(ZestETM1_OpenConnection(nullptr, 0, 1, 0, &conn), ZESTETM1_NULL_PARAMETER);
    EXPECT_EQ(ZestETM1_OpenConnection(&card, 1, 1, 0, &conn), ZESTETM1_INVALID_CONNECTION_TYPE);
    EXPECT_EQ(ZestETM1_CloseConnection(nullptr), ZESTETM1_NULL_PARAMETER);
    // A zero-initialised connection that the library never opened.
    ZestETM1Connection stale{};
    EXPECT_EQ(ZestETM1_CloseConnection(&stale), ZESTETM1_ILLEGAL_CONNECTION);
    uint8_t byte = 0;
    EXPECT_EQ(ZestETM1_SendCommand(&card, &stale, &byte, 1, nullptr, 0, 0), ZESTETM1_ILLEGAL_CONNECTION);
    // Nobody listens on 127.3.0.9: the connection is refused.
    const uint8_t nowhere[4] = {127, 3, 0, 9};
    std::memcpy(card.ipAddress, nowhere, 4);
    card.timeout = 200;
    // With type 0 and an address where the connection is refused, opening reports a socket error.
    EXPECT_EQ(ZestETM1_OpenConnection(&card, 0, 5000, 0, &conn), ZESTETM1_SOCKET_ERROR);

    EXPECT_STREQ(ZestETM1_ErrorStrings[0], "Success (no error)");
    // Success is entry 0; these two statuses index the table at their value minus 0x7FFF.
    EXPECT_STREQ(ZestETM1_ErrorStrings[ZESTETM1_TIMEOUT - 0x7FFF], "Operation timed out");
    EXPECT_STREQ(ZestETM1_ErrorStrings[ZESTETM1_NOT_SUPPORTED - 0x7FFF],
                 "This function is not supported by the GigExpedite firmware version installed");
}
