// The control links: choosing the current card, opening links on demand,
// sending frames, collecting replies, the failures of each link with the
// state it is left in, and the idle timer.
#include "cardbench.h"
#include "faultbuilder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimerEvent>

#include "links/linkusb.h"
#include "links/uarttiming.h"

#include <cstring>

#include <sys/ioctl.h>

using kavrisim::FaultKind;

namespace {

QByteArray readFrame(uint16_t address) { return QByteArray::fromHex("88010000").replace(2, 2, QByteArray(1, char(address >> 8)) + char(address & 0xFF)); }

void tick(KavriInterface& kavri)
{
    QTimerEvent event(kavri.m_idleTimerId);
    QCoreApplication::sendEvent(&kavri, &event);
}

KAVRI_Card card(uint16_t id, bool uart, bool gige, bool usb, const char* serial = "")
{
    KAVRI_Card c;
    c.cardId = id;
    c.bUart = uart;
    c.bGigE = gige;
    c.bUsb = usb;
    std::strncpy(c.usbSerial, serial, 15);
    return c;
}

// Waits until a link's descriptor holds at least n bytes that nobody has read.
bool waitForUnreadBytes(qintptr descriptor, int n)
{
    QElapsedTimer waited;
    waited.start();
    int held = 0;
    while (::ioctl(int(descriptor), FIONREAD, &held) != 0 || held < n) {
        if (waited.elapsed() > 5000)
            return false;
        QThread::msleep(1);
    }
    return true;
}

} // namespace

TEST(KavriInterfaceObject, NewObjectHasNoCardAndNoLink)
{
    KavriInterface kavri(nullptr);
    unsigned short id = 77;
    EXPECT_EQ(kavri.GetCurrentInterfaceType(&id), KAVRI_IF_NONE);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(kavri.m_idleTimerId, 0);
    EXPECT_FALSE(kavri.WritePort(readFrame(0x10)));
    EXPECT_EQ(kavri.ErrorString(), "Cannot write to KAVRI, no available interface.");
    QByteArray reply;
    EXPECT_FALSE(kavri.ReadPort(5, reply));
    EXPECT_EQ(kavri.ErrorString(), "ReadKAVRIReg failed: cannot read from KAVRI, no available interface.");
}

TEST(KavriInterfaceObject, CardChoiceFromTheList)
{
    KavriInterface kavri(nullptr);
    kavri.m_cards = {card(0x12, false, true, false), card(0x34, true, false, false, "FIRST"),
                     card(0x34, false, false, true, "SECOND"), card(0x8000, false, true, false)};
    struct Case {
        unsigned short id;
        int link;
        uint64_t handle;
    } cases[] = {
        {0x12, KAVRI_IF_UART, 0},
        {0x12, KAVRI_IF_GIGE, 0x00120002},
        {0x34, KAVRI_IF_USB, 0x00340001}, // the second entry with the id is the first that offers USB
        {0x34, KAVRI_IF_GIGE, 0},
        {0x12, 4, 0},
        {0x12, KAVRI_IF_NONE, 0},
        {0x8000, KAVRI_IF_GIGE, 0xFFFFFFFF80000002ull}, // widened with its sign
    };
    for (const Case& c : cases) {
        unsigned short beforeId = 0;
        KAVRI_InterfaceType beforeLink = kavri.GetCurrentInterfaceType(&beforeId);
        kavri.m_errorString.clear();
        uint64_t h = kavri.SetCurrentInterfaceType(c.id, KAVRI_InterfaceType(c.link));
        EXPECT_EQ(h, c.handle) << std::hex << c.id << " " << c.link;
        unsigned short id = 0;
        KAVRI_InterfaceType now = kavri.GetCurrentInterfaceType(&id);
        if (c.handle == 0) {
            EXPECT_EQ(kavri.ErrorString(), "This interface is not available in the existing list. Check Interface!");
            EXPECT_EQ(now, beforeLink);
            EXPECT_EQ(id, beforeId);
        } else {
            EXPECT_EQ(now, c.link);
            EXPECT_EQ(id, c.id);
            EXPECT_EQ(kavri.m_linkActivity, 0);
        }
    }
    kavri.SetCurrentInterfaceType(0x34, KAVRI_IF_USB);
    EXPECT_STREQ(kavri.m_usbSerial, "SECOND");
}

TEST(KavriInterfaceObject, SerialPortInfo)
{
    KavriInterface kavri(nullptr);
    kavri.m_cards = {card(1, true, false, false), card(2, true, false, false)};
    kavri.m_cards[0].portName = "ttyS7";
    kavri.m_cards[1].portName = "";
    kavri.m_serialPort.setBaudRate(115200);
    kavri.m_serialPort.setDataBits(QSerialPort::Data8);
    kavri.m_serialPort.setParity(QSerialPort::EvenParity);
    kavri.m_serialPort.setStopBits(QSerialPort::OneStop);
    kavri.m_serialPort.setFlowControl(QSerialPort::NoFlowControl);
    EXPECT_EQ(kavri.KAVRISerialPortInfo(0), "Serial Port connected to ttyS7 : 115200, 8, 2, 1, 0");
    EXPECT_EQ(kavri.KAVRISerialPortInfo(-1), "");
    EXPECT_EQ(kavri.KAVRISerialPortInfo(1), "");
    EXPECT_EQ(kavri.KAVRISerialPortInfo(2), "");
}

TEST(KavriInterfaceObject, SocketErrorTexts)
{
    KavriInterface kavri(nullptr);
    kavri.m_errorString = "earlier";
    kavri.GigEError(QAbstractSocket::RemoteHostClosedError);
    EXPECT_EQ(kavri.ErrorString(), "earlier");
    kavri.GigEError(QAbstractSocket::HostNotFoundError);
    EXPECT_EQ(kavri.ErrorString(), "The host was not found. Please check the host name and port settings.");
    kavri.GigEError(QAbstractSocket::ConnectionRefusedError);
    EXPECT_EQ(kavri.ErrorString(), "Connection was refused by the peer. Make sure the server is running, and check "
                                   "the host name & port settings are correct.");
    kavri.GigEError(QAbstractSocket::NetworkError);
    EXPECT_EQ(kavri.ErrorString(), kavri.m_tcpSocket.errorString());
}

class LinkFailures : public ::testing::Test {
protected:
    void use(KAVRI_InterfaceType link) { bench.attach(kavri, link); }
    void fault(FaultKind kind, KAVRI_InterfaceType link, int count = 1)
    {
        bench.sim.addFault(Fault(kind).on(bench.linkName(link)).times(count));
    }
    bool read(unsigned int& value, uint16_t address = 0x0010) { return kavri.ReadKAVRIReg(address, value, 1); }
    QString portName() const { return QString::fromStdString(bench.ptyPath).mid(5); }

    CardBench bench;
    KavriInterface kavri{nullptr};
};

TEST_F(LinkFailures, UartOpenFails)
{
    use(KAVRI_IF_UART);
    kavri.m_serialPort.setPortName("/dev/kavri-no-such-port");
    unsigned int v;
    EXPECT_FALSE(read(v));
    EXPECT_TRUE(kavri.ErrorString().startsWith("OpenUARTPort failed: ")) << kavri.ErrorString().toStdString();
    EXPECT_GT(kavri.ErrorString().size(), QString("OpenUARTPort failed: ").size());
    EXPECT_FALSE(kavri.m_serialPort.isOpen());
}

TEST_F(LinkFailures, UartWriteNotAccepted)
{
    use(KAVRI_IF_UART);
    ASSERT_TRUE(kavri.m_serialPort.open(QIODevice::ReadOnly)); // a port that takes no bytes
    EXPECT_FALSE(kavri.WriteKAVRIReg(0x10, 1, 1));
    EXPECT_EQ(kavri.ErrorString(), "Failed to write addr & value to serial port ");
    EXPECT_TRUE(kavri.m_serialPort.isOpen());
}

TEST_F(LinkFailures, UartWriteTimesOut)
{
    use(KAVRI_IF_UART);
    fault(FaultKind::Stall, KAVRI_IF_UART, -1);
    std::vector<unsigned int> values(65536, 0x5A5A);
    bool ok = true;
    for (int i = 0; i < 100 && ok; ++i) // until the terminal's buffers are full
        ok = kavri.WriteKAVRIBlock(0, 65536, values.data(), 1);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(kavri.ErrorString().startsWith("Timedout or an error occurred on serial port: "))
        << kavri.ErrorString().toStdString();
    EXPECT_TRUE(kavri.m_serialPort.isOpen());
}

TEST_F(LinkFailures, UartReplyWaits)
{
    const SerialReplyLimit cardsOwn(kavri_internal::kUartShortReplyLimitMs);
    use(KAVRI_IF_UART);
    struct Case {
        int n;
        int atLeastMs, belowMs;
    } cases[] = {{5, 20, 200}, {6, 20, 200}, {100, 3000, 3600}, {1000, 4000, 4600}};
    for (const Case& c : cases) {
        fault(FaultKind::Silence, KAVRI_IF_UART);
        ASSERT_TRUE(kavri.WritePort(readFrame(0x10)));
        QByteArray reply;
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(kavri.ReadPort(c.n, reply));
        EXPECT_GE(t.elapsed(), c.atLeastMs) << c.n;
        EXPECT_LT(t.elapsed(), c.belowMs) << c.n;
        EXPECT_EQ(kavri.ErrorString(),
                  QString("Reading SerialPort %1 timeout! expect %2 bytes, Received 0 bytes").arg(portName()).arg(c.n));
        EXPECT_TRUE(kavri.m_serialPort.isOpen());
    }
}

// A reader that runs late finds its limit passed with the reply already in
// the port: the reply came in time and counts. The pause holds the reader
// before its limit check until the card's reply (100 ms late, so after the
// 20 ms limit) is in the port.
TEST_F(LinkFailures, UartReplyInThePortWhenTheLimitPassesCounts)
{
    use(KAVRI_IF_UART);
    unsigned int v = 0;
    ASSERT_TRUE(read(v)); // opens the port
    bench.sim.setCardReg("A", 1, 0x0010, 0x4321);
    bench.sim.addFault(Fault(FaultKind::Late).on(bench.linkName(KAVRI_IF_UART)).delayMs(100));
    const SerialReplyLimit cardsOwn(kavri_internal::kUartShortReplyLimitMs);
    int pauses = 0;
    kavri_internal::setUartPauseForTest([&](kavri_internal::UartPause where) {
        if (where == kavri_internal::UartPause::BeforeLimitCheck && pauses++ == 0)
            waitForUnreadBytes(kavri.m_serialPort.handle(), 5);
    });
    const bool ok = read(v);
    kavri_internal::setUartPauseForTest({});
    ASSERT_TRUE(ok) << kavri.ErrorString().toStdString();
    EXPECT_EQ(v, 0x4321u);
    EXPECT_GE(pauses, 1);
    EXPECT_EQ(bench.frames(KAVRI_IF_UART).size(), 2u) << "one read each, nothing sent again";
}

// A process held up after it queued a block and before the port took it
// starts the line late: the reply to the read after the block comes that
// much later, and the read's limit allows for it. The block's 8000 bytes
// take 0.76 s on the line, three times the reply limit tests give.
TEST_F(LinkFailures, UartLineTimeCountsFromTheHandover)
{
    use(KAVRI_IF_UART);
    kavri.m_firmwareType = KAVRI_FW_SIDECAR;
    std::vector<unsigned int> values(4000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = unsigned(i * 3);
    bool held = false;
    kavri_internal::setUartPauseForTest([&](kavri_internal::UartPause where) {
        if (where == kavri_internal::UartPause::BeforeHandover && !held) {
            held = true;
            QThread::msleep(800); // the whole line time of the block
        }
    });
    const bool written = kavri.WriteASICBlock(0x4000, int(values.size()), values.data(), 0x01, false);
    unsigned int v = 0;
    const bool read = kavri.ReadASICReg(0x4000 + 3999, v, 0x01, false, false);
    kavri_internal::setUartPauseForTest({});
    ASSERT_TRUE(written) << kavri.ErrorString().toStdString();
    ASSERT_TRUE(read) << kavri.ErrorString().toStdString();
    EXPECT_EQ(v, 3999u * 3);
}

TEST_F(LinkFailures, UartNotReadable)
{
    use(KAVRI_IF_UART);
    QByteArray reply;
    EXPECT_FALSE(kavri.ReadPort(5, reply));
    EXPECT_EQ(kavri.ErrorString(), "Serial port " + portName() + " not readable!");
    EXPECT_FALSE(kavri.m_serialPort.isOpen());
}

// A reply that trickles in one byte at a time, each within the library's
// 10 ms slice, cannot hold the read past its limit.
TEST_F(LinkFailures, UartTrickleStopsAtTheLimit)
{
    use(KAVRI_IF_UART);
    unsigned int v = 1;
    ASSERT_TRUE(read(v)); // opens the port, whose lock file takes a time of its own
    const SerialReplyLimit cardsOwn(kavri_internal::kUartShortReplyLimitMs);
    // A byte every 100 ms: the whole reply would take 600 ms, the limit is
    // 20 ms. The margin keeps a loaded machine from deciding the outcome.
    bench.sim.addFault(Fault(FaultKind::Trickle).on(bench.linkName(KAVRI_IF_UART)).delayMs(100));
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(kavri.ReadASICReg(0x4000, v, 0x01, true, false)); // six bytes of 24-bit reply
    EXPECT_LT(t.elapsed(), 250);
    const QString text = kavri.ErrorString();
    const QString start = QString("Reading SerialPort %1 timeout! expect 6 bytes, Received ").arg(portName());
    ASSERT_TRUE(text.startsWith(start)) << text.toStdString();
    // The rest of the reply comes while the port is still open: after the
    // close the terminal's earlier settings would echo it back to the card.
    int received = text.mid(start.size()).section(' ', 0, 0).toInt();
    QElapsedTimer rest;
    rest.start();
    while (received < 6 && rest.elapsed() < 5000)
        if (kavri.m_serialPort.waitForReadyRead(20))
            received += int(kavri.m_serialPort.readAll().size());
    EXPECT_EQ(received, 6);
}

// A reply that comes after its read gave up must not be taken for the next one.
TEST_F(LinkFailures, LateReplyDoesNotPoisonTheNextRead)
{
    struct Case {
        KAVRI_InterfaceType link;
        int delayMs;
    } cases[] = {{KAVRI_IF_UART, 400}, {KAVRI_IF_GIGE, 1300}};
    for (const Case& c : cases) {
        use(c.link);
        bench.sim.setCardReg("A", 1, 0x0010, 0x1111);
        bench.sim.setCardReg("A", 1, 0x0011, 0x2222);
        bench.sim.addFault(Fault(FaultKind::Late).on(bench.linkName(c.link)).delayMs(c.delayMs));
        unsigned int v = 0;
        {
            const SerialReplyLimit cardsOwn(kavri_internal::kUartShortReplyLimitMs);
            EXPECT_FALSE(read(v, 0x0010)) << linkTestName(c.link);
        }
        const qintptr port =
            c.link == KAVRI_IF_UART ? kavri.m_serialPort.handle() : kavri.m_tcpSocket.socketDescriptor();
        ASSERT_TRUE(waitForUnreadBytes(port, 5)) << "the late reply came";
        ASSERT_TRUE(read(v, 0x0011)) << linkTestName(c.link) << " " << kavri.ErrorString().toStdString();
        EXPECT_EQ(v, 0x2222u);
    }
}

TEST_F(LinkFailures, GigeConnectionRefused)
{
    use(KAVRI_IF_GIGE);
    fault(FaultKind::RefuseConnection, KAVRI_IF_GIGE, -1);
    unsigned int v;
    EXPECT_FALSE(read(v));
    EXPECT_EQ(kavri.ErrorString(), "Faild to open TCP port 127.1.1.1: Connection refused");
    EXPECT_NE(kavri.m_tcpSocket.state(), QAbstractSocket::ConnectedState);
    bench.sim.clearFaults();
    EXPECT_TRUE(read(v)) << kavri.ErrorString().toStdString(); // the next transfer opens the link again
}

TEST_F(LinkFailures, GigeConnectedButNotWritable)
{
    use(KAVRI_IF_GIGE);
    kavri.m_tcpSocket.connectToHost(QHostAddress("127.1.1.1"), 42306, QIODevice::ReadOnly);
    ASSERT_TRUE(kavri.m_tcpSocket.waitForConnected(3000));
    unsigned int v;
    EXPECT_FALSE(read(v));
    EXPECT_TRUE(kavri.ErrorString().startsWith("ReadKAVRIReg failed: TCP port is unreadable or unwritable: "));
    EXPECT_EQ(kavri.m_tcpSocket.state(), QAbstractSocket::ConnectedState);
}

TEST_F(LinkFailures, GigeConnectionDroppedByTheCard)
{
    use(KAVRI_IF_GIGE);
    fault(FaultKind::DropConnection, KAVRI_IF_GIGE);
    ASSERT_TRUE(kavri.WriteKAVRIReg(0x10, 1, 1)); // the card takes the frame and hangs up
    ASSERT_EQ(bench.frameAt(KAVRI_IF_GIGE, 0).size(), 6u) << "the card hung up";
    unsigned int v;
    EXPECT_FALSE(read(v));
    EXPECT_TRUE(kavri.ErrorString().startsWith("Failed to write GigE port ")) << kavri.ErrorString().toStdString();
    EXPECT_TRUE(read(v)) << kavri.ErrorString().toStdString(); // reconnects
}

TEST_F(LinkFailures, GigeWriteTimesOut)
{
    use(KAVRI_IF_GIGE);
    fault(FaultKind::Stall, KAVRI_IF_GIGE, -1);
    std::vector<unsigned int> values(65536, 0xA5A5);
    QElapsedTimer t;
    t.start();
    bool ok = true;
    for (int i = 0; i < 2000 && ok; ++i) // until the socket buffers are full
        ok = kavri.WriteKAVRIBlock(0, 65536, values.data(), 1);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(kavri.ErrorString().startsWith("Timeout or an error occurred on GigE port: "))
        << kavri.ErrorString().toStdString();
    EXPECT_EQ(kavri.m_tcpSocket.state(), QAbstractSocket::ConnectedState);
}

TEST_F(LinkFailures, GigeShortReplyIsReturnedAsItCame)
{
    use(KAVRI_IF_GIGE);
    bench.sim.addFault(Fault(FaultKind::Short).on(bench.linkName(KAVRI_IF_GIGE)).bytes(2));
    ASSERT_TRUE(kavri.WritePort(readFrame(0x10)));
    QByteArray reply;
    EXPECT_TRUE(kavri.ReadPort(5, reply));
    EXPECT_EQ(reply.size(), 3);
}

// Each USB failure leaves the handle closed; the next transfer opens it again.
TEST_F(LinkFailures, UsbFailuresCloseTheHandle)
{
    use(KAVRI_IF_USB);
    struct Case {
        FaultKind fault;
        const char* text;
    } cases[] = {
        {FaultKind::UsbCreateFail, "OpenUSBPort by calling FT_Create failed"},
        {FaultKind::UsbReadFail, "ReadKAVRIReg failed: ftStatus=4 Expect bytes=5 transfered=0"},
        {FaultKind::Silence, "ReadKAVRIReg failed: ftStatus=13 Expect bytes=5 transfered=0"}, // after the 500 ms pipe timeout
    };
    for (const Case& c : cases) {
        fault(c.fault, KAVRI_IF_USB);
        unsigned int v;
        EXPECT_FALSE(read(v));
        EXPECT_EQ(kavri.ErrorString(), c.text);
        EXPECT_EQ(kavri.m_ftHandle, nullptr);
        EXPECT_TRUE(read(v)) << c.text;
    }
}

TEST_F(LinkFailures, UsbWriteFailureClosesTheHandle)
{
    use(KAVRI_IF_USB);
    unsigned int v;
    ASSERT_TRUE(read(v));
    fault(FaultKind::UsbWriteFail, KAVRI_IF_USB);
    EXPECT_FALSE(kavri.WriteKAVRIReg(0x10, 1, 1));
    EXPECT_EQ(kavri.ErrorString(), "Failed to write to USB port!");
    EXPECT_EQ(kavri.m_ftHandle, nullptr);
    // The next transfer creates a handle by serial number and sets both pipe timeouts again.
    ASSERT_TRUE(kavri.WriteKAVRIReg(0x10, 2, 1));
    auto dev = bench.sim.usb().device(CardBench::kUsbSerial);
    EXPECT_EQ(dev.opens, 2);
    EXPECT_EQ(dev.pipeTimeouts[0x02], 500u);
    EXPECT_EQ(dev.pipeTimeouts[0x82], 500u);
}

TEST_F(LinkFailures, ChoosingAnotherLinkClosesTheOpenOnes)
{
    use(KAVRI_IF_GIGE);
    unsigned int v;
    ASSERT_TRUE(read(v));
    ASSERT_EQ(kavri.m_tcpSocket.state(), QAbstractSocket::ConnectedState);
    EXPECT_EQ(kavri.SetCurrentInterfaceType(CardBench::kCardId, KAVRI_IF_GIGE), 0x01010002u);
    EXPECT_NE(kavri.m_tcpSocket.state(), QAbstractSocket::ConnectedState); // until the next transfer
    ASSERT_TRUE(read(v));
    EXPECT_EQ(kavri.m_tcpSocket.state(), QAbstractSocket::ConnectedState);
}

class IdleTimer : public ::testing::TestWithParam<KAVRI_InterfaceType> {
protected:
    bool linkOpen() const
    {
        switch (GetParam()) {
        case KAVRI_IF_UART:
            return kavri.m_serialPort.isOpen();
        case KAVRI_IF_GIGE:
            return kavri.m_tcpSocket.state() == QAbstractSocket::ConnectedState;
        default:
            return kavri.m_ftHandle != nullptr;
        }
    }
    CardBench bench;
    QObject owner;
    KavriInterface kavri{&owner};
};

INSTANTIATE_TEST_SUITE_P(Links, IdleTimer, ::testing::Values(KAVRI_IF_UART, KAVRI_IF_GIGE, KAVRI_IF_USB),
                         [](const auto& info) { return linkTestName(info.param); });

TEST_P(IdleTimer, SecondTickAfterTheLastTransferClosesTheLink)
{
    ASSERT_NE(kavri.m_idleTimerId, 0);
    bench.attach(kavri, GetParam());
    unsigned int v;
    ASSERT_TRUE(kavri.ReadKAVRIReg(0x10, v, 1));
    ASSERT_TRUE(linkOpen());
    tick(kavri);
    EXPECT_TRUE(linkOpen());
    ASSERT_TRUE(kavri.ReadKAVRIReg(0x10, v, 1)); // a transfer between ticks starts the count again
    tick(kavri);
    EXPECT_TRUE(linkOpen());
    tick(kavri);
    EXPECT_FALSE(linkOpen());
    ASSERT_TRUE(kavri.ReadKAVRIReg(0x10, v, 1)); // and the next transfer reopens it
    EXPECT_TRUE(linkOpen());
}

TEST(IdleTimerOwner, NoOwnerNoTimer)
{
    KavriInterface kavri(nullptr);
    EXPECT_EQ(kavri.m_idleTimerId, 0);
    QObject owner;
    KavriInterface owned(&owner);
    EXPECT_NE(owned.m_idleTimerId, 0);
    EXPECT_EQ(owned.parent(), nullptr);
}
