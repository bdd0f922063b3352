// Set-up and release of the library, handles, the selection step and the
// card list that discovery hands out.
#include "flat/flatstate.h"

#include <QCoreApplication>

#include <cstdlib>
#include <cstring>

using namespace kavriflat;

namespace {
// QCoreApplication keeps a reference to its argument count and reads the
// vector later: both live as long as the process, apart from the exported
// argv0 that callers can overwrite.
int s_appArgc = 1;
char s_appName[sizeof argv0] = "libKAVRI.so";
char* s_appArgv[] = {s_appName, nullptr};

// Copies a text into a record field of `size` bytes, cut to size - 1 bytes.
void copyField(char* field, size_t size, const QByteArray& text)
{
    std::memcpy(field, text.constData(), std::min(size - 1, size_t(text.size())));
}

void fillRecord(KAVRI_CardInfo& info, const KAVRI_Card& card)
{
    info.cardId = card.cardId;
    info.bUart = card.bUart;
    info.bGigE = card.bGigE;
    info.bUsb = card.bUsb;
    std::memcpy(info.ipAddress, card.ipAddress, sizeof info.ipAddress);
    info.gigeSpeed = card.gigeSpeed;
    copyField(info.portName, sizeof info.portName, card.portName.toLocal8Bit());
    copyField(info.usbSerial, sizeof info.usbSerial,
              QByteArray(card.usbSerial, int(strnlen(card.usbSerial, sizeof card.usbSerial))));
    for (int slot = 0; slot < 2; ++slot)
        copyField(info.firmwareNames[slot], sizeof info.firmwareNames[slot], card.firmwareNames[slot].toLocal8Bit());
    info.usbVersion = card.usbVersion;
}

void freeCardRecords()
{
    std::free(m_cardInfo);
    m_cardInfo = nullptr;
}
} // namespace

float KAVRI_LibVersion(void) { return Lib_Version; }

int KAVRI_Init(void)
{
    if (!QCoreApplication::instance())
        pApp = new QCoreApplication(s_appArgc, s_appArgv);
    else if (QCoreApplication::instance() != pApp)
        pApp = nullptr;
    // A second call without KAVRI_Free keeps the object and the links it has open.
    if (!pInterface)
        pInterface = new KavriInterface(nullptr);
    return pInterface ? 0 : 1;
}

int KAVRI_Free(void)
{
    releaseGigeGrabber();
    releaseCamLinkGrabber();
    delete pInterface;
    pInterface = nullptr;
    freeCardRecords();
    return 0;
}

const char* KAVRI_Error(void) { return m_err; }

int KAVRI_SetGigeTimeout(uint16_t timeoutMs)
{
    m_gigeTimeout = timeoutMs;
    return 0;
}

int KAVRI_CheckInterfaces(uint16_t tcpPort, const uint8_t* ipList, uint16_t nIp, uint16_t* nCards,
                          KAVRI_CardInfo** cards)
{
    if (nCards)
        *nCards = 0;
    if (cards)
        *cards = nullptr;
    freeCardRecords();
    clearError();
    if (!initialized() || !pointersGiven({nCards, cards, nIp > 0 ? static_cast<const void*>(ipList) : &nIp}))
        return 1;

    QVector<unsigned char*> addresses;
    for (int i = 0; i < nIp; ++i)
        addresses.append(const_cast<unsigned char*>(ipList + 4 * i)); // discovery only reads them
    QVector<KAVRI_Card> found;
    if (!pInterface->CheckInterfaces(tcpPort, m_gigeTimeout, addresses, found)) {
        copyInterfaceError();
        return 1;
    }
    if (found.isEmpty())
        return 0;
    // Zero-filled, so no stale bytes follow the names or fill the padding.
    m_cardInfo = static_cast<KAVRI_CardInfo*>(std::calloc(size_t(found.size()), sizeof(KAVRI_CardInfo)));
    if (!m_cardInfo) {
        setError("Out of memory for the card records");
        return 1;
    }
    for (int i = 0; i < found.size(); ++i)
        fillRecord(m_cardInfo[i], found[i]);
    *nCards = uint16_t(found.size());
    *cards = m_cardInfo;
    return 0;
}

unsigned long KAVRI_GetHandle(uint16_t cardId, int interfaceType)
{
    clearError();
    if (!initialized())
        return 0;
    if (interfaceType < KAVRI_IF_USB || interfaceType > KAVRI_IF_UART) {
        setError("Invalid connection");
        return 0;
    }
    const uint64_t handle = pInterface->SetCurrentInterfaceType(cardId, KAVRI_InterfaceType(interfaceType));
    if (handle == 0)
        copyInterfaceError();
    return handle;
}

KAVRI_InterfaceType KAVRI_GetConnectionByHandle(unsigned long handle)
{
    return KAVRI_InterfaceType(handle & 0xF);
}

bool ConfigureKAVRIInterface(unsigned long handle)
{
    clearError();
    if (!initialized())
        return false;
    const auto cardId = static_cast<unsigned short>((handle >> 16) & 0xFFFF);
    const auto link = KAVRI_InterfaceType(handle & 0xF);
    if (cardId == 0 || link == KAVRI_IF_NONE) {
        setError("Invalid input handle");
        return false;
    }
    unsigned short currentId = 0;
    if (pInterface->GetCurrentInterfaceType(&currentId) == link && currentId == cardId)
        return true;
    const uint64_t made = pInterface->SetCurrentInterfaceType(cardId, link);
    if (made != 0 && made == handle)
        return true;
    setError("Invalid handle for interface configuration");
    return false;
}

int testConnection() { return pInterface ? 3 : 0; }
