#pragma once
// ovt.ini, kavrictrl's settings between runs: the group
// "Application.LoadFiles" of an INI file next to the program. Reading,
// writing and comparing are rules on values; the window moves the values
// between its widgets and these records, and QSettings moves them to and from
// the file.
#include <QDate>
#include <QString>
#include <QVector>

class QSettings;

// One entry of the load-file list.
struct LoadFileEntry {
    QString name;
    bool selected = false;

    bool operator==(const LoadFileEntry& other) const { return name == other.name && selected == other.selected; }
};

// The values as the file holds them: texts untouched, every LOADFILE entry
// (blank names too), SELECT read as truth.
struct OvtFileValues {
    unsigned int firmwareSlot = 0; // KAVRI_FIRMWARE_SLOT as an unsigned number; 0 when missing
    QString masterConfig;
    QString gigeTimeout;
    QString dcf;
    QString acquireConfig;
    QString manualRegSidecar;
    QString manualRegAcadia;
    QString dataPath;
    QVector<LoadFileEntry> loadFiles;
};

// The values as the window holds them: fields as typed, members as set.
struct OvtWindowValues {
    bool slot2 = false; // rdSlot2 checked
    QString masterConfig;  // txtMcf
    QString gigeTimeout;   // txtGigETimeout
    QString dcf;           // m_dcfFile
    QString acquireConfig; // m_acquireConfigFile
    QString manualRegSidecar;
    QString manualRegAcadia;
    QString dataPath; // txtDatapath
    QVector<LoadFileEntry> loadFiles; // lstLoadFiles: text, check state not unchecked

    bool operator==(const OvtWindowValues& o) const
    {
        return slot2 == o.slot2 && masterConfig == o.masterConfig && gigeTimeout == o.gigeTimeout && dcf == o.dcf &&
               acquireConfig == o.acquireConfig && manualRegSidecar == o.manualRegSidecar &&
               manualRegAcadia == o.manualRegAcadia && dataPath == o.dataPath && loadFiles == o.loadFiles;
    }
};

// The settings file of a program folder.
QString OvtIniPath(const QString& programFolder);

// Reads the group (the settings object is left outside it).
OvtFileValues ReadOvtFile(QSettings& settings);

// What a read puts into the window: every value trimmed, a missing slot (or
// any but 2) choosing slot 1, entries with a blank name dropped.
OvtWindowValues WindowValuesFromFile(const OvtFileValues& file);

// Writes the window's values into the group: the slot as "1" or "2", the two
// fields and the data folder trimmed, the members as they stand, the list
// anew with SELECT "1" or "0". The caller syncs and checks the file.
void WriteOvtFile(QSettings& settings, const OvtWindowValues& window);

// Whether the window differs from the file. DCF and ACQUIRECONFIG are not
// compared (only a read changes them); the data folder is compared with the
// field as typed, so blanks around it always count as a difference.
bool OvtDiffers(const OvtFileValues& file, const OvtWindowValues& window);

// The log file a data folder names: folder text + "log" + yyyyMMdd + ".txt",
// with no separator, so only a folder ending in "/" holds it.
QString LogFileNameFor(const QString& dataPath, const QDate& day);
