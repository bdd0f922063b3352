#pragma once
// The emulator's demo chains, which the flat interface finds by its own
// discovery (inside the test's private network namespace): a SIDECAR card
// with two ASICs behind an Ethernet module and a USB bridge, and an ACADIA
// card behind a second module. The fixture initialises
// the library, runs discovery and makes a handle per link; the test drives
// everything through the exported functions only.
#include "KAVRI.h"

#include "journalcheck.h"
#include "simulator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class EmulatedCards {
public:
    static constexpr uint16_t kCardId = 0x0101;
    static constexpr uint8_t kCard = 0x01;
    static constexpr const char* kModule = "127.1.1.1";
    static constexpr const char* kUsbSerial = "KAVRI0101";

    // Topology lines added after the chain's own; the emulator starts.
    explicit EmulatedCards(const std::string& extraTopology = {});
    ~EmulatedCards();

    uint16_t cardReg(uint16_t address) { return sim.cardReg("A", 1, address); }
    void setCardReg(uint16_t address, uint16_t value) { sim.setCardReg("A", 1, address, value); }
    // A control-channel command that must succeed; its output.
    std::string control(const std::string& line);
    // A fault on one link ("gige", "usb") at one register address.
    void fail(kavrisim::FaultKind kind, const std::string& link, int address, int skip = 0, int count = 1);

    kavrisim::Simulator sim;
    JournalCheck journalCheck{sim};
};

// "w"/"r", "c"/"a", address, [count] for blocks, =value for single writes:
// "wc0102=1", "rc0102", "wa4000[8]".
std::string brief(const kavrisim::Frame& f);

class FlatTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string error() const { return KAVRI_Error(); }
    std::string linkName(unsigned long handle) const;
    // Every frame sent before has reached the card: a read over the handle's link.
    void sync(unsigned long handle);
    // Frames from here on are what sent() shows.
    void mark(unsigned long handle);
    std::vector<std::string> sent(unsigned long handle);
    // A card register once every frame sent before over the handle's link arrived.
    uint16_t cardReg(unsigned long handle, uint16_t address)
    {
        sync(handle);
        return cards.cardReg(address);
    }

    EmulatedCards cards;
    uint16_t nCards = 0;
    KAVRI_CardInfo* records = nullptr;
    unsigned long gige = 0;
    unsigned long usb = 0;

private:
    size_t m_mark = 0;
};
