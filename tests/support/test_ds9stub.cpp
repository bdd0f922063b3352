// The ds9 stand-in: it records its arguments, names with blanks intact, runs
// as "ds9" until it is ended, and ends when told.
#include "ds9stub.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

namespace {
// Polls every 5 ms without serving Qt events, and returns false once more than `ms` milliseconds
// have passed without the condition holding.
bool waitUntil(const std::function<bool()>& condition, int ms = 5000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(5);
    }
    return true;
}
}

TEST(Ds9Stub, RecordsItsArgumentsAndRunsUntilEnded)
{
    QTemporaryDir folder;
    ASSERT_TRUE(installDs9Stub(folder.path()));
    const QString log = folder.filePath(QStringLiteral("started.txt"));
    // The log variable is set only around the two starts, so both stubs inherit it and nothing
    // started later does.
    qputenv("KAVRI_DS9_LOG", log.toLocal8Bit());
    const QStringList first = {QStringLiteral("/data/my images/frame 1.fits")};
    // A double blank and an empty argument check that each argument is recorded as given, none
    // split, merged or dropped.
    const QStringList second = {QStringLiteral("-zscale"), QStringLiteral("a  b"), QString()};
    qint64 pids[2] = {};
    ASSERT_TRUE(QProcess::startDetached(QStringLiteral("./ds9"), first, folder.path(), &pids[0]));
    ASSERT_TRUE(QProcess::startDetached(QStringLiteral("./ds9"), second, folder.path(), &pids[1]));
    qunsetenv("KAVRI_DS9_LOG");
    ASSERT_TRUE(waitUntil([&] { return readDs9Starts(log).size() == 2; }));
    // The two detached stubs may log in either order, so the entries are paired with their pids by
    // swapping when the first is not pids[0].
    QList<Ds9Start> starts = readDs9Starts(log);
    if (starts[0].pid != pids[0])
        starts.swapItemsAt(0, 1);
    EXPECT_EQ(starts[0].pid, pids[0]);
    EXPECT_EQ(starts[0].arguments, first);
    EXPECT_EQ(starts[1].pid, pids[1]);
    EXPECT_EQ(starts[1].arguments, second);

    for (qint64 pid : pids) {
        EXPECT_TRUE(processRunning(pid));
        // /proc/<pid>/comm holds the process's short command name, which is what a viewer search
        // by name sees.
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
        EXPECT_EQ(comm.readAll().trimmed(), "ds9") << "found by its name, as a viewer is";
    }
    ::kill(pid_t(pids[0]), SIGTERM);
    // Ending the first stub while the second keeps running shows a SIGTERM ends only the stub it
    // is sent to.
    EXPECT_TRUE(waitUntil([&] { return !processRunning(pids[0]); })) << "ends when told";
    EXPECT_TRUE(processRunning(pids[1])) << "the other runs on";
    ::kill(pid_t(pids[1]), SIGTERM);
    EXPECT_TRUE(waitUntil([&] { return !processRunning(pids[1]); }));
}
