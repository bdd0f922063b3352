// Card discovery without a window against emulated topologies: the lines of
// a run over each link, the card and link it makes current, the chooser's
// part, the probe and firmware-kind query on the chosen card's link, and the
// runs that end early.
#include "operationrecord.h"

#include "core/topologyfile.h"
#include "emulatedlinks.h"
#include "journalcheck.h"
#include "kavriinterface.h"
#include "operations/carddiscovery.h"
#include "simulator.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

// Long enough for the emulated modules' answers on a loaded machine.
const QString kTimeout = QStringLiteral("1000");
const QString kSerialSettings = QStringLiteral(" : 115200, 8, 2, 1, 0"); // as the library reports them

std::string cardBus(const std::string& bus, const std::string& id, const std::string& firmware,
                    const std::string& cardOptions = "")
{
    return "bus " + bus + "\ncard " + bus + " 1 " + id + " " + firmware + " " + cardOptions + "\nasic " + bus +
           " 1\npower " + bus + " 1 on\n";
}

// What follows the card lines when card 1 answers with SIDECAR firmware.
const QStringList kSidecarEnd{"probe: Available KAVRIs: KAVRI1", "KAVRI firmware for SIDECAR operation detected",
                              "Checking interface succeeded"};

// The probe of the eight card slots and the firmware-kind query of the
// selected cards, as the chosen card's link carries them after discovery.
std::vector<std::string> probeAndKind(const std::string& kindMask = "01")
{
    std::vector<std::string> frames;
    for (int n = 0; n < 8; ++n) {
        char frame[16];
        std::snprintf(frame, sizeof frame, "rc0008/%02x", 1 << n);
        frames.push_back(frame);
    }
    frames.push_back("rcfffb/" + kindMask);
    return frames;
}

class DiscoveryRig {
public:
    explicit DiscoveryRig(const std::string& topology)
    {
        std::istringstream in(topology);
        kavrisim::loadTopology(sim, in);
        sim.start();
        links = std::make_unique<EmulatedLinks>(sim);
    }

    DiscoveryOutcome run(const QString& timeout = kTimeout, uint8_t cardMask = 1)
    {
        CardDiscovery discovery(kavri, record.log(), [this](const QVector<KAVRI_Card>& cards) {
            chooserCards = cards;
            ++choosersShown;
            return answer ? answer() : 0;
        });
        return discovery.run({timeout, cardMask});
    }

    // The lines of the run with the serial ports' paths as %S1, %S2.
    QStringList lines() const
    {
        QStringList out = record.events;
        const auto paths = sim.serialPaths();
        for (size_t i = 0; i < paths.size(); ++i)
            out.replaceInStrings(QString::fromStdString(paths[i]), QStringLiteral("%S") + QString::number(i + 1));
        return out;
    }

    // The last `n` frames on a link.
    std::vector<std::string> lastFrames(const std::string& link, size_t n)
    {
        const std::vector<std::string> all = traffic(sim, link);
        return {all.end() - long(std::min(n, all.size())), all.end()};
    }

    kavrisim::Simulator sim;
    JournalCheck journalCheck{sim};
    std::unique_ptr<EmulatedLinks> links;
    KavriInterface kavri{nullptr};
    OperationRecord record;
    std::function<int()> answer; // the chooser's row; none: Cancel
    int choosersShown = 0;
    QVector<KAVRI_Card> chooserCards;
};

QStringList started(const QStringList& rest)
{
    return QStringList{QString(), QStringLiteral("Check KAVRI communication interface...")} + rest;
}

struct LinkCase {
    const char* name;
    std::string topology;
    QStringList cardLines;
    KAVRI_InterfaceType link;
    std::string journalLink; // where the probe and the kind query go
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class CtrlOpsDiscoveryOverLink : public ::testing::TestWithParam<LinkCase> {};

// One card over the links of its topology: its lines, the link the library
// made current (GigE before UART before USB), and the probe and the kind
// query over that link.
TEST_P(CtrlOpsDiscoveryOverLink, LogsTheCardAndProbesOverItsLink)
{
    const LinkCase& c = GetParam();
    DiscoveryRig rig(c.topology);
    const DiscoveryOutcome found = rig.run();
    EXPECT_EQ(joined(rig.lines()), joined(started(c.cardLines + kSidecarEnd)));
    EXPECT_EQ(found.end, DiscoveryEnd::Done);
    ASSERT_EQ(found.cards.size(), 1);
    EXPECT_EQ(found.chosen, 0);
    EXPECT_EQ(found.cardHandle, 0x0101);
    EXPECT_EQ(found.link, c.link);
    EXPECT_EQ(found.available, 0x01);
    EXPECT_EQ(found.kind, KAVRI_ASIC_SIDECAR);
    EXPECT_EQ(rig.choosersShown, 0);
    EXPECT_EQ(joined(rig.lastFrames(c.journalLink, 9)), joined(probeAndKind()));
}

INSTANTIATE_TEST_SUITE_P(
    Links, CtrlOpsDiscoveryOverLink,
    ::testing::Values(
        LinkCase{"Uart", cardBus("A", "0x0101", "sidecar") + "serial S1 A\n",
                 {"KAVRI00257: Serial Port connected to %S1" + kSerialSettings}, KAVRI_IF_UART, "uart:S1"},
        LinkCase{"GigE", cardBus("A", "0x0101", "sidecar") + "module 127.1.1.1 A\n",
                 {"KAVRI00257: GigE Port connected at IP Address 127.1.1.1"}, KAVRI_IF_GIGE, "gige:127.1.1.1"},
        LinkCase{"Usb", cardBus("A", "0x0101", "sidecar") + "usb KV0101 A usb=3\n",
                 {"KAVRI00257: USB Port connected"}, KAVRI_IF_USB, "usb:KV0101"},
        LinkCase{"AllThree",
                 cardBus("A", "0x0101", "sidecar") + "serial S1 A\nmodule 127.1.1.1 A\nusb KV0101 A usb=2\n",
                 {"KAVRI00257: GigE Port connected at IP Address 127.1.1.1",
                  "KAVRI00257: Serial Port connected to %S1" + kSerialSettings, "KAVRI00257: USB Port connected"},
                 KAVRI_IF_GIGE, "gige:127.1.1.1"}),
    [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.name); });

// Two cards, one serial port each, the ACADIA one second.
const std::string kTwoSerialCards =
    cardBus("A", "0x0101", "sidecar") + "serial S1 A\n" + cardBus("B", "0x0202", "acadia") + "serial S2 B\n";

// The chooser's answer decides the card: rows 1 and up name a card, which
// becomes current over its preferred link; row 0, the empty row after the
// cards and Cancel leave card 0.
TEST(CtrlOpsDiscovery, TheChooserPicksTheCard)
{
    struct Case {
        const char* name;
        int row;
        uint16_t card;
        int chosen;
    };
    const Case cases[] = {{"Cancel or row 0", 0, 0x0101, 0}, {"row 1", 1, 0x0202, 1}, {"the empty row", 2, 0x0101, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiscoveryRig rig(kTwoSerialCards);
        rig.answer = [&c] { return c.row; };
        const DiscoveryOutcome found = rig.run();
        EXPECT_EQ(rig.choosersShown, 1);
        ASSERT_EQ(rig.chooserCards.size(), 2);
        EXPECT_EQ(rig.chooserCards[1].cardId, 0x0202);
        EXPECT_EQ(found.cardHandle, c.card);
        EXPECT_EQ(found.chosen, c.chosen);
        EXPECT_EQ(found.link, KAVRI_IF_UART);
        unsigned short current = 0;
        EXPECT_EQ(rig.kavri.GetCurrentInterfaceType(&current), KAVRI_IF_UART);
        EXPECT_EQ(current, c.card);
        const bool second = c.card == 0x0202;
        EXPECT_EQ(found.kind, second ? KAVRI_ASIC_ACADIA : KAVRI_ASIC_SIDECAR);
        EXPECT_EQ(joined(rig.lines()),
                  joined(started({"KAVRI00257: Serial Port connected to %S1" + kSerialSettings,
                                  "KAVRI00514: Serial Port connected to %S2" + kSerialSettings,
                                  "probe: Available KAVRIs: KAVRI1",
                                  second ? "KAVRI firmware for ACADIA operation detected"
                                         : "KAVRI firmware for SIDECAR operation detected",
                                  "Checking interface succeeded"})));
        // The probe and the kind query reach the chosen card only.
        EXPECT_EQ(joined(rig.lastFrames(second ? "uart:S2" : "uart:S1", 9)), joined(probeAndKind()));
    }
}

// The library refuses the chosen card's link: the run says so and goes on
// with card 0, which the library kept current.
TEST(CtrlOpsDiscovery, ARefusedChoiceKeepsCardZero)
{
    DiscoveryRig rig(kTwoSerialCards);
    rig.answer = [&rig] {
        rig.kavri.m_cards[1].bUart = false;
        return 1;
    };
    const DiscoveryOutcome found = rig.run();
    EXPECT_EQ(found.cardHandle, 0x0101);
    EXPECT_EQ(found.chosen, 0);
    EXPECT_EQ(found.end, DiscoveryEnd::Done);
    EXPECT_EQ(rig.lines().mid(4, 1), QStringList{"Changing KAVRI interface failed: This interface is not available in "
                                                 "the existing list. Check Interface!"});
    EXPECT_EQ(found.kind, KAVRI_ASIC_SIDECAR);
}

// Runs that end before a card is chosen, or without valid firmware; the
// timeout field's text as typed.
TEST(CtrlOpsDiscovery, RunsThatEndEarly)
{
    struct Case {
        const char* name;
        std::string topology;
        QString timeout;
        uint8_t cardMask;
        DiscoveryEnd end;
        QStringList lines; // after the first
    };
    const Case cases[] = {
        {"a negative timeout reaches no card", kTwoSerialCards, "-5", 1, DiscoveryEnd::InvalidTimeout,
         {"Invalid GigE timeout!"}},
        {"no card on any link", "bus E\nserial S0 E\n", kTimeout, 1, DiscoveryEnd::NoCard,
         {"No communication interface found"}},
        // The selection names a card that is not there: its kind reads as none.
        {"no firmware kind from the selected cards", cardBus("A", "0x0101", "sidecar") + "serial S1 A\n", kTimeout,
         0x06, DiscoveryEnd::NoFirmware,
         {"KAVRI00257: Serial Port connected to %S1" + kSerialSettings, "probe: Available KAVRIs: KAVRI1",
          "No valid KAVRI firmware on KAVRI 2 3 detected!"}},
        // Not a number: 0, which the library replaces with its default.
        {"letters for the timeout", cardBus("A", "0x0101", "sidecar") + "serial S1 A\n", "abc", 1,
         DiscoveryEnd::Done, QStringList{"KAVRI00257: Serial Port connected to %S1" + kSerialSettings} + kSidecarEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DiscoveryRig rig(c.topology);
        const DiscoveryOutcome found = rig.run(c.timeout, c.cardMask);
        EXPECT_EQ(found.end, c.end);
        EXPECT_EQ(joined(rig.lines()), joined(started(c.lines)));
        EXPECT_EQ(found.cardChosen(), c.end == DiscoveryEnd::NoFirmware || c.end == DiscoveryEnd::Done);
        EXPECT_EQ(rig.choosersShown, 0);
        if (c.end == DiscoveryEnd::InvalidTimeout) {
            EXPECT_TRUE(traffic(rig.sim).empty());
        }
    }
}

} // namespace
