#pragma once
// The Power Control tab's power words: the 19 DAC words of each ASIC (their
// fields, names, quantities, accepted maxima, code and read-back formulas
// and places among the 41 cached words) and the switch bits of the three
// enable registers, as tables; and the rules that turn an entry into a DAC
// code and a code back into the text the tab shows.
#include "kavri_types.h"

#include <QString>

#include <cstdint>

namespace PowerSettings {

constexpr int kDacWords = 19;   // per ASIC
constexpr int kCachedWords = 41; // m_powerSettings
constexpr int kAsic1EnablesSlot = 38; // 0x0320
constexpr int kAsic2EnablesSlot = 39; // 0x0340
constexpr int kBoardEnablesSlot = 40; // 0x0300

enum class Quantity { Voltage, VoltageLimit, CurrentLimit };

// How a DAC word's entry becomes its code: x = entry × 1000 (millivolts or
// microamperes) rounded, accepted from 0 to maxX.
struct Scale {
    int64_t maxX;
    uint32_t (*code)(int64_t x);
    double (*shown)(uint32_t code); // volts or milliamperes
    int decimals;
};

struct DacWord {
    const char* fields[2]; // line edits of ASIC 1 and ASIC 2
    const char* name;      // in refusal messages, before the ASIC number
    Quantity quantity;
    const Scale* scale;
};

// Word i lies at 0x0321 + i (ASIC 1) and 0x0341 + i (ASIC 2).
// The flat interface has a DAC table of its own for the same words
// (kDacClasses in cardlib/flat/power.cpp). The two differ on purpose: this
// one checks entries as whole millivolts or microamperes with the tab's
// refusal texts and puts the VSSIO voltage limit on the reference's 4.096 V
// scale; the flat one checks float volts and milliamperes against decimal
// limits with its own texts and puts that limit on the 4.762 V scale.
// kavrictrl does not link the flat interface.
extern const DacWord kDacTable[kDacWords];

uint16_t DacRegister(int asic, int word);
// The place of a DAC word among the 41 cached words.
int CachedSlot(int asic, int word);

// An entry checked: its code and the text the field is rewritten with, or
// the refusal message.
struct Entry {
    bool accepted = false;
    uint32_t code = 0;
    QString shown;
    QString refusal;
};
// Refused: text that is not a number (a decimal comma, a blank field), above
// the maximum, below zero, not finite. A DAC must never get a code out of its
// range, nor the 0 V or 0 mA that such text would otherwise be read as.
Entry CheckEntry(int word, int asic, const QString& text);
QString RefusalText(int word, int asic);

// The text a DAC word's code is shown as after a read-back.
QString ShownText(int word, uint32_t code);

// A check box and the bit it switches.
struct Switch {
    const char* box;
    int bit;
};
// 0x0300: bit 3 and bits 10-15 have no box (written as 0).
extern const Switch kBoardSwitches[9];
// 0x0320 and 0x0340: bits 0-15, boxes of ASIC 1 and ASIC 2.
struct AsicSwitch {
    const char* boxes[2];
    int bit;
};
extern const AsicSwitch kAsicSwitches[16];

} // namespace PowerSettings
