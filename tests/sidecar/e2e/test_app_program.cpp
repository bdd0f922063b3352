// kavriapp as a whole program: its command line, and a start against the
// emulator's demo topology (run by emulated_run in a private network), seen
// through the log file that its settings name.
#include "qtestmain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

namespace {
QProcessEnvironment offscreen()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

struct Run {
    int exitCode;
    QString out;
    QString err;
};

Run runProgram(const QStringList& arguments)
{
    QProcess p;
    p.setProcessEnvironment(offscreen());
    p.start(QStringLiteral(KAVRIAPP), arguments);
    if (!p.waitForFinished(20000))
        p.kill();
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardOutput()),
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// The program that emulated_run started.
qint64 childOf(qint64 pid)
{
    QFile children(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    if (!children.open(QIODevice::ReadOnly))
        return 0;
    return children.readAll().trimmed().split(' ').value(0).toLongLong();
}
} // namespace

class AppProgram : public QObject {
    Q_OBJECT

private slots:
    void commandLine()
    {
        const Run help = runProgram({"--help"});
        QCOMPARE(help.exitCode, 0);
        QVERIFY2(help.out.contains("KAVRI Application Control"), qPrintable(help.out));
        QVERIFY(help.out.contains("-h, --help"));
        QVERIFY(help.out.contains("-v, --version"));

        const Run version = runProgram({"--version"});
        QCOMPARE(version.exitCode, 0);
        QCOMPARE(version.out.trimmed(), QString("kavriapp 5.3"));

        const Run unknown = runProgram({"--bogus"});
        QCOMPARE(unknown.exitCode, 1);
        QVERIFY2(unknown.err.contains("Unknown option 'bogus'."), qPrintable(unknown.err));
    }

    // The program finds the demo cards over GigE and USB and logs them to
    // the file its settings name. It runs from a folder of its own, which
    // holds its settings file.
    void startsOnTheEmulator()
    {
        QTemporaryDir folder;
        const QString program = folder.filePath("kavriapp");
        QVERIFY(QFile::copy(QStringLiteral(KAVRIAPP), program));
        QFile::setPermissions(program, QFile::permissions(QStringLiteral(KAVRIAPP)));
        const QString log = folder.filePath("log/kavriapp.txt");
        QFile settings(folder.filePath("kavriapp.ini"));
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(QStringLiteral("[System.SlowMode]\nLOG_FILE=%1\n").arg(log).toUtf8());
        settings.close();

        QProcess run;
        run.setProcessEnvironment(offscreen());
        run.start(QStringLiteral(EMULATED_RUN), {program});
        QVERIFY(run.waitForStarted());
        QStringList lines;
        for (int i = 0; i < 300 && !lines.contains("USB port connected to KAVRI card"); ++i) {
            QTest::qWait(100);
            QFile f(log);
            if (f.open(QIODevice::ReadOnly))
                lines = QString::fromUtf8(f.readAll()).split('\n');
            for (QString& line : lines)
                line = line.section(":  ", 1);
        }
        const qint64 child = childOf(run.processId());
        if (child > 0)
            ::kill(pid_t(child), SIGTERM);
        QVERIFY(run.waitForFinished(10000));

        const QStringList expected = {"Checking KAVRI communication interface...",
                                      "GigE Port Connected KAVRI card at IP Address: 127.1.1.2",
                                      "GigE Port Connected KAVRI card at IP Address: 127.1.1.1",
                                      "USB port connected to KAVRI card"};
        QCOMPARE(lines.mid(0, 4), expected);
        QVERIFY(QDir(folder.path()).exists("log"));
    }
};

KAVRI_QTEST_MAIN(AppProgram)
#include "test_app_program.moc"
