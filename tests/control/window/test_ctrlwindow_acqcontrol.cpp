// What a user does to kavrictrl while an acquisition runs, against the
// emulator over GigE and USB: Stop in the trigger wait and between frames,
// with and without a STOPVAL in the group; an error counter raised during
// the run; clicks, keys, tab switches, radios and close refused meanwhile
// (the card's journal shows no second set-up); the image viewer started on
// names with blanks and Close Image Viewer ending only the program's own
// viewers; pictures of the tab during and after a run.
#include "acquisitionrig.h"

#include "ds9stub.h"
#include "emulatedframes.h"
#include "qtestmain.h"
#include "stopcheckintake.h"
#include "takennames.h"

#include <QProcess>
#include <QTabBar>
#include <QtTest>

#include <csignal>
#include <functional>

namespace {

// Runs `act` once, from the event loop the acquisition serves, as soon as
// `when` holds: it is asked at every pass of the loop, and every wait for a
// frame serves the loop at least once.
class DuringRun : public QObject {
public:
    DuringRun(std::function<bool()> when, std::function<void()> act)
        : m_when(std::move(when)), m_act(std::move(act))
    {
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (!m_when())
                return;
            m_timer.stop();
            m_done = true;
            m_act();
        });
        m_timer.start();
    }
    bool done() const { return m_done; }

private:
    std::function<bool()> m_when;
    std::function<void()> m_act;
    QTimer m_timer;
    bool m_done = false;
};

QStringList asicWrites(const CtrlWindowBench& bench, const QString& address)
{
    return bench.frames().filter(QRegularExpression("^wa" + address + "/"));
}

bool logHas(AcquisitionRig& rig, const QString& line) { return rig.log().contains(line); }

// At least n frames of the run are in their files, so the wait for the next
// one is under way. (The progress lines are at least a millisecond apart: a
// reader that fell behind fetches several frames without a line.)
bool framesWritten(AcquisitionRig& rig, const QString& prefix, int n)
{
    return rig.files(rig.lastImageFolder(prefix)).size() >= n;
}

// One ASIC, one exposure of `reads` reads without reset frames.
void rampFields(AcquisitionRig& rig, const QString& group, int reads, const QString& prefix)
{
    rig.chooseGroup(group);
    rig.selectAsics({1});
    rig.setChecked("chkMultiFIFO", false);
    rig.setChecked("chkImgViewer", false);
    rig.setField("FileName_Prefix", prefix);
    rig.setField("txtRamp", "1");
    rig.setField("txtRead", QString::number(reads));
    rig.setField("txtGroup", "1");
    rig.setField("txtReset", "0");
    rig.setChecked("Send_Reset_Data", false);
}

const char* const kStopPressed =
    "Stop button pressed. Acquisition will stop after the current frame is completed, wait...";

} // namespace

class CtrlWindowAcqControlTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setApplicationVersion(QStringLiteral("5.3")); }

    // The ASIC's microcode hangs: no frame comes; Stop ends the trigger wait.
    // With a STOPVAL the stop word goes to the ASIC; without one nothing is
    // written, the log says why, and the acquisition ends as a failure.
    void stopInTheTriggerWait_data()
    {
        QTest::addColumn<QString>("group");
        QTest::newRow("STOPVAL") << "Ramp";
        QTest::newRow("no STOPVAL") << "RampNoStop";
    }
    void stopInTheTriggerWait()
    {
        QFETCH(QString, group);
        AcquisitionRig rig(AcqLink::Usb);
        Ui_MainWindow& ui = rig.ui();
        rampFields(rig, group, 3, "Stuck");
        rig.bench.control("ramp A stuck 1 on");
        DuringRun stop([&] { return logHas(rig, "Triggering image acquisition succeeded"); },
                       [&] { QTest::mouseClick(ui.btnStopAcq, Qt::LeftButton); });
        QElapsedTimer clock;
        clock.start();
        const QStringList lines = rig.acquire();
        QVERIFY(stop.done());
        QVERIFY2(clock.elapsed() < 5000, "the trigger wait ran on to its time-out");
        const QStringList tail = linesFrom(lines, kStopPressed);
        if (group == "Ramp") {
            QCOMPARE(tail, QStringList({kStopPressed, "Acquisition stopped", "Exposure acquisition failed"}));
            QCOMPARE(asicWrites(rig.bench, "6900"), QStringList({"wa6900/01=8001", "wa6900/01=8000"}));
            QVERIFY(ui.btnStopAcq->property("bStopAcqFlag").toBool()); // until the next Acquire
        } else {
            QCOMPARE(tail, QStringList({kStopPressed,
                                        "The parameter (stopval) for stopping exposure is not defined in " +
                                            MainWindowInspector::acquireConfigFile(*rig.window),
                                        "Exposure acquisition failed"}));
            QCOMPARE(asicWrites(rig.bench, "6900"), QStringList({"wa6900/01=8001"}));
            QVERIFY(!ui.btnStopAcq->property("bStopAcqFlag").toBool());
        }
        QVERIFY(!MainWindowInspector::busy(*rig.window));
        rig.bench.control("ramp A stuck 1 off");
    }

    // The stop check of the trigger wait serves events, and the grabber may
    // take the one frame of the group in there, whole or only in part, with
    // no byte after it: the wait must still see it, so that a whole frame is
    // written and a short one ends in the fetch's own time-out. The event
    // loop is held in the stop check until the ASIC's frame is in the socket.
    void frameTakenInWhileTheStopCheckServesEvents()
    {
        struct Row {
            const char* name;
            int rows; // the ASIC sends; the group's frame has kHeight
            QString expected;
            int files;
        };
        const Row table[] = {
            {"whole frame", AcquisitionRig::kHeight, "Exposure acquisition succeeded. Total time: ~", 1},
            {"short frame", AcquisitionRig::kHeight - 1, "GigE timeout, no available frames", 0},
        };
        AcquisitionRig rig(AcqLink::GigE);
        QStringList unarranged;
        for (const Row& row : table) {
            rig.setAsicWindow(1, 0xFAFA); // 50 us a pixel, 100 ms a frame: it comes well after the wait began
            rig.bench.sim.setAsicReg("A", 1, 0x4023, uint32_t(row.rows - 1)); // the window's last row
            rampFields(rig, "Ramp", 1, "Held");
            const QString folder = rig.lastImageFolder("SingleFrame");
            const int filesBefore = rig.files(folder).size();
            const int linesBefore = rig.log().size();
            StopCheckIntake intake(
                [&] { return rig.log().mid(linesBefore).contains("Triggering image acquisition succeeded"); },
                [&] { return MainWindowInspector::gigeGrabber(*rig.window); }, 2 * AcquisitionRig::kWidth * row.rows);
            const QStringList lines = rig.acquire();
            if (intake.cameEarly()) {
                unarranged << row.name;
                continue;
            }
            const QByteArray report = row.name + QByteArray(":\n") + lines.join('\n').toUtf8();
            QVERIFY2(intake.takenIn(), report.constData());
            QVERIFY2(!lines.filter(QRegularExpression("^" + QRegularExpression::escape(row.expected))).isEmpty(),
                     report.constData());
            QCOMPARE(rig.files(folder).size() - filesBefore, row.files);
        }
        if (!unarranged.isEmpty())
            QSKIP(qPrintable("the machine was too slow: the frame came before the event loop was held (" +
                             unarranged.join(", ") + ")"));
    }

    // Frames of 20 ms: Stop after the third read frame. While the run serves
    // events, every other input is refused: Acquire (clicked, and its signal
    // sent from code), a tab, a radio, an ASIC box, keys into a field, and
    // closing the window. The frames written before the stop are whole.
    void stopBetweenFramesRefusingEverythingElse_data()
    {
        QTest::addColumn<int>("link");
        QTest::addColumn<QString>("group");
        QTest::newRow("GigE STOPVAL") << int(AcqLink::GigE) << "Ramp";
        QTest::newRow("GigE no STOPVAL") << int(AcqLink::GigE) << "RampNoStop";
        QTest::newRow("USB STOPVAL") << int(AcqLink::Usb) << "Ramp";
    }
    void stopBetweenFramesRefusingEverythingElse()
    {
        QFETCH(int, link);
        QFETCH(QString, group);
        AcquisitionRig rig{AcqLink(link)};
        Ui_MainWindow& ui = rig.ui();
        rig.setAsicWindow(1, 0x3232); // 10 us a pixel: 20 ms a frame
        rampFields(rig, group, 40, "Stopped");
        QAbstractButton* otherLink = AcqLink(link) == AcqLink::GigE ? static_cast<QAbstractButton*>(ui.rdUSB)
                                                                     : static_cast<QAbstractButton*>(ui.rdGigE);
        otherLink->setEnabled(true); // offered or not, a click must change nothing
        const int tab = ui.tabWidget->currentIndex();
        bool closed = true;
        DuringRun during([&] { return framesWritten(rig, "Stopped", 3); },
                         [&] {
                             QTest::mouseClick(ui.btnAcquire, Qt::LeftButton);
                             ui.btnAcquire->click(); // delivered as a signal, past any input filter
                             QTabBar* bar = ui.tabWidget->tabBar();
                             QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
                             QTest::mouseClick(otherLink, Qt::LeftButton);
                             QTest::mouseClick(ui.chkASIC2, Qt::LeftButton);
                             QTest::keyClicks(ui.txtRead, "7");
                             closed = rig.window->close();
                             QTest::mouseClick(ui.btnStopAcq, Qt::LeftButton);
                         });
        const QStringList lines = rig.acquire();
        QVERIFY(during.done());
        QVERIFY(!closed);
        QVERIFY(rig.window->isVisible());
        QCOMPARE(ui.tabWidget->currentIndex(), tab);
        QVERIFY(!otherLink->isChecked());
        QVERIFY(!ui.chkASIC2->isChecked());
        QCOMPARE(MainWindowInspector::asicMask(*rig.window), uint8_t(0x01));
        QCOMPARE(ui.txtRead->text(), QString("40"));
        QCOMPARE(asicWrites(rig.bench, "4001"), QStringList({"wa4001/01=28"})); // one set-up only
        QCOMPARE(lines.filter("Code Type: ").size(), 1);

        const QStringList tail = linesFrom(lines, kStopPressed);
        if (group == "Ramp") {
            QCOMPARE(tail, QStringList({kStopPressed, "Acquisition stopped", "Exposure acquisition failed"}));
            QCOMPARE(asicWrites(rig.bench, "6900"), QStringList({"wa6900/01=8001", "wa6900/01=8000"}));
        } else {
            QCOMPARE(tail.mid(0, 2),
                     QStringList({kStopPressed, "The parameter (stopval) for stopping exposure is not defined in " +
                                                    MainWindowInspector::acquireConfigFile(*rig.window)}));
            QCOMPARE(tail.last(), QString("Exposure acquisition failed"));
        }
        // The frames before the stop, each as the emulator sent it.
        const QString folder = rig.lastImageFolder("Stopped");
        const QStringList files = rig.files(folder);
        QVERIFY2(files.size() >= 3 && files.size() < 40, qPrintable(files.join(' ')));
        rig.bench.control("ramp A stuck 1 on"); // no frame of a ramp still running changes the registers read
        EmulatedRamp ramp(rig.bench.sim, "A", {1});
        std::vector<uint16_t> frame;
        for (int j = 1; j <= files.size(); ++j) {
            QVERIFY(ramp.next(frame));
            const QString name = QString("Frame_E1_N%1.fits").arg(j, 2, 10, QChar('0'));
            QCOMPARE(files.at(j - 1), name);
            const QString difference = fitsDifference(folder + "/" + name, frame, AcquisitionRig::kWidth,
                                                      AcquisitionRig::kHeight);
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
        }
        rig.bench.control("ramp A stuck 1 off");
    }

    // A counter the card raises during a successful run: it is listed and
    // the acquisition counts as failed; the frames are all there.
    void counterRaisedDuringTheRun()
    {
        AcquisitionRig rig(AcqLink::Usb);
        rig.setAsicWindow(1, 0x3232);
        rampFields(rig, "Ramp", 8, "Counted");
        DuringRun raise([&] { return framesWritten(rig, "Counted", 2); },
                        [&] { rig.bench.control("errcount A 1 21 3"); });
        const QStringList lines = rig.acquire();
        QVERIFY(raise.done());
        const QString card = MainWindowInspector::kavriString(*rig.window);
        QCOMPARE(linesFrom(lines, "Error of " + card + " FIFO error counter increment occured: "),
                 QStringList({"Error of " + card + " FIFO error counter increment occured: ",
                              "Main FIFO Error: 0x0003", "Exposure acquisition failed"}));
        QVERIFY(lines.filter("Exposure acquisition succeeded").size() == 1);
        QCOMPARE(rig.files(rig.lastImageFolder("Counted")).size(), 8);
    }

    // A link slower than the ASIC: the card's FIFO overflows and loses
    // frames; the run waits for them in vain, and the counter comparison
    // names the card's FIFO error.
    void framesLostOnTheCard()
    {
        AcquisitionRig rig(AcqLink::GigE);
        rampFields(rig, "Ramp", 10, "Lost");
        rig.bench.control("fifo A size=12288 flow=drop"); // three frames
        rig.bench.control("science rate gige 200000");    // a frame in 20 ms; the ASIC makes one in 0.4 ms
        const QStringList lines = rig.acquire();
        QVERIFY2(lines.contains("GigE timeout, no available frames"), qPrintable(lines.join('\n')));
        const QString card = MainWindowInspector::kavriString(*rig.window);
        const QStringList tail = linesFrom(lines, "Error of " + card + " FIFO error counter increment occured: ");
        QCOMPARE(tail.size(), 3);
        QVERIFY2(tail.at(1).startsWith("Main FIFO Error: 0x"), qPrintable(tail.at(1)));
        QCOMPARE(tail.at(2), QString("Exposure acquisition failed"));
        QVERIFY(rig.files(rig.lastImageFolder("Lost")).size() < 10);
    }

    // The ASIC-FIFO pattern's routing: the card's own 0x01B1 loses the
    // selection bits of another mode before this one's are set, and its own
    // 0x01B0 comes back after the run.
    void patternFifoRoutingPerCard()
    {
        AcquisitionRig rig(AcqLink::Usb);
        rig.bench.sim.setCardReg("A", 1, 0x01B0, 0x0100);
        rig.bench.sim.setCardReg("A", 1, 0x01B1, 0x0004); // left by an ASIC_FIFO_2X run of ASIC 2
        rig.chooseGroup("Fifo1X");
        rig.selectAsics({1});
        rig.setChecked("chkImgViewer", false);
        rig.setField("FileName_Prefix", "Routed");
        rig.setField("txtRead", "2");
        rig.bench.clearJournal();
        const QStringList lines = rig.acquire();
        QVERIFY2(lines.contains("Configuraiton for KAVRI FIFO_1X succeeded"), qPrintable(lines.join('\n')));
        QVERIFY2(lines.contains("Pattern verification for frame1 succeeded"), qPrintable(lines.join('\n')));
        const QStringList writes = rig.bench.frames().filter(QRegularExpression("^wc01b[01]/"));
        QCOMPARE(writes, QStringList({"wc01b0/01=12f", "wc01b1/01=1", "wc01b0/01=100"}));
        QCOMPARE(rig.bench.sim.cardReg("A", 1, 0x01B0), uint16_t(0x0100));
    }

    // After the run: a firmware-kind query that fails keeps the kind the
    // card-access object had; a second counter read that fails still ends a
    // failed run with its closing line.
    void failuresAfterTheRun()
    {
        AcquisitionRig rig(AcqLink::Usb);
        KavriInterface* kavri = MainWindowInspector::kavri(*rig.window);
        QCOMPARE(kavri->m_firmwareType, KAVRI_FW_SIDECAR);
        rampFields(rig, "Ramp", 2, "Kind");
        rig.bench.control("fault silence address=0xFFFB count=-1");
        QStringList lines = rig.acquire();
        QVERIFY2(lines.filter("Exposure acquisition succeeded").size() == 1, qPrintable(lines.join('\n')));
        QVERIFY(!lines.contains("Exposure acquisition failed"));
        QCOMPARE(kavri->m_firmwareType, KAVRI_FW_SIDECAR);
        rig.bench.control("faults clear");

        rampFields(rig, "Ramp", 2, "Counters");
        rig.bench.control("ramp A stuck 1 on");
        rig.bench.control("fault silence address=0x002B skip=1 count=1");
        DuringRun stop([&] { return logHas(rig, "Triggering image acquisition succeeded"); },
                       [&] { QTest::mouseClick(rig.ui().btnStopAcq, Qt::LeftButton); });
        lines = rig.acquire();
        QVERIFY(stop.done());
        const QStringList tail = linesFrom(lines, "Acquisition stopped");
        QCOMPARE(tail.size(), 3);
        QVERIFY2(tail.at(1).startsWith("Reading " + MainWindowInspector::kavriString(*rig.window) +
                                       " error counters failed."),
                 qPrintable(tail.at(1)));
        QCOMPARE(tail.at(2), QString("Exposure acquisition failed"));
        rig.bench.control("ramp A stuck 1 off");
    }

    // A Camera Link frame the grabber could not save as TIFF (its folder went
    // away during the run) fails the frame with the grabber's text, and the
    // acquisition with it.
    void tiffNotWrittenFailsTheFrame()
    {
        AcquisitionRig rig(AcqLink::CamLink);
        rig.setAsicWindow(1, 0x3232);
        rampFields(rig, "Ramp", 10, "Lost");
        rig.setChecked("rdTiff", true);
        rig.bench.control("layout A clrow=6");
        DuringRun remove([&] { return framesWritten(rig, "Lost", 2); },
                         [&] { QVERIFY(QDir(rig.lastImageFolder("Lost")).removeRecursively()); });
        const QStringList lines = rig.acquire();
        QVERIFY(remove.done());
        const QStringList failed = lines.filter(QRegularExpression("^Camera Link frame .*_E1_N\\d+ failed: .+"));
        QVERIFY2(failed.size() == 1, qPrintable(lines.join('\n')));
        QVERIFY(lines.filter("Exposure acquisition succeeded").isEmpty());
        QCOMPARE(lines.last(), QString("Exposure acquisition failed"));
        rig.setChecked("rdFits", true);
    }

    // A single frame is named by its second: the TIFF of a single frame taken
    // earlier in that second is there already. The grabber's save would
    // replace it; the frame fails instead and the file stays as it was.
    void tiffAlreadyThereIsNotWrittenOver()
    {
        AcquisitionRig rig(AcqLink::CamLink);
        rampFields(rig, "Ramp", 1, "Single");
        rig.setChecked("rdTiff", true);
        rig.bench.control("layout A clrow=6");
        StampClock::hold();
        const QStringList taken = takeStampedNames(rig.bench.path("data/SingleFrame/Frame_%1_E1_N1.tif"), 1);
        const QStringList lines = rig.acquire();
        StampClock::useWallClock();
        rig.setChecked("rdFits", true);
        const QStringList files = rig.files(rig.lastImageFolder("SingleFrame"));
        QCOMPARE(changedAndRemoved(taken), QStringList());
        QCOMPARE(files.size(), taken.size());
        const QStringList refused = refusedFrameFiles(lines);
        QVERIFY2(refused.size() == 1 && taken.contains(refused.first()), qPrintable(lines.join('\n')));
        QCOMPARE(lines.last(), QString("Exposure acquisition failed"));
    }

    // The viewer: "./ds9" with the file name as its one argument, blanks
    // kept, one per ASIC of a split frame, on the first reset frame. Close
    // Image Viewer ends those and leaves a viewer someone else started.
    void viewerOnNamesWithBlanks()
    {
        AcquisitionRig rig(AcqLink::Usb);
        const QString log = rig.bench.path("ds9 starts.txt");
        qputenv("KAVRI_DS9_LOG", log.toLocal8Bit());
        QVERIFY(installDs9Stub(rig.bench.folder()));
        qint64 foreign = 0;
        QVERIFY(QProcess::startDetached(rig.bench.path("ds9"), {"someone else's.fits"}, rig.bench.folder(), &foreign));

        rig.chooseGroup("Ramp");
        rig.selectAsics({1, 2});
        rig.setChecked("chkMultiFIFO", true);
        rig.setChecked("chkProcessMultiSciData", true);
        rig.setChecked("chkImgViewer", true);
        rig.setField("txtDatapath", rig.bench.path("my data; $(rm -rf x)/"));
        rig.setField("FileName_Prefix", "Dark run");
        rig.setField("txtRamp", "1");
        rig.setField("txtRead", "2");
        rig.setField("txtGroup", "1");
        rig.setField("txtReset", "1");
        rig.setChecked("Send_Reset_Data", true);
        const QStringList lines = rig.acquire();
        QVERIFY2(lines.filter("Exposure acquisition succeeded").size() == 1, qPrintable(lines.join('\n')));

        QList<Ds9Start> starts;
        QTRY_COMPARE_WITH_TIMEOUT((starts = readDs9Starts(log)).size(), 3, 5000);
        QStringList arguments;
        for (const Ds9Start& s : starts)
            if (s.pid != foreign)
                arguments << s.arguments.join('|');
        QDir stamps(rig.bench.path("my data; $(rm -rf x)/Dark run"));
        const QString base = stamps.filePath(stamps.entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0)) +
                             "/Frame_E1_RST0001";
        QCOMPARE(arguments, QStringList({base + "_ASIC1.fits", base + "_ASIC2.fits"}));
        QVERIFY(QFile::exists(base + "_ASIC1.fits"));

        QTest::mouseClick(rig.ui().CloseImg, Qt::LeftButton);
        for (const Ds9Start& s : starts) {
            if (s.pid == foreign)
                continue;
            QTRY_VERIFY2_WITH_TIMEOUT(!processRunning(s.pid), "a viewer of the program still runs", 3000);
        }
        QVERIFY2(processRunning(foreign), "Close Image Viewer ended a viewer the program did not start");
        ::kill(pid_t(foreign), SIGTERM);
        qunsetenv("KAVRI_DS9_LOG");
    }

    // Pictures of the tab while frames come in and after the run, to the
    // folder KAVRI_SCREENSHOTS names (run under Xvfb with
    // QT_QPA_PLATFORM=xcb to see them as a desktop shows them).
    void picturesDuringAndAfterARun()
    {
        QTemporaryDir temporary;
        const QString pictures = qEnvironmentVariable("KAVRI_SCREENSHOTS", temporary.path());
        QVERIFY(QDir().mkpath(pictures));
        AcquisitionRig rig(AcqLink::Usb);
        rig.setAsicWindow(1, 0x3232);
        rampFields(rig, "Ramp", 12, "Pictured");
        QImage during;
        DuringRun grab([&] { return framesWritten(rig, "Pictured", 5); },
                       [&] { during = rig.window->grab().toImage(); });
        const QStringList lines = rig.acquire();
        QVERIFY2(grab.done(), qPrintable(lines.join('\n')));
        QVERIFY(during.save(pictures + "/acquisition_during_run.png"));
        QVERIFY(rig.window->grab().toImage().save(pictures + "/acquisition_after_run.png"));
        QCOMPARE(during.size(), rig.window->size());
    }
};

KAVRI_QTEST_MAIN(CtrlWindowAcqControlTest)
#include "test_ctrlwindow_acqcontrol.moc"
