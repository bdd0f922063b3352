// kavrictrl's window and ovt.ini: what a read shows, the Load and Save
// buttons, a save that the system refuses, the browse buttons, and the
// acquisition groups read with the settings.
#include "ctrlwindowbench.h"

#include "qtestmain.h"

#include <QtTest>

namespace {

// The log file is named from the data folder plus "log", this stamp and ".txt", so each test
// compares against the name the window builds on the same day.
QString today() { return QDate::currentDate().toString(QStringLiteral("yyyyMMdd")); }

// Settings covering every key read here: %F stands for the bench folder, since the test expects
// folder + "/master.mcf". The quoted " 150 " timeout comes back trimmed as "150". LOADFILE 2's
// blank name is dropped, and LOADFILE 3's padded name is trimmed, so the list shows two files:
// a.txt checked and b.txt unchecked.
const char* const kFullOvtIni = "KAVRI_FIRMWARE_SLOT=2\n"
                                "MASTERCONFIG=%F/master.mcf\n"
                                "GIGE_TIMEOUT=\" 150 \"\n"
                                "DCF=%F/solios.dcf\n"
                                "ACQUIRECONFIG=%F/Config_Acquire.ini\n"
                                "MANUALREG_SIDECAR=%F/sidecar.ini\n"
                                "MANUALREG_ACADIA=%F/acadia.ini\n"
                                "DATAPATH=%F/data/\n"
                                "LOADFILE\\1\\NAME=%F/a.txt\n"
                                "LOADFILE\\1\\SELECT=1\n"
                                "LOADFILE\\2\\NAME=\"  \"\n"
                                "LOADFILE\\2\\SELECT=1\n"
                                "LOADFILE\\3\\NAME=\" %F/b.txt \"\n"
                                "LOADFILE\\3\\SELECT=0\n"
                                "LOADFILE\\size=3\n";

// Two groups separated by a blank line, each opened by a NAME line. The combo lists them in file
// order: Ramp, then CDS.
const char* const kGroups = "NAME: Ramp\nXSIZE: 2048\n\nNAME: CDS\nXSIZE: 1024\n";

// Each entry is rendered as its text plus " [x]" or " [ ]" from its check state, so one list
// comparison checks both the names and which files are selected.
QStringList listEntries(MainWindow& w)
{
    QStringList out;
    QListWidget* list = MainWindowInspector::ui(w).lstLoadFiles;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text() + (list->item(i)->checkState() == Qt::Checked ? " [x]" : " [ ]");
    return out;
}

// Item texts in combo order, for one QStringList comparison.
QStringList comboItems(QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

} // namespace

class CtrlWindowSettingsTest : public QObject {
    Q_OBJECT

private slots:
    // Set before any window is built, so any window text that includes the application version
    // sees 5.3.
    void initTestCase() { QCoreApplication::setApplicationVersion(QStringLiteral("5.3")); }

    // Every key in kFullOvtIni lands in its control or member. The log file is named from
    // DATAPATH's "…/data/", giving data/log<stamp>.txt.
    void readFillsTheWindow()
    {
        CtrlWindowBench bench("");
        bench.writeOvtIni(kFullOvtIni);
        bench.writeFile("Config_Acquire.ini", kGroups);
        auto window = bench.start();
        Ui_MainWindow& ui = MainWindowInspector::ui(*window);
        const QString f = bench.folder();
        QVERIFY(ui.rdSlot2->isChecked());
        QCOMPARE(ui.txtMcf->text(), f + "/master.mcf");
        QCOMPARE(ui.txtGigETimeout->text(), QString("150"));
        QCOMPARE(MainWindowInspector::dcfFile(*window), f + "/solios.dcf");
        QCOMPARE(MainWindowInspector::acquireConfigFile(*window), f + "/Config_Acquire.ini");
        QCOMPARE(MainWindowInspector::manualRegSidecarFile(*window), f + "/sidecar.ini");
        QCOMPARE(MainWindowInspector::manualRegAcadiaFile(*window), f + "/acadia.ini");
        QCOMPARE(ui.txtDatapath->text(), f + "/data/");
        QCOMPARE(ui.txtLogFile->text(), f + "/data/log" + today() + ".txt");
        QCOMPARE(listEntries(*window), QStringList({f + "/a.txt [x]", f + "/b.txt [ ]"}));
        // The acquisition groups come with the settings.
        QCOMPARE(comboItems(ui.AcqSelect), QStringList({"Ramp", "CDS"}));
        QCOMPARE(MainWindowInspector::acqParams(*window).size(), 2);
        QCOMPARE(ui.AcqSelect->currentIndex(), 0);
        // A complete, readable file raises no dialog at all.
        QCOMPARE(bench.dialogs.shown().size(), 0);
        // The dropped blank entry makes the file differ from the window.
        QVERIFY(MainWindowInspector::ovtIni(*window, 2));
    }

    // Without the key the slot is 1, although the form shows slot 2.
    void missingSlotKeyChoosesSlotOne()
    {
        CtrlWindowBench bench("");
        bench.writeOvtIni("DATAPATH=%F/data/\n");
        auto window = bench.start();
        QVERIFY(MainWindowInspector::ui(*window).rdSlot1->isChecked());
        QCOMPARE(MainWindowInspector::ui(*window).txtGigETimeout->text(), QString()); // no defaults
        // Here the file and the window agree, because no blank entry was dropped, so mode 2
        // reports no difference.
        QVERIFY(!MainWindowInspector::ovtIni(*window, 2));
    }

    // Load asks first: No keeps the edits and Yes reads ovt.ini again over them.
    void loadButtonRestoresTheFile()
    {
        CtrlWindowBench bench("");
        bench.writeOvtIni(kFullOvtIni);
        bench.writeFile("Config_Acquire.ini", kGroups);
        auto window = bench.start();
        Ui_MainWindow& ui = MainWindowInspector::ui(*window);
        const QStringList entries = listEntries(*window);
        // Touches the slot, the master file, a check mark, the list length and the group, so a
        // reload must restore each one.
        auto change = [&] {
            ui.rdSlot1->setChecked(true);
            ui.txtMcf->setText("/elsewhere.mcf");
            ui.lstLoadFiles->item(0)->setCheckState(Qt::Unchecked);
            ui.lstLoadFiles->addItem("/extra.txt");
            ui.AcqSelect->setCurrentIndex(1);
        };
        change();
        // Answers are queued before the click and used by the question it raises.
        bench.dialogs.answer(QMessageBox::No);
        QTest::mouseClick(ui.btnReadInI, Qt::LeftButton);
        QCOMPARE(bench.dialogs.texts(), QStringList({"Re-load ovt.ini file?"}));
        QCOMPARE(ui.txtMcf->text(), QString("/elsewhere.mcf"));

        bench.dialogs.answer(QMessageBox::Yes);
        QTest::mouseClick(ui.btnReadInI, Qt::LeftButton);
        QVERIFY(ui.rdSlot2->isChecked());
        QCOMPARE(ui.txtMcf->text(), bench.folder() + "/master.mcf");
        QCOMPARE(listEntries(*window), entries); // check marks from SELECT again
        QCOMPARE(ui.AcqSelect->currentText(), QString("CDS")); // the group shown stays chosen
        // Reading again also leaves a log file open.
        QVERIFY(MainWindowInspector::logFileOpen(*window));
    }

    // Save asks first: No leaves the file byte for byte, and Yes writes the window's values.
    void saveButtonWritesTheWindow()
    {
        CtrlWindowBench bench("");
        bench.writeOvtIni(kFullOvtIni);
        auto window = bench.start();
        Ui_MainWindow& ui = MainWindowInspector::ui(*window);
        // Padded on purpose: the file must get the trimmed path.
        ui.txtMcf->setText("  /cfg/new.mcf ");
        // Row 1 is b.txt, since the blank entry was dropped on reading, so it is saved as
        // LOADFILE\2 and the size drops from 3 to 2.
        ui.lstLoadFiles->item(1)->setCheckState(Qt::Checked);
        const QString before = bench.ovtIniText();
        bench.dialogs.answer(QMessageBox::No);
        QTest::mouseClick(ui.btnSaveInI, Qt::LeftButton);
        QCOMPARE(bench.ovtIniText(), before);

        bench.dialogs.answer(QMessageBox::Yes);
        QTest::mouseClick(ui.btnSaveInI, Qt::LeftButton);
        QCOMPARE(bench.dialogs.texts(), QStringList({"Save ovt.ini file?", "Save ovt.ini file?"}));
        const QString text = bench.ovtIniText();
        QVERIFY2(text.contains("MASTERCONFIG=/cfg/new.mcf\n"), qPrintable(text));
        QVERIFY(text.contains("LOADFILE\\2\\SELECT=1\n"));
        QVERIFY(text.contains("LOADFILE\\size=2\n"));
        // Mode 2 compares the window with the file; right after a write they match.
        QVERIFY(!MainWindowInspector::ovtIni(*window, 2)); // saved: no difference left

        // A data folder typed with a blank differs from the file even right after a save.
        ui.txtDatapath->setText(ui.txtDatapath->text() + " ");
        QVERIFY(MainWindowInspector::ovtIni(*window, 1));
        QVERIFY(MainWindowInspector::ovtIni(*window, 2));
    }

    // Started without ovt.ini by answering Yes to continue; Save then reports and writes nothing.
    void saveNeverCreatesTheFile()
    {
        CtrlWindowBench bench("");
        bench.dialogs.answer(QMessageBox::Yes); // continue without ovt.ini
        auto window = bench.start();
        bench.dialogs.answer(QMessageBox::Yes);
        QTest::mouseClick(MainWindowInspector::ui(*window).btnSaveInI, Qt::LeftButton);
        QCOMPARE(viewMessages(*window).last(), QString("ovt.ini file doesn't exist"));
        QVERIFY(!QFile::exists(bench.path("ovt.ini")));
        QVERIFY(!MainWindowInspector::ovtIni(*window, 2)); // no file: no difference
    }

    // A save that the system refuses is a failure, said in the log.
    void refusedSaveIsReported()
    {
        CtrlWindowBench bench("");
        bench.writeOvtIni();
        auto window = bench.start();
        // ovt.ini cannot be replaced: a folder stands in its place.
        QVERIFY(QFile::remove(bench.path("ovt.ini")));
        QVERIFY(QDir(bench.folder()).mkdir("ovt.ini"));
        // Mode 1 writes the file; it returns false when the write fails.
        QVERIFY(!MainWindowInspector::ovtIni(*window, 1));
        QCOMPARE(viewMessages(*window).last(), QString("Writing ovt.ini failed: access error"));
        // The failure appears in both places: the view and the day's log file.
        QCOMPARE(fileMessages(bench.path("data/log" + today() + ".txt")).last(),
                 QString("Writing ovt.ini failed: access error"));
    }

    // Each browse answer is queued in order. An empty answer stands for a cancelled dialog and
    // leaves the field unchanged.
    void browseButtons()
    {
        CtrlWindowBench bench("");
        bench.writeOvtIni(kFullOvtIni);
        auto window = bench.start();
        Ui_MainWindow& ui = MainWindowInspector::ui(*window);
        const QString f = bench.folder();
        const QString logBefore = ui.txtLogFile->text();

        // Two answers for two clicks: the first click cancels, the second picks master2.mcf.
        bench.dialogs.choose("");
        bench.dialogs.choose(f + "/other/master2.mcf");
        QTest::mouseClick(ui.btn_browseMaster, Qt::LeftButton); // cancelled
        QCOMPARE(ui.txtMcf->text(), f + "/master.mcf");
        QTest::mouseClick(ui.btn_browseMaster, Qt::LeftButton);
        QCOMPARE(ui.txtMcf->text(), f + "/other/master2.mcf");

        bench.dialogs.choose(f + "/science");
        QTest::mouseClick(ui.btn_datapath, Qt::LeftButton);
        QCOMPARE(ui.txtDatapath->text(), f + "/science");
        QCOMPARE(ui.txtLogFile->text(), logBefore); // named again at the next read only

        // The name shown already: the log file is not opened again (the
        // removed file stays away); a new name: opened at once.
        QVERIFY(QFile::remove(logBefore));
        // Choosing the name already shown keeps the current handle, so the next line does not
        // recreate the removed file.
        bench.dialogs.choose(logBefore);
        QTest::mouseClick(ui.btn_browseLogFile, Qt::LeftButton);
        MainWindowInspector::log(*window, "after the same name", false);
        QVERIFY(!QFile::exists(logBefore));
        bench.dialogs.choose(f + "/logs/mine.txt");
        QTest::mouseClick(ui.btn_browseLogFile, Qt::LeftButton);
        MainWindowInspector::log(*window, "after a new name", false);
        QCOMPARE(ui.txtLogFile->text(), f + "/logs/mine.txt");
        QCOMPARE(fileMessages(f + "/logs/mine.txt"), QStringList({"after a new name"}));

        // Each dialog is recorded with its kind, text and start folder: two master dialogs, one
        // folder dialog and two log dialogs.
        const auto& shown = bench.dialogs.shown();
        QCOMPARE(shown.size(), 5);
        QCOMPARE(shown[0].kind, QString("open"));
        QCOMPARE(shown[0].text, QString("Select Master Config file .mcf"));
        QCOMPARE(shown[0].folder, f);
        QCOMPARE(shown[1].folder, f);
        QCOMPARE(shown[2].kind, QString("folder"));
        QCOMPARE(shown[2].text, QString("Select directory for science data"));
        QCOMPARE(shown[2].folder, f + "/data"); // the folder part of "data/"
        QCOMPARE(shown[3].kind, QString("save"));
        QCOMPARE(shown[3].text, QString("Select log file .txt"));
        // The log dialogs start in the folder of the current log file's path.
        QCOMPARE(shown[3].folder, f + "/data");
        QCOMPARE(shown[4].folder, f + "/data");
        // An empty field starts in the working folder.
        ui.txtMcf->clear();
        bench.dialogs.choose("");
        QTest::mouseClick(ui.btn_browseMaster, Qt::LeftButton);
        // With no text to take a folder from, the dialog opens in ".".
        QCOMPARE(bench.dialogs.shown().last().folder, QString("."));
    }

    // Without Config_Acquire.ini, start-up reports the missing file and the combo stays empty. The
    // refresh button reads it once it exists.
    void refreshButtonReadsTheGroups()
    {
        CtrlWindowBench bench("");
        bench.writeOvtIni(kFullOvtIni);
        auto window = bench.start();
        Ui_MainWindow& ui = MainWindowInspector::ui(*window);
        const QString file = bench.folder() + "/Config_Acquire.ini";
        QVERIFY(viewMessages(*window).contains(file + " listed in ovt.ini does not exist"));
        QCOMPARE(ui.AcqSelect->count(), 0);

        bench.writeFile("Config_Acquire.ini", kGroups);
        QTest::mouseClick(ui.btnFresh, Qt::LeftButton);
        // The refresh writes a blank line and then its own line.
        QCOMPARE(viewMessages(*window).mid(viewMessages(*window).size() - 2),
                 QStringList({"", "Read " + file + " and refresh the Acquisition list"}));
        QCOMPARE(comboItems(ui.AcqSelect), QStringList({"Ramp", "CDS"}));

        // A file without groups says so and leaves no group.
        bench.writeFile("Config_Acquire.ini", "XSIZE: 5\n");
        // XSIZE without NAME forms no group, so the combo is emptied.
        QTest::mouseClick(ui.btnFresh, Qt::LeftButton);
        QCOMPARE(viewMessages(*window).last(), "No valid image acquisition parameter group in " + file);
        QCOMPARE(ui.AcqSelect->count(), 0);
    }
};

KAVRI_QTEST_MAIN(CtrlWindowSettingsTest)
#include "test_ctrlwindow_settings.moc"
