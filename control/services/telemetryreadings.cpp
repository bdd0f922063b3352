/*
 * Holds the Telemetry tab's reading table and answers lookups on it by linear search: from a
 * button's object name to its row, and from a measured item back to the field that shows it. The
 * complete set is built from four inclusive item runs. Results are formatted as volts or
 * milliamperes, chosen only by whether the item number lies in the current range.
 */
#include "telemetryreadings.h"

namespace Telemetry {

// Each current item is its row's item plus kCurrentOffset, so the rows that have a current field
// decide which items from 0x0440 on have a field at all.
const Reading kReadings[50] = {
    {"M_VDDAH1", 0x0400, "V_VDDAH1", "I_VDDAH1"},
    {"M_VDDAH2", 0x0401, "V_VDDAH2", "I_VDDAH2"},
    {"M_VDDAL1", 0x0402, "V_VDDAL1", "I_VDDAL1"},
    {"M_VDDAL2", 0x0403, "V_VDDAL2", "I_VDDAL2"},
    {"M_VREF1", 0x0404, "V_VREF1", "I_VREF1"},
    {"M_VREF2", 0x0405, "V_VREF2", "I_VREF2"},
    {"M_VDDH1", 0x0406, "V_VDDH1", "I_VDDH1"},
    {"M_VDDH2", 0x0407, "V_VDDH2", "I_VDDH2"},
    {"M_VDDL1", 0x0408, "V_VDDL1", "I_VDDL1"},
    {"M_VDDL2", 0x0409, "V_VDDL2", "I_VDDL2"},
    {"M_VDDIO1", 0x040A, "V_VDDIO1", "I_VDDIO1"},
    {"M_VDDIO2", 0x040B, "V_VDDIO2", "I_VDDIO2"},
    {"M_VSSIO1", 0x040C, "V_VSSIO1", "I_VSSIO1"},
    {"M_VSSIO2", 0x040D, "V_VSSIO2", "I_VSSIO2"},
    {"M_VDDAux1", 0x040E, "V_VDDAux1", "I_VDDAux1"},
    {"M_VDDAux2", 0x040F, "V_VDDAux2", "I_VDDAux2"},
    {"M_GNDA1", 0x0410, "V_GNDA1", "I_GNDA1"},
    {"M_GNDA2", 0x0411, "V_GNDA2", "I_GNDA2"},
    {"M_GND1", 0x0412, "V_GND1", "I_GND1"},
    {"M_GND2", 0x0413, "V_GND2", "I_GND2"},
    {"M_ASIC_5V", 0x0417, "V_ASIC_5V", "I_ASIC_5V"},
    {"M_FPGA", 0x0418, "V_FPGA", "I_FPGA"},
    {"M_VDD_3p3", 0x0419, "V_VDD_3p3", "I_VDD_3p3"},
    {"M_VDD_2p5", 0x041A, "V_VDD_2p5", "I_VDD_2p5"},
    {"M_VDD_1p8", 0x041B, "V_VDD_1p8", "I_VDD_1p8"},
    {"M_VDD_1p2", 0x041C, "V_VDD_1p2", "I_VDD_1p2"},
    {"M_GIGE_3p3", 0x041D, "V_GIGE_3p3", "I_GIGE_3p3"},
    {"M_USB_5V", 0x041E, "V_USB_5V", "I_USB_5V"},
    {"M_USB_3p3", 0x041F, "V_USB_3p3", "I_USB_3p3"},
    {"M_VDDAL1ASIC", 0x0420, "V_VDDAL1_ASIC", nullptr},
    {"M_VDDAL2ASIC", 0x0421, "V_VDDAL2_ASIC", nullptr},
    {"M_Sen_VDDAH1", 0x0422, "V_Sen_VDDAH1", nullptr},
    {"M_Sen_VDDAH2", 0x0423, "V_Sen_VDDAH2", nullptr},
    {"M_Sen_VDDAL1", 0x0424, "V_Sen_VDDAL1", nullptr},
    {"M_Sen_VDDAL2", 0x0425, "V_Sen_VDDAL2", nullptr},
    {"M_Sen_GNDA1", 0x0426, "V_Sen_GNDA1", nullptr},
    {"M_Sen_GNDA2", 0x0427, "V_Sen_GNDA2", nullptr},
    {"M_VDDL1ASIC", 0x0428, "V_VDDL1_ASIC", nullptr},
    {"M_VDDL2ASIC", 0x0429, "V_VDDL2_ASIC", nullptr},
    {"M_Sen_VDDH1", 0x042A, "V_Sen_VDDH1", nullptr},
    {"M_Sen_VDDH2", 0x042B, "V_Sen_VDDH2", nullptr},
    {"M_Sen_VDDL1", 0x042C, "V_Sen_VDDL1", nullptr},
    {"M_Sen_VDDL2", 0x042D, "V_Sen_VDDL2", nullptr},
    {"M_Sen_GND1", 0x042E, "V_Sen_GND1", nullptr},
    {"M_Sen_GND2", 0x042F, "V_Sen_GND2", nullptr},
    {"M_VREF1_ASIC", 0x0430, "V_VRef1_ASIC", nullptr},
    {"M_VREF2_ASIC", 0x0431, "V_VREF2_ASIC", nullptr},
    {"M_AGND_CLN", 0x0432, "V_AGND_CLN", nullptr},
    {"M_AGND_Dirty", 0x0433, "V_AGND_DIRTY", nullptr},
    {"M_DGND", 0x0434, "V_DGND", nullptr},
};

namespace {

struct ItemRun {
    // Both first and last belong to the run.
    uint16_t first;
    uint16_t last;
};
// Run sizes 20, 30, 20 and 9 give the 79 items; the last two runs are the currents of the 29
// paired supplies, 0x0400-0x0413 and 0x0417-0x041F moved up by 0x40.
constexpr ItemRun kCompleteSet[] = {{0x0400, 0x0413}, {0x0417, 0x0434}, {0x0440, 0x0453}, {0x0457, 0x045F}};

constexpr int kCurrentCharacters = 5; // one more for the sign

} // namespace

const Reading* ReadingOfButton(const QString& objectName)
{
    for (const Reading& r : kReadings)
        if (objectName == QLatin1String(r.button))
            return &r;
    return nullptr;
}

QVector<uint16_t> CompleteSetItems()
{
    QVector<uint16_t> items;
    for (const ItemRun& run : kCompleteSet)
        for (unsigned item = run.first; item <= run.last; ++item)
            items << uint16_t(item);
    return items;
}

QString FieldOfItem(uint16_t item)
{
    for (const Reading& r : kReadings) {
        if (r.item == item)
            return QLatin1String(r.voltageField);
        // Example: 0x0441 matches no voltage item but equals 0x0401 + 0x40, giving "I_VDDAH2";
        // 0x0460 matches nothing because row 0x0420 has no current field, giving an empty string.
        if (r.currentField && r.item + kCurrentOffset == item)
            return QLatin1String(r.currentField);
    }
    return QString();
}

QString VoltageText(float volts) { return QString::number(double(volts), 'f', 3); }

QString CurrentText(float milliamperes)
{
    // Example: 12.34567 prints as "12.3457" and is cut to "12.34"; -3.14159 keeps six characters,
    // "-3.141".
    return QString::number(double(milliamperes), 'g', 6).left(kCurrentCharacters + (milliamperes < 0 ? 1 : 0));
}

QString ResultText(uint16_t item, float value)
{
    // Only the item number picks the format: 0x0441 gets CurrentText, 0x0434 gets VoltageText.
    return item >= kFirstCurrentItem ? CurrentText(value) : VoltageText(value);
}

} // namespace Telemetry
