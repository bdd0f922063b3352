// Firmware slots and kind against the emulated card: the reload and its
// verification, the kind word, and the slot names read through the SPI window.
#include "cardbench.h"
#include "faultbuilder.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <chrono>
#include <thread>

using kavrisim::FaultKind;
using kavrisim::FirmwareSlot;
using Bytes = std::vector<uint8_t>;

namespace {

class Firmware : public ::testing::Test {
protected:
    void SetUp() override { bench.attach(kavri, KAVRI_IF_UART); }
    void setSlot(int slot, FirmwareSlot fw, int card = 1)
    {
        std::lock_guard<std::mutex> lock(bench.sim.modelMutex());
        bench.sim.bus("A").card(card)->firmware[slot - 1] = fw;
    }
    void use(KAVRI_InterfaceType link) { kavri.SetCurrentInterfaceType(CardBench::kCardId, link); }
    size_t framesSoFar(KAVRI_InterfaceType link) { return bench.frames(link).size(); }
    std::string text() { return kavri.ErrorString().toStdString(); }

    CardBench bench;
    KavriInterface kavri{nullptr};
};

FirmwareSlot slot(const std::string& name, uint16_t word, int loadMs = 0)
{
    FirmwareSlot fw;
    fw.name = name;
    fw.kindWord = word;
    fw.loadMs = loadMs;
    return fw;
}

} // namespace

TEST_F(Firmware, LoadReturnsTheFirstNonZeroWordAtOnce)
{
    setSlot(2, slot("SIDECAR v2", KAVRI_FW_SIDECAR));
    EXPECT_EQ(kavri.LoadKAVRIFirmware(false, 0x0101), KAVRI_FW_SIDECAR); // only the low byte is the mask
    // One read: the poll's pause comes only before a read that follows.
    auto frames = bench.frames(KAVRI_IF_UART);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], (Bytes{0x08, 0x01, 0x10, 0x08, 0x00, 0x02}));
    EXPECT_EQ(frames[1], (Bytes{0x88, 0x01, 0xFF, 0xFB}));
    EXPECT_EQ(kavri.m_firmwareType, KAVRI_FW_SIDECAR);
}

// The card reconfigures for 300 ms; the library polls every 100 ms, and the
// ASICs then answer as the new kind.
TEST_F(Firmware, LoadWaitsForTheCardAndTheAsicsFollowTheNewKind)
{
    setSlot(1, slot("ACADIA v1", KAVRI_FW_ACADIA, 300));
    // The count of reads follows the card's 20 ms reply limit: a reply
    // late on a loaded machine costs one more read, which the count allows.
    const SerialReplyLimit cardsOwn(kavri_internal::kUartShortReplyLimitMs);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(kavri.LoadKAVRIFirmware(true, 0x01), KAVRI_FW_ACADIA);
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_LT(clock.elapsed(), 1500);
    const size_t reads = bench.frames(KAVRI_IF_UART).size() - 1;
    EXPECT_GE(reads, 3u);
    EXPECT_LE(reads, 5u);
    EXPECT_EQ(kavri.GetAvailableASICs(), 0x03); // card 1 serves ASICs 1 and 2
    EXPECT_EQ(text(), "GetAvailableASICs failed at reading ACADIA3 regs");
}

TEST_F(Firmware, LoadGoesOnThroughAFailedReadBack)
{
    setSlot(2, slot("ACADIA", KAVRI_FW_ACADIA, 150));
    bench.sim.addFault(Fault(FaultKind::Silence).at(KAVRI_REG_FIRMWARE_TYPE));
    EXPECT_EQ(kavri.LoadKAVRIFirmware(false, 0x01), KAVRI_FW_ACADIA);
}

// A slot holding no loadable firmware: the card never reports a kind again.
TEST_F(Firmware, LoadGivesUpAfterElevenSeconds)
{
    setSlot(1, slot("", 0));
    kavri.m_firmwareType = KAVRI_FW_SIDECAR;
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(kavri.LoadKAVRIFirmware(true, 0x01), 0);
    const qint64 ms = clock.elapsed();
    std::printf("firmware load verification gave up after %lld ms\n", static_cast<long long>(ms));
    EXPECT_GE(ms, 11000);
    EXPECT_LT(ms, 13500);
    EXPECT_EQ(text(), "Verification of KAVRI firmware load failed: readback of hFFFB=0");
    EXPECT_EQ(kavri.m_firmwareType, 0);
}

TEST_F(Firmware, FailedLoadWriteKeepsTheKind)
{
    use(KAVRI_IF_USB);
    bench.sim.addFault(Fault(FaultKind::UsbWriteFail));
    kavri.m_firmwareType = KAVRI_FW_ACADIA;
    EXPECT_EQ(kavri.LoadKAVRIFirmware(true, 0x01), 0);
    EXPECT_EQ(text(), "LoadKAVRIFirmware failed: Failed to write to USB port!");
    EXPECT_EQ(kavri.m_firmwareType, KAVRI_FW_ACADIA);
}

TEST_F(Firmware, KindWordQueryAndSetting)
{
    struct Case {
        uint16_t word;
        KAVRI_ASICType type;
    } cases[] = {{KAVRI_FW_BASEMODE, KAVRI_ASIC_BASEMODE},
                 {KAVRI_FW_SIDECAR, KAVRI_ASIC_SIDECAR},
                 {KAVRI_FW_ACADIA, KAVRI_ASIC_ACADIA},
                 {0x1234, KAVRI_ASIC_NONE}};
    for (const Case& c : cases) {
        bench.sim.setCardReg("A", 1, KAVRI_REG_FIRMWARE_TYPE, c.word);
        EXPECT_EQ(kavri.GetAsicType(0x01), c.type);
        EXPECT_EQ(kavri.m_firmwareType, c.word);
        kavri.SetAsicType(KAVRI_ASIC_NONE);
        kavri.SetAsicType(c.type);
        EXPECT_EQ(kavri.m_firmwareType, c.type == KAVRI_ASIC_NONE ? 0 : c.word);
    }
    kavri.SetAsicType(static_cast<KAVRI_ASICType>(7));
    EXPECT_EQ(kavri.m_firmwareType, 0);

    kavri.m_firmwareType = KAVRI_FW_SIDECAR;
    EXPECT_EQ(kavri.GetAsicType(0x02), KAVRI_ASIC_NONE); // slot 2 holds no card
    EXPECT_EQ(text(), "Reading KAVRI register (0xFFFB) for ASIC type failed. Reading SerialPort " +
                          kavri.m_serialPort.portName().toStdString() + " timeout! expect 5 bytes, Received 0 bytes");
    EXPECT_EQ(kavri.m_firmwareType, 0);
}

TEST_F(Firmware, NamesAsTheEepromHoldsThem)
{
    FirmwareSlot blank = slot("  SIDECAR 2.1 ", KAVRI_FW_SIDECAR);
    FirmwareSlot zeros = slot("ACADIA 1.0", KAVRI_FW_ACADIA);
    zeros.padding = '\0';
    setSlot(1, blank);
    setSlot(2, zeros);
    QStringList names;
    ASSERT_TRUE(kavri.GetKAVRIFirmwareNames(names, 0x01)) << text();
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names[0], "SIDECAR 2.1");                                    // blanks trimmed
    EXPECT_EQ(names[1], QString("ACADIA 1.0") + QString(116, QChar(0)));   // zero bytes kept

    auto frames = bench.frames(KAVRI_IF_UART);
    const Bytes expected[] = {
        {0x48, 0x01, 0x10, 0x00, 0x00, 0x04, 0, 0, 0, 0, 0x10, 0x00, 0x00, 0x9F, 0x00, 0x02},
        {0x08, 0x01, 0x10, 0x00, 0x00, 0x01},
        {0x08, 0x01, 0x10, 0x01, 0x00, 0x04},
        {0xC8, 0x01, 0x3F, 0x80, 0x00, 0x80},
        {0x48, 0x01, 0x10, 0x00, 0x00, 0x04, 0, 0, 0, 0, 0x10, 0x00, 0x00, 0xEF, 0x00, 0x02},
        {0x08, 0x01, 0x10, 0x00, 0x00, 0x01},
        {0x08, 0x01, 0x10, 0x01, 0x00, 0x04},
        {0xC8, 0x01, 0x3F, 0x80, 0x00, 0x80},
        {0x08, 0x01, 0x10, 0x01, 0x00, 0x00},
        {0x08, 0x01, 0x10, 0x00, 0x00, 0x00},
    };
    ASSERT_EQ(bench.frameAt(KAVRI_IF_UART, 9), expected[9]);
    frames = bench.frames(KAVRI_IF_UART);
    ASSERT_EQ(frames.size(), 10u);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(frames[i], expected[i]) << "frame " << i;
}

// The window shows a name only after the set-up the card's SPI controller
// needs: without it, the same reads give no name.
TEST_F(Firmware, WindowWithoutSetUpShowsNoName)
{
    setSlot(1, slot("SIDECAR", KAVRI_FW_SIDECAR));
    unsigned int window[2] = {};
    ASSERT_TRUE(kavri.WriteKAVRIReg(0x1000, 1, 0x01));
    ASSERT_TRUE(kavri.WriteKAVRIReg(0x1001, 4, 0x01));
    ASSERT_TRUE(kavri.ReadKAVRIBlock(0x3F80, 2, window, 0x01));
    EXPECT_NE(window[0], 0xA596u);

    FirmwareSlot none = slot("", KAVRI_FW_SIDECAR);
    none.markers = false;
    setSlot(1, none);
    QStringList names;
    ASSERT_TRUE(kavri.GetKAVRIFirmwareNames(names, 0x01));
    EXPECT_EQ(names, (QStringList{"no available firmware", ""}));
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the closing write reached the card
    EXPECT_EQ(bench.sim.cardReg("A", 1, 0x1000), 0);            // the SPI interface is left off
}

// The n-th frame of the name read fails; the SPI interface is closed, and the
// texts tell which step failed (when the close failed too, that instead).
TEST_F(Firmware, NameReadFailuresTellTheStep)
{
    const std::string link = "Failed to write to USB port!";
    struct Case {
        int failingWrite;
        int failures;
        std::string text;
        int names;
    } cases[] = {
        {0, 1, "Checking firmware name failed. Cannot configure EEPROM SPI controller." + link, 0},
        {1, 1, "Checking firmware name failed. Cannot enable EEPROM SPI interface. " + link, 0},
        {2, 1, "Checking firmware name failed. Cannot enable EEPROM SPI interface." + link, 0},
        {3, 1, "Reading of slot 1 kavri firmware name failed" + link, 0},
        {4, 1, "Checking firmware name failed. Cannot configure EEPROM SPI controller." + link, 1},
        {5, 1, "Checking slot 2 firmware name by enabling SPI handling failed" + link, 1},
        {6, 1, "Checking slot 2 firmware by enabling SPI read mode failed" + link, 1},
        {7, 1, "Reading of slot 2 kavri firmware name failed" + link, 1},
        {0, 2, "Checking firmware name failed. Cannot configure EEPROM SPI controller.Close SPI also failed", 0},
        {3, 2, "Reading of slot 1 kavri firmware name failedClose SPI also failed", 0},
        {7, 2, "Close SPI also failed", 1},
    };
    use(KAVRI_IF_USB);
    setSlot(1, slot("SIDECAR", KAVRI_FW_SIDECAR));
    for (const Case& c : cases) {
        bench.sim.clearFaults();
        bench.sim.addFault(Fault(FaultKind::UsbWriteFail).after(c.failingWrite).times(c.failures));
        QStringList names;
        const size_t before = framesSoFar(KAVRI_IF_USB);
        EXPECT_FALSE(kavri.GetKAVRIFirmwareNames(names, 0x01)) << c.failingWrite;
        EXPECT_EQ(text(), c.text) << c.failingWrite << "/" << c.failures;
        ASSERT_EQ(names.size(), c.names);
        if (c.names) {
            EXPECT_EQ(names[0], "SIDECAR");
        }
        // The card takes in the last write after the call returned (writes are not answered).
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (c.failures == 1) { // the last frame the card took switched the SPI interface off
            ASSERT_GT(framesSoFar(KAVRI_IF_USB), before);
            EXPECT_EQ(bench.frames(KAVRI_IF_USB).back(), (Bytes{0x08, 0x01, 0x10, 0x00, 0x00, 0x00}))
                << c.failingWrite;
        }
    }
}
