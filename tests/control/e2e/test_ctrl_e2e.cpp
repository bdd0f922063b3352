// kavrictrl as a program against the emulator: started from another working
// folder, it finds ovt.ini beside itself, logs to the data folder that the
// file names (relative to its own folder), and discovers the card over GigE
// and USB.
#include "privatenetwork.h"
#include "qtestmain.h"
#include "simulator.h"

#include "core/topologyfile.h"

#include <QtTest>

#include <QProcess>

#include <sstream>

namespace {

// The card id 0x0101 is 257 in decimal, which is why the expected log names KAVRI00257; the module
// address is the one the GigE line must report.
const char* const kTopology = "bus A\n"
                              "card A 1 0x0101 sidecar\n"
                              "firmware A 1 1 sidecar \"KAVRI SIDECAR firmware\"\n"
                              "asic A 1\n"
                              "module 127.1.1.1 A\n"
                              "usb KAVRI0101 A usb=3\n";

// Each line drops its first 22 characters: the 19-character stamp, a colon and two blanks. A
// missing log gives an empty list, so the wait keeps polling.
QStringList messages(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QByteArray& line : file.readAll().split('\n'))
        out << QString::fromUtf8(line.mid(22)); // after "yyyy-MM-ddTHH:mm:ss:  "
    return out;
}

} // namespace

class CtrlE2eTest : public QObject {
    Q_OBJECT

private slots:
    void startsAndDiscoversOverGigeAndUsb()
    {
        kavrisim::Simulator sim;
        std::istringstream topology(kTopology);
        kavrisim::loadTopology(sim, topology);
        sim.start();

        QTemporaryDir folder;
        // The program and ovt.ini sit in one temporary folder while the program runs from "/", so
        // finding the ini depends on the program's own folder.
        const QString program = folder.filePath("kavrictrl");
        QVERIFY(QFile::copy(KAVRICTRL, program));
        QFile ini(folder.filePath("ovt.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // DATAPATH is relative, so the log is expected under the temporary folder's data
        // subfolder, not under "/".
        ini.write("[Application.LoadFiles]\nKAVRI_FIRMWARE_SLOT=1\nGIGE_TIMEOUT=200\nDATAPATH=data/\n");
        ini.close();

        QProcess run;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The simulator's folder is passed through the environment.
        env.insert("KAVRISIM_DIR", QString::fromStdString(sim.dir()));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        run.setProcessEnvironment(env);
        run.setWorkingDirectory("/");
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        run.start(program, QStringList());
        QVERIFY(run.waitForStarted());

        const QString log = folder.filePath("data/log" + QDate::currentDate().toString("yyyyMMdd") + ".txt");
        QStringList lines;
        // Bounded; on a time-out the comparison below shows what was logged.
        static_cast<void>(QTest::qWaitFor(
            [&] { return (lines = messages(log)).contains("Checking interface succeeded"); }, 60000));
        // The program is stopped before comparing, bounded to ten seconds.
        run.terminate();
        QVERIFY(run.waitForFinished(10000));
        // The five lines from the check message onward must match in order.
        QCOMPARE(linesAfter(lines), QStringList({"Check KAVRI communication interface...",
                                                 "KAVRI00257: GigE Port connected at IP Address 127.1.1.1",
                                                 "KAVRI00257: USB Port connected",
                                                 "KAVRI firmware for SIDECAR operation detected",
                                                 "Checking interface succeeded"}));
        // The simulator's journal proves GigE traffic really happened.
        QVERIFY(!sim.journal().entries("gige:").empty());
    }

private:
    // Without the check message all lines come back, so a failed comparison shows everything that
    // was logged.
    static QStringList linesAfter(const QStringList& lines)
    {
        const int at = lines.indexOf("Check KAVRI communication interface...");
        return at < 0 ? lines : QStringList(lines.mid(at, 5));
    }
};

KAVRI_QTEST_MAIN(CtrlE2eTest)
#include "test_ctrl_e2e.moc"
