#include "ds9stub.h"

#include <QFile>
#include <QTextStream>

bool installDs9Stub(const QString& folder)
{
    const QString target = folder + QStringLiteral("/ds9");
    // The old file is removed first because QFile::copy does not overwrite an existing target.
    QFile::remove(target);
    return QFile::copy(QStringLiteral(KAVRI_DS9_STUB), target) &&
           QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                             QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

QList<Ds9Start> readDs9Starts(const QString& log)
{
    QList<Ds9Start> starts;
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return starts;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList head = lines[i].split(QLatin1Char(' '));
        // A start is a line "ds9 PID COUNT" followed by COUNT argument lines; for "ds9 42 2" the
        // next two lines become its arguments, and the scan resumes after them.
        if (head.size() != 3 || head[0] != QLatin1String("ds9"))
            continue;
        Ds9Start start;
        start.pid = head[1].toLongLong();
        const int count = head[2].toInt();
        for (int k = 0; k < count && i + 1 < lines.size(); ++k)
            start.arguments.append(lines[++i]);
        starts.append(start);
    }
    return starts;
}

bool processRunning(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The state letter follows ") " after the command name, which may itself hold parentheses,
    // hence lastIndexOf; state Z, a zombie, counts as not running.
    const int close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() && text[close + 2] != 'Z';
}
