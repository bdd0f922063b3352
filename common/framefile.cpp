#include "framefile.h"

#include <QFileInfo>

QString frameFileTakenLine(const QString& file)
{
    const QFileInfo info(file);
    if (!info.exists() && !info.isSymLink()) // a dangling link would be written through
        return QString();
    return QStringLiteral("The file ") + file + QStringLiteral(" already exists; the frame is not written over it");
}
