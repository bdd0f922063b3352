// The card's register protocol: frames for card and ASIC registers, singly or
// in blocks, and the checks of the replies to reads.
#include "hextext/hexstr.h"
#include "kavriinterface.h"

#include <QThread>

namespace {
// Command byte bits, ORed together into a frame's first byte; a card-register frame sets
// kCardRegister, while an ASIC frame leaves it clear.
constexpr uint8_t kRead = 0x80;
constexpr uint8_t kBlock = 0x40;
constexpr uint8_t kDmaPath = 0x20;
constexpr uint8_t kAsicData24 = 0x10;
constexpr uint8_t kCardRegister = 0x08;

constexpr int kMaxBlockValues = 65536; // the count field carries n - 1 in 16 bits
// Slept after a block read request has gone out and before its reply is awaited.
constexpr unsigned long kBlockReplyPauseMs = 20;
constexpr unsigned long kPowerControlPauseMs = 20;

// Builds the four bytes every frame starts with: command, mask, then the address high byte first;
// command 0x08, mask 0x01 and address 0x1234 give 08 01 12 34.
QByteArray frameHeader(uint8_t command, uint8_t mask, uint16_t address)
{
    QByteArray frame;
    frame.append(char(command));
    frame.append(char(mask));
    frame.append(char(address >> 8));
    frame.append(char(address & 0xFF));
    return frame;
}

// Writes n - 1 as two bytes, high byte first: n = 14 gives 00 0D and n = 65536 gives FF FF, while
// n = 0 would wrap to FF FF as well, so callers check the count first.
void appendCount(QByteArray& frame, int n)
{
    const unsigned field = unsigned(n - 1);
    frame.append(char((field >> 8) & 0xFF));
    frame.append(char(field & 0xFF));
}

// Big-endian value of two bytes, or three when data24 is set; bits above that width are dropped,
// so 0x123456 goes out as 34 56 in 16-bit mode and as 12 34 56 in 24-bit mode.
void appendValue(QByteArray& frame, unsigned int value, bool data24)
{
    if (data24)
        frame.append(char((value >> 16) & 0xFF));
    frame.append(char((value >> 8) & 0xFF));
    frame.append(char(value & 0xFF));
}

// A reply byte that did not arrive reads as 0 (and shows as 00 in texts).
uint8_t replyByte(const QByteArray& reply, int i) { return i < reply.size() ? uint8_t(reply[i]) : 0; }

// The reply carries no mask byte, so its byte i - 1 must equal frame byte i: over 2..3, reply
// bytes 1-2 echo the address; over 2..5, reply bytes 1-4 echo the address and the count.
bool echoes(const QByteArray& reply, const QByteArray& frame, int first, int last)
{
    for (int i = first; i <= last; ++i)
        if (replyByte(reply, i - 1) != uint8_t(frame[i]))
            return false;
    return true;
}

// Big-endian value read at offset; single reads take it from offset 3, after the status byte and
// the address echo, and blocks take value i from 5 + width * i.
unsigned int replyValue(const QByteArray& reply, int offset, bool data24)
{
    if (data24)
        return unsigned(replyByte(reply, offset)) << 16 | unsigned(replyByte(reply, offset + 1)) << 8 |
               replyByte(reply, offset + 2);
    return unsigned(replyByte(reply, offset)) << 8 | replyByte(reply, offset + 1);
}

bool blockCountValid(int n) { return n >= 1 && n <= kMaxBlockValues; }

// Lower-case and zero-padded to two digits: 0x0A becomes 0a.
QString twoHexDigits(uint8_t b) { return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')); }
}

// Sends one 16-bit card-register write without awaiting any reply, so the result is only that of
// WritePort.
bool KavriInterface::WriteKAVRIReg(unsigned short address, unsigned int value, unsigned char cardMask)
{
    QByteArray frame = frameHeader(kCardRegister, cardMask, address);
    appendValue(frame, value, false);
    bool ok = WritePort(frame);
    if (address == KAVRI_REG_PWR_CTRL)
        QThread::msleep(kPowerControlPauseMs); // the supplies settle after a power switch
    return ok;
}

bool KavriInterface::ReadKAVRIReg(unsigned short address, unsigned int& value, unsigned char cardMask)
{
    // Cleared first, so every failure path leaves value at 0.
    value = 0;
    const QByteArray frame = frameHeader(kRead | kCardRegister, cardMask, address);
    if (!WritePort(frame))
        return false;
    QByteArray reply;
    // Five reply bytes: status, two address echo bytes and a 16-bit value.
    if (!ReadPort(5, reply))
        return false;
    if (reply.size() < 5)
        return fail(
            QStringLiteral("ReadKAVRIReg failed: Did not receive the expected 5 bytes of data from serial port"));
    // The status byte's top five bits must read 0x40 and the address must be echoed; the low three
    // bits are not checked.
    if ((replyByte(reply, 0) & 0xF8) == 0x40 && echoes(reply, frame, 2, 3)) {
        value = replyValue(reply, 3, false);
        return true;
    }
    return fail(QStringLiteral("ReadKAVRIRegister failed: unexpected code ") + byte2hStr(replyByte(reply, 0)) +
                QStringLiteral(" addr ") + bytes2hStr(replyByte(reply, 1), replyByte(reply, 2)));
}

bool KavriInterface::WriteKAVRIBlock(unsigned short address, int n, unsigned int const* values,
                                     unsigned char cardMask)
{
    // Checked before anything is sent, since counts outside 1..65536 do not fit the count field.
    if (!blockCountValid(n))
        return fail(QStringLiteral("WriteKAVRIBlock failed: blocks = %1").arg(n));
    QByteArray frame = frameHeader(kBlock | kCardRegister, cardMask, address);
    appendCount(frame, n);
    // Four header bytes, two count bytes and two bytes per value.
    frame.reserve(6 + 2 * n);
    for (int i = 0; i < n; ++i)
        appendValue(frame, values[i], false);
    return WritePort(frame);
}

bool KavriInterface::ReadKAVRIBlock(unsigned short address, int n, unsigned int* values, unsigned char cardMask)
{
    if (!blockCountValid(n))
        return fail(QStringLiteral("ReadKAVRIBlock failed: blocks= %1").arg(n));
    // A zero mask is refused here, before any frame goes out.
    if (cardMask == 0)
        return fail(QStringLiteral("ReadKAVRIBlock failed: invalid kavriId 0"));
    QByteArray frame = frameHeader(kRead | kBlock | kCardRegister, cardMask, address);
    appendCount(frame, n);
    if (!WritePort(frame))
        return false;
    QThread::msleep(kBlockReplyPauseMs);
    QByteArray reply;
    // Status, address echo, count echo and two bytes per value: n = 14 expects 33 bytes.
    const int expected = 2 * n + 5;
    if (!ReadPort(expected, reply))
        return false;
    // A short reply falls through to the failure text, where missing bytes show as 00; otherwise
    // the status's top five bits must read 0xC0 and reply bytes 1-4 must echo address and count.
    if (reply.size() >= expected && (replyByte(reply, 0) & 0xF8) == 0xC0 && echoes(reply, frame, 2, 5)) {
        for (int i = 0; i < n; ++i)
            values[i] = replyValue(reply, 5 + 2 * i, false);
        return true;
    }
    return fail(QStringLiteral("ReadKAVRIBlock failed: readback code ") + byte2hStr(replyByte(reply, 0)) +
                QStringLiteral("addr ") + bytes2hStr(replyByte(reply, 1), replyByte(reply, 2)) +
                QStringLiteral(" len ") + bytes2hStr(replyByte(reply, 3), replyByte(reply, 4)));
}

bool KavriInterface::WriteASICReg(unsigned short address, unsigned int value, unsigned short asicMask, bool dma)
{
    // Values are sent in 24 bits only at addresses from 0x7000 up with sidecar firmware;
    // everywhere else writes carry 16 bits and drop any higher bits.
    const bool data24 = address >= 0x7000 && m_firmwareType == KAVRI_FW_SIDECAR;
    const uint8_t command = (data24 ? kAsicData24 : 0) | (dma ? kDmaPath : 0);
    // Only the low byte of asicMask goes into the frame: 0x0103 is sent as 03.
    QByteArray frame = frameHeader(command, uint8_t(asicMask & 0xFF), address);
    appendValue(frame, value, data24);
    return WritePort(frame);
}

bool KavriInterface::ReadASICReg(unsigned short address, unsigned int& value, unsigned short asicMask, bool b24,
                                 bool dma)
{
    value = 0;
    // Unlike the writes, the read width is the caller's b24 and is not derived from the address or
    // the firmware.
    const uint8_t command = kRead | (dma ? kDmaPath : 0) | (b24 ? kAsicData24 : 0);
    const QByteArray frame = frameHeader(command, uint8_t(asicMask & 0xFF), address);
    if (!WritePort(frame))
        return false;
    QByteArray reply;
    // Status, two address echo bytes and a value of three bytes when b24 is set, otherwise two.
    const int expected = b24 ? 6 : 5;
    if (!ReadPort(expected, reply))
        return false;
    // Mask 0xD8 ignores the DMA bit and the low three bits; every remaining status bit must be
    // clear.
    if (reply.size() >= expected && (replyByte(reply, 0) & 0xD8) == 0 && echoes(reply, frame, 2, 3)) {
        value = replyValue(reply, 3, b24);
        return true;
    }
    return fail(QStringLiteral("ReadASICReg failed: unexpected readback code 0x") + twoHexDigits(replyByte(reply, 0)) +
                QStringLiteral(" addr 0x") + twoHexDigits(replyByte(reply, 1)) + twoHexDigits(replyByte(reply, 2)));
}

bool KavriInterface::WriteASICBlock(unsigned short address, int n, unsigned int const* values,
                                    unsigned short asicMask, bool dma)
{
    if (!blockCountValid(n))
        return fail(QStringLiteral("WriteASICBlock failed: n=%1").arg(n));
    const bool data24 = address >= 0x7000 && m_firmwareType == KAVRI_FW_SIDECAR;
    const uint8_t command = kBlock | (dma ? kDmaPath : 0) | (data24 ? kAsicData24 : 0);
    QByteArray frame = frameHeader(command, uint8_t(asicMask & 0xFF), address);
    appendCount(frame, n);
    // Three bytes per value in 24-bit mode, otherwise two, after the six header and count bytes.
    frame.reserve(6 + (data24 ? 3 : 2) * n);
    for (int i = 0; i < n; ++i)
        appendValue(frame, values[i], data24);
    return WritePort(frame);
}

bool KavriInterface::ReadASICBlock(unsigned short address, int n, unsigned int* values, unsigned short asicMask,
                                   bool b24, bool dma)
{
    if (!blockCountValid(n))
        return fail(QStringLiteral("ReadASICBlock failed: blocks= %1").arg(n));
    const uint8_t command = kRead | kBlock | (dma ? kDmaPath : 0) | (b24 ? kAsicData24 : 0);
    QByteArray frame = frameHeader(command, uint8_t(asicMask & 0xFF), address);
    appendCount(frame, n);
    if (!WritePort(frame))
        return false;
    QThread::msleep(kBlockReplyPauseMs);
    QByteArray reply;
    const int width = b24 ? 3 : 2;
    // With b24 and n = 14 this expects 3 * 14 + 5 = 47 bytes.
    const int expected = width * n + 5;
    if (!ReadPort(expected, reply))
        return false;
    // Expected top five status bits: 0xA0 for 24-bit blocks and 0x80 otherwise; the request's DMA
    // flag does not change this.
    const uint8_t status = b24 ? 0xA0 : 0x80;
    if (reply.size() >= expected && (replyByte(reply, 0) & 0xF8) == status && echoes(reply, frame, 2, 5)) {
        for (int i = 0; i < n; ++i)
            values[i] = replyValue(reply, 5 + width * i, b24);
        return true;
    }
    return fail(QStringLiteral("ReadASICBlock failed: readback code=") + byte2hStr(replyByte(reply, 0)) +
                QStringLiteral(" addr=") + bytes2hStr(replyByte(reply, 1), replyByte(reply, 2)) +
                QStringLiteral(" len=") + bytes2hStr(replyByte(reply, 3), replyByte(reply, 4)));
}
