// The three control links: opening on demand, sending one command frame and
// collecting the reply to it.
#include "kavriinterface.h"
#include "links/uarttiming.h"

#include <QElapsedTimer>
#include <QThread>
#include <algorithm>

namespace {
constexpr uint8_t kCommandPipe = 0x02;
constexpr uint8_t kReplyPipe = 0x82;
constexpr int kOutPipeTimeoutMs = 500;
constexpr int kWriteWaitMs = 3000;
constexpr int kTcpConnectWaitMs = 10000;
constexpr int kTcpReplySettleMs = 20;
constexpr int kTcpReplyWaitMs = 1000;
constexpr int kUartSliceMs = 10;

bool isReadFrame(const QByteArray& frame) { return !frame.isEmpty() && (uint8_t(frame[0]) & 0x80); }

int uartReplyLimitMs(int n) { return n <= 6 ? kavri_internal::uartShortReplyLimitMs() : std::max(4 * n, 3000); }

// Bits one character takes on the line: start, data, parity and stop bits.
double uartCharacterBits(const QSerialPort& port)
{
    const double stopBits = port.stopBits() == QSerialPort::TwoStop           ? 2
                            : port.stopBits() == QSerialPort::OneAndHalfStop ? 1.5
                                                                              : 1;
    return 1 + int(port.dataBits()) + (port.parity() == QSerialPort::NoParity ? 0 : 1) + stopBits;
}
}

// Called once the port has taken the bytes: a process held up before that
// starts the line late. Until they have all crossed it, the kernel (and the
// pseudo-terminal of an emulated card, which buffers more than a serial
// port) may hold every one of them.
void KavriInterface::noteUartBytesWritten(int n)
{
    const qint32 baud = m_serialPort.baudRate(QSerialPort::Output);
    if (baud <= 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    const auto onLine = std::chrono::duration<double>(n * uartCharacterBits(m_serialPort) / baud);
    m_uartLineIdleAt = std::max(now, m_uartLineIdleAt) +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(onLine);
}

void KavriInterface::closeUsbHandle()
{
    if (m_ftHandle) {
        FT_Close(m_ftHandle);
        m_ftHandle = nullptr;
    }
}

void KavriInterface::ClosePort()
{
    if (m_serialPort.isOpen())
        m_serialPort.close();
    if (m_tcpSocket.state() == QAbstractSocket::ConnectedState)
        m_tcpSocket.close();
    closeUsbHandle();
}

bool KavriInterface::OpenUARTPort()
{
    if (m_serialPort.isOpen())
        return true;
    if (!m_serialPort.open(QIODevice::ReadWrite))
        return fail(QStringLiteral("OpenUARTPort failed: ") + m_serialPort.errorString());
    return true;
}

bool KavriInterface::OpenTcpPort()
{
    if (m_tcpSocket.state() != QAbstractSocket::ConnectedState) {
        if (m_tcpSocket.state() != QAbstractSocket::UnconnectedState)
            m_tcpSocket.abort(); // a connection attempt left over from a failed open
        m_tcpSocket.connectToHost(m_hostAddress, m_tcpPort, QIODevice::ReadWrite);
        if (!m_tcpSocket.waitForConnected(kTcpConnectWaitMs)) {
            m_errorString = QStringLiteral("Faild to open TCP port ") + m_hostAddress.toString() +
                            QStringLiteral(": ") + m_tcpSocket.errorString();
            m_tcpSocket.abort();
            return false;
        }
        // Each command frame leaves at once: the card must have a write before
        // the library's next step (the GigE science set-up connects 20 ms after
        // its block write), which Nagle's wait for an acknowledgement can break.
        m_tcpSocket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    }
    if (!m_tcpSocket.isReadable() || !m_tcpSocket.isWritable())
        return fail(QStringLiteral("ReadKAVRIReg failed: TCP port is unreadable or unwritable: ") +
                    m_tcpSocket.errorString());
    return true;
}

bool KavriInterface::OpenUSBPort()
{
    uint16_t vid = 0, pid = 0;
    bool alive = m_ftHandle && FT_GetVIDPID(m_ftHandle, &vid, &pid) == FT_OK;
    if (!alive) {
        closeUsbHandle(); // a handle that no longer answers is released before a new one is made
        if (FT_Create(m_usbSerial, FT_OPEN_BY_SERIAL_NUMBER, &m_ftHandle) != FT_OK) {
            m_ftHandle = nullptr;
            m_errorString = QStringLiteral("OpenUSBPort by calling FT_Create failed");
            return false;
        }
    }
    FT_SetPipeTimeout(m_ftHandle, kCommandPipe, kOutPipeTimeoutMs);
    FT_SetPipeTimeout(m_ftHandle, kReplyPipe, m_inPipeTimeout);
    return true;
}

// Bytes that arrived after an earlier exchange (a late reply) would otherwise
// be taken as the start of the next reply.
void KavriInterface::discardPendingInput()
{
    switch (m_interfaceType) {
    case KAVRI_IF_UART:
        if (m_serialPort.isOpen()) {
            m_serialPort.clear(QSerialPort::Input);
            m_serialPort.readAll();
        }
        break;
    case KAVRI_IF_GIGE:
        for (int i = 0; i < 64 && m_tcpSocket.waitForReadyRead(0); ++i)
            m_tcpSocket.readAll();
        m_tcpSocket.readAll();
        break;
    case KAVRI_IF_USB: {
        // In one-pipe science mode the reply pipe also carries pixels, which must not be lost.
        bool pipeSharedWithScience = m_pUsbBuffers && m_sciPipeId == kReplyPipe;
        uint32_t pending = 0;
        if (m_ftHandle && !pipeSharedWithScience && FT_GetReadQueueStatus(m_ftHandle, 0, &pending) == FT_OK &&
            pending > 0) {
            QByteArray sink(int(pending), 0);
            uint32_t got = 0;
            FT_ReadPipeEx(m_ftHandle, 0, reinterpret_cast<uint8_t*>(sink.data()), pending, &got, 0);
        }
        break;
    }
    default:
        break;
    }
}

bool KavriInterface::WritePort(QByteArray frame)
{
    m_linkActivity = -1;
    bool ok = false;
    switch (m_interfaceType) {
    case KAVRI_IF_UART:
        if (!OpenUARTPort())
            break;
        if (isReadFrame(frame))
            discardPendingInput();
        if (m_serialPort.write(frame) != frame.size()) {
            m_errorString = QStringLiteral("Failed to write addr & value to serial port ");
        } else {
            kavri_internal::pauseUartForTest(kavri_internal::UartPause::BeforeHandover);
            ok = m_serialPort.waitForBytesWritten(kWriteWaitMs);
            noteUartBytesWritten(int(frame.size()));
            if (!ok)
                m_errorString = QStringLiteral("Timedout or an error occurred on serial port: ") +
                                m_serialPort.errorString();
        }
        break;
    case KAVRI_IF_GIGE:
        if (!OpenTcpPort())
            break;
        if (isReadFrame(frame))
            discardPendingInput();
        if (m_tcpSocket.write(frame) != frame.size())
            m_errorString = QStringLiteral("Failed to write GigE port ") + m_tcpSocket.errorString();
        else if (!m_tcpSocket.waitForBytesWritten(kWriteWaitMs))
            m_errorString = QStringLiteral("Timeout or an error occurred on GigE port: ") +
                            m_tcpSocket.errorString();
        else
            ok = true;
        break;
    case KAVRI_IF_USB: {
        if (!OpenUSBPort())
            break;
        if (isReadFrame(frame))
            discardPendingInput();
        uint32_t transferred = 0;
        FT_STATUS status = FT_WritePipe(m_ftHandle, kCommandPipe, reinterpret_cast<uint8_t*>(frame.data()),
                                        uint32_t(frame.size()), &transferred, nullptr);
        if (status == FT_OK && transferred == uint32_t(frame.size())) {
            ok = true;
        } else {
            m_errorString = QStringLiteral("Failed to write to USB port!");
            closeUsbHandle();
        }
        break;
    }
    default:
        m_errorString = QStringLiteral("Cannot write to KAVRI, no available interface.");
        break;
    }
    m_linkActivity = 0;
    return ok;
}

bool KavriInterface::readUartReply(int n, QByteArray& reply)
{
    if (!m_serialPort.isReadable())
        return fail(QStringLiteral("Serial port ") + m_serialPort.portName() + QStringLiteral(" not readable!"));
    // The limit starts when the frame has left the line: bytes written before
    // it (a block write takes 0.4 s at 115200 baud) are still ahead of it.
    const auto stillOnLine = m_uartLineIdleAt - std::chrono::steady_clock::now();
    const qint64 limitMs =
        uartReplyLimitMs(n) +
        std::max<qint64>(0, std::chrono::ceil<std::chrono::milliseconds>(stillOnLine).count());
    reply = m_serialPort.readAll();
    QElapsedTimer clock;
    clock.start();
    // Count and time limit are checked after every slice, so a reply that
    // trickles in cannot hold the caller beyond the limit.
    for (;;) {
        if (reply.size() >= n)
            return true;
        kavri_internal::pauseUartForTest(kavri_internal::UartPause::BeforeLimitCheck);
        if (clock.elapsed() > limitMs) {
            // A process that ran late finds the limit passed with the reply
            // already in the port: what came in time counts.
            m_serialPort.waitForReadyRead(0);
            reply += m_serialPort.readAll();
            if (reply.size() >= n)
                return true;
            return fail(QStringLiteral("Reading SerialPort %1 timeout! expect %2 bytes, Received %3 bytes")
                            .arg(m_serialPort.portName())
                            .arg(n)
                            .arg(reply.size()));
        }
        if (m_serialPort.waitForReadyRead(kUartSliceMs))
            reply += m_serialPort.readAll();
    }
}

bool KavriInterface::readTcpReply(int n, QByteArray& reply)
{
    QThread::msleep(kTcpReplySettleMs);
    reply = m_tcpSocket.readAll();
    while (reply.size() < n && m_tcpSocket.waitForReadyRead(kTcpReplyWaitMs))
        reply += m_tcpSocket.readAll();
    return true; // the register operations judge a short reply
}

bool KavriInterface::readUsbReply(int n, QByteArray& reply)
{
    QByteArray buffer(n, 0);
    uint32_t transferred = 0;
    FT_STATUS status =
        FT_ReadPipe(m_ftHandle, kReplyPipe, reinterpret_cast<uint8_t*>(buffer.data()), uint32_t(n), &transferred, nullptr);
    if (status == FT_OK && transferred == uint32_t(n)) {
        reply = buffer;
        return true;
    }
    m_errorString = QStringLiteral("ReadKAVRIReg failed: ftStatus=%1 Expect bytes=%2 transfered=%3")
                        .arg(QString::number(status, 16))
                        .arg(n)
                        .arg(transferred);
    closeUsbHandle();
    return false;
}

bool KavriInterface::ReadPort(int n, QByteArray& reply)
{
    reply.clear();
    m_linkActivity = -1;
    bool ok = false;
    switch (m_interfaceType) {
    case KAVRI_IF_UART:
        ok = readUartReply(n, reply);
        break;
    case KAVRI_IF_GIGE:
        ok = readTcpReply(n, reply);
        break;
    case KAVRI_IF_USB:
        ok = readUsbReply(n, reply);
        break;
    default:
        m_errorString = QStringLiteral("ReadKAVRIReg failed: cannot read from KAVRI, no available interface.");
        break;
    }
    m_linkActivity = 0;
    return ok;
}
