// The network rule itself: a namespace counts as private only when
// tools/netns (or a test process inside it) marked it, and every kind of
// test that needs one refuses to run without it, naming tools/netns, before
// it sends anything. Built twice: the marked build only checks that it runs
// here; the unmarked one starts the marked programs without the mark.
#include "qtestmain.h"

#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

constexpr const char* kMarker = "KAVRI_PRIVATE_NETNS";

QByteArray currentNamespace()
{
    char link[64] = {};
    return ::readlink("/proc/self/ns/net", link, sizeof link - 1) > 0 ? QByteArray(link) : QByteArray();
}

// Restores the marker when a case ends.
class MarkerGuard {
public:
    MarkerGuard() : m_set(qEnvironmentVariableIsSet(kMarker)), m_value(qgetenv(kMarker)) {}
    ~MarkerGuard() { m_set ? qputenv(kMarker, m_value) : qunsetenv(kMarker); }

private:
    bool m_set;
    QByteArray m_value;
};

} // namespace

class PrivateNetworkRule : public QObject {
    Q_OBJECT

private slots:
    void onlyTheMarkedNamespaceIsPrivate()
    {
        MarkerGuard guard;
        qputenv(kMarker, currentNamespace());
        QCOMPARE(QString::fromStdString(kavritest::privateNetworkProblem()), QString());
        for (const QByteArray& other : {QByteArray("net:[1]"), QByteArray()}) {
            qputenv(kMarker, other);
            QVERIFY(QString::fromStdString(kavritest::privateNetworkProblem()).contains("tools/netns"));
        }
        qunsetenv(kMarker);
        QVERIFY(QString::fromStdString(kavritest::privateNetworkProblem()).contains("tools/netns"));
    }

#ifndef KAVRI_TEST_PRIVATE_NETWORK
    // Each program that needs a private network, started without the mark:
    // it fails, says why, and the work it guards never starts.
    void markedProgramsRefuseWithoutThePrivateNetwork_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("workDone");
        QTest::newRow("GoogleTest") << QStringList{MARKED_GTEST} << QString("[       OK ]");
        QTest::newRow("QTest") << QStringList{MARKED_QTEST} << QString("PASS   :");
        QTest::newRow("harness") << QStringList{EMULATED_RUN, "/bin/echo", "program ran"} << QString("program ran");
    }

    void markedProgramsRefuseWithoutThePrivateNetwork()
    {
        QFETCH(QStringList, command);
        QFETCH(QString, workDone);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(kMarker);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(command.takeFirst(), command);
        QVERIFY(process.waitForFinished(60000));
        const QString output = QString::fromLocal8Bit(process.readAll());
        QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() != 0, qPrintable(output));
        QVERIFY2(output.contains("tools/netns"), qPrintable(output));
        QVERIFY2(!output.contains(workDone), qPrintable(output));
    }
#endif
};

KAVRI_QTEST_MAIN(PrivateNetworkRule)
#include "test_privatenetwork.moc"
