// KAVRI_WriteFitsFile: one unsigned 16-bit frame and the caller's keywords
// in a new FITS file, written with CFITSIO.
#include "flat/flatstate.h"

#include "fitskeywordwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fitsio.h>

#include <cstring>
#include <string>

using namespace kavriflat;

namespace {
// A record field that may lack its NUL ends at the field's end.
template <size_t N>
std::string fieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

// Writes one keyword through the FITS classes' keyword writer, so that its
// cards are those of every other FITS file of the project; CFITSIO's status
// says how it went.
void writeKeyword(fitsfile* file, const KAVRI_FitsKeyword& key, int& status)
{
    FitsHeaderStruct record;
    record.comment = fieldText(key.comment);
    switch (key.valueType) {
    case KAVRI_FITS_INT:
        record.type = FitsHeaderStruct::TypeInt;
        record.intValue = key.intValue;
        break;
    case KAVRI_FITS_FLOAT:
        record.type = FitsHeaderStruct::TypeFloat;
        record.floatValue = key.floatValue;
        break;
    default:
        record.type = FitsHeaderStruct::TypeString;
        record.stringValue = fieldText(key.stringValue);
        break;
    }
    writeFitsKeyword(file, fieldText(key.keyword), record, &status);
}

int failWithStatus(int status)
{
    char text[FLEN_STATUS] = {};
    ffgerr(status, text);
    setError(text);
    return 1;
}
} // namespace

int KAVRI_WriteFitsFile(const char* fileName, uint16_t width, uint16_t height, const uint16_t* pixels,
                        uint16_t nKeywords, const KAVRI_FitsKeyword* keywords)
{
    if (!pointersGiven({fileName, nKeywords > 0 ? static_cast<const void*>(keywords) : fileName}))
        return 1;
    const QString name = QString::fromLatin1(fileName);
    const QString folder = QFileInfo(name).absolutePath();
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        setError("Create fits file directory failed");
        return 1;
    }
    if (QFile::exists(name))
        QFile::remove(name);

    // A plain disk file: the name is never read as CFITSIO's extended syntax.
    const QByteArray path = name.toLocal8Bit();
    fitsfile* file = nullptr;
    int status = 0;
    if (ffdkinit(&file, path.constData(), &status) > 0)
        return failWithStatus(status);
    long axes[2] = {long(width), long(height)};
    ffcrim(file, USHORT_IMG, 2, axes, &status);
    if (pixels && status <= 0) {
        const LONGLONG count = LONGLONG(width) * LONGLONG(height);
        ffppr(file, TUSHORT, 1, count, const_cast<uint16_t*>(pixels), &status);
    }
    for (uint16_t i = 0; i < nKeywords && status == 0; ++i)
        writeKeyword(file, keywords[i], status);
    if (status != 0) {
        // A half-written file is not left behind for another tool to read.
        int deleteStatus = 0;
        ffdelt(file, &deleteStatus);
        return failWithStatus(status);
    }
    if (ffclos(file, &status) > 0) {
        QFile::remove(name);
        return failWithStatus(status);
    }
    return 0;
}
