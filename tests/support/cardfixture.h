#pragma once
// A card reached over one link (USB unless a test says otherwise), with what
// the tests of card-level operations need: faults struck at one register
// address, emulator commands, and the frames the card took in since a mark.
#include "cardbench.h"
#include "faultbuilder.h"
#include "framebrief.h"

#include <gtest/gtest.h>

#include <vector>

class CardFixture : public ::testing::Test {
protected:
    void SetUp() override { bench.attach(kavri, link); }

    void useLink(KAVRI_InterfaceType other)
    {
        link = other;
        bench.attach(kavri, link);
    }

    // The fault strikes the frames that carry this register address: on USB a
    // write fault also strikes the frame of a read, hence `skip`.
    void failAt(kavrisim::FaultKind kind, int address, int skip = 0, int count = 1)
    {
        bench.sim.addFault(Fault(kind).on(bench.linkName(link)).at(address).after(skip).times(count));
    }
    void failReadAt(int address, int skip = 0) { failAt(kavrisim::FaultKind::WrongStatus, address, skip); }
    void failWriteAt(int address, int skip = 0) { failAt(kavrisim::FaultKind::UsbWriteFail, address, skip); }

    void control(const std::string& line) { ASSERT_EQ(bench.sim.control(line), "ok\n") << line; }

    std::string error() { return kavri.ErrorString().toStdString(); }

    // Frames from here on are what sent() returns.
    void mark() { m_mark = syncedJournal().size(); }

    // The frames the card took in since the mark.
    std::vector<kavrisim::Frame> sent()
    {
        const auto entries = syncedJournal();
        std::vector<kavrisim::Frame> frames;
        for (size_t i = m_mark; i + 1 < entries.size(); ++i)
            frames.push_back(entries[i].frame);
        return frames;
    }

    // The values written to one card register by single writes since the mark.
    std::vector<uint32_t> cardWrites(uint16_t address)
    {
        std::vector<uint32_t> values;
        for (const auto& f : sent())
            if (f.isCard() && !f.isRead() && !f.isBlock() && f.address == address)
                values.push_back(f.values.at(0));
        return values;
    }

    CardBench bench;
    KavriInterface kavri{nullptr};
    KAVRI_InterfaceType link = KAVRI_IF_USB;

private:
    // Writes are not answered: a read of the card id makes sure the card has
    // taken in every frame sent before it. The journal ends with that read.
    std::vector<kavrisim::JournalEntry> syncedJournal()
    {
        unsigned int id = 0;
        EXPECT_TRUE(kavri.ReadKAVRIReg(KAVRI_REG_CARD_ID, id, 0x01)) << error();
        return bench.sim.journal().entries(bench.linkName(link));
    }

    size_t m_mark = 0;
};
