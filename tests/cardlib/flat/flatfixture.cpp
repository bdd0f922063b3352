/*
 * Runs the emulated cards for the flat-interface tests and turns the emulator's journal into short
 * frame texts. EmulatedCards loads the demo topology plus any extra lines, starts the emulator and
 * publishes its folder in KAVRISIM_DIR while it lives. FlatTest initialises the library, expects
 * discovery to find two cards and takes a GigE and a USB handle to card 0x0101. mark and sent
 * count journal entries per link, each first reading a card register over that link so earlier
 * frames have arrived, and sent leaves that read out.
 */
#include "flatfixture.h"

#include "faultbuilder.h"
#include "core/topologyfile.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>


EmulatedCards::EmulatedCards(const std::string& extraTopology)
{
    // The demo chain: card 0x0101 (SIDECAR, ASICs 1 and 2) behind module
    // 127.1.1.1, a serial port and USB device KAVRI0101; card 0x0202 (ACADIA)
    // behind module 127.1.1.2.
    std::istringstream in(std::string(kavrisim::defaultTopology()) + extraTopology);
    kavrisim::loadTopology(sim, in);
    sim.start();
    ::setenv("KAVRISIM_DIR", sim.dir().c_str(), 1);
}

EmulatedCards::~EmulatedCards() { ::unsetenv("KAVRISIM_DIR"); }

std::string EmulatedCards::control(const std::string& line)
{
    std::string reply = sim.control(line);
    const std::string ok = "ok\n";
    EXPECT_TRUE(reply.size() >= ok.size() && reply.compare(reply.size() - ok.size(), ok.size(), ok) == 0)
        << line << ": " << reply;
    // Returns the reply less its ok line: "12\nok\n" gives "12\n".
    return reply.substr(0, reply.size() >= ok.size() ? reply.size() - ok.size() : 0);
}

void EmulatedCards::fail(kavrisim::FaultKind kind, const std::string& link, int address, int skip, int count)
{
    sim.addFault(Fault(kind).on(link).at(address).after(skip).times(count));
}

std::string brief(const kavrisim::Frame& f)
{
    char text[48];
    int n = std::snprintf(text, sizeof text, "%c%c%04x", f.isRead() ? 'r' : 'w', f.isCard() ? 'c' : 'a', f.address);
    if (f.isBlock())
        std::snprintf(text + n, sizeof text - size_t(n), "[%d]", f.count);
    else if (!f.isRead() && !f.values.empty())
        std::snprintf(text + n, sizeof text - size_t(n), "=%x", f.values[0]);
    return text;
}

void FlatTest::SetUp()
{
    ASSERT_EQ(KAVRI_Init(), 0);
    ASSERT_EQ(KAVRI_CheckInterfaces(0, nullptr, 0, &nCards, &records), 0) << error();
    ASSERT_EQ(nCards, 2);
    gige = KAVRI_GetHandle(EmulatedCards::kCardId, KAVRI_IF_GIGE);
    ASSERT_NE(gige, 0u) << error();
    usb = KAVRI_GetHandle(EmulatedCards::kCardId, KAVRI_IF_USB);
    ASSERT_NE(usb, 0u) << error();
}

void FlatTest::TearDown() { KAVRI_Free(); }

std::string FlatTest::linkName(unsigned long handle) const
{
    // Only the low four bits are compared with KAVRI_IF_GIGE; any other value names the USB link.
    return (handle & 0xF) == KAVRI_IF_GIGE ? std::string("gige:") + EmulatedCards::kModule
                                           : std::string("usb:") + EmulatedCards::kUsbSerial;
}

void FlatTest::sync(unsigned long handle)
{
    uint32_t id = 0;
    // The read serves only as a round trip; id is thrown away.
    ASSERT_EQ(KAVRI_ReadKAVRIReg(handle, EmulatedCards::kCard, 0xFFFC, &id), 0) << error();
}

void FlatTest::mark(unsigned long handle)
{
    sync(handle);
    // Counted after the sync read, so that read's own frame lies before the mark.
    m_mark = cards.sim.journal().entries(linkName(handle)).size();
}

std::vector<std::string> FlatTest::sent(unsigned long handle)
{
    sync(handle);
    const auto entries = cards.sim.journal().entries(linkName(handle));
    std::vector<std::string> out;
    for (size_t i = m_mark; i + 1 < entries.size(); ++i) // the last one is the sync read
        out.push_back(brief(entries[i].frame));
    return out;
}
