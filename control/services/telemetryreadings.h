#pragma once
// The Telemetry tab's readings as one table: each "M" button with the item
// it measures and the fields that show the result (a voltage field, and a
// current field for the 29 supplies measured as a pair), the order of the
// complete set, and the number formats of the fields.
#include <QString>
#include <QVector>

#include <cstdint>

namespace Telemetry {

// A supply's current is item v + 0x40 of its voltage item v.
constexpr uint16_t kCurrentOffset = 0x40;
constexpr uint16_t kFirstCurrentItem = 0x0440;

struct Reading {
    const char* button;
    uint16_t item;             // voltage item
    const char* voltageField;
    const char* currentField;  // null: a single reading
};

// The 29 pairs, then the 21 single readings.
extern const Reading kReadings[50];

// The reading of an "M" button, or null.
const Reading* ReadingOfButton(const QString& objectName);

// The 79 items of the complete set in the order they are asked for:
// 0x0400-0x0413, 0x0417-0x0434, 0x0440-0x0453, 0x0457-0x045F.
QVector<uint16_t> CompleteSetItems();

// The field that shows an item's result; empty for an item no field shows.
QString FieldOfItem(uint16_t item);

// Volts with exactly three decimals.
QString VoltageText(float volts);
// Milliamperes in the shortest form of up to 6 significant digits, cut to
// its first 5 characters (6 when negative).
QString CurrentText(float milliamperes);
// The text of an item's result, by its kind.
QString ResultText(uint16_t item, float value);

} // namespace Telemetry
