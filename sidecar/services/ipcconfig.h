#pragma once
#include "services/checked.h"

// The IPC injection test's registers: 0x4057 (reset voltage code in bits 0-9,
// +1.3 V in bit 10, enable in bit 12), 0x4058 (offsets) and 0x4059 (spacings),
// each vertical value in the high byte.

// Register 0x4057 as volts: 2 x code / 1023, plus 1.3 V with bit 10.
float ipcVoltsFromRegister(unsigned short word);
// Volts as the reset-voltage code, rounded to the nearest code and limited to
// 0-1023, so that every code shown (at the spin box's 4 decimals) writes
// itself again. Bit 10 is never set.
unsigned short ipcCodeFromVolts(double volts);

// What Set IPC reads from the IPC group.
struct IpcInputs {
    double volts = 0.0;     // spnIPCVReset
    bool enable = false;    // chkEnIPC
    QString hOffset;        // txtIPCHOffset
    QString vOffset;        // txtIPCVOffset
    QString hSpacing;       // txtIPCHSpace
    QString vSpacing;       // txtIPCVSpace
};

struct IpcWords : Checked {
    unsigned short word4057 = 0;
    unsigned short word4058 = 0;
    unsigned short word4059 = 0;
};
// Offsets 0-255 and spacings 1-255, decimal; a text that is no number counts
// as 0 (an empty offset passes, an empty spacing does not).
IpcWords checkIpcInputs(const IpcInputs& inputs);
