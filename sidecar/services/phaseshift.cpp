/*
 * Converts the Camera Link phase shift between the hex text kept in the settings and a number, and
 * checks the hex value typed into the phase field.
 */
#include "services/phaseshift.h"

#include "services/hextext.h"

namespace {
constexpr unsigned int kPhaseShiftLimit = 0x200;
}

QString phaseShiftSetting(unsigned int phase) { return hexDisplay(phase); }

unsigned int phaseShiftFromSetting(const QString& text)
{
    bool ok = false;
    // Text that is not hex or exceeds ffff fails here and gives 0; no check against 0x1ff is made
    // on a stored value.
    const unsigned short phase = text.toUShort(&ok, 16);
    return ok ? phase : 0;
}

PhaseShiftInput checkPhaseShift(const QString& fieldText)
{
    PhaseShiftInput input;
    bool ok = false;
    input.phase = fieldText.trimmed().toUInt(&ok, 16);
    // "1ff" passes; "200" parses but is refused, as is any text that is not hex.
    if (!ok || input.phase >= kPhaseShiftLimit)
        input.refusal = QStringLiteral("Invalid phase shift. Expect [0x0000, 0x01ff]");
    return input;
}
