// The register protocol over every link: the exact frames the card receives,
// the replies the library accepts, and the texts of the failed checks.
#include "cardbench.h"
#include "faultbuilder.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

using kavrisim::FaultKind;
using Bytes = std::vector<uint8_t>;

// Each test runs once per link, on a fresh fixture whose SetUp attaches the object to the bench on
// that link. This way the same frame and register checks cover UART, GigE and USB.
class RegisterProtocol : public ::testing::TestWithParam<KAVRI_InterfaceType> {
protected:
    void SetUp() override { bench.attach(kavri, link()); }
    KAVRI_InterfaceType link() const { return GetParam(); }
    // Queues a fault of the given kind on this test's link only, with the value and byte count the
    // fault builder takes.
    void fault(FaultKind kind, int value = 0xFF, int bytes = 1)
    {
        bench.sim.addFault(Fault(kind).on(bench.linkName(link())).value(value).bytes(bytes));
    }
    // The next frame the card received since the last call.
    Bytes nextFrame() { return bench.frameAt(link(), m_framesSeen++); }

    CardBench bench;
    KavriInterface kavri{nullptr};

private:
    // Counts the frames nextFrame has already handed out, so each call returns the next frame in
    // order; every new fixture starts it at zero.
    size_t m_framesSeen = 0;
};

// Makes one instance per link, each named by linkTestName.
INSTANTIATE_TEST_SUITE_P(Links, RegisterProtocol, ::testing::Values(KAVRI_IF_UART, KAVRI_IF_GIGE, KAVRI_IF_USB),
                         [](const auto& info) { return linkTestName(info.param); });

TEST_P(RegisterProtocol, CardRegisterWriteAndRead)
{
    // The frame is command 0x08, the mask's low byte, the address high byte first, then only the
    // value's low 16 bits: 0x1ABCD goes out as AB CD. Mask 0x05 has bits 0 and 2 set, so slots 1
    // and 3 both store the value.
    ASSERT_TRUE(kavri.WriteKAVRIReg(0x1234, 0x1ABCD, 0x05)) << kavri.ErrorString().toStdString();
    EXPECT_EQ(nextFrame(), (Bytes{0x08, 0x05, 0x12, 0x34, 0xAB, 0xCD}));
    EXPECT_EQ(bench.sim.cardReg("A", 1, 0x1234), 0xABCD);
    EXPECT_EQ(bench.sim.cardReg("A", 3, 0x1234), 0xABCD);

    bench.sim.setCardReg("A", 3, 0x1234, 0x5678);
    unsigned int value = 99;
    // Several cards selected: which one answers is the emulator's choice, not
    // the card's (the lowest present one; slot 2 is empty).
    ASSERT_TRUE(kavri.ReadKAVRIReg(0x1234, value, 0x06)) << kavri.ErrorString().toStdString();
    EXPECT_EQ(value, 0x5678u);
    // A single read frame carries command 0x88, the mask and the address, with no value bytes.
    EXPECT_EQ(nextFrame(), (Bytes{0x88, 0x06, 0x12, 0x34}));
}

TEST_P(RegisterProtocol, CardBlocksRoundTrip)
{
    for (int n : {1, 3, 1000}) {
        std::vector<unsigned int> values(n), back(n, 0);
        for (int i = 0; i < n; ++i)
            values[i] = 0x10000u + unsigned(i * 37); // upper bits are not sent
        ASSERT_TRUE(kavri.WriteKAVRIBlock(0x2000, n, values.data(), 0x01)) << n;
        Bytes frame = nextFrame();
        // Six header bytes come first, then two bytes per value.
        ASSERT_EQ(frame.size(), size_t(6 + 2 * n));
        // The header ends with the count minus one, high byte first: n=1000 sends 999 as 03 E7,
        // and n=1 sends 00 00.
        EXPECT_EQ((Bytes{frame.begin(), frame.begin() + 6}),
                  (Bytes{0x48, 0x01, 0x20, 0x00, uint8_t((n - 1) >> 8), uint8_t(n - 1)}));
        ASSERT_TRUE(kavri.ReadKAVRIBlock(0x2000, n, back.data(), 0x01)) << kavri.ErrorString().toStdString();
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(back[i], values[i] & 0xFFFF) << "n=" << n << " i=" << i;
        // The read request uses command 0xC8 with the same header and no values.
        EXPECT_EQ(nextFrame(), (Bytes{0xC8, 0x01, 0x20, 0x00, uint8_t((n - 1) >> 8), uint8_t(n - 1)}));
    }
}

TEST_P(RegisterProtocol, AsicWidthFollowsAddressAndFirmware)
{
    struct Case {
        uint16_t firmware;
        uint16_t address;
        size_t frameLength;
    } cases[] = {
        {0xAC1E, 0x6FFF, 6}, {0xAC1E, 0x7000, 7}, {0xACDA, 0x6FFF, 6}, {0xACDA, 0x7000, 6}, {0xBCDE, 0x7000, 6}};
    // With the final flag true, firmware 0xAC1E sends 24-bit values from address 0x7000 up
    // (command 0x30, seven bytes) and 16-bit values below it (0x20, six bytes). The other two
    // firmware types send 16 bits at either address.
    for (const Case& c : cases) {
        kavri.m_firmwareType = c.firmware;
        // Mask 0x0103 appears in the frame only as its low byte 0x03.
        ASSERT_TRUE(kavri.WriteASICReg(c.address, 0x123456, 0x0103, true));
        Bytes frame = nextFrame();
        ASSERT_EQ(frame.size(), c.frameLength) << std::hex << c.firmware << " " << c.address;
        EXPECT_EQ(frame[0], c.frameLength == 7 ? 0x30 : 0x20);
        EXPECT_EQ(frame[1], 0x03); // the low byte of the ASIC mask
    }
    EXPECT_EQ(bench.sim.asicReg("A", 1, 0x7000), 0x3456u); // ACADIA and BaseMode wrote 16 bits last
    kavri.m_firmwareType = 0xAC1E;
    ASSERT_TRUE(kavri.WriteASICReg(0x7000, 0x123456, 0x01, false));
    // With the flag false, the same write uses command 0x10 and carries all three value bytes 12
    // 34 56.
    EXPECT_EQ(nextFrame(), (Bytes{0x10, 0x01, 0x70, 0x00, 0x12, 0x34, 0x56}));
    unsigned int value = 0;
    // Reading with the first flag set sends 0x90 and returns all 24 bits. With the second flag set
    // it sends 0xA0, and the value comes back as its low 16 bits.
    ASSERT_TRUE(kavri.ReadASICReg(0x7000, value, 0x01, true, false));
    EXPECT_EQ(value, 0x123456u);
    EXPECT_EQ(nextFrame(), (Bytes{0x90, 0x01, 0x70, 0x00}));
    ASSERT_TRUE(kavri.ReadASICReg(0x7000, value, 0x01, false, true));
    EXPECT_EQ(value, 0x3456u);
    EXPECT_EQ(nextFrame(), (Bytes{0xA0, 0x01, 0x70, 0x00}));
}

TEST_P(RegisterProtocol, AsicBlocks)
{
    kavri.m_firmwareType = 0xAC1E;
    const unsigned int values[3] = {0x0A0B0C, 0x0D0E0F, 0x102030};
    // Block writes follow the single form: command 0x50, mask, address, count minus one (three
    // values give 00 02), then three bytes per value.
    ASSERT_TRUE(kavri.WriteASICBlock(0x7000, 3, values, 0x03, false));
    EXPECT_EQ(nextFrame(), (Bytes{0x50, 0x03, 0x70, 0x00, 0x00, 0x02, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10,
                                  0x20, 0x30}));
    unsigned int back[3] = {};
    // This reads with mask 0x02 only; slot 2 was among the slots written with 0x03, so it returns
    // the same three values.
    ASSERT_TRUE(kavri.ReadASICBlock(0x7000, 3, back, 0x02, true, false)) << kavri.ErrorString().toStdString();
    EXPECT_EQ(std::vector<unsigned>(back, back + 3), std::vector<unsigned>(values, values + 3));
    EXPECT_EQ(nextFrame(), (Bytes{0xD0, 0x02, 0x70, 0x00, 0x00, 0x02}));

    ASSERT_TRUE(kavri.WriteASICBlock(0x4000, 2, values, 0x10, true)); // ASIC 5
    // With the flag true, the block goes out as command 0x60 with only the low 16 bits of each
    // value: 0x0A0B0C becomes 0B 0C.
    EXPECT_EQ(nextFrame(), (Bytes{0x60, 0x10, 0x40, 0x00, 0x00, 0x01, 0x0B, 0x0C, 0x0E, 0x0F}));
    ASSERT_TRUE(kavri.ReadASICBlock(0x4000, 2, back, 0x10, false, true));
    EXPECT_EQ(back[0], 0x0B0Cu);
    EXPECT_EQ(back[1], 0x0E0Fu);
}

// A large block write right before a short read: over the serial link the
// block takes 0.38 s on the line at 115200 baud, and the read's 20 ms start
// only once it has left.
TEST_P(RegisterProtocol, LargeBlockWriteThenShortRead)
{
    kavri.m_firmwareType = 0xAC1E;
    std::vector<unsigned int> values(2000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = unsigned(i * 7);
    ASSERT_TRUE(kavri.WriteASICBlock(0x4000, int(values.size()), values.data(), 0x01, false))
        << kavri.ErrorString().toStdString();
    unsigned int value = 0;
    // The read asks for the block's last value, 0x4000 + 1999, so it checks the far end of what
    // was just written.
    ASSERT_TRUE(kavri.ReadASICReg(0x4000 + 1999, value, 0x01, false, false)) << kavri.ErrorString().toStdString();
    EXPECT_EQ(value, 1999u * 7);
    // This is the same check for a card block; 1000 * 7 = 7000 fits the 16 bits a card register
    // keeps.
    ASSERT_TRUE(kavri.WriteKAVRIBlock(0x2000, int(values.size()), values.data(), 0x01));
    ASSERT_TRUE(kavri.ReadKAVRIReg(0x2000 + 1000, value, 0x01)) << kavri.ErrorString().toStdString();
    EXPECT_EQ(value, 1000u * 7);
}

// Which status codes each read accepts: only the bits the library tests count.
TEST_P(RegisterProtocol, StatusCodesAccepted)
{
    struct Case {
        const char* what;
        int code;
        bool accepted;
    } cases[] = {
        {"card", 0x41, true},  {"card", 0x47, true},  {"card", 0x48, false}, {"card", 0xC0, false},
        {"asic", 0x20, true},  {"asic", 0x07, true},  {"asic", 0x08, false}, {"asic", 0x40, false},
        {"block16", 0x87, true}, {"block16", 0xA0, false}, {"block24", 0xA3, true}, {"block24", 0x80, false},
    };
    // Each case replaces the reply's status code. Card reads take 0x41 and 0x47 but not 0x48 or
    // 0xC0, so the bits in which 0x41 and 0x47 differ are not tested.
    for (const Case& c : cases) {
        fault(FaultKind::WrongStatus, c.code);
        unsigned int v = 0, block[2] = {};
        bool ok = false;
        std::string what = c.what;
        // Block cases read two values, 24-bit for block24 and 16-bit for block16, so the two width
        // forms are checked separately.
        if (what == "card")
            ok = kavri.ReadKAVRIReg(0x10, v, 1);
        else if (what == "asic")
            ok = kavri.ReadASICReg(0x10, v, 1, false, false);
        else
            ok = kavri.ReadASICBlock(0x10, 2, block, 1, what == "block24", false);
        EXPECT_EQ(ok, c.accepted) << c.what << " code " << std::hex << c.code << " "
                                  << kavri.ErrorString().toStdString();
        // Clearing after each case means every case starts with no fault queued.
        bench.sim.clearFaults();
    }
}

TEST_P(RegisterProtocol, FailedChecksNameCodeAndEcho)
{
    unsigned int v = 7;
    fault(FaultKind::WrongEcho);
    // A failed single read zeroes the output. The text shows the reply's code and the address it
    // echoed: here 0x0abd, for a request to 0x0abc.
    EXPECT_FALSE(kavri.ReadKAVRIReg(0x0abc, v, 1));
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(kavri.ErrorString(), "ReadKAVRIRegister failed: unexpected code 0x40 addr 0x0abd");

    fault(FaultKind::WrongStatus, 0x13);
    EXPECT_FALSE(kavri.ReadASICReg(0x0102, v, 1, false, false));
    EXPECT_EQ(kavri.ErrorString(), "ReadASICReg failed: unexpected readback code 0x13 addr 0x0102");

    unsigned int block[4] = {1, 2, 3, 4};
    fault(FaultKind::WrongStatus, 0x00);
    // The block text gives the echoed length, which is the count minus one, so four values show as
    // 0x0003.
    EXPECT_FALSE(kavri.ReadKAVRIBlock(0x0180, 4, block, 1));
    EXPECT_EQ(kavri.ErrorString(), "ReadKAVRIBlock failed: readback code 0x00addr 0x0180 len 0x0003");
    EXPECT_EQ(block[0], 1u); // untouched after a failed check

    fault(FaultKind::WrongEcho);
    EXPECT_FALSE(kavri.ReadASICBlock(0x4000, 2, block, 1, false, false));
    // Two values give len 0x0001, and the wrong echo again shows one past the requested address.
    EXPECT_EQ(kavri.ErrorString(), "ReadASICBlock failed: readback code=0x80 addr=0x4001 len=0x0001");
}

TEST_P(RegisterProtocol, CountsOutsideOneTo65536AreRefused)
{
    unsigned int values[2] = {};
    struct Case {
        int n;
        // Each case holds its own call, so one loop checks every method's text for the same bad
        // counts.
        std::function<bool()> call;
        QString text;
    } cases[] = {
        {0, [&] { return kavri.ReadKAVRIBlock(0, 0, values, 1); }, "ReadKAVRIBlock failed: blocks= 0"},
        {65537, [&] { return kavri.ReadKAVRIBlock(0, 65537, values, 1); }, "ReadKAVRIBlock failed: blocks= 65537"},
        {-1, [&] { return kavri.WriteKAVRIBlock(0, -1, values, 1); }, "WriteKAVRIBlock failed: blocks = -1"},
        {65537, [&] { return kavri.WriteKAVRIBlock(0, 65537, values, 1); }, "WriteKAVRIBlock failed: blocks = 65537"},
        {0, [&] { return kavri.WriteASICBlock(0, 0, values, 1, false); }, "WriteASICBlock failed: n=0"},
        {70000, [&] { return kavri.WriteASICBlock(0, 70000, values, 1, false); }, "WriteASICBlock failed: n=70000"},
        {0, [&] { return kavri.ReadASICBlock(0, 0, values, 1, false, false); }, "ReadASICBlock failed: blocks= 0"},
        {65537, [&] { return kavri.ReadASICBlock(0, 65537, values, 1, true, false); },
         "ReadASICBlock failed: blocks= 65537"},
        // The count is checked before the mask.
        {0, [&] { return kavri.ReadKAVRIBlock(0, 0, values, 0); }, "ReadKAVRIBlock failed: blocks= 0"},
        {4, [&] { return kavri.ReadKAVRIBlock(0, 4, values, 0); }, "ReadKAVRIBlock failed: invalid kavriId 0"},
    };
    for (auto& c : cases) {
        // Every failure here happens before anything is sent, which the frame check after the loop
        // relies on.
        EXPECT_FALSE(c.call()) << c.n;
        EXPECT_EQ(kavri.ErrorString(), c.text);
    }
    EXPECT_TRUE(bench.frames(link()).empty()); // nothing reached the card
}

TEST_P(RegisterProtocol, LargestBlockIsOneFrame)
{
    std::vector<unsigned int> values(65536), back(65536);
    for (int i = 0; i < 65536; ++i)
        values[i] = unsigned(i);
    values[KAVRI_REG_PWR_CTRL] |= 0x0002; // keeps the Ethernet module powered, whichever link carries the block
    // 65536 is the largest count the range check takes; the write and the read must each stay a
    // single frame.
    ASSERT_TRUE(kavri.WriteKAVRIBlock(0x0000, 65536, values.data(), 0x01)) << kavri.ErrorString().toStdString();
    ASSERT_TRUE(kavri.ReadKAVRIBlock(0x0000, 65536, back.data(), 0x01)) << kavri.ErrorString().toStdString();
    // Registers with a behaviour (counters, telemetry results, ...) need not keep
    // what was written: the card took in every value and answers what it holds.
    EXPECT_EQ(bench.sim.journal().entries(bench.linkName(link()))[0].frame.values, values);
    // The expected values are read straight from the emulator's card model. The model mutex is
    // held so the emulator cannot change the model during the loop.
    std::vector<unsigned int> held(65536);
    {
        std::lock_guard<std::mutex> lock(bench.sim.modelMutex());
        kavrisim::Bus& bus = bench.sim.bus("A");
        for (int i = 0; i < 65536; ++i)
            held[i] = bus.readCard(*bus.card(1), uint16_t(i), kavrisim::Clock::now());
    }
    EXPECT_EQ(back, held);
    ASSERT_EQ(bench.frames(link()).size(), 2u);
    // The write frame is the six-byte header plus two bytes for each of the 65536 values.
    EXPECT_EQ(bench.frames(link())[0].size(), 6u + 2 * 65536);
}

TEST_P(RegisterProtocol, ReadWithNobodySelectedFails)
{
    unsigned int v = 5;
    // Unlike block reads, a single read with mask 0 is not refused before sending.
    EXPECT_FALSE(kavri.ReadKAVRIReg(0x10, v, 0x00)); // sent unchanged, nobody answers
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(nextFrame(), (Bytes{0x88, 0x00, 0x00, 0x10}));
    // This array is indexed by the link's enum value, and the empty first entry stands for no
    // link. The other entries give the USB pipe timeout, the GigE short-reply check, and the UART
    // timeout naming the port (the pty path with its first five characters cut).
    const QString expected[] = {
        {},
        "ReadKAVRIReg failed: ftStatus=13 Expect bytes=5 transfered=0",
        "ReadKAVRIReg failed: Did not receive the expected 5 bytes of data from serial port",
        QString("Reading SerialPort %1 timeout! expect 5 bytes, Received 0 bytes").arg(QString::fromStdString(bench.ptyPath).mid(5)),
    };
    EXPECT_EQ(kavri.ErrorString(), expected[link()]);
}

TEST_P(RegisterProtocol, PowerControlWritePauses)
{
    QElapsedTimer t;
    t.start();
    // A write to 0x0300 holds the call for at least 20 ms before it returns.
    ASSERT_TRUE(kavri.WriteKAVRIReg(0x0300, 1, 1));
    EXPECT_GE(t.elapsed(), 20);
}

TEST(RegisterProtocolNoLink, PowerControlPausesAlsoWhenTheLinkFails)
{
    KavriInterface kavri(nullptr);
    QElapsedTimer t;
    t.start();
    // The pause happens even when there is no link and the write fails.
    EXPECT_FALSE(kavri.WriteKAVRIReg(0x0300, 1, 1));
    EXPECT_GE(t.elapsed(), 20);
    EXPECT_EQ(kavri.ErrorString(), "Cannot write to KAVRI, no available interface.");
}

// A reply shorter than the operation expects never passes as data, also over
// GigE where the link itself accepts short replies.
TEST(ShortReplies, GigeShortRepliesFailTheirOwnCheck)
{
    CardBench bench;
    KavriInterface kavri(nullptr);
    bench.attach(kavri, KAVRI_IF_GIGE);
    // Each cut shortens the next reply by the given number of bytes.
    auto cut = [&](int bytes) { bench.sim.addFault(Fault(FaultKind::Short).bytes(bytes)); };
    unsigned int v = 9;
    cut(1);
    // Five bytes are expected and four arrive, so the read fails with the short-reply text and
    // zeroes the output.
    EXPECT_FALSE(kavri.ReadKAVRIReg(0x0010, v, 1));
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(kavri.ErrorString(), "ReadKAVRIReg failed: Did not receive the expected 5 bytes of data from serial port");

    cut(1);
    EXPECT_FALSE(kavri.ReadASICReg(0x0010, v, 1, false, false));
    // Here the status check fails instead, and the text reports the code as 0x00.
    EXPECT_EQ(kavri.ErrorString(), "ReadASICReg failed: unexpected readback code 0x00 addr 0x0010");

    unsigned int block[3] = {7, 7, 7};
    cut(2);
    // With two bytes cut, the block check fails and block[2] keeps its earlier 7.
    EXPECT_FALSE(kavri.ReadKAVRIBlock(0x0010, 3, block, 1));
    EXPECT_EQ(kavri.ErrorString(), "ReadKAVRIBlock failed: readback code 0xc0addr 0x0010 len 0x0002");
    EXPECT_EQ(block[2], 7u);

    cut(11); // every byte missing: shown as 00
    EXPECT_FALSE(kavri.ReadASICBlock(0x0010, 3, block, 1, false, false));
    EXPECT_EQ(kavri.ErrorString(), "ReadASICBlock failed: readback code=0x00 addr=0x0000 len=0x0000");
}
