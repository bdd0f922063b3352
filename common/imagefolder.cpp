/*
 * Builds an acquisition's folder and base path under root from a time stamp with one-second
 * resolution. It creates the folder and returns the path only if the folder exists afterwards.
 */
#include "imagefolder.h"

#include <QDir>
#include <QFileInfo>

QString makeImageBaseName(const QString& root, const QString& kind, const QString& singleFileKind,
                          const QDateTime& now)
{
    QString base = root;
    if (!base.endsWith(QDir::separator()) && !base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    const QString stamp = now.toString(QStringLiteral("yyyyMMddhhmmss"));
    QString folder;
    QString path;
    if (kind.toUpper() == singleFileKind.toUpper()) {
        folder = base + kind + QLatin1Char('/');
        path = folder + QStringLiteral("Frame_") + stamp;
    } else {
        folder = base + kind + QLatin1Char('/') + stamp + QLatin1Char('/');
        path = folder + QStringLiteral("Frame");
    }
    // The result of mkpath is ignored; the isDir check below decides the outcome.
    QDir().mkpath(folder);
    return QFileInfo(folder).isDir() ? path : QString();
}
