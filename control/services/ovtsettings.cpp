/*
 * Moves the ovt.ini group between QSettings and two records. ReadOvtFile takes the keys as stored,
 * WindowValuesFromFile turns such a read into what the window shows, WriteOvtFile stores the
 * window's values, and OvtDiffers compares a read with the window. Both file functions open and
 * close the group themselves, so a settings object already inside another group would have this
 * one nested into it.
 */
#include "ovtsettings.h"

#include <QSettings>

namespace {

const char* const kGroup = "Application.LoadFiles";
const char* const kArray = "LOADFILE";

// A missing key gives an invalid QVariant, whose text is empty.
QString text(QSettings& settings, const char* key) { return settings.value(QLatin1String(key)).toString(); }

} // namespace

QString OvtIniPath(const QString& programFolder) { return programFolder + QStringLiteral("/ovt.ini"); }

OvtFileValues ReadOvtFile(QSettings& settings)
{
    OvtFileValues file;
    settings.beginGroup(QLatin1String(kGroup));
    // Trimmed before the conversion, so " 2 " reads as 2; any text that is not a whole unsigned
    // number, such as "2.0", reads as 0.
    file.firmwareSlot = text(settings, "KAVRI_FIRMWARE_SLOT").trimmed().toUInt();
    file.masterConfig = text(settings, "MASTERCONFIG");
    file.gigeTimeout = text(settings, "GIGE_TIMEOUT");
    file.dcf = text(settings, "DCF");
    file.acquireConfig = text(settings, "ACQUIRECONFIG");
    file.manualRegSidecar = text(settings, "MANUALREG_SIDECAR");
    file.manualRegAcadia = text(settings, "MANUALREG_ACADIA");
    file.dataPath = text(settings, "DATAPATH");
    // The array's size key gives the count; without one the count is 0 and no entries are read.
    const int n = settings.beginReadArray(QLatin1String(kArray));
    for (int i = 0; i < n; ++i) {
        settings.setArrayIndex(i);
        // Qt's text-to-truth rule: "", "0" and "false" are false.
        file.loadFiles.append({text(settings, "NAME"), settings.value(QStringLiteral("SELECT")).toBool()});
    }
    settings.endArray();
    settings.endGroup();
    return file;
}

OvtWindowValues WindowValuesFromFile(const OvtFileValues& file)
{
    OvtWindowValues window;
    // Only exactly 2 selects slot 2; 0 from a missing key, 1 or any other number means slot 1.
    window.slot2 = file.firmwareSlot == 2;
    window.masterConfig = file.masterConfig.trimmed();
    window.gigeTimeout = file.gigeTimeout.trimmed();
    window.dcf = file.dcf.trimmed();
    window.acquireConfig = file.acquireConfig.trimmed();
    window.manualRegSidecar = file.manualRegSidecar.trimmed();
    window.manualRegAcadia = file.manualRegAcadia.trimmed();
    window.dataPath = file.dataPath.trimmed();
    for (const LoadFileEntry& entry : file.loadFiles) {
        const QString name = entry.name.trimmed();
        // Blank names are dropped here, so the window can hold fewer entries than the file, and
        // OvtDiffers then reports a difference on the count.
        if (!name.isEmpty())
            window.loadFiles.append({name, entry.selected});
    }
    return window;
}

void WriteOvtFile(QSettings& settings, const OvtWindowValues& window)
{
    settings.beginGroup(QLatin1String(kGroup));
    // Texts, as the file has always held them (a bool would be written "true").
    settings.setValue(QStringLiteral("KAVRI_FIRMWARE_SLOT"), window.slot2 ? QStringLiteral("2") : QStringLiteral("1"));
    settings.setValue(QStringLiteral("MASTERCONFIG"), window.masterConfig.trimmed());
    settings.setValue(QStringLiteral("GIGE_TIMEOUT"), window.gigeTimeout.trimmed());
    // These four are written as the members hold them, without trimming.
    settings.setValue(QStringLiteral("DCF"), window.dcf);
    settings.setValue(QStringLiteral("ACQUIRECONFIG"), window.acquireConfig);
    settings.setValue(QStringLiteral("MANUALREG_SIDECAR"), window.manualRegSidecar);
    settings.setValue(QStringLiteral("MANUALREG_ACADIA"), window.manualRegAcadia);
    settings.setValue(QStringLiteral("DATAPATH"), window.dataPath.trimmed());
    // Removing the old array first keeps entries beyond the new size from staying in the file
    // after the list has shrunk.
    settings.remove(QLatin1String(kArray));
    settings.beginWriteArray(QLatin1String(kArray), window.loadFiles.size());
    for (int i = 0; i < window.loadFiles.size(); ++i) {
        settings.setArrayIndex(i);
        settings.setValue(QStringLiteral("NAME"), window.loadFiles[i].name);
        settings.setValue(QStringLiteral("SELECT"), window.loadFiles[i].selected ? QStringLiteral("1")
                                                                                 : QStringLiteral("0"));
    }
    settings.endArray();
    settings.endGroup();
}

bool OvtDiffers(const OvtFileValues& file, const OvtWindowValues& window)
{
    if (window.slot2 != (file.firmwareSlot == 2))
        return true;
    if (file.masterConfig.trimmed() != window.masterConfig.trimmed())
        return true;
    if (file.gigeTimeout.trimmed() != window.gigeTimeout.trimmed())
        return true;
    if (file.dataPath.trimmed() != window.dataPath)
        return true;
    if (file.manualRegSidecar.trimmed() != window.manualRegSidecar)
        return true;
    if (file.manualRegAcadia.trimmed() != window.manualRegAcadia)
        return true;
    if (file.loadFiles.size() != window.loadFiles.size())
        return true;
    // Entries are compared by position, so the same names in another order count as a difference.
    for (int i = 0; i < file.loadFiles.size(); ++i)
        if (file.loadFiles[i].name.trimmed() != window.loadFiles[i].name.trimmed() ||
            file.loadFiles[i].selected != window.loadFiles[i].selected)
            return true;
    return false;
}

QString LogFileNameFor(const QString& dataPath, const QDate& day)
{
    // Example: a data folder "data/" gives "data/log", then the day's eight digits, then ".txt".
    return dataPath + QStringLiteral("log") + day.toString(QStringLiteral("yyyyMMdd")) + QStringLiteral(".txt");
}
