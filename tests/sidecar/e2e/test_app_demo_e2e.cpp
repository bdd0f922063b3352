// The kavriapp demo as a user runs it: the settings file of a demo folder made
// by the script that tools/run uses (naming the emulator's register file,
// microcode and DCFs), the emulator's default topology with its buses' other
// slots read as empty rather than silent (no probe waits out a time-out), the
// window in-process. Over GigE and over USB the user presses Initialize, Set
// Config with the tab's defaults, then Acquire for a single frame, a CDS pair
// and a ramp; every FITS file written must pass fitsverify.
#include "acquisitionrig.h"
#include "demofolder.h"
#include "ds9stub.h"
#include "emptyslots.h"
#include "qtestmain.h"

#include "core/topologyfile.h"

#include <QElapsedTimer>
#include <QRadioButton>
#include <QtTest>

#include <csignal>

class AppDemoTest : public QObject {
    Q_OBJECT

private slots:
    void initialiseConfigureAcquire_data()
    {
        QTest::addColumn<QString>("radio");
        QTest::newRow("GigE") << "rdGigE";
        QTest::newRow("USB") << "rdUSB";
    }

    void initialiseConfigureAcquire()
    {
        QFETCH(QString, radio);
        WindowBench bench(kavrisim::defaultTopology() + answeringEmptySlots("A") + answeringEmptySlots("B"));
        // The demo's frames as they are, clocked in a tenth of their time.
        QVERIFY(bench.sim.setTimeFactor(0.1));
        QTemporaryDir demo;
        QVERIFY(makeDemoFolder("kavriapp", demo.path()));
        // The window reads the settings beside the program that runs it.
        QVERIFY(QFile::copy(demo.filePath("kavriapp.ini"), WindowBench::settingsPath()));
        qputenv("KAVRI_DS9_LOG", demo.filePath("ds9-started.txt").toLocal8Bit());
        installDs9Stub(QCoreApplication::applicationDirPath());

        auto window = bench.open();
        MainWindow& w = *window;
        click(w, qPrintable(radio));
        QVERIFY(widget<QRadioButton>(w, qPrintable(radio))->isChecked());
        click(w, "btnInitialize");
        QVERIFY2(paneMessages(w).contains("Initialization succeeded"), qPrintable(paneMessages(w).join('\n')));
        clearPane(w);
        click(w, "btnSetConfig");
        QVERIFY2(paneMessages(w).contains("Setting configuration parameters succeeded"),
                 qPrintable(paneMessages(w).join('\n')));

        const struct {
            const char* radio;
            const char* done;
        } modes[] = {{"AcqSingle", "Reading single frame succeeded"},
                     {"AcqCDS", "Reading CDS frames succeeded"},
                     {"AcqRamp", "Ramp acquisition is done"}};
        for (const auto& mode : modes) {
            clearPane(w);
            QElapsedTimer took;
            took.start();
            click(w, mode.radio);
            click(w, "btnAcquire");
            const QStringList lines = paneMessages(w);
            QVERIFY2(lines.contains(mode.done), qPrintable(QString(mode.radio) + ":\n" + lines.join('\n')));
            for (const QString& line : lines)
                QVERIFY2(!line.contains("failed", Qt::CaseInsensitive), qPrintable(lines.join('\n')));
            qInfo("%s: %lld ms", mode.radio, took.elapsed());
        }

        const QStringList files = fitsFilesUnder(demo.filePath("images"));
        QVERIFY2(files.size() >= 4, qPrintable(files.join('\n')));
        for (const QString& file : files) {
            QString report;
            QVERIFY2(fitsverifyPasses(file, &report), qPrintable(file + ":\n" + report));
        }
        if (qEnvironmentVariableIsSet("KAVRI_DEMO_SCREENSHOT"))
            w.grab().save(qEnvironmentVariable("KAVRI_DEMO_SCREENSHOT") + "-" + radio + ".png");
        // The viewer showed the frames; its stand-ins wait like ds9 does.
        const QList<Ds9Start> viewers = readDs9Starts(demo.filePath("ds9-started.txt"));
        for (const Ds9Start& viewer : viewers)
            ::kill(pid_t(viewer.pid), SIGTERM);
        QVERIFY(!viewers.isEmpty());
        window.reset();
        qunsetenv("KAVRI_DS9_LOG");
    }
};

KAVRI_QTEST_MAIN(AppDemoTest)
#include "test_app_demo_e2e.moc"
