// Registers, blocks, downloads, firmware, port, counters, phase and the
// ACADIA address increment through the flat interface.
#include "flatfixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>

using kavrisim::FaultKind;

namespace {
// Card number passed to every card call, taken from the emulation so the tests address the card it
// holds.
constexpr uint8_t kCard = EmulatedCards::kCard;

// Decoding through QString replaces an invalid sequence, so the re-encoded bytes match the input
// only when the input was valid UTF-8.
bool isValidUtf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), int(s.size())).toUtf8() == QByteArray(s.data(), int(s.size()));
}
} // namespace

// Runs each test once per link type, and handle() gives the fixture's GigE or USB handle for the
// current parameter.
class FlatRegisters : public FlatTest, public ::testing::WithParamInterface<int> {
protected:
    unsigned long handle() const { return GetParam() == KAVRI_IF_GIGE ? gige : usb; }
};

// Single registers and blocks of card and ASIC, over each link, read back
// what was written.
TEST_P(FlatRegisters, WritesReadBack)
{
    const unsigned long h = handle();
    uint32_t value = 0;
    ASSERT_EQ(KAVRI_WriteKAVRIReg(h, kCard, 0x0150, 0x1234), 0) << error();
    ASSERT_EQ(KAVRI_ReadKAVRIReg(h, kCard, 0x0150, &value), 0) << error();
    EXPECT_EQ(value, 0x1234u);

    const uint32_t block[4] = {1, 2, 0xFFFF, 0x8000};
    // The fifth word starts as 0xDEAD, so the check on back[4] shows the read of 4 words wrote no
    // further.
    uint32_t back[5] = {0, 0, 0, 0, 0xDEAD};
    ASSERT_EQ(KAVRI_WriteKAVRIBlock(h, kCard, 0x0160, block, 4), 0) << error();
    ASSERT_EQ(KAVRI_ReadKAVRIBlock(h, kCard, 0x0160, back, 4), 0) << error();
    EXPECT_EQ(std::memcmp(back, block, sizeof block), 0);
    EXPECT_EQ(back[4], 0xDEADu);

    ASSERT_EQ(KAVRI_WriteASICReg(h, 0x02, 0x4010, 0x0ABC, false), 0) << error();
    ASSERT_EQ(KAVRI_ReadASICReg(h, 0x02, 0x4010, &value, false, false), 0) << error();
    EXPECT_EQ(value, 0x0ABCu);
    // Reads the register from the emulated ASIC directly, so this check does not rest on the
    // library's own read path.
    EXPECT_EQ(cards.sim.asicReg("A", 2, 0x4010), 0x0ABCu);
    ASSERT_EQ(KAVRI_WriteASICBlock(h, 0x01, 0x4020, block, 4, true), 0) << error();
    std::memset(back, 0, sizeof back);
    ASSERT_EQ(KAVRI_ReadASICBlock(h, 0x01, 0x4020, back, 4, false, true), 0) << error();
    EXPECT_EQ(std::memcmp(back, block, sizeof block), 0);

    uint16_t phase = 0;
    ASSERT_EQ(KAVRI_SetKAVRIPhaseShift(h, kCard, 0x0123), 0) << error();
    ASSERT_EQ(KAVRI_GetKAVRIPhaseShift(h, kCard, &phase), 0) << error();
    EXPECT_EQ(phase, 0x0123);
    // The phase shift is stored in card register 0x0011, so it can also be read back as a plain
    // register.
    EXPECT_EQ(cardReg(h, 0x0011), 0x0123);
    EXPECT_EQ(KAVRI_ClosePort(h), 0);
    // After ClosePort the same handle still reads, so the next access opens the port again.
    EXPECT_EQ(KAVRI_ReadKAVRIReg(h, kCard, 0x0150, &value), 0) << "reopened on demand: " << error();
}

INSTANTIATE_TEST_SUITE_P(Links, FlatRegisters, ::testing::Values(int(KAVRI_IF_GIGE), int(KAVRI_IF_USB)),
                         [](const auto& info) { return info.param == KAVRI_IF_GIGE ? "GigE" : "Usb"; });

// A failed card access: each function's failure result, text and out-value.
TEST_F(FlatTest, FailedReadsAndWritesReportAsEachFunctionSays)
{
    uint32_t value = 0x5A5A;
    // Makes the USB link answer the access to 0x0150 with a wrong status.
    cards.fail(FaultKind::WrongStatus, "usb", 0x0150);
    EXPECT_EQ(KAVRI_ReadKAVRIReg(usb, kCard, 0x0150, &value), 1);
    // Failed reads differ: a card register read sets the out-value to 0 (0x5A5A becomes 0), while
    // an ASIC read below leaves 0x5A5A in place.
    EXPECT_EQ(value, 0u) << "a failed card register read gives 0";
    EXPECT_EQ(error().rfind("ReadKAVRIRegister failed", 0), 0u) << error();

    value = 0x5A5A;
    cards.fail(FaultKind::WrongStatus, "usb", 0x4010);
    EXPECT_EQ(KAVRI_ReadASICReg(usb, 0x01, 0x4010, &value, false, false), 1);
    EXPECT_EQ(value, 0x5A5Au) << "a failed ASIC read leaves the value";
    EXPECT_EQ(error().rfind("ReadASICReg failed", 0), 0u) << error();

    cards.fail(FaultKind::UsbWriteFail, "usb", 0x0150);
    EXPECT_EQ(KAVRI_WriteKAVRIReg(usb, kCard, 0x0150, 7), 1);
    EXPECT_EQ(error(), "Invalid WriteKAVRIReg");

    uint16_t phase = 0x77;
    cards.fail(FaultKind::WrongStatus, "usb", 0x0011);
    EXPECT_EQ(KAVRI_GetKAVRIPhaseShift(usb, kCard, &phase), 1);
    // A failed phase read leaves the caller's value at 0x77 but still leaves a text.
    EXPECT_EQ(phase, 0x77);
    EXPECT_FALSE(error().empty());

    uint32_t words[2] = {};
    // A block count of 0 is refused, and the text names the count.
    EXPECT_EQ(KAVRI_ReadKAVRIBlock(usb, kCard, 0x0160, words, 0), 1);
    EXPECT_EQ(error(), "ReadKAVRIBlock failed: blocks= 0");
}

TEST_F(FlatTest, FirmwareLoadReportsThroughItsWord)
{
    uint32_t word = 0;
    // With false the card runs slot 2, and the word 0xACDA reports it; with true the word is
    // 0xAC1E.
    ASSERT_EQ(KAVRI_loadKAVRIFirmware(usb, kCard, false, &word), 0);
    EXPECT_EQ(word, 0xACDAu) << "slot 2 holds the ACADIA firmware";
    EXPECT_EQ(cardReg(usb, 0x1008), 2);
    ASSERT_EQ(KAVRI_loadKAVRIFirmware(usb, kCard, true, &word), 0);
    EXPECT_EQ(word, 0xAC1Eu);
    // Breaks the write to 0x1008, the register that holds the selected slot.
    cards.fail(FaultKind::UsbWriteFail, "usb", 0x1008);
    word = 0x5A5A;
    // A failed load still returns 0, so the caller sees the failure only through the word set to 0
    // and the text.
    EXPECT_EQ(KAVRI_loadKAVRIFirmware(usb, kCard, true, &word), 0);
    EXPECT_EQ(word, 0u);
    EXPECT_EQ(error().rfind("LoadKAVRIFirmware failed: ", 0), 0u) << error();
}

TEST_F(FlatTest, ProbesOfCardAndAsicSlots)
{
    // The card slot probe leaves no text; the ASIC probe copies its text
    // also after finding ASICs (slot 3 holds none).
    EXPECT_EQ(KAVRI_GetAvailableKAVRIs(usb), 0x01);
    // An empty text here shows the card probe leaves the buffer untouched.
    EXPECT_EQ(error(), "");
    uint32_t word = 0;
    // The ASIC probe is run with the firmware whose word is 0xAC1E.
    ASSERT_EQ(KAVRI_loadKAVRIFirmware(usb, kCard, true, &word), 0);
    EXPECT_EQ(KAVRI_GetAvailableASICs(usb), 0x03);
    // The result is 0x03, but the text about the empty slot 3 is still copied.
    EXPECT_EQ(error(), "GetAvailableASICs failed at reading SIDECAR3 regs");
}

TEST_F(FlatTest, DownloadsSendTheirFilesAndNameMissingOnes)
{
    QTemporaryDir folder;
    const QString kvr = folder.filePath(QStringLiteral("regs.kvr"));
    QFile file(kvr);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Each line gives a register address and a value in hex, so "150 4321" sets 0x0150 to 0x4321.
    file.write("150 4321\n151 7\n");
    file.close();
    ASSERT_EQ(KAVRI_DownloadKAVRIFile(gige, kCard, kvr.toLatin1().constData()), 0) << error();
    EXPECT_EQ(cardReg(gige, 0x0150), 0x4321);
    EXPECT_EQ(cardReg(gige, 0x0151), 7);

    // A null path is reported the same way as a file that cannot be found.
    EXPECT_EQ(KAVRI_DownloadKAVRIFile(gige, kCard, nullptr), 1);
    EXPECT_EQ(error(), "DownloadKAVRIRegisters failed: file not found");
    EXPECT_EQ(KAVRI_DownloadLoadfile(gige, kCard, 1, nullptr, false), 1);
    EXPECT_EQ(error(), "Load file does not exist");
}

// A class text longer than 99 bytes is cut where no UTF-8 character is split.
TEST_F(FlatTest, LongErrorTextIsCutAtACharacterBoundary)
{
    std::string name = "/ab";
    // Each 0xE9 byte is two bytes in UTF-8, so the name grows to 3 + 120 bytes, well over 99.
    name.append(60, '\xE9'); // Latin-1 e-acute: two bytes in UTF-8
    EXPECT_EQ(KAVRI_DownloadASICFile(gige, 0x01, name.c_str(), false), 1);
    const std::string text = error();
    // 3 bytes of "/ab" plus 48 characters of 2 bytes each is exactly 99 bytes.
    EXPECT_EQ(text.size(), 99u) << "'/ab' and 48 whole characters";
    EXPECT_TRUE(isValidUtf8(text));
    EXPECT_EQ(text.substr(0, 3), "/ab");

    name = "/a";
    name.append(60, '\xE9');
    EXPECT_EQ(KAVRI_DownloadASICFile(gige, 0x01, name.c_str(), false), 1);
    // "/a" plus 48 characters is 98 bytes, and a 49th character would need bytes 99 and 100, so
    // the cut stops at 98.
    EXPECT_EQ(error().size(), 98u) << "99 bytes would end inside a character";
    EXPECT_TRUE(isValidUtf8(error()));
}

TEST_F(FlatTest, ErrorCountersFillExactly33Words)
{
    // Sets counter 0 to 5 and counter 32 to 9, the first and last of the 33 words.
    cards.control("errcount A 1 0 5");
    cards.control("errcount A 1 32 9");
    // One word more than the library fills, preset to 0xBEEF, so the check on counters[33] shows
    // nothing is written past 33 words.
    uint16_t counters[34];
    std::fill(std::begin(counters), std::end(counters), 0xBEEF);
    ASSERT_EQ(KAVRI_GetErrorCounters(gige, kCard, counters), 0) << error();
    EXPECT_EQ(counters[0], 5);
    EXPECT_EQ(counters[1], 0);
    EXPECT_EQ(counters[32], 9);
    EXPECT_EQ(counters[33], 0xBEEF);
    ASSERT_EQ(KAVRI_ResetErrorCounters(gige, kCard), 0) << error();
    ASSERT_EQ(KAVRI_GetErrorCounters(gige, kCard, counters), 0) << error();
    EXPECT_EQ(counters[0], 0);
    EXPECT_EQ(counters[32], 0);
}

TEST_F(FlatTest, AcadiaAddressIncrementKeepsTheCardsOtherBits)
{
    // 0x8040 puts other bits beside bit 0, so the set steps must change bit 0 alone: 0x8040
    // becomes 0x8041 and back.
    cards.setCardReg(0x0102, 0x8040);
    bool on = false;
    ASSERT_EQ(KAVRI_SetAcadiaAddressIncrement(usb, kCard, true), 0) << error();
    EXPECT_EQ(cardReg(usb, 0x0102), 0x8041);
    ASSERT_EQ(KAVRI_GetAcadiaAddressIncrement(usb, kCard, &on), 0) << error();
    EXPECT_TRUE(on);
    ASSERT_EQ(KAVRI_SetAcadiaAddressIncrement(usb, kCard, false), 0) << error();
    EXPECT_EQ(cardReg(usb, 0x0102), 0x8040);

    // Without the card's word nothing is written back over its other bits.
    mark(usb);
    // A failed read of 0x0102 must stop the set before it writes.
    cards.fail(FaultKind::WrongStatus, "usb", 0x0102);
    EXPECT_EQ(KAVRI_SetAcadiaAddressIncrement(usb, kCard, true), 1);
    EXPECT_FALSE(error().empty());
    // Only the read command was sent, and no write followed it.
    EXPECT_EQ(sent(usb), std::vector<std::string>{"rc0102"});
    EXPECT_EQ(cardReg(usb, 0x0102), 0x8040);

    // The register holds 1, but the failed read reports false, so the flag comes from the failed
    // read and not from the card.
    cards.setCardReg(0x0102, 0x0001);
    cards.fail(FaultKind::WrongStatus, "usb", 0x0102);
    on = true;
    EXPECT_EQ(KAVRI_GetAcadiaAddressIncrement(usb, kCard, &on), 1);
    EXPECT_FALSE(on) << "bit 0 of a failed read";
}
