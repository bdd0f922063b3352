#pragma once
#include "services/checked.h"

// The Camera Link clock phase shift as the settings file keeps it (key
// PHASE_SHIFT) and as the phase field takes it.

// Lower-case hex without prefix, at least 4 digits: 0x1f is stored as "001f".
QString phaseShiftSetting(unsigned int phase);
// The stored text read back: a hex number up to ffff, else 0.
unsigned int phaseShiftFromSetting(const QString& text);

struct PhaseShiftInput : Checked {
    unsigned int phase = 0;
};
// The phase field (hex, surrounding blanks ignored): 0 to 0x1ff.
PhaseShiftInput checkPhaseShift(const QString& fieldText);
