// The kavrictrl demo as a user runs it: a demo folder made by the script that
// tools/run uses, the demo's own topology, the window in-process. The user
// chooses the SIDECAR card, runs the master script, and acquires every group
// of the demo's parameter file over GigE and USB with the tab's defaults;
// every file it writes must pass fitsverify.
#include "acquisitionrig.h"
#include "demofolder.h"
#include "qtestmain.h"
#include "stampclock.h"

#include <QtTest>

namespace {

QString demoTopology()
{
    QFile file(QStringLiteral(KAVRI_SOURCE_DIR "/tools/demo/topology"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QStringList groupNames(const QString& path)
{
    QFile file(path);
    QStringList names;
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith("NAME:"))
                names << QString::fromUtf8(line.mid(5)).trimmed();
    return names;
}

} // namespace

class CtrlDemoTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setApplicationVersion(QStringLiteral("5.3")); }

    void everyGroupOverEveryLink_data()
    {
        QTest::addColumn<bool>("usb");
        QTest::newRow("GigE") << false;
        QTest::newRow("USB") << true;
    }

    void everyGroupOverEveryLink()
    {
        QFETCH(bool, usb);
        const QString topology = demoTopology();
        QVERIFY(!topology.isEmpty());
        CtrlWindowBench bench(topology.toStdString());
        QVERIFY(makeDemoFolder("kavrictrl", bench.folder()));
        QFile::remove(bench.path("ds9")); // no viewer in a test

        bench.answerChooser({0, true, {}}); // the SIDECAR card, listed first
        auto window = bench.start();
        Ui_MainWindow& ui = MainWindowInspector::ui(*window);
        QTRY_VERIFY_WITH_TIMEOUT(viewMessages(*window).contains("Checking interface succeeded"), 20000);
        QVERIFY2(bench.chooserRows.value(0).startsWith("00257|"), qPrintable(bench.chooserRows.join('\n')));

        QTest::mouseClick(ui.btMasterConfig, Qt::LeftButton);
        const QStringList afterScript = viewMessages(*window);
        QVERIFY2(afterScript.filter("failed").isEmpty() && afterScript.filter("does not exist").isEmpty(),
                 qPrintable(afterScript.join('\n')));

        ui.tabWidget->setCurrentIndex(2);
        QTest::mouseClick(usb ? ui.rdUSB : ui.rdGigE, Qt::LeftButton); // a click switches the card's link
        QVERIFY((usb ? ui.rdUSB : ui.rdGigE)->isChecked());
        ui.chkImgViewer->setChecked(false);
        const QStringList groups = groupNames(bench.path("Config_Acquire.ini"));
        QVERIFY(groups.size() >= 2);
        // Image folders are stamped to the second and a run never writes over
        // another's files: the stamp clock is held and moved on a second a run.
        StampClock::hold();
        struct WallClockAfter {
            ~WallClockAfter() { StampClock::useWallClock(); }
        } wallClockAfter;
        for (const QString& group : groups) {
            const int index = ui.AcqSelect->findText(group);
            QVERIFY2(index >= 0, qPrintable(group));
            ui.AcqSelect->setCurrentIndex(index);
            if (!ui.txtReset->text().isEmpty() && group.startsWith("Ramp")) {
                // A lab ramp: a reset frame sent, two groups of two reads.
                ui.txtReset->setText("1");
                ui.txtRead->setText("2");
                ui.txtGroup->setText("2");
                if (!ui.Send_Reset_Data->isChecked())
                    QTest::mouseClick(ui.Send_Reset_Data, Qt::LeftButton);
            }
            const int before = viewMessages(*window).size();
            QElapsedTimer took;
            took.start();
            QTest::mouseClick(ui.btnAcquire, Qt::LeftButton);
            StampClock::advance(1);
            const QStringList lines = viewMessages(*window).mid(before);
            const QString all = group + ":\n" + lines.join('\n');
            QVERIFY2(lines.filter("Exposure acquisition succeeded").size() == 1, qPrintable(all));
            for (const QString& line : lines)
                QVERIFY2(!line.contains("failed") && !line.contains("WARING") && !line.contains("Invalid"),
                         qPrintable(all));
            qInfo("%s: %lld ms", qPrintable(group), took.elapsed());
        }

        const QStringList files = fitsFilesUnder(bench.path("data"));
        QVERIFY2(files.size() >= groups.size(), qPrintable(files.join('\n')));
        for (const QString& file : files) {
            const QString problem = fitsverifyProblem(file);
            QVERIFY2(problem.isEmpty(), qPrintable(file + ": " + problem));
        }
        if (qEnvironmentVariableIsSet("KAVRI_DEMO_SCREENSHOT"))
            window->grab().save(qEnvironmentVariable("KAVRI_DEMO_SCREENSHOT") + (usb ? "-usb.png" : "-gige.png"));
    }
};

KAVRI_QTEST_MAIN(CtrlDemoTest)
#include "test_ctrl_demo_e2e.moc"
