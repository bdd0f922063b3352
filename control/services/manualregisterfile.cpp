/*
 * Loads and saves the Manual Command tab through QSettings and compares the file's contents with
 * the window's. The ASIC side and the card side each have a block section and a register table;
 * the block section holds a read address, a read length, a write address and a write-data array.
 * The readers and writers visit the same groups, arrays and keys. Text is trimmed when written and
 * again before comparing, so whitespace alone never counts as a change.
 */
#include "manualregisterfile.h"

#include <QSettings>

namespace {

const QString kAsicGroup = QStringLiteral("Application.ASIC");
const QString kAsicBlocksGroup = QStringLiteral("Application.ASIC_Blocks");
const QString kAsicRegistersGroup = QStringLiteral("Application.ASIC_Registers");
const QString kCardRegistersGroup = QStringLiteral("Application.KAVRI_Registers");
const QString kCardBlocksGroup = QStringLiteral("Application.KAVRI_Blocks");

// Flags are stored as the text "1" or "0". On reading, QVariant::toBool turns "1" into true and
// "0" or a missing key into false.
QString flagText(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// A missing key gives an empty string.
QString text(QSettings& settings, const QString& key) { return settings.value(key).toString().trimmed(); }

ManualRegisterBlocks readBlocks(QSettings& settings, const QString& group)
{
    ManualRegisterBlocks blocks;
    settings.beginGroup(group);
    // The keys are relative to the group opened above.
    blocks.readAddress = text(settings, QStringLiteral("R_ADDR"));
    blocks.readLength = text(settings, QStringLiteral("R_LEN"));
    blocks.writeAddress = text(settings, QStringLiteral("W_ADDR"));
    // beginReadArray returns the stored size, which is 0 when the array is absent, so a file
    // without W_VAL gives empty write data.
    const int n = settings.beginReadArray(QStringLiteral("W_VAL"));
    for (int i = 0; i < n; ++i) {
        settings.setArrayIndex(i);
        blocks.writeData << text(settings, QStringLiteral("DATA"));
    }
    settings.endArray();
    settings.endGroup();
    return blocks;
}

void writeBlocks(QSettings& settings, const QString& group, const ManualRegisterBlocks& blocks)
{
    settings.beginGroup(group);
    settings.setValue(QStringLiteral("R_ADDR"), blocks.readAddress.trimmed());
    settings.setValue(QStringLiteral("R_LEN"), blocks.readLength.trimmed());
    settings.setValue(QStringLiteral("W_ADDR"), blocks.writeAddress.trimmed());
    // The old array is removed first; otherwise entries beyond the new size would stay in the file
    // after a shorter list is saved.
    settings.remove(QStringLiteral("W_VAL"));
    settings.beginWriteArray(QStringLiteral("W_VAL"), blocks.writeData.size());
    for (int i = 0; i < blocks.writeData.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("DATA"), blocks.writeData[i].trimmed());
    }
    settings.endArray();
    settings.endGroup();
}

QVector<ManualRegisterRow> readRows(QSettings& settings, const QString& group, const QString& array, bool withFlag)
{
    QVector<ManualRegisterRow> rows;
    settings.beginGroup(group);
    const int n = settings.beginReadArray(array);
    for (int i = 0; i < n; ++i) {
        settings.setArrayIndex(i);
        ManualRegisterRow row;
        row.address = text(settings, QStringLiteral("REG"));
        row.writeValue = text(settings, QStringLiteral("WVAL"));
        row.readValue = text(settings, QStringLiteral("RVAL"));
        // Only the ASIC table carries the 24-bit flag; card rows always get false.
        row.flag = withFlag && settings.value(QStringLiteral("24BIT_MSPI")).toBool();
        rows << row;
    }
    settings.endArray();
    settings.endGroup();
    return rows;
}

void writeRows(QSettings& settings, const QString& group, const QString& array, const QVector<ManualRegisterRow>& rows,
               bool withFlag)
{
    settings.beginGroup(group);
    // Removed first for the same reason as W_VAL: a shorter table must not leave old rows behind.
    settings.remove(array);
    settings.beginWriteArray(array, rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("REG"), rows[i].address.trimmed());
        settings.setValue(QStringLiteral("WVAL"), rows[i].writeValue.trimmed());
        settings.setValue(QStringLiteral("RVAL"), rows[i].readValue.trimmed());
        // Card rows write no flag key at all.
        if (withFlag)
            settings.setValue(QStringLiteral("24BIT_MSPI"), flagText(rows[i].flag));
    }
    settings.endArray();
    settings.endGroup();
}

void trimBlocks(ManualRegisterBlocks& blocks)
{
    blocks.readAddress = blocks.readAddress.trimmed();
    blocks.readLength = blocks.readLength.trimmed();
    blocks.writeAddress = blocks.writeAddress.trimmed();
    for (QString& line : blocks.writeData)
        line = line.trimmed();
}

void trimRows(QVector<ManualRegisterRow>& rows)
{
    for (ManualRegisterRow& row : rows) {
        row.address = row.address.trimmed();
        row.writeValue = row.writeValue.trimmed();
        row.readValue = row.readValue.trimmed();
    }
}

} // namespace

// Empty entries are kept, including the one a trailing newline makes: "a\nb\n" gives "a", "b", "".
QStringList BlockDataEntries(const QString& plainText)
{
    QStringList entries = plainText.split(QLatin1Char('\n'));
    for (QString& entry : entries)
        entry = entry.trimmed();
    return entries;
}

// Takes the tab by value, so the caller's copy stays untrimmed.
ManualRegisterTab TrimmedTab(ManualRegisterTab tab)
{
    trimBlocks(tab.asicBlocks);
    trimBlocks(tab.cardBlocks);
    trimRows(tab.asicRows);
    trimRows(tab.cardRows);
    return tab;
}

// Both sides are trimmed first, so texts that differ only in outer blanks compare equal; the two
// flags are compared as they are.
bool ManualRegisterTabDiffers(const ManualRegisterTab& file, const ManualRegisterTab& window)
{
    return TrimmedTab(file) != TrimmedTab(window);
}

ManualRegisterTab ReadManualRegisterFile(QSettings& settings)
{
    ManualRegisterTab tab;
    // These two flags are read with full group paths instead of inside beginGroup. R_24BIT sits in
    // the ASIC block group next to the block keys.
    tab.dmaMspi = settings.value(kAsicGroup + QStringLiteral("/DMA_MSPI")).toBool();
    tab.asicRead24 = settings.value(kAsicBlocksGroup + QStringLiteral("/R_24BIT")).toBool();
    tab.asicBlocks = readBlocks(settings, kAsicBlocksGroup);
    // The array names "ASIC" and "KAVRI" must match the ones WriteManualRegisterFile uses, or a
    // saved table would read back empty.
    tab.asicRows = readRows(settings, kAsicRegistersGroup, QStringLiteral("ASIC"), true);
    tab.cardRows = readRows(settings, kCardRegistersGroup, QStringLiteral("KAVRI"), false);
    tab.cardBlocks = readBlocks(settings, kCardBlocksGroup);
    return tab;
}

void WriteManualRegisterFile(QSettings& settings, const ManualRegisterTab& tab)
{
    // Flags and groups are written under the same paths and array names that
    // ReadManualRegisterFile reads.
    settings.setValue(kAsicGroup + QStringLiteral("/DMA_MSPI"), flagText(tab.dmaMspi));
    settings.setValue(kAsicBlocksGroup + QStringLiteral("/R_24BIT"), flagText(tab.asicRead24));
    writeBlocks(settings, kAsicBlocksGroup, tab.asicBlocks);
    writeRows(settings, kAsicRegistersGroup, QStringLiteral("ASIC"), tab.asicRows, true);
    writeRows(settings, kCardRegistersGroup, QStringLiteral("KAVRI"), tab.cardRows, false);
    writeBlocks(settings, kCardBlocksGroup, tab.cardBlocks);
}
