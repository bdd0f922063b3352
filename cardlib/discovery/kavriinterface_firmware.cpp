// Firmware slots and firmware kind: loading a slot and waiting for the card to
// come back, the kind word, and the slot names read through the card's
// EEPROM SPI window.
#include "kavriinterface.h"

#include <QElapsedTimer>
#include <QThread>

namespace {
constexpr uint16_t kFirmwareLoadRegister = 0x1008;
constexpr qint64 kLoadVerifyMs = 11000;
constexpr unsigned long kLoadPollPauseMs = 100;

constexpr uint16_t kSpiControl = 0x1000;  // 1: SPI interface on, 0: off
constexpr uint16_t kSpiMode = 0x1001;     // 4: read mode
constexpr uint16_t kNameWindow = 0x3F80;  // the EEPROM name record, one word per register
constexpr int kNameWindowWords = 129;
constexpr uint16_t kNameMarker0 = 0xA596;
constexpr uint16_t kNameMarker1 = 0x7744;
constexpr int kNameFirstWord = 2;
constexpr int kNameBytes = 126;

struct KindWord {
    KAVRI_ASICType type;
    uint16_t word;
};
constexpr KindWord kKindWords[] = {
    {KAVRI_ASIC_BASEMODE, KAVRI_FW_BASEMODE},
    {KAVRI_ASIC_SIDECAR, KAVRI_FW_SIDECAR},
    {KAVRI_ASIC_ACADIA, KAVRI_FW_ACADIA},
};

// What reading one slot's name does, and the texts of its failing steps.
struct NameSlot {
    unsigned int selector;
    const char* setupFailed;
    const char* enableFailed;
    const char* readModeFailed;
    const char* windowFailed;
};
constexpr const char* kSetupFailed = "Checking firmware name failed. Cannot configure EEPROM SPI controller.";
constexpr NameSlot kNameSlots[2] = {
    {0x009F, kSetupFailed, "Checking firmware name failed. Cannot enable EEPROM SPI interface. ",
     "Checking firmware name failed. Cannot enable EEPROM SPI interface.",
     "Reading of slot 1 kavri firmware name failed"},
    {0x00EF, kSetupFailed, "Checking slot 2 firmware name by enabling SPI handling failed",
     "Checking slot 2 firmware by enabling SPI read mode failed", "Reading of slot 2 kavri firmware name failed"},
};
}

unsigned short KavriInterface::LoadKAVRIFirmware(bool slot1, unsigned short cardMask)
{
    const unsigned char mask = static_cast<unsigned char>(cardMask & 0xFF);
    if (!WriteKAVRIReg(kFirmwareLoadRegister, slot1 ? 1 : 2, mask)) {
        m_errorString = QStringLiteral("LoadKAVRIFirmware failed: ") + m_errorString;
        return 0;
    }
    QElapsedTimer clock;
    clock.start();
    unsigned int readBack = 0;
    // The card answers 0 (or not at all) while it reconfigures; the first read
    // follows the write at once.
    while (clock.elapsed() <= kLoadVerifyMs) {
        unsigned int value = 0;
        if (ReadKAVRIReg(KAVRI_REG_FIRMWARE_TYPE, value, mask))
            readBack = value;
        if (readBack != 0)
            break;
        QThread::msleep(kLoadPollPauseMs);
    }
    if (readBack == 0)
        m_errorString = QStringLiteral("Verification of KAVRI firmware load failed: readback of hFFFB=0");
    m_firmwareType = static_cast<unsigned short>(readBack);
    return m_firmwareType;
}

KAVRI_ASICType KavriInterface::GetAsicType(unsigned char cardMask)
{
    unsigned int value = 0;
    if (!ReadKAVRIReg(KAVRI_REG_FIRMWARE_TYPE, value, cardMask))
        m_errorString = QStringLiteral("Reading KAVRI register (0xFFFB) for ASIC type failed. ") + m_errorString;
    m_firmwareType = static_cast<unsigned short>(value);
    for (const KindWord& k : kKindWords)
        if (k.word == m_firmwareType)
            return k.type;
    return KAVRI_ASIC_NONE;
}

void KavriInterface::SetAsicType(KAVRI_ASICType type)
{
    m_firmwareType = 0;
    for (const KindWord& k : kKindWords)
        if (k.type == type)
            m_firmwareType = k.word;
}

bool KavriInterface::CloseSPI(unsigned char cardMask) { return WriteKAVRIReg(kSpiControl, 0, cardMask); }

bool KavriInterface::GetKAVRIFirmwareNames(QStringList& names, unsigned char cardMask)
{
    names.clear();
    // Every failure switches the SPI interface off first; when even that
    // fails, the closing text stands in for the step's own.
    // Every failure switches the SPI interface off first; the step's text
    // goes in front of the error text, which is the closing write's own when
    // that failed too (after the slot 2 window read: that text alone).
    auto fail = [&](const char* stepText, bool closeTextAlone) {
        const bool closed = CloseSPI(cardMask);
        if (!closed)
            m_errorString = QStringLiteral("Close SPI also failed");
        if (closed || !closeTextAlone)
            m_errorString = QString::fromUtf8(stepText) + m_errorString;
        return false;
    };
    for (int slot = 0; slot < 2; ++slot) {
        const NameSlot& s = kNameSlots[slot];
        const unsigned int setup[5] = {0x0000, 0x0000, 0x1000, s.selector, 0x0002};
        if (!WriteKAVRIBlock(kSpiControl, 5, setup, cardMask))
            return fail(s.setupFailed, false);
        if (!WriteKAVRIReg(kSpiControl, 0x0001, cardMask))
            return fail(s.enableFailed, false);
        if (!WriteKAVRIReg(kSpiMode, 0x0004, cardMask))
            return fail(s.readModeFailed, false);
        unsigned int window[kNameWindowWords] = {};
        if (!ReadKAVRIBlock(kNameWindow, kNameWindowWords, window, cardMask))
            return fail(s.windowFailed, slot == 1);
        if (window[0] != kNameMarker0 || window[1] != kNameMarker1) {
            names << QStringLiteral("no available firmware");
            continue;
        }
        // All 126 bytes count, zero bytes too; only white space is trimmed.
        QByteArray text(kNameBytes, '\0');
        for (int i = 0; i < kNameBytes; ++i)
            text[i] = char(window[kNameFirstWord + i] & 0xFF);
        names << QString::fromUtf8(text.constData(), text.size()).trimmed(); // not cut at a zero byte
    }
    WriteKAVRIReg(kSpiMode, 0, cardMask);
    WriteKAVRIReg(kSpiControl, 0, cardMask);
    return true;
}
