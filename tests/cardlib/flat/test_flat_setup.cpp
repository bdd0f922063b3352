// Set-up, handles, the selection step and the card list of the flat interface.
#include "flatfixture.h"

#include <QCoreApplication>

#include <cstring>
#include <functional>
#include <memory>

namespace {
// Copies the library's text into a std::string, so comparisons check content and not pointers.
std::string errorText() { return KAVRI_Error(); }

// Puts the card id above bit 16 and the link type below it: card 0x0101 with link 2 gives
// 0x01010002.
unsigned long handleOf(uint32_t cardId, uint32_t link) { return (unsigned long)((cardId << 16) | link); }

// A wider chain: a card whose module does not answer the discovery search
// (reached through the address list only) and a card with id 0x8000.
const char* const kWideTopology = R"(bus D
card D 1 0x0404 sidecar
module 127.1.1.4 D ssdp=off
bus H
card H 1 0x8000 sidecar
module 127.1.1.5 H
)";
} // namespace

TEST(FlatBeforeInit, ErrorIsEmptyUntilAFailureThenHandlesNeedTheInterface)
{
    EXPECT_STREQ(KAVRI_Error(), "");
    // No connection is reported before init.
    EXPECT_EQ(testConnection(), 0);
    EXPECT_EQ(KAVRI_GetHandle(0x0101, KAVRI_IF_GIGE), 0u);
    EXPECT_EQ(errorText(), "KAVRI interface is not initialized");
    uint16_t n = 7;
    // n and list start with non-zero values, so the checks show the failed call resets both.
    KAVRI_CardInfo* list = reinterpret_cast<KAVRI_CardInfo*>(&n);
    EXPECT_EQ(KAVRI_CheckInterfaces(0, nullptr, 0, &n, &list), 1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(list, nullptr);
    // The selection step fails before init with the same text as GetHandle.
    EXPECT_FALSE(ConfigureKAVRIInterface(handleOf(0x0101, 2)));
    EXPECT_EQ(errorText(), "KAVRI interface is not initialized");
}

// Functions without a selection step name the missing interface instead of
// using a null object.
TEST(FlatBeforeInit, ScienceClosesAndUsbReadsFailWithText)
{
    const unsigned long usb = handleOf(0x0101, KAVRI_IF_USB);
    uint16_t words[4] = {};
    struct Case {
        const char* name;
        std::function<long long()> call;
        long long failure;
    };
    const Case cases[] = {
        {"CloseCamlink", [] { return KAVRI_CloseCamlinkScienceInterface(0, 1); }, 1},
        {"CloseUSB", [&] { return KAVRI_CloseUSBScienceInterface(usb, 1); }, 1},
        {"ReadUSBFrame", [&] { return (long long)(intptr_t)KAVRI_ReadUSBScienceFrame(usb, 10); }, 0},
        {"ReadUSBData", [&] { return KAVRI_ReadUSBScienceData(usb, 10, 4, words); }, 0},
    };
    for (const Case& c : cases) {
        // A different text is set first, so each check shows the call replaced it.
        KAVRI_ReadGigeScienceData(usb, 0, 0, nullptr); // another text first
        EXPECT_EQ(c.call(), c.failure) << c.name;
        EXPECT_EQ(errorText(), "KAVRI interface is not initialized") << c.name;
    }
    // The query needs no interface and answers 0.
    EXPECT_EQ(KAVRI_AvailableScienceData(usb), 0);
}

TEST(FlatInit, UsesTheProgramsQtApplicationAndKeepsItsObjectOnASecondInit)
{
    QCoreApplication* own = QCoreApplication::instance();
    // The test's main creates the Qt application, so init must use it and not make its own.
    ASSERT_NE(own, nullptr); // the test main made one
    EmulatedCards cards;
    ASSERT_EQ(KAVRI_Init(), 0);
    // KAVRI_Init kept the program's application object.
    EXPECT_EQ(QCoreApplication::instance(), own);
    EXPECT_EQ(testConnection(), 3);
    uint16_t n = 0;
    KAVRI_CardInfo* list = nullptr;
    ASSERT_EQ(KAVRI_CheckInterfaces(0, nullptr, 0, &n, &list), 0) << errorText();
    // A second init leaves the object, and so the card list, in place.
    ASSERT_EQ(KAVRI_Init(), 0);
    // The handle still resolves after the second init, so the card list from the first discovery
    // survived.
    EXPECT_NE(KAVRI_GetHandle(EmulatedCards::kCardId, KAVRI_IF_GIGE), 0u) << errorText();
    EXPECT_EQ(KAVRI_Free(), 0);
    // Free releases the card list and the connection.
    EXPECT_EQ(m_cardInfo, nullptr);
    EXPECT_EQ(testConnection(), 0);
    // A second Free with nothing held still returns 0.
    EXPECT_EQ(KAVRI_Free(), 0); // nothing left to free
}

TEST(FlatInit, HandleBeforeDiscoveryNamesTheMissingListEntry)
{
    ASSERT_EQ(KAVRI_Init(), 0);
    // Init alone fills no card list, so any handle request names the missing list entry.
    EXPECT_EQ(KAVRI_GetHandle(0x0101, KAVRI_IF_GIGE), 0u);
    EXPECT_EQ(errorText(), "This interface is not available in the existing list. Check Interface!");
    KAVRI_Free();
}

TEST_F(FlatTest, CardRecordsCarryTheCardAndNothingStale)
{
    // The fixture's records are the library's own card list.
    ASSERT_EQ(m_cardInfo, records);
    // The test does not rely on the order of the two cards in the list.
    const int first = records[0].cardId == EmulatedCards::kCardId ? 0 : 1;
    EXPECT_EQ(records[1 - first].cardId, 0x0202);
    const KAVRI_CardInfo& card = records[first];
    EXPECT_EQ(card.cardId, EmulatedCards::kCardId);
    EXPECT_FALSE(card.bUart);
    EXPECT_TRUE(card.bGigE);
    EXPECT_TRUE(card.bUsb);
    const uint8_t ip[4] = {127, 1, 1, 1};
    EXPECT_EQ(std::memcmp(card.ipAddress, ip, 4), 0);
    EXPECT_EQ(card.gigeSpeed, 1000);
    EXPECT_STREQ(card.usbSerial, EmulatedCards::kUsbSerial);
    EXPECT_EQ(card.usbVersion, 0x30);
    EXPECT_STREQ(card.firmwareNames[0], "KAVRI SIDECAR firmware");
    EXPECT_STREQ(card.firmwareNames[1], "KAVRI ACADIA firmware");
    // The padding byte and every byte after a string's end are zero.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&card);
    // Byte 9 is the record's padding byte, so it must read as zero.
    EXPECT_EQ(bytes[9], 0);
    // Checks every byte from a string's terminator to the end of its field, so no stale bytes
    // remain.
    auto zeroAfterText = [](const char* field, size_t size) {
        for (size_t i = std::strlen(field); i < size; ++i)
            if (field[i] != 0)
                return false;
        return true;
    };
    EXPECT_TRUE(zeroAfterText(card.portName, sizeof card.portName));
    EXPECT_TRUE(zeroAfterText(card.usbSerial, sizeof card.usbSerial));
    EXPECT_TRUE(zeroAfterText(card.firmwareNames[0], sizeof card.firmwareNames[0]));
    EXPECT_TRUE(zeroAfterText(card.firmwareNames[1], sizeof card.firmwareNames[1]));
}

TEST_F(FlatTest, NullOutPointersAndAddressListFailWithText)
{
    uint16_t n = 0;
    KAVRI_CardInfo* list = nullptr;
    const char* const nullText = "Invalid input: a pointer argument is null";
    // A non-zero address count with a null address list is refused.
    EXPECT_EQ(KAVRI_CheckInterfaces(0, nullptr, 2, &n, &list), 1);
    EXPECT_EQ(errorText(), nullText);
    EXPECT_EQ(KAVRI_CheckInterfaces(0, nullptr, 0, nullptr, &list), 1);
    EXPECT_EQ(errorText(), nullText);
    // A null list pointer is refused, and no card list is kept.
    EXPECT_EQ(KAVRI_CheckInterfaces(0, nullptr, 0, &n, nullptr), 1);
    EXPECT_EQ(m_cardInfo, nullptr);
    // A null out-value for a register read is refused before any access.
    EXPECT_EQ(KAVRI_ReadKAVRIReg(gige, 1, 0xFFFC, nullptr), 1);
    EXPECT_EQ(errorText(), nullText);
}

TEST_F(FlatTest, HandleRequestsCheckTheLinkType)
{
    // Link values 0, 4 and -1 are not link types, so GetHandle refuses them.
    for (int link : {0, 4, -1}) {
        EXPECT_EQ(KAVRI_GetHandle(EmulatedCards::kCardId, link), 0u) << link;
        EXPECT_EQ(errorText(), "Invalid connection") << link;
    }
    // UART is a link type, but this card has no UART entry in the list.
    EXPECT_EQ(KAVRI_GetHandle(EmulatedCards::kCardId, KAVRI_IF_UART), 0u);
    EXPECT_EQ(errorText(), "This interface is not available in the existing list. Check Interface!");
    EXPECT_EQ(gige, handleOf(EmulatedCards::kCardId, KAVRI_IF_GIGE));
    EXPECT_EQ(usb, handleOf(EmulatedCards::kCardId, KAVRI_IF_USB));
}

TEST(FlatHandle, ConnectionIsTheLowFourBits)
{
    // 0x00120002 has 2 in its low four bits, which is the GigE type.
    EXPECT_EQ(KAVRI_GetConnectionByHandle(handleOf(0x12, 2)), KAVRI_IF_GIGE);
    // 0x1F keeps only its low four bits, 15, even though 15 is no link type.
    EXPECT_EQ(int(KAVRI_GetConnectionByHandle(0x1F)), 15);
    // The bits above the low four are ignored, even when they are a sign extension.
    EXPECT_EQ(int(KAVRI_GetConnectionByHandle(0xFFFFFFFF80000003ul)), 3);
}

TEST_F(FlatTest, HandleWithOtherBitsPassesOnlyWhileItsCardAndLinkAreCurrent)
{
    // Bit 4 is set, but the low four bits still give GigE for this card.
    const unsigned long marked = gige | 0x0010;
    ASSERT_NE(KAVRI_GetHandle(EmulatedCards::kCardId, KAVRI_IF_GIGE), 0u);
    // The marked handle passes only while GigE on this card is current.
    EXPECT_TRUE(ConfigureKAVRIInterface(marked));
    ASSERT_TRUE(ConfigureKAVRIInterface(usb));
    // After switching to USB, the marked handle is refused.
    EXPECT_FALSE(ConfigureKAVRIInterface(marked));
    EXPECT_EQ(errorText(), "Invalid handle for interface configuration");
    // The failed step switched to its card and link already, so now it passes.
    uint32_t value = 0;
    // The refused step had already made GigE on this card current, so the same marked handle now
    // reads the card id.
    EXPECT_EQ(KAVRI_ReadKAVRIReg(marked, 1, 0xFFFC, &value), 0) << errorText();
    EXPECT_EQ(value, EmulatedCards::kCardId);
}

// Every function with a selection step fails a handle without link type (or
// without card id) at once, with its failure result and the step's text.
TEST_F(FlatTest, EveryHandleFunctionRefusesAnIncompleteHandle)
{
    // Out-values are preset, so the checks after the loop show that no refused call wrote any of
    // them.
    uint32_t word = 0x5A5A;
    uint32_t words[4] = {};
    uint16_t half = 0x5A5A;
    uint16_t counters[33] = {};
    bool flag = true;
    float value = 1.5f;
    float values[79] = {};
    int codes[5] = {};
    int items[1] = {0};
    int16_t buffers = 0;
    int kb = 0;
    struct Case {
        const char* name;
        std::function<long long(unsigned long)> call;
        long long failure;
        // When null, the expected text is the one for the bad handle, which the selection step
        // leaves.
        const char* text; // null: the selection step's
    };
    const Case cases[] = {
        {"GetAvailableKAVRIs", [](unsigned long h) { return KAVRI_GetAvailableKAVRIs(h); }, 0, nullptr},
        {"GetAvailableASICs", [](unsigned long h) { return KAVRI_GetAvailableASICs(h); }, 0, nullptr},
        {"ReadKAVRIReg", [&](unsigned long h) { return KAVRI_ReadKAVRIReg(h, 1, 0, &word); }, 1, nullptr},
        {"WriteKAVRIReg", [](unsigned long h) { return KAVRI_WriteKAVRIReg(h, 1, 0, 0); }, 1,
         "Invalid ConfigureKAVRIInterface"},
        {"WriteKAVRIBlock", [&](unsigned long h) { return KAVRI_WriteKAVRIBlock(h, 1, 0, words, 4); }, 1, nullptr},
        {"ReadKAVRIBlock", [&](unsigned long h) { return KAVRI_ReadKAVRIBlock(h, 1, 0, words, 4); }, 1, nullptr},
        {"WriteASICReg", [](unsigned long h) { return KAVRI_WriteASICReg(h, 1, 0, 0, false); }, 1, nullptr},
        {"ReadASICReg", [&](unsigned long h) { return KAVRI_ReadASICReg(h, 1, 0, &word, false, false); }, 1, nullptr},
        {"WriteASICBlock", [&](unsigned long h) { return KAVRI_WriteASICBlock(h, 1, 0, words, 4, false); }, 1,
         nullptr},
        {"ReadASICBlock", [&](unsigned long h) { return KAVRI_ReadASICBlock(h, 1, 0, words, 4, false, false); }, 1,
         nullptr},
        {"loadKAVRIFirmware", [&](unsigned long h) { return KAVRI_loadKAVRIFirmware(h, 1, true, &word); }, 1, nullptr},
        {"DownloadKAVRIFile", [](unsigned long h) { return KAVRI_DownloadKAVRIFile(h, 1, "x.kvr"); }, 1, nullptr},
        {"DownloadASICFile", [](unsigned long h) { return KAVRI_DownloadASICFile(h, 1, "x.mcd", false); }, 1,
         nullptr},
        {"DownloadLoadfile", [](unsigned long h) { return KAVRI_DownloadLoadfile(h, 1, 1, "x.txt", false); }, 1,
         nullptr},
        {"ClosePort", [](unsigned long h) { return KAVRI_ClosePort(h); }, 1, nullptr},
        {"ResetErrorCounters", [](unsigned long h) { return KAVRI_ResetErrorCounters(h, 1); }, 1, nullptr},
        {"SetKAVRIPhaseShift", [](unsigned long h) { return KAVRI_SetKAVRIPhaseShift(h, 1, 3); }, 1, nullptr},
        {"GetKAVRIPhaseShift", [&](unsigned long h) { return KAVRI_GetKAVRIPhaseShift(h, 1, &half); }, 1, nullptr},
        {"GetErrorCounters", [&](unsigned long h) { return KAVRI_GetErrorCounters(h, 1, counters); }, 1, nullptr},
        {"GetAcadiaAddressIncrement", [&](unsigned long h) { return KAVRI_GetAcadiaAddressIncrement(h, 1, &flag); },
         1, nullptr},
        {"SetAcadiaAddressIncrement", [](unsigned long h) { return KAVRI_SetAcadiaAddressIncrement(h, 1, true); }, 1,
         nullptr},
        {"ConfigureCamLinkInterface",
         [&](unsigned long h) { return KAVRI_ConfigureCamLinkInterface(h, 1, 0, "x.dcf", 0, 8, 8, &buffers); }, 1,
         nullptr},
        {"ConfigureGigeScienceInterface",
         [&](unsigned long h) { return KAVRI_ConfigureGigeScienceInterface(h, 1, 0, 64, 42307, &kb); }, 1, nullptr},
        {"ConfigureUSBScienceInterface",
         [](unsigned long h) { return KAVRI_ConfigureUSBScienceInterface(h, 1, 0, 64, 2); }, 1, nullptr},
        {"SetVoltage", [](unsigned long h) { return KAVRI_SetVoltage(h, 1, 0, 1.0f); }, 1, nullptr},
        {"GetVoltage", [&](unsigned long h) { return KAVRI_GetVoltage(h, 1, 0, &value); }, 1, nullptr},
        {"EnablePower", [&](unsigned long h) { return KAVRI_EnablePower(h, 1, items, 1); }, 1, nullptr},
        {"DisablePower", [&](unsigned long h) { return KAVRI_DisablePower(h, 1, items, 1); }, 1, nullptr},
        {"SetPower", [](unsigned long h) { return KAVRI_SetPower(h, 1, 0, true); }, 1, nullptr},
        {"GetPower", [&](unsigned long h) { return KAVRI_GetPower(h, 1, 0, &flag); }, 1, nullptr},
        {"SetTelemetryConfiguration",
         [](unsigned long h) { return KAVRI_SetTelemetryConfiguration(h, 1, 0, 0, 0, 0, 0); }, 1, nullptr},
        {"GetTelemetryConfiguration",
         [&](unsigned long h) {
             return KAVRI_GetTelemetryConfiguration(h, 1, &codes[0], &codes[1], &codes[2], &codes[3], &codes[4]);
         },
         1, nullptr},
        {"GetTelemetry", [&](unsigned long h) { return KAVRI_GetTelemetry(h, 1, 0, &value); }, 1, nullptr},
        {"GetTelemetrySet", [&](unsigned long h) { return KAVRI_GetTelemetrySet(h, 1, items, 1, values); }, 1,
         nullptr},
        {"GetTelemetryAll", [&](unsigned long h) { return KAVRI_GetTelemetryAll(h, 1, values); }, 1, nullptr},
    };
    struct BadHandle {
        unsigned long handle;
        const char* text;
    };
    // The handles lack a link type, lack a card id, or name a card 0x0777 that is not in the list.
    const BadHandle badHandles[] = {
        {handleOf(0x12, 0), "Invalid input handle"},
        {handleOf(0, KAVRI_IF_GIGE), "Invalid input handle"},
        {handleOf(0x0777, KAVRI_IF_GIGE), "Invalid handle for interface configuration"},
    };
    // The journal is cleared, so the check at the end shows the refusals reached no card.
    cards.sim.journal().clear();
    for (const BadHandle& bad : badHandles) {
        for (const Case& c : cases) {
            EXPECT_EQ(c.call(bad.handle), c.failure) << c.name << " " << bad.text;
            EXPECT_EQ(errorText(), c.text ? c.text : bad.text) << c.name;
        }
    }
    EXPECT_EQ(word, 0x5A5Au);
    EXPECT_EQ(half, 0x5A5A);
    EXPECT_TRUE(flag);
    EXPECT_EQ(value, 1.5f);
    EXPECT_TRUE(cards.sim.journal().entries().empty()) << "no card traffic";
}

// The demo chains with the wider topology, found by one discovery.
class FlatWideChain : public ::testing::Test {
protected:
    // Each test starts with one discovery by search over the wide topology.
    void SetUp() override
    {
        ASSERT_EQ(KAVRI_Init(), 0);
        ASSERT_EQ(KAVRI_CheckInterfaces(0, nullptr, 0, &n, &list), 0) << errorText();
    }
    void TearDown() override { KAVRI_Free(); }

    // Members are built before SetUp runs, so the emulated chain exists when SetUp starts the
    // discovery.
    EmulatedCards cards{kWideTopology};
    uint16_t n = 0;
    KAVRI_CardInfo* list = nullptr;
};

TEST_F(FlatWideChain, AddressListFindsModulesThatDoNotAnswerTheSearch)
{
    // The search finds three cards, and card 0x0404's module stays silent to it.
    EXPECT_EQ(n, 3);
    const uint8_t addresses[8] = {127, 1, 1, 9, 127, 1, 1, 4}; // nothing answers at the first
    ASSERT_EQ(KAVRI_CheckInterfaces(0, addresses, 2, &n, &list), 1);
    // The silent first address leaves a text, so the call returns 1 and hands out no list.
    EXPECT_EQ(n, 0); // the silent address leaves a text: no card list is handed out
    EXPECT_EQ(list, nullptr);
    EXPECT_FALSE(errorText().empty());
    // The cards are in the interface's list nevertheless.
    EXPECT_NE(KAVRI_GetHandle(0x0404, KAVRI_IF_GIGE), 0u) << errorText();
    ASSERT_EQ(KAVRI_CheckInterfaces(0, addresses + 4, 1, &n, &list), 0) << errorText();
    // With only the answering address, the list grows to four, and card 0x0404 is among them.
    ASSERT_EQ(n, 4);
    bool found = false;
    for (int i = 0; i < n; ++i)
        found = found || (list[i].cardId == 0x0404 && list[i].ipAddress[3] == 4 && list[i].bGigE);
    EXPECT_TRUE(found);
}

TEST_F(FlatWideChain, CardIdFrom0x8000GivesASignExtendedHandle)
{
    // 0x8000 shifted left by 16 sets bit 31, so the handle is sign-extended to 64 bits:
    // 0xFFFFFFFF80000002.
    const unsigned long wide = KAVRI_GetHandle(0x8000, KAVRI_IF_GIGE);
    EXPECT_EQ(wide, 0xFFFFFFFF80000002ul);
    // Only the low 32 bits are kept, without the sign extension.
    const unsigned long cut = wide & 0xFFFFFFFFul;
    // The cut handle passes only while card 0x8000 on GigE is current.
    EXPECT_TRUE(ConfigureKAVRIInterface(cut)); // its card and link are current
    ASSERT_NE(KAVRI_GetHandle(EmulatedCards::kCardId, KAVRI_IF_GIGE), 0u);
    // Once another card is current, the cut handle is refused.
    EXPECT_FALSE(ConfigureKAVRIInterface(cut));
    EXPECT_EQ(errorText(), "Invalid handle for interface configuration");
    uint32_t id = 0;
    // The full sign-extended handle selects card 0x8000 again.
    EXPECT_EQ(KAVRI_ReadKAVRIReg(wide, 1, 0xFFFC, &id), 0) << errorText();
    EXPECT_EQ(id, 0x8000u);
}

TEST(FlatDiscovery, TextLeftByDiscoveryHandsOutNoCardsButKeepsThemUsable)
{
    // Slots 1 and 2 of this module do not answer; its card sits in slot 3.
    EmulatedCards cards("bus C\ncard C 3 0x0303 basemode\nmodule 127.1.1.3 C\n");
    ASSERT_EQ(KAVRI_Init(), 0);
    // n starts at 9, so the check shows the failed discovery sets it to 0.
    uint16_t n = 9;
    KAVRI_CardInfo* list = nullptr;
    // The silent slots leave a text, so discovery returns 1 and hands out no list.
    EXPECT_EQ(KAVRI_CheckInterfaces(0, nullptr, 0, &n, &list), 1);
    EXPECT_FALSE(errorText().empty());
    EXPECT_EQ(n, 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(m_cardInfo, nullptr);
    // The card in slot 3 is in the library's list and can be used.
    const unsigned long handle = KAVRI_GetHandle(0x0303, KAVRI_IF_GIGE);
    ASSERT_NE(handle, 0u) << errorText();
    uint32_t id = 0;
    EXPECT_EQ(KAVRI_ReadKAVRIReg(handle, 0x04, 0xFFFC, &id), 0) << errorText();
    EXPECT_EQ(id, 0x0303u);
    KAVRI_Free();
}

TEST(FlatDiscovery, FindingNoCardFreesThePreviousList)
{
    // Held by a pointer, so the cards can be removed in the middle of the test.
    auto cards = std::make_unique<EmulatedCards>();
    ASSERT_EQ(KAVRI_Init(), 0);
    uint16_t n = 0;
    KAVRI_CardInfo* list = nullptr;
    ASSERT_EQ(KAVRI_CheckInterfaces(0, nullptr, 0, &n, &list), 0) << errorText();
    ASSERT_EQ(n, 2);
    cards.reset(); // the cards go away
    // Finding no card is not a failure: it returns 0, sets n to 0, and frees the list found
    // earlier.
    EXPECT_EQ(KAVRI_CheckInterfaces(0, nullptr, 0, &n, &list), 0) << errorText();
    EXPECT_EQ(n, 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(m_cardInfo, nullptr);
    KAVRI_Free();
}
