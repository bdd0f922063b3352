// The Power Control tab's read-back and Apply without a window against the
// emulated card: the words in their cached places, the traffic the card
// receives over each link, and the parts that fail.
#include "cardfixture.h"
#include "operationrecord.h"

#include "operations/powerapply.h"
#include "operations/powerreadback.h"

#include <gtest/gtest.h>

namespace {

using namespace PowerSettings;

// Distinct values: DAC word i of ASIC a reads a00 + i; the enables their own.
constexpr uint16_t kBoard = 0x0155, kAsic1 = 0xA5A5, kAsic2 = 0x5A5A;

class PowerRig : public CardFixture {
protected:
    void SetUp() override
    {
        CardFixture::SetUp();
        for (int asic = 1; asic <= 2; ++asic)
            for (int word = 0; word < kDacWords; ++word)
                setCardReg(DacRegister(asic, word), uint16_t(asic * 0x100 + word));
        setCardReg(KAVRI_REG_PWR_CTRL, kBoard);
        setCardReg(KAVRI_REG_PWR_ASIC1, kAsic1);
        setCardReg(KAVRI_REG_PWR_ASIC2, kAsic2);
    }

    void setCardReg(uint16_t address, uint16_t value) { bench.sim.setCardReg("A", 1, address, value); }

    PowerReading read()
    {
        mark();
        return ReadPowerSettings(kavri, 0x01, record.log());
    }

    // A card write as the journal's brief shows it.
    static std::string writeBrief(uint16_t address, uint32_t value)
    {
        char text[32];
        std::snprintf(text, sizeof text, "wc%04x/01=%x", unsigned(address), unsigned(value));
        return text;
    }

    std::vector<std::string> traffic()
    {
        std::vector<std::string> out;
        for (const kavrisim::Frame& f : sent())
            out.push_back(brief(f));
        return out;
    }

    // The words a complete read-back gives.
    static QVector<uint32_t> allWords()
    {
        QVector<uint32_t> words(kCachedWords, 0);
        for (int asic = 1; asic <= 2; ++asic)
            for (int word = 0; word < kDacWords; ++word)
                words[CachedSlot(asic, word)] = uint32_t(asic * 0x100 + word);
        words[kBoardEnablesSlot] = kBoard;
        words[kAsic1EnablesSlot] = kAsic1;
        words[kAsic2EnablesSlot] = kAsic2;
        return words;
    }

    OperationRecord record;
};

class CtrlOpsPowerOverLink : public PowerRig, public ::testing::WithParamInterface<KAVRI_InterfaceType> {
protected:
    void SetUp() override
    {
        PowerRig::SetUp();
        useLink(GetParam());
    }
};

// Both DAC blocks, then 0x0300, 0x0320 and 0x0340, into their cached places.
TEST_P(CtrlOpsPowerOverLink, ReadsEveryWordIntoItsPlace)
{
    const PowerReading reading = read();
    EXPECT_TRUE(reading.complete());
    EXPECT_EQ(reading.words, allWords());
    EXPECT_TRUE(record.events.isEmpty()) << joined(record.events);
    EXPECT_EQ(joined(traffic()),
              joined(std::vector<std::string>{"rc0321/01[19]", "rc0341/01[19]", "rc0300/01", "rc0320/01", "rc0340/01"}));
}

// Apply: the DAC codes of ASIC 1, then ASIC 2, one write each, then 0x0320,
// 0x0340 and 0x0300; the card holds them and the cache shows them.
TEST_P(CtrlOpsPowerOverLink, AppliesEveryCodeThenTheEnables)
{
    PowerCodes codes;
    std::vector<std::string> want;
    QVector<uint32_t> cached(kCachedWords, 0);
    for (int asic = 1; asic <= 2; ++asic)
        for (int word = 0; word < kDacWords; ++word) {
            const uint32_t code = uint32_t(0x40 * asic + word);
            codes.dac[size_t(asic - 1)][size_t(word)] = code;
            cached[CachedSlot(asic, word)] = code;
            want.push_back(writeBrief(DacRegister(asic, word), code));
        }
    const uint32_t enables[3] = {0x0003, 0x0001, 0x0017}; // 0x0300 bit 1 keeps the Ethernet module powered
    for (int i = 0; i < 3; ++i)
        codes.enables[i] = enables[i];
    cached[kAsic1EnablesSlot] = enables[0];
    cached[kAsic2EnablesSlot] = enables[1];
    cached[kBoardEnablesSlot] = enables[2];
    for (uint16_t address : {KAVRI_REG_PWR_ASIC1, KAVRI_REG_PWR_ASIC2, KAVRI_REG_PWR_CTRL})
        want.push_back(writeBrief(address, enables[address == KAVRI_REG_PWR_ASIC1 ? 0 : address == KAVRI_REG_PWR_ASIC2 ? 1 : 2]));

    mark();
    QVector<uint32_t> cache(kCachedWords, 0);
    EXPECT_TRUE(ApplyPowerSettings(kavri, 0x01, QStringLiteral("KAVRI 1"), codes, cache, record.log()));
    EXPECT_EQ(cache, cached);
    EXPECT_EQ(joined(traffic()), joined(want));
    EXPECT_EQ(bench.sim.cardReg("A", 1, DacRegister(2, kDacWords - 1)), 0x80 + kDacWords - 1);
    EXPECT_EQ(joined(record.events), joined(QStringList{QStringLiteral("Setting voltages to KAVRI succeeded")}));
}

INSTANTIATE_TEST_SUITE_P(Links, CtrlOpsPowerOverLink, ::testing::Values(KAVRI_IF_UART, KAVRI_IF_GIGE, KAVRI_IF_USB),
                         [](const ::testing::TestParamInfo<KAVRI_InterfaceType>& info) {
                             return linkTestName(info.param);
                         });

using CtrlOpsPower = PowerRig;

// A failed DAC block is logged and reads as zeros, the rest is still read;
// the enable registers stop at the first that fails.
TEST_F(CtrlOpsPower, FailedPartsReadAsZeros)
{
    struct Case {
        const char* name;
        uint16_t failing;
        QString line; // before the error text
        bool blocks[2];
        int enablesRead;
        std::vector<int> zeroSlots;
        std::vector<std::string> traffic;
    };
    auto dacSlots = [](int asic) {
        std::vector<int> s;
        for (int word = 0; word < kDacWords; ++word)
            s.push_back(CachedSlot(asic, word));
        return s;
    };
    const Case cases[] = {
        {"ASIC 1 block", 0x0321, "Reading KAVRI 1 block 0x0321,len 19 for voltage settings failed: ", {false, true}, 3,
         dacSlots(1), {"rc0321/01[19]", "rc0341/01[19]", "rc0300/01", "rc0320/01", "rc0340/01"}},
        {"ASIC 2 block", 0x0341, "Reading KAVRI 1 block 0x0341, len 19 for voltage settings failed: ", {true, false}, 3,
         dacSlots(2), {"rc0321/01[19]", "rc0341/01[19]", "rc0300/01", "rc0320/01", "rc0340/01"}},
        {"0x0320", 0x0320, "Reading KAVRI 1 h0300/h0320/h0340 for power enable states failed: ", {true, true}, 1,
         {kAsic1EnablesSlot, kAsic2EnablesSlot}, {"rc0321/01[19]", "rc0341/01[19]", "rc0300/01", "rc0320/01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record.events.clear();
        failReadAt(c.failing);
        const PowerReading reading = read();
        EXPECT_FALSE(reading.complete());
        EXPECT_EQ(reading.blockRead[0], c.blocks[0]);
        EXPECT_EQ(reading.blockRead[1], c.blocks[1]);
        EXPECT_EQ(reading.enablesRead, c.enablesRead);
        QVector<uint32_t> want = allWords();
        for (int slot : c.zeroSlots)
            want[slot] = 0;
        EXPECT_EQ(reading.words, want);
        ASSERT_EQ(record.events.size(), 1);
        EXPECT_FALSE(kavri.ErrorString().isEmpty());
        EXPECT_EQ(record.events[0], c.line + kavri.ErrorString());
        EXPECT_EQ(joined(traffic()), joined(c.traffic));
        bench.sim.control("faults clear");
    }
}

} // namespace
