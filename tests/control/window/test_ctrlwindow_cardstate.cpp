// kavrictrl's Manual Command tab, the parts that keep and report state: the
// manual register files (load, save, compare, missing, unreadable and
// unwritable files) and the card's error counters and FIFO status.
#include "consolebench.h"

#include "qtestmain.h"

#include <QtTest>

namespace {

// A sidecar manual register file with one ASIC row, one KAVRI row, the DMA flag and block fields
// for both panels. Its second ASIC block entry is empty, so the block data box shows "000000"
// followed by an empty line.
const char* const kSidecarFile = "[Application.ASIC]\nDMA_MSPI=1\n"
                                 "[Application.ASIC_Blocks]\nR_ADDR=6900\nR_LEN=3\nW_ADDR=7000\n"
                                 "W_VAL\\1\\DATA=000000\nW_VAL\\2\\DATA=\nW_VAL\\size=2\n"
                                 "[Application.ASIC_Registers]\nASIC\\1\\REG=6001\nASIC\\1\\WVAL=0002\n"
                                 "ASIC\\1\\RVAL=0000\nASIC\\1\\24BIT_MSPI=0\nASIC\\size=1\n"
                                 "[Application.KAVRI_Registers]\nKAVRI\\1\\REG=0700\nKAVRI\\1\\WVAL=0003\n"
                                 "KAVRI\\size=1\n"
                                 "[Application.KAVRI_Blocks]\nR_ADDR=0010\nR_LEN=2\nW_ADDR=0200\n"
                                 "W_VAL\\1\\DATA=0001\nW_VAL\\size=1\n";

// Returns what mode 2 of MainWindowInspector::manualRegFile reports. The tests read it as the
// compare of the tab against its file: true when they differ. It also logs a line when the file is
// missing.
bool differs(MainWindow& w) { return MainWindowInspector::manualRegFile(w, 2); }

} // namespace

// Each slot builds its own ConsoleBench, so no test sees files, dialog answers or card registers
// left by another.
class CtrlWindowCardStateTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setApplicationVersion(QStringLiteral("5.3")); }

    // Loaded at start, compared, saved and loaded back through the buttons.
    void roundTrip()
    {
        ConsoleBench c;
        // Writing sidecar.ini before start() is what makes the tab load it at startup; the checks
        // below read the loaded values back from the widgets.
        c.writeFile("sidecar.ini", kSidecarFile);
        c.start();
        Ui_MainWindow& ui = c.ui();
        QVERIFY(ui.chkDMA->isChecked());
        QCOMPARE(ui.txtASICBlockData->toPlainText(), QString("000000\n"));
        QCOMPARE(c.column(ui.tblASIC, 0), QStringList({"6001"}));
        QCOMPARE(c.column(ui.tblKAVRI, 1), QStringList({"0003"}));
        QCOMPARE(ui.txtKAVRIBlkRdAddr->text(), QString("0010"));
        // Freshly loaded, the tab matches its file.
        QVERIFY(!differs(*c.window));

        // A value read makes the tab differ; blanks around a field do not.
        c.control("card A 1 set 0x0700 0x1234");
        // The emulator's card register 0x0700 now holds 0x1234, so Rd All KAVRIs puts "1234" into
        // the read column, a value the file lacks.
        ui.btnRdAllKAVRIs->click();
        QVERIFY(differs(*c.window));
        // The padded address must compare equal to the file's 6900 after the save, and it comes
        // back trimmed from the load.
        ui.txtASICBlkRdAddr->setText("  6900 ");
        // The save asks for confirmation and the queued Yes answers it; mark() starts a fresh
        // capture of log lines.
        c.bench.dialogs.answer(QMessageBox::Yes);
        c.mark();
        ui.btnSaveManualReg->click();
        const QString path = c.path("sidecar.ini");
        QCOMPARE(c.lines(), QStringList({"Saving " + path + " succeeded"}));
        // The save wrote the read value, so the file and the tab agree again.
        QVERIFY(!differs(*c.window));

        // Clearing these three fields puts the tab out of step, so the load below has something to
        // restore.
        ui.tblKAVRI->setRowCount(0);
        ui.chkDMA->setChecked(false);
        ui.txtASICBlockData->clear();
        QVERIFY(differs(*c.window));
        // The open dialog returns the queued path; the checks after the click confirm the dialog's
        // kind and text.
        c.bench.dialogs.choose(path);
        c.mark();
        ui.btnLoadManualReg->click();
        QCOMPARE(c.bench.dialogs.shown().last().kind, QString("open"));
        QCOMPARE(c.bench.dialogs.shown().last().text, QString("Manual Register File .ini"));
        QCOMPARE(c.lines(), QStringList({"Loading " + path + " succeeded"}));
        // The read value saved above comes back in column 2.
        QCOMPARE(c.column(ui.tblKAVRI, 2), QStringList({"1234"}));
        QVERIFY(ui.chkDMA->isChecked());
        QCOMPARE(ui.txtASICBlockData->toPlainText(), QString("000000\n"));
        QCOMPARE(ui.txtASICBlkRdAddr->text(), QString("6900"));
        QVERIFY(!differs(*c.window));
    }

    // A missing file: every mode says so and nothing is created.
    void missingFile()
    {
        ConsoleBench c;
        c.start();
        Ui_MainWindow& ui = c.ui();
        // A path under a folder that doesn't exist, so neither the load nor the save can touch it.
        const QString missing = c.path("none/manual.ini");
        c.bench.dialogs.choose(missing);
        c.mark();
        ui.btnLoadManualReg->click();
        QCOMPARE(c.lines(), QStringList({"Manual Config Register file " + missing + " doesn't exist",
                                         "Loading " + missing + " failed"}));
        // Even the failed load makes this the tab's file, which is why the save and the compare
        // below report the same missing path.
        QCOMPARE(MainWindowInspector::manualRegSidecarFile(*c.window), missing);

        c.bench.dialogs.answer(QMessageBox::Yes);
        c.mark();
        ui.btnSaveManualReg->click();
        QCOMPARE(c.lines(), QStringList({"Manual Config Register file " + missing + " doesn't exist",
                                         "Saving " + missing + " failed"}));
        // The failed save created neither the file nor its folder.
        QVERIFY(!QFileInfo::exists(missing));

        c.mark();
        // With the file missing, the compare reports no difference but still logs that the file is
        // missing.
        QVERIFY(!differs(*c.window));
        QCOMPARE(c.lines(), QStringList({"Manual Config Register file " + missing + " doesn't exist"}));
        c.bench.dialogs.clear();
        c.bench.dialogs.answer(QMessageBox::Yes); // close
        c.bench.dialogs.answer(QMessageBox::No);  // ovt.ini, which names the new path
        QVERIFY(c.window->close());
        // Because the compare found no difference, no dialog raised by the close may ask to save
        // the manual register file.
        for (const QString& text : c.bench.dialogs.texts())
            QVERIFY2(!text.startsWith("Save Manual Register"), qPrintable(text));
    }

    // Two ways the settings class fails to read a path: a directory at that path, and a section
    // header without its closing bracket.
    void unreadableFileLoadsNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a folder") << "folder";
        QTest::newRow("not INI") << "malformed";
    }

    // A file the settings class cannot read loads nothing: the tables stay.
    void unreadableFileLoadsNothing()
    {
        QFETCH(QString, kind);
        ConsoleBench c;
        c.writeFile("sidecar.ini", kSidecarFile);
        const QString bad = c.path("bad.ini");
        if (kind == "folder")
            QVERIFY(QDir().mkpath(bad));
        else
            c.writeFile("bad.ini", "[Application.ASIC_Registers\nASIC\\size=0\n");
        c.start();
        Ui_MainWindow& ui = c.ui();
        c.bench.dialogs.choose(bad);
        c.mark();
        ui.btnLoadManualReg->click();
        // Only the failure line is logged, with no "doesn't exist" line, since something is at the
        // path.
        QCOMPARE(c.lines(), QStringList({"Loading " + bad + " failed"}));
        // The rows loaded from sidecar.ini survive the failed load.
        QCOMPARE(c.column(ui.tblASIC, 0), QStringList({"6001"}));
        QCOMPARE(c.column(ui.tblKAVRI, 0), QStringList({"0700"}));
        QCOMPARE(ui.txtKAVRIBlkRdAddr->text(), QString("0010"));
    }

    // A save the file system refuses is reported as failed.
    void failedSave()
    {
        ConsoleBench c;
        // The name leaves no room for the temporary file of an atomic save.
        const QString name = QString(250, 'm');
        c.writeFile(name, kSidecarFile);
        c.start();
        Ui_MainWindow& ui = c.ui();
        const QString path = c.path(name);
        c.bench.dialogs.choose(path);
        // Loading the long-named file first makes it the tab's file, so the save below targets it.
        ui.btnLoadManualReg->click();
        QCOMPARE(c.column(ui.tblASIC, 0), QStringList({"6001"}));
        // Changing the ASIC row's written value gives the save something to write.
        ui.tblASIC->item(0, 1)->setText("0009");
        c.bench.dialogs.answer(QMessageBox::Yes);
        c.mark();
        ui.btnSaveManualReg->click();
        QCOMPARE(c.lines(), QStringList({"Saving " + path + " failed"}));
        QFile file(path); // as it lies on disk, not as this process's settings cache holds it
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The disk still holds the original text, byte for byte.
        QCOMPARE(QString::fromUtf8(file.readAll()), QString(kSidecarFile));
    }

    void errorCounters_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<QStringList>("counts"); // "SLOT VALUE"
        QTest::addColumn<QStringList>("lines");
        const QString head = "KAVRI 1 Error Counters (with errors):";
        // Each entry sets one counter slot. Slots 9, 21 and 32 carry SIDECAR names, ACADIA names
        // only slot 21, and slot 23 is named by neither list, so its 5 never shows. Values print
        // as four hex digits: "2" becomes 0x0002 and "0x12" becomes 0x0012.
        const QStringList counts{"9 2", "21 0x12", "23 5", "32 0xabcd"};
        QTest::newRow("SIDECAR") << "sidecar" << counts
                                 << QStringList({"", head, "ASIC1 Stop Bit Error: 0x0002", "Main FIFO Error: 0x0012",
                                                 "Science CRC Error2: 0xabcd"});
        QTest::newRow("ACADIA") << "acadia" << counts << QStringList({"", head, "Main FIFO Error: 0x0012"});
        // Counters set only in slots that ACADIA doesn't name count as no error.
        QTest::newRow("ACADIA, only SIDECAR counters") << "acadia" << QStringList({"9 2", "32 1"})
                                                       << QStringList({"", head, "No Error found"});
        QTest::newRow("none") << "sidecar" << QStringList() << QStringList({"", head, "No Error found"});
    }

    // Sets the counters through the emulator, reads them, clears them and reads again.
    void errorCounters()
    {
        QFETCH(QString, firmware);
        QFETCH(QStringList, counts);
        QFETCH(QStringList, lines);
        // The firmware string picks the emulated card's kind; the link is USB.
        ConsoleBench c(kConsoleUsb, firmware.toStdString());
        c.start();
        for (const QString& count : counts)
            c.control("errcount A 1 " + count.toStdString());
        c.ui().btnReadErrCnt->click();
        QCOMPARE(c.lines(), lines);

        c.mark();
        c.ui().btnClearErr->click();
        // Clearing answers with a blank line and the result; the read after it finds every counter
        // at zero.
        QCOMPARE(c.lines(), QStringList({"", "Reset error counters succeeded"}));
        c.frames();
        c.mark();
        c.ui().btnReadErrCnt->click();
        // mid(2) drops the blank line and the header, which stay as in the first read.
        QCOMPARE(c.lines().mid(2), QStringList({"No Error found"}));
    }

    // A failed firmware-kind query names the counters from the ACADIA list
    // but leaves the kind the card-access object assumed: the reset still
    // pulses the SIDECAR reset bit.
    void failedKindQuery()
    {
        ConsoleBench c;
        // One acquisition group with polarity 1, so the reset below has a group to pulse.
        c.writeFile("acquire.ini", "NAME: High\nRESETPOLARITY: 1\n");
        c.start();
        c.control("errcount A 1 9 2");
        c.control("errcount A 1 21 1");
        // The next read of 0xfffb goes unanswered once, which fails the kind query made by the
        // counter read.
        c.control("fault silence address=0xfffb count=1");
        c.ui().btnReadErrCnt->click();
        // Only slot 21 is named, as in the ACADIA list, even though slot 9 holds 2.
        QCOMPARE(c.lines(), QStringList({"", "KAVRI 1 Error Counters (with errors):", "Main FIFO Error: 0x0001"}));
        QCOMPARE(MainWindowInspector::kavri(*c.window)->m_firmwareType, (unsigned short)KAVRI_FW_SIDECAR);
        c.mark();
        c.ui().btnReset->click();
        // These are the same frames as the SIDECAR high-polarity case in asicReset: read 0x0210,
        // then write 8, then write 0.
        QCOMPARE(c.frames(), QStringList({"rc0210/01", "wc0210/01=8", "wc0210/01=0"}));

        // The next query succeeds: SIDECAR names again.
        c.ui().btnReadErrCnt->click();
        QVERIFY(c.lines().contains("ASIC1 Stop Bit Error: 0x0002"));
    }

    void fifoStatus_data()
    {
        // Control lines that shape the emulated FIFO registers before the button is clicked.
        QTest::addColumn<QStringList>("setup"); // control lines
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("one FIFO, empty") << QStringList({"fifo A layout=single"})
                                         << QStringList({"Main FIFO: Empty. ", "GigE FIFO: Empty. ", "USB FIFO: Empty. "});
        QTest::newRow("two FIFOs, empty") << QStringList({"fifo A layout=split"})
                                          << QStringList({"Main FIFO: FIFO1 & FIFO2 Empty. ", "GigE FIFO: Empty. ",
                                                          "USB FIFO: Empty. "});
        // Words pinned into the block at 0x01a0; the expected text is what the status report
        // prints from them.
        QTest::newRow("one FIFO, counts")
            << QStringList({"fifo A layout=single", "fifo A pin 0x01a0 0x0001", "fifo A pin 0x01a2 3",
                            "fifo A pin 0x01a3 0xf123", "fifo A pin 0x01a4 9"})
            << QStringList({"Main FIFO: Full. Count of 16bit words = 12579", "GigE FIFO: Count of 32bit words = 9",
                            "USB FIFO: Count of 32bit words = 9"});
        // This row has no layout line; the layout comes from the word pinned at 0xfffe.
        QTest::newRow("two FIFOs, counts")
            << QStringList({"fifo A pin 0xfffe 0x7fff", "fifo A pin 0x01a0 0x0c01", "fifo A pin 0x01a2 1",
                            "fifo A pin 0x01a3 2", "fifo A pin 0x01a9 3", "fifo A pin 0x01ab 0x1005"})
            << QStringList({"Main FIFO: FIFO1 Empty. Unknown FIFO1 or FIFO2 is FULL. Total Count of 16bit words "
                            "(FIFO1 + FIFO2) = 4098. FIFO1 Count of 16bit words = 3. FIFO2 Count of 16bit words = 5. ",
                            "GigE FIFO: Count of 32bit words = 0", "USB FIFO: Count of 32bit words = 0"});
    }

    void fifoStatus()
    {
        QFETCH(QStringList, setup);
        QFETCH(QStringList, lines);
        ConsoleBench c;
        c.start();
        for (const QString& line : setup)
            c.control(line.toStdString());
        c.ui().btnFIFO->click();
        QCOMPARE(c.lines(), lines);
        // Every case reads a 12-word block from 0x01a0 and then 0xfffe, in that order.
        QCOMPARE(c.frames(), QStringList({"rc01a0/01[12]", "rcfffe/01"}));
    }

    void fifoStatusFailures()
    {
        ConsoleBench c;
        c.start();
        c.control("fifo A layout=single");
        // Silences the layout read once.
        c.control("fault silence address=0xfffe count=1");
        c.ui().btnFIFO->click();
        QStringList lines = c.lines();
        // The warning comes first, then all three FIFO lines: a failed layout read does not stop
        // the report.
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines[0].startsWith("WARNING: Reading KAVRI 1 0xfffe for multi-KAVRI vs. single-KAVRI failed: "),
                 qPrintable(lines[0]));
        QCOMPARE(lines[1], QString("Main FIFO: FIFO1 & FIFO2 Empty. ")); // taken as the two-FIFO layout

        // This time the block read fails, once.
        c.control("fault silence address=0x01a0 count=1");
        c.mark();
        c.ui().btnFIFO->click();
        lines = c.lines();
        // A failed block read ends the report with a single line, and 0xfffe is never read.
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].startsWith("Reading KAVRI 1 block 0x01a0 for FIFO status failed: "), qPrintable(lines[0]));
        QCOMPARE(c.frames(), QStringList({"rc01a0/01[12]"}));
    }
};

KAVRI_QTEST_MAIN(CtrlWindowCardStateTest)
#include "test_ctrlwindow_cardstate.moc"
