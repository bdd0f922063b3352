/*
 * Builds an image base name under dir/H2RG_ASIC/, adding a slash only when dir lacks a trailing
 * separator. The two-argument form stamps the name with StampClock's current time.
 */
#include "utility.h"

#include "imagefolder.h"
#include "stampclock.h"

#include <QDir>

QString Utility::CreateImageFileName(QString dir, QString kind)
{
    return CreateImageFileName(dir, kind, StampClock::now());
}

QString Utility::CreateImageFileName(const QString& dir, const QString& kind, const QDateTime& now)
{
    if (dir.isEmpty())
        return QString();
    QString root = dir;
    if (!root.endsWith(QDir::separator()) && !root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return makeImageBaseName(root + QStringLiteral("H2RG_ASIC/"), kind, QStringLiteral("Reference"), now);
}
