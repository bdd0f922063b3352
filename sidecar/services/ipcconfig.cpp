/*
 * Converts the IPC injection test's reset voltage between the 0x4057 register word and volts, and
 * turns the texts of the Set IPC group into the three register words. checkIpcInputs parses all
 * four fields first, refuses on the first one out of range, and packs the words only when every
 * field passed, so a refused result keeps all three words at 0.
 */
#include "services/ipcconfig.h"

#include <QtGlobal>

#include <cmath>

namespace {
constexpr unsigned short kCodeBits = 0x3FF;
constexpr unsigned short kPlus1V3Bit = 0x400;
constexpr unsigned short kEnableBit = 0x1000;
constexpr int kMaxCode = 1023;
constexpr double kFullScaleVolts = 2.0;
constexpr double kPlus1V3 = 1.3;
constexpr unsigned int kMaxOffset = 255;

unsigned int field(const QString& text) { return text.toUInt(); } // no number reads as 0

unsigned short highLow(unsigned int high, unsigned int low) { return static_cast<unsigned short>(high << 8 | low); }
}

float ipcVoltsFromRegister(unsigned short word)
{
    // Bits 0-9 give the code and bit 10 adds 1.3 V, while the enable bit 12 is ignored; for
    // example 0x05FF is code 511, 2 x 511 / 1023 = 0.999 V, plus 1.3 V = 2.299 V.
    const double volts = kFullScaleVolts * (word & kCodeBits) / kMaxCode + ((word & kPlus1V3Bit) ? kPlus1V3 : 0.0);
    return static_cast<float>(volts);
}

unsigned short ipcCodeFromVolts(double volts)
{
    // Zero, negative volts and NaN all fail this test and give code 0.
    if (!(volts > 0.0)) // also NaN
        return 0;
    // For example 1.0 V is 511.5 before rounding and becomes code 512; anything above 2.0 V is
    // held at 1023 by the next line.
    const double code = std::round(volts * kMaxCode / kFullScaleVolts);
    return static_cast<unsigned short>(qMin(code, double(kMaxCode)));
}

IpcWords checkIpcInputs(const IpcInputs& inputs)
{
    const unsigned int hOffset = field(inputs.hOffset);
    const unsigned int vOffset = field(inputs.vOffset);
    const unsigned int hSpacing = field(inputs.hSpacing);
    const unsigned int vSpacing = field(inputs.vSpacing);
    IpcWords words;
    // The checks run in this order and only the first failure is reported; an offset of 0 passes,
    // but a spacing must be at least 1.
    if (hOffset > kMaxOffset)
        words.refusal = QStringLiteral("IPC horizontal offset is out of range");
    else if (vOffset > kMaxOffset)
        words.refusal = QStringLiteral("IPC vertical offset is out of range");
    else if (hSpacing < 1 || hSpacing > kMaxOffset)
        words.refusal = QStringLiteral("IPC horizontal spacing is out of range");
    else if (vSpacing < 1 || vSpacing > kMaxOffset)
        words.refusal = QStringLiteral("IPC vertical spacing is out of range");
    if (!words.accepted())
        return words;
    words.word4057 = static_cast<unsigned short>(ipcCodeFromVolts(inputs.volts) | (inputs.enable ? kEnableBit : 0));
    // Both values are at most 255 here, so the high and low bytes never overlap: vertical 3 and
    // horizontal 5 give 0x0305.
    words.word4058 = highLow(vOffset, hOffset);
    words.word4059 = highLow(vSpacing, hSpacing);
    return words;
}
