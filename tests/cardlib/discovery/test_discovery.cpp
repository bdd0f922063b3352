// Card discovery over the three links against emulated topologies: the card
// records, their order, the current card and link, the result and its text;
// and the probes of card and ASIC slots.
#include "cardbench.h"
#include "emulatedlinks.h"
#include "links/linkusb.h"
#include "privatenetwork.h"
#include "discovery/serialports.h"
#include "core/topologyfile.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <arpa/inet.h>

#include <array>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <thread>

namespace {

// Long enough for the emulated modules' answers on a loaded machine.
constexpr int kGigeTimeoutMs = 1000;

// The expected contents of one KAVRI_Card record, compared field by field by expectCard.
struct ExpectedCard {
    uint16_t id;
    std::string links; // "U", "G", "B" (USB) in any combination
    std::string ip;    // "" when not over GigE
    // The expected gigeSpeed: 1000, 100, 10 or 0 in these scenarios, and 0 when the card is not
    // reached over GigE.
    uint16_t speed;
    int serial;        // index of the serial endpoint, -1: "none"
    std::string usbSerial;
    // Follows the topology's usb= word, as the rows show: usb=2 gives 0x20, usb=1 gives 0x11, and
    // usb=3 or no usb= gives 0x30.
    uint16_t usbVersion;
    // These defaults apply only when a row omits the names; rows for cards without firmware lines
    // give "" instead.
    std::string name1 = "Slot1 Unknown Firmware";
    std::string name2 = "Slot2 Unknown Firmware";
};

struct Scenario {
    const char* name;
    const char* topology;
    std::vector<ExpectedCard> cards;
    KAVRI_InterfaceType link; // of the current card (card 0)
    const char* text;         // error text left; the result is true exactly when it is empty
    // Dotted addresses handed to CheckInterfaces as extra addresses to probe, besides modules
    // found by SSDP.
    std::vector<std::string> callerAddresses = {};
};

// Runs discovery on an emulator serving the topology.
class Discovery {
public:
    // loadTopology throws std::invalid_argument on a bad line, failing the test. The links are
    // made only after the emulator has been started.
    explicit Discovery(const std::string& topology)
    {
        std::istringstream in(topology);
        kavrisim::loadTopology(sim, in);
        sim.start();
        links = std::make_unique<EmulatedLinks>(sim);
    }

    bool run(const std::vector<std::string>& callerAddresses = {})
    {
        std::vector<std::array<unsigned char, 4>> octets;
        for (const std::string& a : callerAddresses) {
            in_addr addr{};
            ::inet_pton(AF_INET, a.c_str(), &addr);
            std::array<unsigned char, 4> o;
            std::memcpy(o.data(), &addr, 4);
            octets.push_back(o);
        }
        QVector<unsigned char*> list;
        for (auto& o : octets)
            list << o.data();
        QElapsedTimer clock;
        clock.start();
        // Elapsed milliseconds are kept so the slot-timing tests can bound how long discovery
        // took.
        result = kavri.CheckInterfaces(0, kGigeTimeoutMs, list, cards);
        ms = clock.elapsed();
        return result;
    }

    std::string portName(int serialIndex) const
    {
        // -1 maps to "none", the port name a record carries when it has no serial link. Other
        // values index sim.serialPaths().
        return serialIndex < 0 ? "none" : sim.serialPaths()[size_t(serialIndex)];
    }
    size_t reads(const std::string& link, uint16_t address)
    {
        size_t n = 0;
        for (const auto& e : sim.journal().entries(link))
            n += e.frame.isRead() && e.frame.address == address;
        return n;
    }

    kavrisim::Simulator sim;
    // Members are initialised in declaration order, so sim already exists when journalCheck is
    // built from it.
    JournalCheck journalCheck{sim};
    std::unique_ptr<EmulatedLinks> links;
    KavriInterface kavri{nullptr};
    QVector<KAVRI_Card> cards;
    bool result = false;
    qint64 ms = 0;
};

std::string dotted(const uint8_t* o)
{
    return std::to_string(o[0]) + "." + std::to_string(o[1]) + "." + std::to_string(o[2]) + "." + std::to_string(o[3]);
}

void expectCard(const Discovery& d, const KAVRI_Card& got, const ExpectedCard& want, int index)
{
    // Each link letter is checked on its own, so "UB" expects bUart and bUsb true and bGigE false.
    // A null ftHandle means no record keeps a USB handle open.
    SCOPED_TRACE("card " + std::to_string(index));
    EXPECT_EQ(got.cardId, want.id);
    EXPECT_EQ(got.bUart, want.links.find('U') != std::string::npos);
    EXPECT_EQ(got.bGigE, want.links.find('G') != std::string::npos);
    EXPECT_EQ(got.bUsb, want.links.find('B') != std::string::npos);
    EXPECT_EQ(dotted(got.ipAddress), want.ip.empty() ? "0.0.0.0" : want.ip);
    EXPECT_EQ(got.gigeSpeed, want.speed);
    EXPECT_EQ(got.portName.toStdString(), d.portName(want.serial));
    EXPECT_STREQ(got.usbSerial, want.usbSerial.c_str());
    EXPECT_EQ(got.usbVersion, want.usbVersion);
    EXPECT_EQ(got.ftHandle, nullptr);
    EXPECT_EQ(got.firmwareNames[0].toStdString(), want.name1);
    EXPECT_EQ(got.firmwareNames[1].toStdString(), want.name2);
}

// A single card on bus A, slot 1, with named firmware in both slots; with() appends endpoint lines
// to it.
const char* kNamedCard = R"(bus A
card A 1 0x0101 sidecar
firmware A 1 1 sidecar "SIDECAR 2.1"
firmware A 1 2 acadia "ACADIA 1.0"
)";

std::string with(const char* extra) { return std::string(kNamedCard) + extra; }

const std::string kSerialAndUsb = with("serial S1 A\nusb KV1 A usb=2\n");
const std::string kGigeAndSerial = with("module 127.1.1.1 A\nserial S1 A\n");
const std::string kAllLinks = with("serial S1 A\nmodule 127.1.1.1 A\nusb KV1 A usb=3\n");
// Serial S0 sits on a bus with no card, so the card is found through serial index 1, and the empty
// port leaves no error text.
const std::string kEmptyPortFirst = with("bus E\nserial S0 E\nserial S1 A\n");
const std::string kTwoPorts = with("serial S1 A\nserial S2 A\n");
const std::string kTwoModules = with("module 127.1.1.1 A\nmodule 127.1.1.2 A\n");
const std::string kTwoUsb = with("usb KV1 A\nusb KV2 A usb=1\n");
const std::string kZeroOctet = with("module 127.1.0.20 A\n");
// These two rows differ only in fw=300 versus fw=299: with status=1, the module at 300 is not
// listed, while the one at 299 is.
const std::string kModuleWithStatus = with("serial S1 A\nmodule 127.1.1.1 A fw=300 status=1\n");
const std::string kOldModuleWithStatus = with("module 127.1.1.1 A fw=299 status=1\n");
const std::string kUnknownFirmwareWord = "bus A\ncard A 1 0x0101 0x1234\nserial S1 A\n";
const std::string kCardIdZero = "bus A\ncard A 1 0 sidecar\nserial S1 A\n";
// The three status words give the speeds the rows expect: 0x0011 gives 100, 0x0019 gives 10 and
// 0x0001 gives 0.
const std::string kSpeeds = "bus A\ncard A 1 0x0101 sidecar status=0x0011\nmodule 127.1.1.1 A\n"
                            "bus B\ncard B 1 0x0202 sidecar status=0x0019\nmodule 127.1.1.2 B\n"
                            "bus C\ncard C 1 0x0303 sidecar status=0x0001\nmodule 127.1.1.3 C\n";
// Card C's module has SSDP off, so ListOrder finds it only through the caller address 127.1.1.3.
// Records then come as serial, then the two GigE cards, then USB.
const std::string kOrder = with("serial S1 A\n"
                                "bus B\ncard B 1 0x0202 acadia\nmodule 127.1.1.2 B\n"
                                "bus C\ncard C 1 0x0303 basemode\nmodule 127.1.1.3 C ssdp=off\n"
                                "bus D\ncard D 1 0x0404 sidecar\nusb KV4 D\n");
const std::string kCallerList = "bus A\ncard A 1 0x0101 sidecar\nmodule 127.1.1.1 A\n"
                                "bus B\ncard B 1 0x0202 sidecar\nmodule 127.1.1.5 B ssdp=off\n";

const char* kNoConnection = "Faild to open TCP port 127.9.9.9: Connection refused";

// In these rows, a card reached over several links yields a single record carrying every link
// flag. GigE wins over UART as the current link. Two serial ports give two records, while two
// modules or two USB devices give one record that keeps the last address or serial.
const Scenario kScenarios[] = {
    {"NothingAnywhere", "", {}, KAVRI_IF_NONE, ""},
    {"SerialAndUsbMerge", kSerialAndUsb.c_str(),
     {{0x0101, "UB", "", 0, 0, "KV1", 0x20, "SIDECAR 2.1", "ACADIA 1.0"}}, KAVRI_IF_UART, ""},
    {"GigeIsChosenBeforeSerial", kGigeAndSerial.c_str(),
     {{0x0101, "UG", "127.1.1.1", 1000, 0, "", 0, "SIDECAR 2.1", "ACADIA 1.0"}}, KAVRI_IF_GIGE, ""},
    {"SerialGigeAndUsbMergeIntoOne", kAllLinks.c_str(),
     {{0x0101, "UGB", "127.1.1.1", 1000, 0, "KV1", 0x30, "SIDECAR 2.1", "ACADIA 1.0"}}, KAVRI_IF_GIGE, ""},
    {"EmptySerialPortLeavesNoText", kEmptyPortFirst.c_str(),
     {{0x0101, "U", "", 0, 1, "", 0, "SIDECAR 2.1", "ACADIA 1.0"}}, KAVRI_IF_UART, ""},
    {"TwoSerialPortsGiveTwoRecords", kTwoPorts.c_str(),
     {{0x0101, "U", "", 0, 0, "", 0, "SIDECAR 2.1", "ACADIA 1.0"},
      {0x0101, "U", "", 0, 1, "", 0, "SIDECAR 2.1", "ACADIA 1.0"}},
     KAVRI_IF_UART, ""},
    {"TwoModulesKeepTheLastAddress", kTwoModules.c_str(),
     {{0x0101, "G", "127.1.1.2", 1000, -1, "", 0, "SIDECAR 2.1", "ACADIA 1.0"}}, KAVRI_IF_GIGE, ""},
    {"TwoUsbDevicesKeepTheLastSerial", kTwoUsb.c_str(),
     {{0x0101, "B", "", 0, -1, "KV2", 0x11, "SIDECAR 2.1", "ACADIA 1.0"}}, KAVRI_IF_USB, ""},
    {"ModuleAddressWithAZeroOctet", kZeroOctet.c_str(),
     {{0x0101, "G", "127.1.0.20", 1000, -1, "", 0, "SIDECAR 2.1", "ACADIA 1.0"}}, KAVRI_IF_GIGE, ""},
    {"ModuleWithStatusIsNotListed", kModuleWithStatus.c_str(),
     {{0x0101, "U", "", 0, 0, "", 0, "SIDECAR 2.1", "ACADIA 1.0"}}, KAVRI_IF_UART, ""},
    {"OldModuleListedWhateverItsStatus", kOldModuleWithStatus.c_str(),
     {{0x0101, "G", "127.1.1.1", 1000, -1, "", 0, "SIDECAR 2.1", "ACADIA 1.0"}}, KAVRI_IF_GIGE, ""},
    {"UnknownFirmwareWordIsNoCard", kUnknownFirmwareWord.c_str(), {}, KAVRI_IF_NONE, ""},
    {"CardIdZeroIsNoCard", kCardIdZero.c_str(), {}, KAVRI_IF_NONE, ""},
    {"LinkSpeedsFromTheStatusWord", kSpeeds.c_str(),
     {{0x0101, "G", "127.1.1.1", 100, -1, "", 0, "", ""},
      {0x0202, "G", "127.1.1.2", 10, -1, "", 0, "", ""},
      {0x0303, "G", "127.1.1.3", 0, -1, "", 0, "", ""}},
     KAVRI_IF_GIGE, ""},
    {"ListOrder", kOrder.c_str(),
     {{0x0101, "U", "", 0, 0, "", 0, "SIDECAR 2.1", "ACADIA 1.0"},
      {0x0202, "G", "127.1.1.2", 1000, -1, "", 0, "", ""},
      {0x0303, "G", "127.1.1.3", 1000, -1, "", 0, "", ""},
      {0x0404, "B", "", 0, -1, "KV4", 0x30, "", ""}},
     KAVRI_IF_UART, "", {"127.1.1.3"}},
    {"CallerAddresses", kCallerList.c_str(),
     {{0x0101, "G", "127.1.1.1", 1000, -1, "", 0, "", ""}, {0x0202, "G", "127.1.1.5", 1000, -1, "", 0, "", ""}},
     KAVRI_IF_GIGE, kNoConnection, {"127.1.1.1", "127.1.1.5", "127.9.9.9"}},
};

// Lets gtest print a failing parameter as its name rather than as raw bytes.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class Scenarios : public ::testing::TestWithParam<Scenario> {};

INSTANTIATE_TEST_SUITE_P(Topologies, Scenarios, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

TEST_P(Scenarios, RecordsOrderCurrentCardAndResult)
{
    const Scenario& s = GetParam();
    Discovery d(s.topology);
    EXPECT_EQ(d.run(s.callerAddresses), std::string(s.text).empty());
    EXPECT_EQ(d.kavri.ErrorString().toStdString(), s.text);
    ASSERT_EQ(d.cards.size(), int(s.cards.size()));
    // Both the caller's vector and the interface's own m_cards must hold the same number of
    // records.
    ASSERT_EQ(d.kavri.m_cards.size(), int(s.cards.size()));
    for (size_t i = 0; i < s.cards.size(); ++i)
        expectCard(d, d.cards[int(i)], s.cards[i], int(i));

    // Starting from 0xFFFF exposes a call that leaves the value unwritten; with no cards it must
    // become 0.
    unsigned short current = 0xFFFF;
    EXPECT_EQ(d.kavri.GetCurrentInterfaceType(&current), s.link);
    if (s.cards.empty()) {
        EXPECT_EQ(current, 0);
        EXPECT_EQ(d.kavri.m_serialPort.portName(), "none");
        EXPECT_EQ(d.kavri.m_hostAddress.toString(), "0.0.0.0");
        EXPECT_STREQ(d.kavri.m_usbSerial, "");
        return;
    }
    const ExpectedCard& first = s.cards.front();
    EXPECT_EQ(current, first.id);
    EXPECT_EQ(d.kavri.m_hostAddress.toString().toStdString(), first.ip.empty() ? "0.0.0.0" : first.ip);
    EXPECT_STREQ(d.kavri.m_usbSerial, first.usbSerial.c_str());
    EXPECT_EQ(d.kavri.m_ftHandle, nullptr);
    // The current card answers on the link discovery chose.
    unsigned int id = 0;
    // The read goes over whichever link discovery recorded as current, so a wrong host address,
    // serial port or USB serial makes it fail.
    ASSERT_TRUE(d.kavri.ReadKAVRIReg(KAVRI_REG_CARD_ID, id, 0x01)) << d.kavri.ErrorString().toStdString();
    EXPECT_EQ(id, first.id);
}

// A module address that is also in the caller's list is probed once.
TEST(DiscoveryAddresses, ModuleInTheCallerListIsProbedOnce)
{
    Discovery d(kCallerList);
    d.run({"127.1.1.1"});
    EXPECT_EQ(d.reads("gige:127.1.1.1", KAVRI_REG_FIRMWARE_TYPE), 1u);
    EXPECT_EQ(d.reads("gige:127.1.1.5", KAVRI_REG_FIRMWARE_TYPE), 0u);
}

// The module is seen from two interfaces and its settings name another
// control port than its description: one record, one probe.
TEST(DiscoveryAddresses, ModuleSeenFromTwoInterfacesIsProbedOnce)
{
    ASSERT_TRUE(kavritest::changeNetwork("addr add 127.2.0.1/8 dev lo")) << "needs a network namespace of its own";
    Discovery d(with("module 127.1.1.1 A reportport=20999\n"));
    EXPECT_TRUE(d.run()) << d.kavri.ErrorString().toStdString();
    ASSERT_EQ(d.cards.size(), 1);
    EXPECT_TRUE(d.cards[0].bGigE);
    EXPECT_EQ(d.reads("gige:127.1.1.1", KAVRI_REG_FIRMWARE_TYPE), 1u);
}

// A USB device that answers but holds no card is closed again.
TEST(DiscoveryUsb, NoHandleStaysOpen)
{
    // Bus E holds no card, so device KVE answers but has no card on it.
    Discovery d("bus E\nusb KVE E\n" + with("usb KV1 A\n"));
    EXPECT_FALSE(d.run()); // the empty device's silent slots leave their texts
    ASSERT_EQ(d.cards.size(), 1);
    for (const char* serial : {"KVE", "KV1"}) {
        size_t open = 1;
        // Sessions may close after run returns, so the count is polled up to 100 times at 10 ms,
        // about one second, before it must be 0.
        for (int i = 0; i < 100 && open != 0; ++i) {
            open = d.sim.usb().device(serial).openSessions;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(open, 0u) << serial;
    }
}

// Silent slots cost one register-read timeout of their link each: a card
// only in slot 3 is found after two of them.
struct SilentSlots {
    const char* name;
    const char* endpoint;
    KAVRI_InterfaceType link;
    // Halving these bounds gives the per-read timeouts: 20 ms for UART, 1000 ms for GigE and 500
    // ms for USB.
    qint64 atLeastMs; // two read timeouts of the link
    qint64 atMostMs;  // and the listening for modules
    const char* text;
};

void PrintTo(const SilentSlots& s, std::ostream* os) { *os << s.name; }

class SilentSlotTiming : public ::testing::TestWithParam<SilentSlots> {};

INSTANTIATE_TEST_SUITE_P(
    Links, SilentSlotTiming,
    ::testing::Values(SilentSlots{"Uart", "serial S1 A\n", KAVRI_IF_UART, 40, 2300, ""},
                      SilentSlots{"GigE", "module 127.1.1.1 A\n", KAVRI_IF_GIGE, 2000, 5300,
                                  "ReadKAVRIReg failed: Did not receive the expected 5 bytes of data from serial port"},
                      SilentSlots{"Usb", "usb KV1 A\n", KAVRI_IF_USB, 1000, 4300,
                                  "ReadKAVRIReg failed: ftStatus=13 Expect bytes=5 transfered=0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(SilentSlotTiming, CardOnlyInSlotThree)
{
    const SilentSlots& c = GetParam();
    // Only slot 3 holds a card, so the reads of slots 1 and 2 both time out before it is found.
    Discovery d(std::string("bus A\ncard A 3 0x0303 sidecar\n") + c.endpoint);
    EXPECT_EQ(d.run(), std::string(c.text).empty());
    EXPECT_EQ(d.kavri.ErrorString().toStdString(), c.text);
    ASSERT_EQ(d.cards.size(), 1);
    EXPECT_EQ(d.cards[0].cardId, 0x0303);
    unsigned short id = 0;
    EXPECT_EQ(d.kavri.GetCurrentInterfaceType(&id), c.link);
    std::printf("discovery of a card in slot 3 over %s: %lld ms\n", c.name, static_cast<long long>(d.ms));
    EXPECT_GE(d.ms, c.atLeastMs);
    EXPECT_LT(d.ms, c.atMostMs);
}

// The probes of the card slots and ASIC slots behind the current card.
class SlotProbes : public ::testing::Test {
protected:
    // The bench's topology has cards in slots 1 and 3 of bus A, as the first expectation below
    // shows.
    void SetUp() override { bench.attach(kavri, KAVRI_IF_UART); }
    std::string text() { return kavri.ErrorString().toStdString(); }
    std::vector<std::vector<uint8_t>> cardWrites()
    {
        std::vector<std::vector<uint8_t>> out;
        // Collects the UART frames that start with 0x08, the kind used by the LED counter resets
        // checked in AsicsOfTheStoredKind.
        for (const auto& f : bench.frames(KAVRI_IF_UART))
            if (f[0] == 0x08)
                out.push_back(f);
        return out;
    }
    CardBench bench;
    KavriInterface kavri{nullptr};
};

TEST_F(SlotProbes, CardsPresentByStatusWord)
{
    // Bit n-1 of the mask stands for slot n, so 0x05 means slots 1 and 3.
    EXPECT_EQ(kavri.GetAvailableKAVRIs(), 0x05); // cards in slots 1 and 3
    EXPECT_EQ(text(), "GetAvailableKAVRIs failed: reading KAVRI8 h08 failed");

    struct Case {
        uint16_t status;
        unsigned char mask;
        std::string text;
    } cases[] = {
        {0x0BAD, 0x04, "GetAvailableKAVRIs failed: reading KAVRI8 h08 failed"},
        {0x0004, 0x04, "GetAvailableKAVRIs failed: reading KAVRI8 h08 failed"},
        {0x0002, 0x05, "GetAvailableKAVRIs failed: reading KAVRI8 h08 failed"},
    };
    // Each case rewrites slot 1's status word: 0x0BAD and 0x0004 drop slot 1 to leave 0x04, while
    // 0x0002 keeps it, giving 0x05.
    for (const Case& c : cases) {
        bench.sim.setCardReg("A", 1, 0x0008, c.status);
        EXPECT_EQ(kavri.GetAvailableKAVRIs(), c.mask) << c.status;
        EXPECT_EQ(text(), c.text);
    }
    bench.sim.setCardReg("A", 1, 0x0008, 0x0BAD);
    bench.sim.setCardReg("A", 3, 0x0008, 0x0010); // speed bits only: not present
    EXPECT_EQ(kavri.GetAvailableKAVRIs(), 0);
    EXPECT_EQ(text(), "No available KAVRIs. Unexpected errors");

}

TEST_F(SlotProbes, StatusReadbackTextNamesTheWord)
{
    // Slot 8 answers with a word that marks no card: its text is the last one.
    {
        // The bus model is edited directly while modelMutex is held, as the other direct model
        // edits in these tests are.
        std::lock_guard<std::mutex> lock(bench.sim.modelMutex());
        bench.sim.bus("A").addCard(8, 0x0808, 0xAC1E).setReg(0x0008, 0x0BAD);
    }
    EXPECT_EQ(kavri.GetAvailableKAVRIs(), 0x05);
    EXPECT_EQ(text(), "GetAvailableKAVRIs failed: KAVRI8 h08 readback 0xbad unexpected");
}

TEST_F(SlotProbes, AsicsOfTheStoredKind)
{
    // SIDECAR: ASICs 1 and 2 answer, ASIC 3 does not: the scan ends there.
    bench.sim.setCardReg("A", 1, 0x011A, 5); // LED error counter of ASIC position 1
    bench.sim.setCardReg("A", 1, 0x012A, 6);
    // Setting m_firmwareType directly chooses which ASIC kind GetAvailableASICs probes for.
    kavri.m_firmwareType = KAVRI_FW_SIDECAR;
    EXPECT_EQ(kavri.GetAvailableASICs(), 0x03);
    EXPECT_EQ(text(), "GetAvailableASICs failed at reading SIDECAR3 regs");
    // Two reads for each of ASICs 1 and 2, one for ASIC 3, then both LED counter resets.
    EXPECT_EQ(bench.frameAt(KAVRI_IF_UART, 5), (std::vector<uint8_t>{0x08, 0xFF, 0x01, 0x17, 0x01, 0x04}));
    EXPECT_EQ(bench.frameAt(KAVRI_IF_UART, 6), (std::vector<uint8_t>{0x08, 0xFF, 0x01, 0x27, 0x01, 0x04}));
    // Both counters read 0 afterwards, showing that the two reset writes reached the card.
    EXPECT_EQ(bench.sim.cardReg("A", 1, 0x011A), 0);
    EXPECT_EQ(bench.sim.cardReg("A", 1, 0x012A), 0);

    // The card runs SIDECAR firmware: probed for ACADIA, its ASICs answer but are no ACADIA.
    kavri.m_firmwareType = KAVRI_FW_ACADIA;
    EXPECT_EQ(kavri.GetAvailableASICs(), 0);
    EXPECT_EQ(text(), "GetAvailableASICs failed at reading ACADIA3 regs");
    // Once the card's firmware-type register says ACADIA, the same probe finds ASICs 1 and 2.
    bench.sim.setCardReg("A", 1, KAVRI_REG_FIRMWARE_TYPE, KAVRI_FW_ACADIA);
    EXPECT_EQ(kavri.GetAvailableASICs(), 0x03);

    // BaseMode: every ASIC gets the text, and no LED counter is written.
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the last LED reset reached the card
    // The write count is taken only after the wait, so the BaseMode probe can be shown to add no
    // writes.
    const size_t writesBefore = cardWrites().size();
    kavri.m_firmwareType = KAVRI_FW_BASEMODE;
    EXPECT_EQ(kavri.GetAvailableASICs(), 0);
    EXPECT_EQ(text(), "GetAvailableASICs failed. Unexpected ASIC type=0xbcde");
    EXPECT_EQ(cardWrites().size(), writesBefore);
}

TEST_F(SlotProbes, SidecarReadbackMismatchGoesOn)
{
    // ASIC 2 belongs to an ACADIA card: it answers, but not as a SIDECAR.
    bench.sim.setCardReg("A", 3, KAVRI_REG_FIRMWARE_TYPE, KAVRI_FW_ACADIA);
    {
        std::lock_guard<std::mutex> lock(bench.sim.modelMutex());
        // ASIC 2 is placed on card 3, which runs ACADIA, and ASIC 3 on card 1. The SIDECAR scan
        // skips 2, keeps 3 (mask 0x05) and stops at 4.
        bench.sim.bus("A").addAsic(2, 3);
        bench.sim.bus("A").addAsic(3, 1);
    }
    kavri.m_firmwareType = KAVRI_FW_SIDECAR;
    EXPECT_EQ(kavri.GetAvailableASICs(), 0x05);
    EXPECT_EQ(text(), "GetAvailableASICs failed at reading SIDECAR4 regs");
}
