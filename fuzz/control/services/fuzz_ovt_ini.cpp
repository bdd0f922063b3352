// ovt.ini: any file gives window values that a save writes back so that the
// next read gives the same values and the compare finds no difference, and
// that never hold blanks around a value or an entry without a name.
#include "services/ovtsettings.h"

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void require(bool promise, const char* what)
{
    if (!promise) {
        std::fprintf(stderr, "ovt.ini fuzz: %s\n", what);
        std::abort();
    }
}

OvtFileValues readFile(const QString& path)
{
    QSettings settings(path, QSettings::IniFormat);
    return ReadOvtFile(settings);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QString path = OvtIniPath(dir.path());
    {
        QFile file(path);
        require(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "the test file opens");
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const OvtWindowValues window = WindowValuesFromFile(readFile(path));
    for (const QString& value : {window.masterConfig, window.gigeTimeout, window.dcf, window.acquireConfig,
                                 window.manualRegSidecar, window.manualRegAcadia, window.dataPath})
        require(value == value.trimmed(), "values are trimmed");
    for (const LoadFileEntry& entry : window.loadFiles)
        require(!entry.name.isEmpty() && entry.name == entry.name.trimmed(), "entries have trimmed names");

    QFile::remove(path);
    {
        QFile file(path);
        require(file.open(QIODevice::WriteOnly), "the test file opens");
    }
    {
        QSettings settings(path, QSettings::IniFormat);
        WriteOvtFile(settings, window);
    }
    const OvtFileValues saved = readFile(path);
    require(WindowValuesFromFile(saved) == window, "a saved window reads back unchanged");
    require(!OvtDiffers(saved, window), "a saved window matches its file");
    return 0;
}
