// Each QTest process runs from a folder of its own beside the executable, so
// that what a program keeps beside itself (kavriapp's settings file, the ds9
// stand-in) is not shared by runs side by side; the folder goes with the run,
// and the run's status is the process's.
#include "qtestmain.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

const QString kBuilt = QStringLiteral(OWN_FOLDER_PROGRAM);

QProcess* startBuilt(const QStringList& arguments, QObject* parent)
{
    auto* process = new QProcess(parent);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->start(kBuilt, arguments);
    return process;
}

} // namespace

class OwnFolder : public QObject {
    Q_OBJECT

private slots:
    void runsBesideTheBuiltExecutable()
    {
        const QString folder = QCoreApplication::applicationDirPath();
        QVERIFY2(folder != QFileInfo(kBuilt).path(), qPrintable(folder));
        QCOMPARE(QFileInfo(folder).path(), QFileInfo(kBuilt).path());
        QVERIFY(QFileInfo(folder).fileName().startsWith(QFileInfo(kBuilt).fileName() + ".run-"));
        QVERIFY(QFileInfo(QCoreApplication::applicationFilePath()).isExecutable());
    }

    // What the runs below report.
    void printsItsFolder() { qInfo("folder=%s", qPrintable(QCoreApplication::applicationDirPath())); }

    void sideBySideRunsHaveTheirOwnAndRemoveThem()
    {
        QObject owner;
        QList<QProcess*> runs{startBuilt({"printsItsFolder"}, &owner), startBuilt({"printsItsFolder"}, &owner)};
        QStringList folders;
        for (QProcess* run : runs) {
            QVERIFY(run->waitForFinished(60000));
            const QString output = QString::fromLocal8Bit(run->readAll());
            QCOMPARE(run->exitCode(), 0);
            const int at = output.indexOf("folder=");
            QVERIFY2(at >= 0, qPrintable(output));
            folders << output.mid(at + 7).section(QLatin1Char('\n'), 0, 0).trimmed();
        }
        QVERIFY2(folders[0] != folders[1], qPrintable(folders.join(' ')));
        for (const QString& folder : folders) {
            QVERIFY(folder != QFileInfo(kBuilt).path());
            QVERIFY2(!QFileInfo::exists(folder), qPrintable(folder));
        }
    }

    void aFailedRunFailsTheProcess()
    {
        QObject owner;
        QProcess* run = startBuilt({"noSuchFunction"}, &owner);
        QVERIFY(run->waitForFinished(60000));
        QCOMPARE(run->exitStatus(), QProcess::NormalExit);
        QVERIFY(run->exitCode() != 0);
    }
};

KAVRI_QTEST_MAIN(OwnFolder)
#include "test_ownfolder.moc"
