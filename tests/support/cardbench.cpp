/*
 * Builds the emulated bus that the card tests talk to, and hands a KavriInterface a ready card
 * record and serial settings so that no discovery runs. The constructor starts the simulator and
 * exports its directory in KAVRISIM_DIR, and the destructor clears it, so everything else runs
 * between the two. linkName's prefix picks one link's journal entries. frames, settledJournal and
 * frameAt all read that journal: frames takes what is there, settledJournal first forces a read,
 * and frameAt polls.
 */
#include "cardbench.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <cstring>

CardBench::CardBench()
{
    kavrisim::Bus& bus = sim.addBus("A");
    bus.addCard(1, kCardId, 0xAC1E);
    bus.addCard(3, 0x0303, 0xAC1E);
    bus.addAsic(1);
    bus.addAsic(2);
    bus.addAsic(5);
    sim.addModule(kModule, "A");
    ptyPath = sim.addSerial(kSerialName, "A");
    sim.addUsb(kUsbSerial, "A");
    // The ASICs answer only while powered: as a lab's start-up does.
    sim.control("power A 1 on");
    sim.control("power A 3 on");
    // Start comes last, once the whole topology and power state are in place, and KAVRISIM_DIR is
    // exported only after it.
    sim.start();
    ::setenv("KAVRISIM_DIR", sim.dir().c_str(), 1);
}

CardBench::~CardBench() { ::unsetenv("KAVRISIM_DIR"); }

KAVRI_Card CardBench::record() const
{
    KAVRI_Card card;
    card.cardId = kCardId;
    card.bUart = card.bGigE = card.bUsb = true;
    const uint8_t ip[4] = {127, 1, 1, 1};
    std::memcpy(card.ipAddress, ip, 4);
    card.portName = QString::fromStdString(ptyPath);
    // Copying at most one byte less than the field keeps strncpy inside it; a serial as short as
    // KV0101 leaves zero padding that ends the string.
    std::strncpy(card.usbSerial, kUsbSerial, sizeof card.usbSerial - 1);
    return card;
}

void CardBench::attach(KavriInterface& kavri, KAVRI_InterfaceType link) const
{
    // Replaces any cards the interface held with this one record, so the current card set below
    // can only be kCardId.
    kavri.m_cards = {record()};
    kavri.m_serialPort.setBaudRate(115200);
    kavri.m_serialPort.setDataBits(QSerialPort::Data8);
    kavri.m_serialPort.setParity(QSerialPort::EvenParity);
    kavri.m_serialPort.setStopBits(QSerialPort::OneStop);
    kavri.m_serialPort.setFlowControl(QSerialPort::NoFlowControl);
    kavri.SetCurrentInterfaceType(kCardId, link);
}

std::string CardBench::linkName(KAVRI_InterfaceType link) const
{
    switch (link) {
    case KAVRI_IF_UART:
        return std::string("uart:") + kSerialName;
    case KAVRI_IF_GIGE:
        return std::string("gige:") + kModule;
    case KAVRI_IF_USB:
        return std::string("usb:") + kUsbSerial;
    default:
        return "none";
    }
}

std::vector<std::vector<uint8_t>> CardBench::frames(KAVRI_InterfaceType link) const
{
    std::vector<std::vector<uint8_t>> out;
    // journal() is not const, hence the const_cast in this const accessor; each entry's raw bytes
    // are kept in journal order.
    for (const auto& e : const_cast<kavrisim::Simulator&>(sim).journal().entries(linkName(link)))
        out.push_back(e.frame.raw);
    return out;
}

std::vector<kavrisim::JournalEntry> CardBench::settledJournal(KavriInterface& kavri, KAVRI_InterfaceType link)
{
    unsigned int id = 0;
    // Only the arrival of this read matters, and the id it returns is never used; a failed read is
    // recorded as a test failure, but the journal is still returned.
    EXPECT_TRUE(kavri.ReadKAVRIReg(KAVRI_REG_CARD_ID, id, 0x01)) << kavri.ErrorString().toStdString();
    return sim.journal().entries(linkName(link));
}

std::vector<uint8_t> CardBench::frameAt(KAVRI_InterfaceType link, size_t index) const
{
    // Polls every millisecond for up to five seconds; on time-out it returns an empty vector.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        auto all = frames(link);
        if (all.size() > index)
            return all[index];
        if (std::chrono::steady_clock::now() > deadline)
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string linkTestName(KAVRI_InterfaceType link)
{
    switch (link) {
    case KAVRI_IF_UART:
        return "Uart";
    case KAVRI_IF_GIGE:
        return "GigE";
    case KAVRI_IF_USB:
        return "Usb";
    default:
        return "None";
    }
}
