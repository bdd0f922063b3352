#include "viewerlauncher.h"

#include <QFile>
#include <QProcess>

#include <csignal>
#include <sys/types.h>

ViewerLauncher::ViewerLauncher(QString program)
    : m_program(std::move(program))
{
}

bool ViewerLauncher::show(const QString& file, QString* error)
{
    qint64 pid = 0;
    if (!QProcess::startDetached(m_program, {file}, QString(), &pid)) {
        if (error)
            *error = QStringLiteral("cannot start ") + m_program;
        return false;
    }
    m_viewers.append({pid, processStartTime(pid)});
    return true;
}

int ViewerLauncher::closeAll()
{
    int ended = 0;
    for (const Viewer& viewer : m_viewers) {
        const QByteArray now = processStartTime(viewer.pid);
        if (now.isEmpty() || now != viewer.startTime)
            continue; // gone, or the id belongs to another process now
        if (::kill(static_cast<pid_t>(viewer.pid), SIGTERM) == 0)
            ++ended;
    }
    m_viewers.clear();
    return ended;
}

QByteArray ViewerLauncher::processStartTime(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray line = stat.readAll();
    // Field 22 counted after the command name, which may hold blanks and
    // parentheses: count from the last ')'.
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return {};
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    // fields[0] is field 3 (state); start time is field 22.
    if (fields.size() <= 19)
        return {};
    if (fields[0] == "Z")
        return {}; // ended, waiting to be reaped
    return fields[19];
}
