// GigE science set-up: the register sequence the card receives, each step's
// failure with its text, the receive buffer, the close and the debug log.
#include "science/gigeframegrabber.h"
#include "faultbuilder.h"
#include "sciencebench.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>

using kavrisim::FaultKind;

namespace {

// Takes one capability out of this thread's effective set while it lives.
class WithoutCapability {
public:
    // Reads this thread's capability sets into m_saved with capget, clears one bit of the
    // effective set in a copy and applies the copy with capset; the permitted and inheritable sets
    // stay as they were.
    explicit WithoutCapability(int capability)
    {
        ::syscall(SYS_capget, &m_header, m_saved);
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        // Capabilities 0 to 31 are in the first data word, 32 to 63 in the second. For example,
        // capability 33 clears bit 1 of reduced[1].effective.
        reduced[capability / 32].effective &= ~(1u << (capability % 32));
        ::syscall(SYS_capset, &m_header, reduced);
    }
    // Applies the saved sets again, so the capability returns when the object goes out of scope,
    // as at the end of the inner block in ReceiveBufferBelow128MiBFails.
    ~WithoutCapability() { ::syscall(SYS_capset, &m_header, m_saved); }

private:
    // A version 3 header with pid 0 names the calling thread, and version 3 takes two data
    // structs, which is why both arrays have two entries.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
};

// Gives the kernel's net.core.rmem_max in bytes; if the file cannot be read, bytes stays 0 and the
// caller's skip test does not fire.
long kernelReceiveBufferCap()
{
    std::ifstream in("/proc/sys/net/core/rmem_max");
    long bytes = 0;
    in >> bytes;
    return bytes;
}

} // namespace

// Each test starts with kavri attached to the bench over GigE. bufferKB starts at -1 and is passed
// by reference, so after a set-up it holds the size the grabber reports.
class GigeSetUp : public ::testing::Test {
protected:
    void SetUp() override { bench.attach(kavri, KAVRI_IF_GIGE); }
    bool configure(GigeFrameGrabber& g, unsigned short mode = 0, unsigned int pixels = 4096)
    {
        return g.ConfigScienceInterface(&kavri, mode, pixels, KAVRI_SCIENCE_PORT, bufferKB, 0x01);
    }
    // Writes are not answered: a read makes sure the card has taken all before it.
    void settle()
    {
        unsigned int id = 0;
        // settle() issues this read last, so in the journal its frame follows every earlier write;
        // EachStepFailsWithItsText pops it off.
        ASSERT_TRUE(kavri.ReadKAVRIReg(KAVRI_REG_CARD_ID, id, 0x01));
    }
    void fault(FaultKind kind, const std::string& link, int address = -1, int skip = 0)
    {
        // The fault applies to transfers whose link starts with the given prefix, at one register
        // (-1 for any) and after `skip` matching transfers have passed.
        bench.sim.addFault(Fault(kind).on(link).at(address).after(skip));
    }

    CardBench bench;
    KavriInterface kavri{nullptr};
    GigeFrameGrabber grabber{false};
    int bufferKB = -1;
};

TEST_F(GigeSetUp, RegisterSequence)
{
    bench.sim.setCardReg("A", 1, KAVRI_REG_GIGE_CONFIG, 0x7F);
    ASSERT_TRUE(configure(grabber, 0x72)) << grabber.m_errorString.toStdString();
    settle();
    Bytes block = {0x48, 0x01, 0x18, 0x20, 0x00, 0x0D};
    for (uint16_t word : {0xA5, 0x43, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0x31}) // port 42307 = 0xA543
        block.insert(block.end(), {uint8_t(word >> 8), uint8_t(word)});
    // Expected order: the two disable writes, the FIFO reset, a read of 0x01D0, the new output
    // word, the block to 0x1820, its read-back, the flag write to 0x182D, then settle's read. For
    // the output word with old 0x7F and mode 0x72: 0x40 | 1 | 0x20 | 0x0E = 0x6F.
    const std::vector<Bytes> expected = {
        cardWrite(0x01C0, 0),
        cardWrite(0x01E0, 0),
        cardWrite(0x01A1, 15),
        {0x88, 0x01, 0x01, 0xD0},
        cardWrite(0x01D0, 0x6F), // 0x7F & 0xFFC0 | 1 | (0x72 & 3) << 4 | (0x72 & 0x70) >> 3
        block,
        {0xC8, 0x01, 0x18, 0x20, 0x00, 0x0D},
        cardWrite(0x182D, 0x33),
        {0x88, 0x01, 0xFF, 0xFC},
    };
    EXPECT_EQ(bench.frames(KAVRI_IF_GIGE), expected);
    // 134217 is 128 MiB (134217728 bytes) divided by 1000. The check is a lower bound because
    // Linux may report more, such as the 268435 expected in ReceiveBufferBelow128MiBFails.
    EXPECT_GE(bufferKB, 134217);
    EXPECT_TRUE(grabber.m_errorString.isEmpty());
}

TEST_F(GigeSetUp, OutputWordFromModeAndOldValue)
{
    struct Case {
        unsigned short mode;
        uint16_t old;
        uint16_t written;
    } cases[] = {
        {0x72, 0x7F, 0x6F},       {0x0000, 0x0000, 0x0001},
        {0x0003, 0xFFFF, 0xFFF1}, {0x01FF, 0x0000, 0x003F}, // bits 2, 3, 7 and 8 of the mode mean nothing on GigE
        {0x0050, 0x0040, 0x004B},
    };
    // Traces by the same rule: mode 0x0003 with old 0xFFFF gives 0xFFC0 | 1 | 0x30 = 0xFFF1, and
    // mode 0x0050 with old 0x0040 gives 0x40 | 1 | 0x0A = 0x4B.
    for (const Case& c : cases) {
        GigeFrameGrabber g(false);
        bench.sim.setCardReg("A", 1, KAVRI_REG_GIGE_CONFIG, c.old);
        ASSERT_TRUE(configure(g, c.mode)) << g.m_errorString.toStdString();
        EXPECT_EQ(bench.sim.cardReg("A", 1, KAVRI_REG_GIGE_CONFIG), c.written) << std::hex << c.mode << " " << c.old;
        g.CloseScienceInterface(0x01);
        settle();
    }
}

// A module that starts listening a while after the request refuses the
// first tries; the set-up tries again and gets its connection.
TEST_F(GigeSetUp, ModuleThatListensLateIsConnectedTo)
{
    // The science listener starts 300 ms late. configure() must still return true, with the socket
    // connected and bit 0 of the output word set.
    bench.sim.addFault(Fault(FaultKind::ListenLate).on("science:").delayMs(300));
    ASSERT_TRUE(configure(grabber, 0x72)) << grabber.m_errorString.toStdString();
    EXPECT_EQ(grabber.m_tcpSocket.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(bench.sim.cardReg("A", 1, KAVRI_REG_GIGE_CONFIG) & 1, 1);
}

// Each step's failure over a USB control link, where the emulated bridge can
// refuse single transfers. Once the card's output is on, a failure switches
// it off again (0x01D0 and 0x182D) and drops the science connection.
TEST_F(GigeSetUp, EachStepFailsWithItsText)
{
    // outputWasOn marks failures that come after the output word was written; these must end with
    // writes of 0 to 0x01D0 and then to 0x182D. skip=1 lets the read of 0x01D0 pass, because it
    // also travels as a pipe write.
    struct Case {
        FaultKind kind;
        const char* link;
        int address;
        const char* text;
        bool outputWasOn;
        int skip = 0;
    } cases[] = {
        {FaultKind::UsbWriteFail, "usb:", 0x01C0, "Disable Camlink and USB science interfaces failed", false},
        {FaultKind::UsbWriteFail, "usb:", 0x01E0, "Disable Camlink and USB science interfaces failed", false},
        {FaultKind::UsbWriteFail, "usb:", 0x01A1, "Reset main FIFO with GigE interface failed", false},
        {FaultKind::UsbReadFail, "usb:", 0x01D0, "Read KAVRI 0x01d0 failed", false},
        // The read of 0x01D0 goes out as a pipe write too; the second one is the write.
        {FaultKind::UsbWriteFail, "usb:", 0x01D0, "Confiure GigE science interface for mode 0x72 failed", false, 1},
        {FaultKind::UsbWriteFail, "usb:", 0x1820, "Setup KAVRI GigE interface for science data acquisition failed",
         true},
        {FaultKind::RefuseConnection, "science:", -1, "Failed to open TCP port 127.1.1.1: Connection refused", true},
        {FaultKind::UsbReadFail, "usb:", 0x1820,
         "Verify GigE science data interface by reading KAVRI address h1820 failed", true},
        // The module never takes the connection in: word 13 still reads 0x31.
        {FaultKind::Stall, "science:", -1, "Science Data interface failed. Could not establish socket connection",
         true},
        {FaultKind::UsbWriteFail, "usb:", 0x182D,
         "Setting of GigE science data interface connection flag by writing to KAVRI address 0x182d failed", true},
    };
    // This replaces the fixture's GigE attachment for all cases of this test.
    bench.attach(kavri, KAVRI_IF_USB);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Clearing faults and journal per case keeps earlier cases from failing this one and
        // leaves only this case's transfers in the journal.
        bench.sim.clearFaults();
        fault(c.kind, c.link, c.address, c.skip);
        bench.sim.journal().clear();
        GigeFrameGrabber g(false);
        EXPECT_FALSE(configure(g, 0x72));
        EXPECT_EQ(g.m_errorString, c.text);
        settle();
        auto frames = bench.frames(KAVRI_IF_USB);
        frames.pop_back(); // the read of settle()
        if (c.outputWasOn) {
            ASSERT_GE(frames.size(), 2u);
            EXPECT_EQ(frames[frames.size() - 2], cardWrite(0x01D0, 0));
            EXPECT_EQ(frames.back(), cardWrite(0x182D, 0));
            EXPECT_NE(g.m_tcpSocket.state(), QAbstractSocket::ConnectedState);
        } else if (!frames.empty()) {
            EXPECT_NE(frames.back(), cardWrite(0x182D, 0));
        }
        // Whatever step failed, the output bit ends off, no ring slots exist and fetching gives
        // null.
        EXPECT_EQ(bench.sim.cardReg("A", 1, KAVRI_REG_GIGE_CONFIG) & 1, 0);
        EXPECT_EQ(g.m_nRingFrames, 0);
        EXPECT_EQ(g.GetNextFrameAsync(), nullptr);
    }
}

TEST_F(GigeSetUp, RefusedBeforeAnyRegister)
{
    struct Case {
        bool withCard;
        unsigned int pixels;
        const char* text;
    } cases[] = {
        {false, 4096, "Invalid GigE command interface. Unable to configure GigE science interface"},
        {true, 600000000, "Frame size of 600000000 pixels is too large for the GigE frame ring"},
    };
    for (const Case& c : cases) {
        GigeFrameGrabber g(false);
        // Starting bufferKB at 7 shows that a refusal writes 0 back rather than leaving the value
        // untouched.
        bufferKB = 7;
        EXPECT_FALSE(
            g.ConfigScienceInterface(c.withCard ? &kavri : nullptr, 0, c.pixels, KAVRI_SCIENCE_PORT, bufferKB, 0x01));
        EXPECT_EQ(g.m_errorString, c.text);
        EXPECT_EQ(bufferKB, 0);
    }
    // Neither refusal sends a single frame to the card.
    EXPECT_TRUE(bench.frames(KAVRI_IF_GIGE).empty());
}

// A process that may not go beyond net.core.rmem_max gets what the kernel
// grants, and the set-up fails with the card's output switched off again.
TEST_F(GigeSetUp, ReceiveBufferBelow128MiBFails)
{
    // For example, a cap of 212992 bytes gives 425984, below 134217728, so the test runs and
    // expects bufferKB to be 425984 / 1000 = 425.
    const long cap = kernelReceiveBufferCap();
    if (2 * cap >= 134217728)
        GTEST_SKIP() << "net.core.rmem_max is " << cap << ": the kernel grants 128 MiB without force";
    {
        // The capability is dropped only inside this block, so the second configure at 577 runs
        // with it restored.
        WithoutCapability noNetAdmin(CAP_NET_ADMIN);
        EXPECT_FALSE(configure(grabber));
    }
    EXPECT_EQ(grabber.m_errorString, "Unable to set socket receive buffer size at the OS level to 134217 KB");
    EXPECT_EQ(bufferKB, 2 * cap / 1000) << "the size the kernel granted";
    // Frames 0 to 7 are the set-up's eight transfers as in RegisterSequence, so the two switch-off
    // writes follow the whole set-up.
    EXPECT_EQ(bench.frameAt(KAVRI_IF_GIGE, 8), cardWrite(0x01D0, 0));
    EXPECT_EQ(bench.frameAt(KAVRI_IF_GIGE, 9), cardWrite(0x182D, 0));
    EXPECT_EQ(bench.sim.cardReg("A", 1, KAVRI_REG_GIGE_CONFIG) & 1, 0);

    EXPECT_TRUE(configure(grabber)) << "root forces the buffer beyond the kernel's cap";
    // 268435 is 268435456 / 1000, twice the 128 MiB asked for.
    EXPECT_EQ(bufferKB, 268435) << "Linux reports twice the size asked for";
}

TEST_F(GigeSetUp, CloseSwitchesOutputOffAndEndsTheConnection)
{
    ASSERT_TRUE(configure(grabber));
    settle();
    // Clearing the journal after settle() makes frame 0 the close's first write.
    bench.sim.journal().clear();
    EXPECT_TRUE(grabber.CloseScienceInterface(0x01));
    EXPECT_EQ(bench.frameAt(KAVRI_IF_GIGE, 0), cardWrite(0x01D0, 0));
    EXPECT_EQ(bench.frameAt(KAVRI_IF_GIGE, 1), cardWrite(0x182D, 0));
    EXPECT_EQ(grabber.m_tcpSocket.state(), QAbstractSocket::UnconnectedState);

    // This grabber was never configured: closing still reports success, and every counter reads 0.
    GigeFrameGrabber never(false);
    EXPECT_TRUE(never.CloseScienceInterface(0x01)); // no card-access object: nothing to switch off
    EXPECT_EQ(never.AvailableFrames(), 0);
    EXPECT_EQ(never.GetNextFrameAsync(), nullptr);
    EXPECT_EQ(never.AvailableBytes(), 0);
}

TEST_F(GigeSetUp, SocketErrorTexts)
{
    grabber.m_errorString = "earlier";
    // A remote close clears any earlier text instead of setting one; codes without their own text
    // get the "Others: " prefix.
    grabber.GigeImageError(QAbstractSocket::RemoteHostClosedError);
    EXPECT_EQ(grabber.m_errorString, "");
    grabber.GigeImageError(QAbstractSocket::HostNotFoundError);
    EXPECT_EQ(grabber.m_errorString, "The host was not found. Please check the host name and port settings.");
    grabber.GigeImageError(QAbstractSocket::ConnectionRefusedError);
    EXPECT_EQ(grabber.m_errorString, "Connection was refused by the peer. Make sure the server is running, and check "
                                     "that host name & port settings are correct.");
    grabber.GigeImageError(QAbstractSocket::SocketTimeoutError);
    EXPECT_TRUE(grabber.m_errorString.startsWith("Others: "));
}

TEST_F(GigeSetUp, DebugLogLines)
{
    const QString path = QCoreApplication::applicationDirPath() + "/gigESciLog.txt";
    {
        // Passing true turns on the log file. g is destroyed at the end of this scope, before the
        // file is opened.
        GigeFrameGrabber g(true);
        ASSERT_TRUE(configure(g, 0, 1000));
        startFrames(bench.sim, 1000, 2);
        ASSERT_TRUE(waitFor([&] { return g.AvailableFrames() == 2; }, 5000));
        ASSERT_NE(g.GetNextFrameAsync(), nullptr);
        ASSERT_NE(g.GetNextFrameAsync(), nullptr);
        EXPECT_EQ(g.GetNextFrameAsync(), nullptr);
        EXPECT_EQ(g.AvailableBytes(), 0);
        QByteArray raw;
        g.GetGigeScienceDataSync(10, raw);
        g.GigeImageError(QAbstractSocket::HostNotFoundError);
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    // Of the five bits masked, only owner read, owner write and group read may be set; group write
    // and read for others must be off.
    EXPECT_EQ(file.permissions() & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                    QFileDevice::WriteGroup | QFileDevice::ReadOther),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    // SkipEmptyParts drops the empty piece after the final newline.
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    // The patterns are regular expressions that must appear in this order, and an empty result
    // means they all did. They copy the log's spelling exactly, so the grabber's text cannot
    // change without changing them. The three consume-index lines match the two valid fetches and
    // the null one.
    EXPECT_EQ(
        linesInOrder(
            lines,
            {
                R"(^\d{13}: ReadyReadSlot:\d+$)",
                R"(^\d{13}: filling imgebuf$)",
                R"(^\d{13}: AvailableFrmes=2 consumeIndex=0 produceIndex=2$)",
                R"(^\d{13}: acquring 1 frame $)",
                R"(^\d{13} valid: consume index=0$)",
                R"(^\d{13} valid: consume index=1$)",
                R"(^\d{13} invalid: consume index=2$)",
                R"(^\d{13}: AvailableFrames=0$)",
                R"(^\d{13}: AvailableBytes:0$)",
                R"(^\d{13}: GetGigeScienceDataSync:0 Readbak=0$)",
                R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d:  )"
               R"(The host was not found\. Please check the host name and port settings\.$)",
            }),
        "");
    // Unlike the in-order match, this pins the count at exactly two such lines.
    EXPECT_EQ(lines.filter("filling imgebuf").size(), 2);
}
