#include "science/gigeframegrabber.h"

#include "kavriinterface.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace {
constexpr uint16_t kRegFifoReset = 0x01A1;
constexpr uint16_t kRegConnectionBlock = 0x1820;
constexpr uint16_t kRegConnectionState = 0x182D;
constexpr int kConnectionWords = 14;
constexpr unsigned int kListenRequest = 0x31;
constexpr unsigned int kConnectionFlagSet = 0x33;
constexpr unsigned int kConnectedState = 3;
constexpr unsigned int kFifoResetAll = 15;
constexpr int kSettleMs = 20;
constexpr int kConnectWaitMs = 10000;
// The module may start listening a moment after it was asked: a refused
// connection is tried again for this long before the set-up gives up.
constexpr qint64 kRefusedRetryMs = 2000;
constexpr int kReceiveBufferBytes = 134217728; // 128 MiB: the stream goes on while the owning thread is busy
constexpr uint64_t kRingBytes = 33554432;      // the ring holds about 32 MiB of frames
constexpr uint64_t kFewestRingFrames = 2, kMostRingFrames = 32767;
// QByteArray holds at most 2 GiB; a frame is kept whole in one slot.
constexpr uint64_t kLargestFrameBytes = uint64_t(1) << 30;

// 0x01D0 after set-up: output on, test pattern from mode bits 4-6, data
// format from mode bits 0-1, the upper ten bits kept.
unsigned int gigeConfigWord(unsigned int old, unsigned short mode)
{
    return (old & 0xFFC0) | 0x0001 | ((mode & 0x0003u) << 4) | ((mode & 0x0070u) >> 3);
}
} // namespace

GigeFrameGrabber::GigeFrameGrabber(bool debug, QObject* parent)
    : QObject(parent), m_nRingFrames(0), m_produceIndex(0), m_consumeIndex(0), m_pKavri(nullptr), m_framePixels(0),
      m_bDebugLog(debug), m_cardMask(0)
{
    if (!m_bDebugLog)
        return;
    m_sciLogFile.setFileName(QCoreApplication::applicationDirPath() + QDir::separator() +
                             QStringLiteral("gigESciLog.txt"));
    m_sciLogFile.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate);
    m_sciLogFile.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    m_sciLogStream.setDevice(&m_sciLogFile);
}

GigeFrameGrabber::~GigeFrameGrabber()
{
    m_tcpSocket.disconnect(this); // no slot of a half-destroyed grabber runs while the socket goes
    m_tcpSocket.abort();
    if (m_bDebugLog) {
        m_sciLogStream.flush();
        m_sciLogFile.close();
    }
    m_partialFrame.clear();
    m_frameRing.clear();
}

void GigeFrameGrabber::log(const QString& text, bool flush)
{
    m_sciLogStream << QDateTime::currentMSecsSinceEpoch() << text << '\n';
    if (flush)
        m_sciLogStream.flush();
}

bool GigeFrameGrabber::failSetup(const QString& text)
{
    m_errorString = text;
    return false;
}

// A set-up that fails once the card's output is on must not leave the card
// streaming into a connection nobody reads.
void GigeFrameGrabber::switchOutputOff(unsigned char cardMask)
{
    m_pKavri->WriteKAVRIReg(KAVRI_REG_GIGE_CONFIG, 0, cardMask);
    m_tcpSocket.abort();
    m_pKavri->WriteKAVRIReg(kRegConnectionState, 0, cardMask);
}

bool GigeFrameGrabber::obtainReceiveBuffer(int& bufferKB)
{
    m_tcpSocket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kReceiveBufferBytes);
    int granted = m_tcpSocket.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
    if (granted < kReceiveBufferBytes) {
        // The kernel caps a plain request at net.core.rmem_max; a process
        // allowed to administer the network (root) may go beyond that cap.
        int wanted = kReceiveBufferBytes;
        if (::setsockopt(int(m_tcpSocket.socketDescriptor()), SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof wanted) == 0)
            granted = m_tcpSocket.socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
    }
    bufferKB = granted / 1000;
    return granted >= kReceiveBufferBytes;
}

bool GigeFrameGrabber::connectToModule(const QHostAddress& cardAddress, unsigned short port)
{
    QElapsedTimer sinceFirstTry;
    sinceFirstTry.start();
    for (;;) {
        m_tcpSocket.connectToHost(cardAddress, port, QIODevice::ReadWrite | QIODevice::Unbuffered);
        if (m_tcpSocket.waitForConnected(kConnectWaitMs))
            return true;
        if (m_tcpSocket.error() != QAbstractSocket::ConnectionRefusedError || sinceFirstTry.elapsed() >= kRefusedRetryMs)
            return false;
        m_tcpSocket.abort();
        QThread::msleep(kSettleMs);
    }
}

bool GigeFrameGrabber::ConfigScienceInterface(KavriInterface* kavri, unsigned short mode, unsigned int framePixels,
                                              unsigned short port, int& bufferKB, unsigned char cardMask)
{
    m_errorString.clear();
    m_framePixels = framePixels;
    m_partialFrame.clear();
    m_frameRing.clear();
    m_nRingFrames = 0;
    m_produceIndex = m_consumeIndex = 0;
    bufferKB = 0;

    if (!kavri)
        return failSetup(QStringLiteral("Invalid GigE command interface. Unable to configure GigE science interface"));
    m_pKavri = kavri;
    if (2 * m_framePixels > kLargestFrameBytes)
        return failSetup(
            QStringLiteral("Frame size of %1 pixels is too large for the GigE frame ring").arg(framePixels));

    if (!kavri->WriteKAVRIReg(KAVRI_REG_CAMLINK_CONFIG, 0, cardMask) ||
        !kavri->WriteKAVRIReg(KAVRI_REG_USB_CONFIG, 0, cardMask))
        return failSetup(QStringLiteral("Disable Camlink and USB science interfaces failed"));
    if (!kavri->WriteKAVRIReg(kRegFifoReset, kFifoResetAll, cardMask))
        return failSetup(QStringLiteral("Reset main FIFO with GigE interface failed"));
    m_cardMask = cardMask;
    unsigned int old = 0;
    if (!kavri->ReadKAVRIReg(KAVRI_REG_GIGE_CONFIG, old, cardMask))
        return failSetup(QStringLiteral("Read KAVRI 0x01d0 failed"));
    if (!kavri->WriteKAVRIReg(KAVRI_REG_GIGE_CONFIG, gigeConfigWord(old, mode), cardMask))
        return failSetup(QStringLiteral("Confiure GigE science interface for mode 0x%1 failed").arg(mode, 0, 16));

    // From here on the card's output is on; a failure switches it off again.
    auto fail = [&](const QString& text) {
        switchOutputOff(cardMask);
        return failSetup(text);
    };
    const QHostAddress cardAddress = kavri->m_hostAddress;
    unsigned int block[kConnectionWords] = {};
    block[0] = port >> 8;
    block[1] = port & 0xFF;
    block[9] = 0x80;
    block[13] = kListenRequest;
    if (!kavri->WriteKAVRIBlock(kRegConnectionBlock, kConnectionWords, block, cardMask))
        return fail(QStringLiteral("Setup KAVRI GigE interface for science data acquisition failed"));

    QThread::msleep(kSettleMs);
    if (m_tcpSocket.state() != QAbstractSocket::UnconnectedState)
        m_tcpSocket.abort();
    // One assembly per grabber, and none at all in raw mode, also when an
    // earlier set-up of this grabber was in frame mode.
    if (m_framePixels != 0)
        connect(&m_tcpSocket, &QTcpSocket::readyRead, this, &GigeFrameGrabber::ReadyReadSlot, Qt::UniqueConnection);
    else
        disconnect(&m_tcpSocket, &QTcpSocket::readyRead, this, &GigeFrameGrabber::ReadyReadSlot);

    // Unbuffered: bytes stay in the socket's receive buffer until the grabber
    // takes them, so a full ring holds the stream back instead of piling it up here.
    if (!connectToModule(cardAddress, port))
        return fail(QStringLiteral("Failed to open TCP port ") + cardAddress.toString() + QStringLiteral(": ") +
                    m_tcpSocket.errorString());
    if (!m_tcpSocket.isWritable() || !m_tcpSocket.isReadable())
        return fail(QStringLiteral("GigE tcp port for science data acquisition is unreadable or unwritable: ") +
                    m_tcpSocket.errorString());

    QThread::msleep(kSettleMs);
    const quint32 localAddress = m_tcpSocket.localAddress().toIPv4Address();
    const quint16 localPort = m_tcpSocket.localPort();
    unsigned int back[kConnectionWords] = {};
    if (!kavri->ReadKAVRIBlock(kRegConnectionBlock, kConnectionWords, back, cardMask))
        return fail(QStringLiteral("Verify GigE science data interface by reading KAVRI address h1820 failed"));
    bool seen = (back[13] & 0xF) == kConnectedState && back[6] == (localPort >> 8u) && back[7] == (localPort & 0xFFu);
    for (int i = 0; i < 4; ++i)
        seen = seen && back[2 + i] == ((localAddress >> (24 - 8 * i)) & 0xFFu);
    if (!seen)
        return fail(QStringLiteral("Science Data interface failed. Could not establish socket connection"));

    if (!kavri->WriteKAVRIReg(kRegConnectionState, kConnectionFlagSet, cardMask))
        return fail(QStringLiteral("Setting of GigE science data interface connection flag by writing to KAVRI "
                                   "address 0x182d failed"));
    if (!obtainReceiveBuffer(bufferKB))
        return fail(QStringLiteral("Unable to set socket receive buffer size at the OS level to %1 KB")
                        .arg(kReceiveBufferBytes / 1000));

    if (m_framePixels == 0)
        return true;
    // Small frames would give more slots than the ring counts; computed in
    // 64 bits and kept within what the 16-bit indexes hold.
    const uint64_t ringSlots = kRingBytes / (2 * m_framePixels);
    m_nRingFrames = short(std::clamp(ringSlots, kFewestRingFrames, kMostRingFrames));
    m_frameRing.resize(m_nRingFrames);
    return true;
}

bool GigeFrameGrabber::CloseScienceInterface(unsigned char cardMask)
{
    if (!m_pKavri) {
        m_tcpSocket.close();
        m_tcpSocket.abort();
        return true; // no card was ever touched, so there is nothing to switch off
    }
    m_pKavri->WriteKAVRIReg(KAVRI_REG_GIGE_CONFIG, 0, cardMask);
    m_tcpSocket.close();
    m_tcpSocket.abort();
    return m_pKavri->WriteKAVRIReg(kRegConnectionState, 0, cardMask);
}

// Bytes waiting in the socket (none once the connection is gone).
int64_t GigeFrameGrabber::socketBytes()
{
    return m_tcpSocket.state() == QAbstractSocket::ConnectedState ? m_tcpSocket.bytesAvailable() : 0;
}

bool GigeFrameGrabber::IsScienceDataAvailable(unsigned short ms) { return m_tcpSocket.waitForReadyRead(ms); }

bool GigeFrameGrabber::ringFull() const
{
    return m_nRingFrames > 0 && (m_produceIndex + 1) % m_nRingFrames == m_consumeIndex;
}

void GigeFrameGrabber::advance(short& index) const { index = short((index + 1) % m_nRingFrames); }

int GigeFrameGrabber::AvailableFrames()
{
    const int p = m_produceIndex, c = m_consumeIndex;
    const int count = m_nRingFrames <= 0 ? 0 : c < p ? p - c : c > p ? m_nRingFrames + p - c : 0;
    if (m_bDebugLog) {
        if (count != 0)
            log(QStringLiteral(": AvailableFrmes=%1 consumeIndex=%2 produceIndex=%3").arg(count).arg(c).arg(p), true);
        else
            log(QStringLiteral(": AvailableFrames=0"), true);
    }
    return count;
}

int64_t GigeFrameGrabber::PartialFrameBytes() const { return m_partialFrame.size(); }

char* GigeFrameGrabber::GetNextFrameAsync()
{
    m_errorString.clear();
    if (m_bDebugLog)
        log(QStringLiteral(": acquring 1 frame "), false);
    // Only a frame the producer stored since the last fetch is handed out:
    // an old frame never comes back as if it were new.
    if (m_nRingFrames <= 0 || m_consumeIndex == m_produceIndex) {
        if (m_bDebugLog)
            log(QStringLiteral(" invalid: consume index=%1").arg(m_consumeIndex), false);
        return nullptr;
    }
    const bool streamHeld = ringFull();
    char* frame = m_frameRing[m_consumeIndex].data(); // unshared: the ring's own storage
    if (m_bDebugLog)
        log(QStringLiteral(" valid: consume index=%1").arg(m_consumeIndex), false);
    advance(m_consumeIndex);
    // A slot is free again; what waited in the socket meanwhile comes in now.
    // It never lands in the slot just handed out.
    if (streamHeld)
        takeInFrames();
    return frame;
}

void GigeFrameGrabber::ReadyReadSlot()
{
    if (m_bDebugLog)
        log(QStringLiteral(": ReadyReadSlot:%1").arg(socketBytes()), false);
    takeInFrames(true);
}

// Takes whole frames out of the socket into the ring until the ring is full
// or what waited on entry is taken. Bytes go straight from the socket into
// the slot that the next whole frame fills; until that frame is whole, the
// partial frame shows the part of the slot received so far. That slot is
// neither waiting nor the one handed out last: the ring counts as full one
// slot early, which also keeps a full ring apart from an empty one.
// `probe`: read also when no byte waits, since an unbuffered socket learns
// that the module ended the connection only from a read.
void GigeFrameGrabber::takeInFrames(bool probe)
{
    const int64_t frameBytes = int64_t(2 * m_framePixels);
    if (frameBytes == 0 || m_frameRing.isEmpty())
        return; // raw mode, or no ring set up: the bytes stay for the caller
    int64_t waiting = socketBytes();
    if (waiting == 0 && probe)
        waiting = 1;
    while (waiting > 0 && !ringFull()) {
        QByteArray& slot = m_frameRing[m_produceIndex];
        if (slot.size() != frameBytes)
            slot.resize(int(frameBytes)); // the slot's first frame; later ones overwrite it in place
        const int64_t held = m_partialFrame.size();
        const qint64 got = m_tcpSocket.read(slot.data() + held, std::min(waiting, frameBytes - held));
        if (got <= 0)
            break;
        waiting -= got;
        if (held + got < frameBytes) {
            m_partialFrame.setRawData(slot.constData(), uint(held + got));
            continue;
        }
        m_partialFrame.clear();
        advance(m_produceIndex);
        if (m_bDebugLog)
            log(QStringLiteral(": filling imgebuf"), false);
    }
}

int64_t GigeFrameGrabber::AvailableBytes()
{
    int64_t result = socketBytes();
    if (m_framePixels != 0)
        result += m_partialFrame.size() + int64_t(AvailableFrames()) * int64_t(2 * m_framePixels);
    if (m_bDebugLog)
        log(QStringLiteral(": AvailableBytes:%1").arg(result), true);
    return result;
}

namespace {
// At most 2n bytes, an even number, of the a bytes waiting.
int64_t rawReadSize(int64_t waiting, int64_t n)
{
    if (waiting <= 0 || n <= 0)
        return 0;
    const int64_t even = waiting & ~int64_t(1);
    return n >= even ? even : std::min(even, 2 * n);
}
} // namespace

int64_t GigeFrameGrabber::GetGigeScienceDataSync(int64_t n, QByteArray& out)
{
    out.clear();
    const int64_t waiting = socketBytes();
    const int64_t want = rawReadSize(waiting, n);
    if (want > 0)
        out = m_tcpSocket.read(want);
    if (m_bDebugLog)
        log(QStringLiteral(": GetGigeScienceDataSync:%1 Readbak=%2").arg(waiting).arg(out.size()), true);
    return out.size();
}

int64_t GigeFrameGrabber::GetGigeScienceDataSync0(int64_t n, char* buffer)
{
    const int64_t waiting = socketBytes();
    const int64_t want = rawReadSize(waiting, n);
    const int64_t got = want > 0 ? m_tcpSocket.read(buffer, want) : 0;
    if (m_bDebugLog)
        log(QStringLiteral(": GetGigeScienceDataSync:%1 Readbak=%2").arg(waiting).arg(got), true);
    return got;
}

void GigeFrameGrabber::GigeImageError(QAbstractSocket::SocketError socketError)
{
    m_errorString.clear();
    switch (socketError) {
    case QAbstractSocket::ConnectionRefusedError:
        m_errorString = QStringLiteral("Connection was refused by the peer. Make sure the server is running, and "
                                       "check that host name & port settings are correct.");
        break;
    case QAbstractSocket::RemoteHostClosedError:
        break;
    case QAbstractSocket::HostNotFoundError:
        m_errorString = QStringLiteral("The host was not found. Please check the host name and port settings.");
        break;
    default:
        m_errorString = QStringLiteral("Others: ") + m_tcpSocket.errorString();
        break;
    }
    if (m_bDebugLog) {
        m_sciLogStream << QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                       << QStringLiteral(":  ") << m_errorString << '\n';
        m_sciLogStream.flush();
    }
}
