#pragma once
// Image names are stamped to the second, so an acquisition meets an earlier
// run's files only within that second. A test takes the names of the coming
// seconds first, each file holding kTakenContent, then acquires; with the
// stamp clock held, the one name of its second is enough.
#include "stampclock.h"

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

inline const QByteArray kTakenContent("taken");

// `pattern` with %1 the yyyyMMddhhmmss stamp of the stamp clock's second and
// each of the `seconds` - 1 after it (folders made); the files made.
inline QStringList takeStampedNames(const QString& pattern, int seconds = 20)
{
    const QDateTime now = StampClock::now();
    QStringList taken;
    for (int s = 0; s < seconds; ++s) {
        const QString file = pattern.arg(now.addSecs(s).toString(QStringLiteral("yyyyMMddhhmmss")));
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        if (!f.exists() && f.open(QIODevice::WriteOnly) && f.write(kTakenContent) == kTakenContent.size())
            taken << file;
    }
    return taken;
}

// The taken files that no longer hold kTakenContent; all of them are removed.
inline QStringList changedAndRemoved(const QStringList& taken)
{
    QStringList changed;
    for (const QString& file : taken) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly) || f.readAll() != kTakenContent)
            changed << file;
        f.close();
        f.remove();
    }
    return changed;
}

// The files that log lines refuse to write over.
inline QStringList refusedFrameFiles(const QStringList& lines)
{
    static const QRegularExpression refusal(
        QStringLiteral("^The file (.+) already exists; the frame is not written over it$"));
    QStringList files;
    for (const QString& line : lines) {
        const QRegularExpressionMatch m = refusal.match(line);
        if (m.hasMatch())
            files << m.captured(1);
    }
    return files;
}
