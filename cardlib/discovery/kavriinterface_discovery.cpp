// Discovery: every card that answers on a serial port, behind an Ethernet
// module or on a USB bridge, one record per card id; and the probes of the
// card and ASIC slots behind the current link.
#include "kavriinterface.h"
#include "discovery/serialports.h"
#include "discovery/zestetm1.h"

#include <cstring>
#include <vector>

namespace {
// Used by CheckInterfaces whenever it is given a GigE timeout of 0; it ends up as the wait handed
// to ZestETM1CountCards.
constexpr int kDefaultGigeTimeoutMs = 200;
constexpr uint16_t kCardStatusRegister = 0x0008;
// GetAvailableKAVRIs counts a slot with this readback as empty even though its low two bits are
// not both zero (0x0BAD & 0x3 is 1).
constexpr unsigned int kMissingCardStatus = 0x0BAD;
constexpr int kSlots = 8;

// Only these three firmware words let probeSlots go on to read a card id; any other readback means
// no card in that slot.
bool isFirmwareWord(unsigned int word)
{
    return word == KAVRI_FW_SIDECAR || word == KAVRI_FW_BASEMODE || word == KAVRI_FW_ACADIA;
}

// Ethernet link speed in Mbit/s from bits 3-4 of card register 0x0008.
struct LinkSpeed {
    unsigned int bits;
    uint16_t mbits;
};
// linkSpeed masks the status with 0x18 and matches it here: a status of 0x0B gives 0x08, so 1000
// Mbit/s; both bits clear matches no entry and gives 0.
constexpr LinkSpeed kLinkSpeeds[] = {{0x18, 10}, {0x10, 100}, {0x08, 1000}};

uint16_t linkSpeed(unsigned int status)
{
    for (const LinkSpeed& s : kLinkSpeeds)
        if ((status & 0x18) == s.bits)
            return s.mbits;
    return 0;
}

// The LED error-counter reset that ends the ASIC probe, per firmware kind.
struct LedReset {
    uint16_t firmware;
    unsigned int value;
    const char* failed[2];
};
// Only SIDECAR and ACADIA have an entry, so for any other firmware GetAvailableASICs writes no LED
// reset at all.
constexpr LedReset kLedResets[] = {
    {KAVRI_FW_SIDECAR, 0x0104,
     {"Reset LED Err counter for SIDECAR ASIC1 failed", "Reset LED Err counter for SIDECAR ASIC2 failed"}},
    {KAVRI_FW_ACADIA, 0x0012,
     {"Reset LED Err counter for ACADIA ASIC1 failed", "Reset LED Err counter for ACADIA ASIC2 failed"}},
};
// Indexed by ASIC position, the same index as the `failed` messages of each LedReset.
constexpr uint16_t kLedCounterRegisters[2] = {0x0117, 0x0127};

// Addresses are compared as this text, so two octet arrays match exactly when their dotted forms
// are equal.
QString dottedText(const unsigned char* octets)
{
    return QStringLiteral("%1.%2.%3.%4").arg(octets[0]).arg(octets[1]).arg(octets[2]).arg(octets[3]);
}

// Lets a card already seen on another link get its new link merged into its record rather than a
// second record.
KAVRI_Card* recordOf(QVector<KAVRI_Card>& cards, uint16_t cardId)
{
    for (KAVRI_Card& card : cards)
        if (card.cardId == cardId)
            return &card;
    return nullptr;
}

// At most two names are copied; extra names are ignored and a shorter list leaves the remaining
// names as they were.
void takeNames(KAVRI_Card& card, const QStringList& names)
{
    for (int i = 0; i < 2 && i < names.size(); ++i)
        card.firmwareNames[i] = names[i];
}

// The slot probe of one endpoint on the current link: slots 1 to 8 in
// order; a slot holds a card when it reports a firmware word and a card id
// other than 0 and 0xFFFF. `take(mask, id)` decides whether that card ends
// the probe. With `quiet`, a slot that does not answer the firmware read is
// no error (serial ports without a card).
template <typename Take>
void probeSlots(KavriInterface& kavri, bool quiet, Take take)
{
    for (int n = 1; n <= kSlots; ++n) {
        // Slot n is bit n-1 of the mask: slot 3 is 0x04, slot 8 is 0x80.
        const unsigned char mask = static_cast<unsigned char>(1u << (n - 1));
        unsigned int word = 0, id = 0;
        if (!kavri.ReadKAVRIReg(KAVRI_REG_FIRMWARE_TYPE, word, mask)) {
            // Clearing the error string keeps failed reads on ports without a card from making
            // CheckInterfaces return false.
            if (quiet)
                kavri.m_errorString.clear();
            continue;
        }
        // The card id is read only after a valid firmware word; 0 and 0xFFFF are taken as no card.
        if (!isFirmwareWord(word) || !kavri.ReadKAVRIReg(KAVRI_REG_CARD_ID, id, mask) || id == 0 || id == 0xFFFF)
            continue;
        // A true answer ends the probe, so later slots are not read; the module and USB callers
        // always answer true, so there only the first card found is recorded.
        if (take(mask, static_cast<uint16_t>(id)))
            return;
    }
}

void probeSerialPorts(KavriInterface& kavri)
{
    kavri.m_interfaceType = KAVRI_IF_UART;
    // A pseudo-terminal takes 8E1 only when it is given before the port opens.
    kavri.m_serialPort.setPortName(QString());
    kavri.m_serialPort.setBaudRate(QSerialPort::Baud115200, QSerialPort::AllDirections);
    kavri.m_serialPort.setParity(QSerialPort::EvenParity);
    kavri.m_serialPort.setDataBits(QSerialPort::Data8);
    kavri.m_serialPort.setStopBits(QSerialPort::OneStop);
    kavri.m_serialPort.setFlowControl(QSerialPort::NoFlowControl);
    for (const QString& port : kavriSerialPortNames()) {
        // Closing before the name changes and again after the probe brackets each port's probe on
        // its own port.
        kavri.ClosePort();
        kavri.m_serialPort.setPortName(port);
        probeSlots(kavri, true, [&](unsigned char mask, uint16_t id) {
            QStringList names;
            // A card whose names cannot be read is not recorded and the probe goes on to the next
            // slot.
            if (!kavri.GetKAVRIFirmwareNames(names, mask))
                return false;
            KAVRI_Card card;
            card.bUart = true;
            card.cardId = id;
            card.portName = port;
            takeNames(card, names);
            kavri.m_cards.append(card); // one record per port, even for a card seen before
            return true;
        });
        kavri.ClosePort();
    }
}

// One module address over the command link: the probe, then the card's record.
void probeModuleAddress(KavriInterface& kavri, const unsigned char* octets)
{
    kavri.ClosePort();
    // The slot probe of this module runs against the host address set here.
    kavri.m_hostAddress = QHostAddress(dottedText(octets));
    probeSlots(kavri, false, [&](unsigned char mask, uint16_t id) {
        unsigned int status = 0;
        // Speed stays 0 when the status cannot be read or its bits match no table entry.
        const uint16_t speed = kavri.ReadKAVRIReg(kCardStatusRegister, status, mask) ? linkSpeed(status) : 0;
        // A card already recorded gets its GigE fields overwritten; its names and other links are
        // left as they were.
        if (KAVRI_Card* known = recordOf(kavri.m_cards, id)) {
            known->bGigE = true;
            std::memcpy(known->ipAddress, octets, 4);
            known->gigeSpeed = speed;
            return true;
        }
        KAVRI_Card card;
        card.bGigE = true;
        card.cardId = id;
        std::memcpy(card.ipAddress, octets, 4);
        card.gigeSpeed = speed;
        QStringList names;
        kavri.GetKAVRIFirmwareNames(names, mask); // whatever names it read are taken
        takeNames(card, names);
        kavri.m_cards.append(card);
        return true;
    });
    kavri.ClosePort();
}

// ipList is a copy: removing the addresses the module count found leaves the caller's list intact,
// and the second pass then probes only listed addresses that did not show up, skipping null
// entries.
void probeModules(KavriInterface& kavri, int timeout, QVector<unsigned char*> ipList)
{
    kavri.m_interfaceType = KAVRI_IF_GIGE;
    ZestETM1Init();
    uint64_t count = 0;
    ZestETM1Card* modules = nullptr;
    ZestETM1CountCards(&count, &modules, unsigned(timeout));
    for (uint64_t i = 0; i < count; ++i) {
        const unsigned char* octets = modules[i].ipAddress;
        // The four octets are the address; only 0.0.0.0 is no address at all.
        if (octets[0] == 0 && octets[1] == 0 && octets[2] == 0 && octets[3] == 0) {
            kavri.m_errorString = QStringLiteral("Check GigE interface (TCP) failed: unexpect number of chars for "
                                                 "KAVRI IP address by ZestETM1CountCards");
            continue;
        }
        const QString text = dottedText(octets);
        // Walking backwards lets remove(k) drop every duplicate of the address without skipping an
        // entry.
        for (int k = ipList.size() - 1; k >= 0; --k)
            if (ipList[k] && dottedText(ipList[k]) == text)
                ipList.remove(k);
        probeModuleAddress(kavri, octets);
    }
    // The modules' octets are not used after this, so freeing the list here leaves no pointer into
    // it.
    ZestETM1FreeCards(modules);
    ZestETM1Close();
    for (const unsigned char* octets : ipList)
        if (octets)
            probeModuleAddress(kavri, octets);
}

// Only the major version byte counts: bcdUSB 0x0210 gives 0x20, 0x0110 gives 0x11, anything but
// 1-3 gives 0.
uint16_t usbVersionCode(uint16_t bcdUSB)
{
    switch (bcdUSB >> 8) {
    case 3:
        return 0x30;
    case 2:
        return 0x20;
    case 1:
        return 0x11;
    default:
        return 0;
    }
}

void probeUsbDevice(KavriInterface& kavri, const FT_DEVICE_LIST_INFO_NODE& device)
{
    kavri.m_ftHandle = device.ftHandle;
    std::memset(kavri.m_usbSerial, 0, sizeof kavri.m_usbSerial);
    std::strncpy(kavri.m_usbSerial, device.SerialNumber, sizeof kavri.m_usbSerial - 1);
    // m_linkActivity is held at -1 only while the port is opened and the descriptor read, then
    // restored before the slot probe.
    const short activity = kavri.m_linkActivity;
    kavri.m_linkActivity = -1;
    uint16_t usbVersion = 0;
    FT_DEVICE_DESCRIPTOR descriptor{};
    // When the open or the descriptor read fails, the version stays 0 but the slot probe still
    // runs.
    if (kavri.OpenUSBPort() && FT_GetDeviceDescriptor(kavri.m_ftHandle, &descriptor) == FT_OK)
        usbVersion = usbVersionCode(descriptor.bcdUSB);
    kavri.m_linkActivity = activity;
    probeSlots(kavri, false, [&](unsigned char mask, uint16_t id) {
        // The port is closed before the record is made, and again after the probe in case no card
        // answered.
        kavri.ClosePort();
        if (KAVRI_Card* known = recordOf(kavri.m_cards, id)) {
            known->bUsb = true;
            std::memcpy(known->usbSerial, kavri.m_usbSerial, sizeof known->usbSerial);
            known->usbVersion = usbVersion;
            return true;
        }
        KAVRI_Card card;
        card.bUsb = true;
        card.cardId = id;
        std::memcpy(card.usbSerial, kavri.m_usbSerial, sizeof card.usbSerial);
        card.usbVersion = usbVersion;
        QStringList names;
        kavri.GetKAVRIFirmwareNames(names, mask);
        takeNames(card, names);
        kavri.m_cards.append(card);
        return true;
    });
    // Also a device that holds no card is released: no handle outlives discovery.
    kavri.ClosePort();
}

void probeUsbDevices(KavriInterface& kavri)
{
    kavri.m_interfaceType = KAVRI_IF_USB;
    kavri.ClosePort();
    uint32_t count = 0;
    // A failure here ends USB probing only; the serial and GigE records already made are kept.
    if (FT_CreateDeviceInfoList(&count) != FT_OK) {
        kavri.m_errorString = QStringLiteral("Check USB interface by FT_CreateDeviceInfoList failed");
        return;
    }
    if (count == 0)
        return;
    std::vector<FT_DEVICE_LIST_INFO_NODE> devices(count);
    if (FT_GetDeviceInfoList(devices.data(), &count) != FT_OK) {
        kavri.m_errorString = QStringLiteral("Check USB interface by FT_GetDeviceInfoList failed");
        return;
    }
    // The second call may report fewer devices; min keeps the vector from growing and drops
    // entries it did not fill.
    devices.resize(std::min<size_t>(count, devices.size()));
    for (const FT_DEVICE_LIST_INFO_NODE& device : devices) {
        // A serial number that does not fit would open another device, or none.
        if (strnlen(device.SerialNumber, sizeof device.SerialNumber) >= sizeof kavri.m_usbSerial)
            continue;
        probeUsbDevice(kavri, device);
    }
}
} // namespace

bool KavriInterface::CheckInterfaces(unsigned short tcpPort, int gigeTimeout, QVector<unsigned char*> ipList,
                                     QVector<KAVRI_Card>& cards)
{
    // The three probes run in a fixed order, serial ports, then modules, then USB; since records
    // merge by card id, a card seen on several links has one record, except on serial ports, which
    // append one per port.
    m_errorString.clear();
    m_cards.clear();
    cards.clear();
    ClosePort();
    // A zero port or timeout means the default.
    m_tcpPort = tcpPort != 0 ? tcpPort : KAVRI_COMMAND_PORT;
    const int timeout = gigeTimeout != 0 ? gigeTimeout : kDefaultGigeTimeoutMs;

    probeSerialPorts(*this);
    probeModules(*this, timeout, ipList);
    probeUsbDevices(*this);

    if (m_cards.isEmpty()) {
        m_cardId = 0;
        m_serialPort.setPortName(QStringLiteral("none"));
        m_hostAddress = QHostAddress(QStringLiteral("0.0.0.0"));
        std::memset(m_usbSerial, 0, sizeof m_usbSerial);
        m_ftHandle = nullptr;
        m_interfaceType = KAVRI_IF_NONE;
    } else {
        const KAVRI_Card& first = m_cards.first();
        makeCardCurrent(first);
        // The first record's link is chosen GigE before UART before USB: a card found on a serial
        // port and later behind a module becomes current over GigE.
        m_interfaceType = first.bGigE ? KAVRI_IF_GIGE : first.bUart ? KAVRI_IF_UART : KAVRI_IF_USB;
    }
    cards = m_cards;
    // Cards are returned even when false is returned; false only means some probe left an error
    // message.
    return m_errorString.isEmpty();
}

// The error string is not cleared here, so any unreadable or unexpected slot leaves a message even
// when some slots are present.
unsigned char KavriInterface::GetAvailableKAVRIs()
{
    unsigned char present = 0;
    for (int n = 1; n <= kSlots; ++n) {
        const unsigned char mask = static_cast<unsigned char>(1u << (n - 1));
        unsigned int status = 0;
        if (!ReadKAVRIReg(kCardStatusRegister, status, mask)) {
            m_errorString = QStringLiteral("GetAvailableKAVRIs failed: reading KAVRI%1 h08 failed").arg(n);
            continue;
        }
        // A slot is present when either of the status's two low bits is set, e.g. 0x0001, and the
        // readback is not 0x0BAD; 0x0000 only sets a message.
        if ((status & 0x3) != 0 && status != kMissingCardStatus)
            present |= mask;
        else
            m_errorString = QStringLiteral("GetAvailableKAVRIs failed: KAVRI%1 h08 readback 0x%2 unexpected")
                                .arg(n)
                                .arg(status, 0, 16);
    }
    if (present == 0)
        m_errorString = QStringLiteral("No available KAVRIs. Unexpected errors");
    return present;
}

unsigned char KavriInterface::GetAvailableASICs()
{
    // A failed register read stops the loop, so later slots stay unprobed; a mismatched readback
    // only sets a message and the loop goes on.
    m_errorString.clear();
    unsigned char present = 0;
    for (int n = 1; n <= kSlots; ++n) {
        // The mask is wider than `present`, but its largest value, 0x80 for slot 8, fits.
        const unsigned short mask = static_cast<unsigned short>(1u << (n - 1));
        unsigned int a = 0, b = 0;
        if (m_firmwareType == KAVRI_FW_SIDECAR) {
            if (!ReadASICReg(0x6A01, a, mask, false, false) || !ReadASICReg(0x6928, b, mask, false, false)) {
                m_errorString = QStringLiteral("GetAvailableASICs failed at reading SIDECAR%1 regs").arg(n);
                break;
            }
            // A SIDECAR is present when 0x6928 reads 0x0FFF and 0x6A01 reads anything but 0x000F.
            if (b == 0x0FFF && a != 0x000F)
                present |= mask;
            else
                m_errorString = QStringLiteral("GetAvailableASICs failed checking SIDECAR%1 reg readback").arg(n);
        } else if (m_firmwareType == KAVRI_FW_ACADIA) {
            if (!ReadASICReg(0x04F9, a, mask, false, false)) {
                m_errorString = QStringLiteral("GetAvailableASICs failed at reading ACADIA%1 regs").arg(n);
                break;
            }
            // An ACADIA is present when the readback's high byte is 0xA5, e.g. 0xA512.
            if ((a & 0xFF00) == 0xA500)
                present |= mask;
            else
                m_errorString = QStringLiteral("GetAvailableASICs failed at reading ACADIA%1 reg readback").arg(n);
        } else {
            m_errorString =
                QStringLiteral("GetAvailableASICs failed. Unexpected ASIC type=0x%1").arg(m_firmwareType, 0, 16);
        }
    }
    // The reset runs even after the loop stopped early, to all slots at once (mask 0xFF); a failed
    // write replaces any message left by the slot loop.
    for (const LedReset& reset : kLedResets) {
        if (reset.firmware != m_firmwareType)
            continue;
        for (int position = 0; position < 2; ++position)
            if (!WriteKAVRIReg(kLedCounterRegisters[position], reset.value, 0xFF))
                m_errorString = QString::fromUtf8(reset.failed[position]);
    }
    return present;
}
