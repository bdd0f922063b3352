// kavrictrl's Data Acquisition tab without a whole acquisition: what a group
// puts into the tab, the size and buffer fields, and the requests Acquire
// refuses before anything reaches the card's science path.
#include "acquisitionrig.h"

#include "qtestmain.h"

#include <QDir>
#include <QtTest>

#include <vector>

// All test functions share one AcquisitionRig, built over USB in initTestCase and dropped in
// cleanupTestCase. Each test therefore puts back whatever it changes that a later test would see:
// the buffer count, the typed combo entry, chkKAVRI1 and the link radio.
class CtrlWindowAcqTabTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AcquisitionRig> m_rig;

    // Acquire with the rig's defaults changed by `prepare`; the log lines it added.
    QStringList acquireWith(const std::function<void(AcquisitionRig&)>& prepare)
    {
        // The baseline is group Ramp on ASIC 1, with one ramp of two reads and one group,
        // multi-FIFO and the viewer off, saved under the bench's data folder. `prepare` runs after
        // all of it, so a case can override any default just before Acquire.
        AcquisitionRig& rig = *m_rig;
        rig.chooseGroup("Ramp");
        rig.selectAsics({1});
        rig.setChecked("chkMultiFIFO", false);
        rig.setChecked("chkImgViewer", false);
        rig.setField("txtRamp", "1");
        rig.setField("txtRead", "2");
        rig.setField("txtGroup", "1");
        rig.setField("txtDatapath", rig.bench.path("data/"));
        prepare(rig);
        return rig.acquire();
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationVersion(QStringLiteral("5.3"));
        // The version is set before the rig, and with it the window, is built.
        m_rig = std::make_unique<AcquisitionRig>(AcqLink::Usb);
    }
    void cleanupTestCase() { m_rig.reset(); }

    void groupFillsTheTab()
    {
        AcquisitionRig& rig = *m_rig;
        Ui_MainWindow& ui = rig.ui();
        rig.chooseGroup("Guide");
        // All twelve texts sit in one list, so a failing QCOMPARE shows every field at once. The
        // buffer labels name USB, which matches the link the rig was built with.
        const QStringList shown = {ui.txtImgWidth->text(),  ui.txtImgHight->text(),  ui.lblDrop->text(),
                                   ui.txtExtraPixels->text(), ui.txtGuideX->text(),  ui.txtGuideY->text(),
                                   ui.txtGuideStart->text(), ui.txtGuideRows->text(), ui.txtGuideReads->text(),
                                   ui.lblLogBuf->text(),     ui.txtLogBuf->text(),   ui.lblLogMem->text()};
        QCOMPARE(shown, QStringList({"64", "32", "Drop Frames", "5", "8", "4", "3", "10", "2",
                                     "Number Of Allocated Buffers (USB):", "20", "Allocated USB Buffer Memory (MB):"}));
        QVERIFY(ui.chkGuide->isChecked());
        QVERIFY(ui.chkGuideEnd->isChecked());
        QVERIFY(ui.grpGuide->isEnabled());
        QVERIFY(!ui.rdSyncAcq->isEnabled()); // no synchronisation script in the group
        // Going back to Ramp shows the guide settings are undone by the new group, not left over
        // from Guide.
        rig.chooseGroup("Ramp");
        QVERIFY(!ui.chkGuide->isChecked());
        QVERIFY(!ui.grpGuide->isEnabled());
    }

    // Each row types one text into one field and gives what the field shows afterwards. Width and
    // height fall back to 1 for zero or for text that is not a number, and cap 70000 at 65535. The
    // buffer count turns 0 into 2, 5000 and -3 into 4096, and keeps 1.
    void sizeAndBufferFields_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("width 0") << "txtImgWidth" << "0" << "1";
        QTest::newRow("width no number") << "txtImgWidth" << "wide" << "1";
        QTest::newRow("height 70000") << "txtImgHight" << "70000" << "65535";
        QTest::newRow("USB buffers 0") << "txtUSBBuf" << "0" << "2";
        QTest::newRow("USB buffers 5000") << "txtUSBBuf" << "5000" << "4096";
        QTest::newRow("USB buffers -3") << "txtUSBBuf" << "-3" << "4096";
        QTest::newRow("USB buffers 1") << "txtUSBBuf" << "1" << "1";
    }
    void sizeAndBufferFields()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        AcquisitionRig& rig = *m_rig;
        rig.chooseGroup("Ramp");
        rig.setField(qPrintable(field), typed);
        QCOMPARE(rig.window->findChild<QLineEdit*>(field)->text(), shown);
        // A buffer count typed into txtUSBBuf also appears in txtLogBuf, the field
        // groupFillsTheTab reads.
        if (field == "txtUSBBuf")
            QCOMPARE(rig.ui().txtLogBuf->text(), shown);
        // This puts back 20, the count groupFillsTheTab found, so later tests on the shared rig
        // start from it.
        rig.setField("txtUSBBuf", "20");
    }

    // Refusals before the science path: each its line, no frame file, the
    // window free again.
    void acquireRefuses_data()
    {
        // `which` selects the change that prepare makes in the switch below, and `line` is the
        // whole log line Acquire must write for that change.
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("line");
        QTest::newRow("no groups") << 0 << "Invalid number of read frames / exposures / groups. Should be in the "
                                           "range [1, 65535]";
        QTest::newRow("typed group") << 1 << "Invalid acquisition code type. No entry available in the parameter list";
        QTest::newRow("pattern without KAVRI1") << 2
                                                << "WARNING: KAVRI1 must be selected for KAVRI test pattern acquisition";
        QTest::newRow("no data folder") << 3 << "Creating image file name failed  failed";
        QTest::newRow("two ASICs without blocks") << 4 << "WARING: Invalid block size for the Multi-ASIC setup";
    }
    void acquireRefuses()
    {
        QFETCH(int, which);
        QFETCH(QString, line);
        AcquisitionRig& rig = *m_rig;
        Ui_MainWindow& ui = rig.ui();
        const QStringList lines = acquireWith([&](AcquisitionRig& r) {
            switch (which) {
            case 0:
                r.setField("txtGroup", "0");
                break;
            case 1: // the box is editable: a typed entry names no group
                ui.AcqSelect->addItem("Typed");
                ui.AcqSelect->setCurrentIndex(ui.AcqSelect->count() - 1);
                break;
            case 2:
                // The Pattern group is chosen with chkKAVRI1 cleared.
                r.chooseGroup("Pattern");
                r.setChecked("chkKAVRI1", false);
                break;
            case 3:
                r.setField("txtDatapath", "  ");
                break;
            case 4:
                r.selectAsics({1, 2});
                break;
            }
        });
        // The check uses contains rather than a position, because other lines may come before the
        // refusal. On failure, the message carries the whole log.
        QVERIFY2(lines.contains(line), qPrintable(lines.join('\n')));
        // The absence of any "Acquire exposure" line shows the refusal came before the first
        // exposure.
        QVERIFY(lines.filter("Acquire exposure").isEmpty());
        QVERIFY(!MainWindowInspector::busy(*rig.window));
        // acquireWith's defaults do not undo the typed combo entry or the cleared KAVRI1 box, so
        // both are undone here. The other three cases change only fields acquireWith sets again.
        if (which == 1)
            ui.AcqSelect->removeItem(ui.AcqSelect->count() - 1);
        if (which == 2)
            rig.setChecked("chkKAVRI1", true);
    }

    // The acquisition's steps called while no acquisition runs: each
    // refuses with its own line, and nothing reaches the card or the disk.
    void stepsOutsideARun()
    {
        AcquisitionRig& rig = *m_rig;
        MainWindow& window = *rig.window;
        rig.chooseGroup("Pattern");
        // The journal is cleared and the log size taken first, so the checks below see only what
        // the three calls add.
        rig.bench.clearJournal();
        const int logged = rig.log().size();
        const QString name = rig.bench.path("Outside");
        // The calls get a full-size frame of 7s, so any refusal must come from the absence of a
        // run, not from input of the wrong size.
        std::vector<uint16_t> image(size_t(AcquisitionRig::kWidth) * AcquisitionRig::kHeight, 7);
        // The trigger reports its refusal as 2.
        QCOMPARE(MainWindowInspector::triggerImageAcquisition(window, 100), 2);
        QVERIFY(!MainWindowInspector::getScienceData(window, 100, name));
        QVERIFY(!MainWindowInspector::writeFitsFilePushort(window, name, AcquisitionRig::kWidth,
                                                           AcquisitionRig::kHeight, image.data(), image.size()));
        QCOMPARE(rig.log().mid(logged), QStringList({"TriggerImageAcquisition: no acquisition is running, nothing done",
                                                     "GetScienceData: no acquisition is running, nothing done",
                                                     "WriteFitsFilePushort: no acquisition is running, nothing done"}));
        // An empty list means no frame went to the card.
        QCOMPARE(rig.bench.framesBeforeRead(window), QStringList());
        // No file beginning with the name given to the calls exists in the bench folder.
        QCOMPARE(QDir(rig.bench.folder()).entryList({"Outside*"}), QStringList());
        QVERIFY(!MainWindowInspector::busy(window));
    }

    // The group's synchronisation script, named relative to the parameter
    // file, runs once per acquisition or before every exposure, or never.
    void syncScript_data()
    {
        // `loads` is how many times the script loads in an acquisition of two ramps. Per
        // acquisition gives 1, per exposure gives 2, and No Sync gives 0.
        QTest::addColumn<QString>("radio");
        QTest::addColumn<int>("loads");
        QTest::newRow("Acq.") << "rdSyncAcq" << 1;
        QTest::newRow("Exp.") << "rdSyncExp" << 2;
        QTest::newRow("No Sync") << "rdNoSync" << 0;
    }
    void syncScript()
    {
        QFETCH(QString, radio);
        QFETCH(int, loads);
        AcquisitionRig& rig = *m_rig;
        const QStringList lines = acquireWith([&](AcquisitionRig& r) {
            r.chooseGroup("Synced");
            // The Synced group enables the sync radios, unlike Guide, where rdSyncAcq stays
            // disabled.
            QVERIFY(r.ui().rdSyncExp->isEnabled());
            r.setChecked(qPrintable(radio), true);
            r.setField("txtRamp", "2");
            // The radio's name serves as the file prefix, so each row writes files of its own.
            r.setField("FileName_Prefix", radio);
            // The journal is cleared inside prepare, after the group is chosen, so frames() below
            // counts only the acquisition's traffic.
            r.bench.clearJournal();
        });
        // The expected line holds the script's path resolved against the bench folder.
        const QString loaded = "Loading sync file " + rig.bench.path("sync.txt") + " succeeded";
        QCOMPARE(lines.filter(loaded).size(), loads);
        // Each load sends the script's register write once, so the journal holds it exactly
        // `loads` times.
        QCOMPARE(rig.bench.frames().filter("wa6123/01=5").size(), loads);
        QVERIFY2(lines.filter("Exposure acquisition succeeded").size() == 1, qPrintable(lines.join('\n')));
        // With two loads, one comes before the line for exposure 0 and the other after it, that
        // is, before the second exposure.
        if (loads == 2) // before each exposure
            QVERIFY(lines.indexOf(loaded) < lines.indexOf("Acquire exposure 0 .... ") &&
                    lines.lastIndexOf(loaded) > lines.indexOf("Acquire exposure 0 .... "));
    }

    // Camera Link takes neither guide windows nor extra pixels: a message box
    // and nothing else.
    void cameraLinkRefusesGuideWindows()
    {
        AcquisitionRig& rig = *m_rig;
        Ui_MainWindow& ui = rig.ui();
        rig.chooseGroup("Guide");
        // The Guide group carries guide windows and extra pixels, which is what Camera Link
        // refuses.
        ui.rdCamLink->setChecked(true);
        rig.bench.clearJournal();
        rig.bench.dialogs.clear();
        const QStringList lines = rig.acquire();
        // USB is checked again before any QCOMPARE, so a failed comparison still leaves the shared
        // rig on its link.
        ui.rdUSB->setChecked(true);
        // An empty log shows the refusal came before the acquisition wrote anything.
        QCOMPARE(lines, QStringList());
        QCOMPARE(rig.bench.dialogs.texts(),
                 QStringList({"It is not recommended to use CamLink interface for guide mode or extra pixels "
                              "acquisition"}));
        QCOMPARE(rig.bench.dialogs.shown().value(0).title, QString("Warning"));
        QCOMPARE(rig.bench.frames(), QStringList());
    }
};

KAVRI_QTEST_MAIN(CtrlWindowAcqTabTest)
#include "test_ctrlwindow_acqtab.moc"
