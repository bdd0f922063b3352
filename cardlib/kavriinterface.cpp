/*
 * Builds and tears down the card-access object, selects the current card and link from the
 * discovered list, and runs an idle timer that closes links left unused. m_linkActivity is the
 * shared state: -1 makes the timer ignore the links, 0 marks them as just used, and each tick sets
 * 1. A link still at 1 when the next tick arrives, meaning 2 s without any change, is closed.
 * Selecting a card parks the timer at -1 while the old links close, then resets it to 0.
 */
#include "kavriinterface.h"

#include <QTimerEvent>
#include <cstring>

namespace {
constexpr int kIdleTimerMs = 2000;
}

KavriInterface::KavriInterface(QObject* owner)
    : QObject(nullptr), m_interfaceType(KAVRI_IF_NONE), m_cardId(0), m_tcpPort(KAVRI_COMMAND_PORT),
      m_ftHandle(nullptr), m_usbSerial{}, m_nUsbBuffers(10), m_usbBufSize(0), m_pUsbBuffers(nullptr),
      m_inPipeTimeout(500), m_sciPipeId(0x82), m_idleTimerId(0), m_linkActivity(-1), m_bUsbLog(false),
      m_firmwareType(0)
{
    // The owner only decides whether the idle timer starts; the QObject parent is always null.
    if (owner)
        startIdleTimer();
}

KavriInterface::~KavriInterface()
{
    // Order of teardown: the timer stops first, then the USB science buffers are freed, then every
    // link is closed.
    stopIdleTimer();
    freeUsbBuffers();
    ClosePort();
}

QString KavriInterface::ErrorString() { return m_errorString; }

// Lets a failure path be written as return fail(text): the text replaces any earlier error and the
// result is false.
bool KavriInterface::fail(const QString& text)
{
    m_errorString = text;
    return false;
}

// Keeps the text left by the step that failed and puts the prefix in front of it.
bool KavriInterface::failWithPrefix(const QString& prefix)
{
    m_errorString.prepend(prefix);
    return false;
}

// startTimer returns 0 when no timer could be made, which matches the 0 that stopIdleTimer treats
// as "no timer".
void KavriInterface::startIdleTimer() { m_idleTimerId = startTimer(kIdleTimerMs, Qt::CoarseTimer); }

void KavriInterface::stopIdleTimer()
{
    if (m_idleTimerId != 0) {
        killTimer(m_idleTimerId);
        m_idleTimerId = 0;
    }
}

KAVRI_InterfaceType KavriInterface::GetCurrentInterfaceType(unsigned short* cardId)
{
    // The id output is optional; a null pointer returns only the link type.
    if (cardId)
        *cardId = m_cardId;
    return m_interfaceType;
}

void KavriInterface::makeCardCurrent(const KAVRI_Card& card)
{
    // The addresses of all three links are copied whichever link was chosen, so the open methods
    // always find the chosen card's port name, IP address and USB serial.
    m_cardId = card.cardId;
    m_serialPort.setPortName(card.portName);
    m_hostAddress = QHostAddress(QStringLiteral("%1.%2.%3.%4")
                                     .arg(card.ipAddress[0])
                                     .arg(card.ipAddress[1])
                                     .arg(card.ipAddress[2])
                                     .arg(card.ipAddress[3]));
    // At most 15 bytes are copied after the whole array is zeroed, so m_usbSerial stays
    // NUL-terminated even if the card's 16 bytes hold none.
    const size_t serialLength = strnlen(card.usbSerial, sizeof m_usbSerial - 1);
    std::memset(m_usbSerial, 0, sizeof m_usbSerial);
    std::memcpy(m_usbSerial, card.usbSerial, serialLength);
    m_ftHandle = card.ftHandle;
}

uint64_t KavriInterface::SetCurrentInterfaceType(unsigned short cardId, KAVRI_InterfaceType type)
{
    // The first card with this id that offers the requested link is chosen. With no match, 0 is
    // returned and the current card and links stay as they were.
    const KAVRI_Card* match = nullptr;
    for (const KAVRI_Card& card : m_cards) {
        if (card.cardId != cardId)
            continue;
        bool offers = (type == KAVRI_IF_GIGE && card.bGigE) || (type == KAVRI_IF_UART && card.bUart) ||
                      (type == KAVRI_IF_USB && card.bUsb);
        if (offers) {
            match = &card;
            break;
        }
    }
    if (!match) {
        m_errorString = QStringLiteral("This interface is not available in the existing list. Check Interface!");
        return 0;
    }
    m_interfaceType = type;
    m_linkActivity = -1;
    // Every open link of the previous card is closed before the new card's addresses are adopted,
    // so no later frame can go to the old card.
    if (m_serialPort.isOpen())
        m_serialPort.close();
    if (m_tcpSocket.state() == QAbstractSocket::ConnectedState)
        m_tcpSocket.abort();
    closeUsbHandle();
    makeCardCurrent(*match);
    m_linkActivity = 0;
    // The handle is the signed 32-bit value id * 65536 + type, widened with its
    // sign; computed in unsigned arithmetic to stay clear of overflow.
    uint32_t handle32 = (uint32_t(cardId) << 16) + uint32_t(type);
    // Worked examples: card 3 over GigE gives 0x00030002 = 196610. Card 0x8001 over USB gives
    // 0x80010001, which is negative as int32 and so becomes 0xFFFFFFFF80010001.
    return uint64_t(int64_t(int32_t(handle32)));
}

QString KavriInterface::KAVRISerialPortInfo(int index)
{
    // An index outside the discovered list, or a card with no port name, gives an empty string.
    // The settings reported are those of the one serial port object, whichever card the index
    // names.
    if (index < 0 || index >= m_cards.size() || m_cards[index].portName.isEmpty())
        return QString();
    return QStringLiteral("Serial Port connected to %1 : %2, %3, %4, %5, %6")
        .arg(m_cards[index].portName)
        .arg(int(m_serialPort.baudRate()))
        .arg(int(m_serialPort.dataBits()))
        .arg(int(m_serialPort.parity()))
        .arg(int(m_serialPort.stopBits()))
        .arg(int(m_serialPort.flowControl()));
}

void KavriInterface::timerEvent(QTimerEvent*)
{
    // -1 means a transfer or switch is under way, so the tick leaves the links alone. 1 means
    // nothing has reset the flag since the last tick, so every link is closed. The flag is then
    // set to 1 again.
    if (m_linkActivity == -1)
        return;
    if (m_linkActivity == 1) {
        if (m_serialPort.isOpen())
            m_serialPort.close();
        if (m_tcpSocket.state() == QAbstractSocket::ConnectedState)
            m_tcpSocket.close();
        closeUsbHandle();
    }
    m_linkActivity = 1;
}

void KavriInterface::GigEError(QAbstractSocket::SocketError socketError)
{
    switch (socketError) {
    // A remote close keeps whatever error text is already set; every other error replaces it.
    case QAbstractSocket::RemoteHostClosedError:
        break;
    case QAbstractSocket::HostNotFoundError:
        m_errorString = QStringLiteral("The host was not found. Please check the host name and port settings.");
        break;
    case QAbstractSocket::ConnectionRefusedError:
        m_errorString = QStringLiteral("Connection was refused by the peer. Make sure the server is running, and "
                                       "check the host name & port settings are correct.");
        break;
    default:
        m_errorString = m_tcpSocket.errorString();
        break;
    }
}
