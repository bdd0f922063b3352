// kavrictrl's window from start to close: the wiring and the slots bound by
// name, the frame and the members the constructor sets, start-up with and
// without ovt.ini, the log in view and file, the log file's name and
// failures, the tab switch, the close questions and the busy window.
#include "ctrlwindowbench.h"

#include "qtestmain.h"

#include <QtTest>

#include <QMenu>
#include <QScrollBar>
#include <QWheelEvent>
#include <QScreen>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// The card is reached only over a serial line, so discovery selects rdCamLink
// (dataAcquisitionTabFollowsTheLink relies on this).
const std::string kUartCard = cardBus("A", "0x0101", "sidecar") + "serial S1 A\n";
// The card over USB, for cases that are not about the link.
const std::string kUsbCard = cardBus("A", "0x0101", "sidecar") + answeringEmptySlots("A") + "usb KV0101 A usb=3\n";

// Stamp of the day's log file name: data/log + stamp + ".txt".
QString today() { return QDate::currentDate().toString(QStringLiteral("yyyyMMdd")); }

// Warnings Qt writes while a window is built: a slot named on_* that matches
// no signal of a child, a connection to a missing object.
QStringList g_warnings;
// Saved when keepWarnings is installed, so that every message still reaches the earlier handler
// and that handler can be put back afterwards.
QtMessageHandler g_previousHandler = nullptr;
// Keeps the text of each warning and forwards every message of every type. It needs
// g_previousHandler to be set first, as qInstallMessageHandler's return value does.
void keepWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg)
        g_warnings << message;
    g_previousHandler(type, context, message);
}

// The 38 slots bound by name, with the signal of their control.
const char* const kBoundSlots[][3] = {
    {"tabWidget", "currentChanged(int)", "on_tabWidget_currentChanged(int)"},
    {"btnReadInI", "clicked()", "on_btnReadInI_clicked()"},
    {"btnSaveInI", "clicked()", "on_btnSaveInI_clicked()"},
    {"btnInterface", "clicked()", "on_btnInterface_clicked()"},
    {"btnGetKAVRI_ASIC", "clicked()", "on_btnGetKAVRI_ASIC_clicked()"},
    {"btnKAVRIFirmware", "clicked()", "on_btnKAVRIFirmware_clicked()"},
    {"btnMoveUp", "clicked()", "on_btnMoveUp_clicked()"},
    {"btnAddFile", "clicked()", "on_btnAddFile_clicked()"},
    {"btnRemove", "clicked()", "on_btnRemove_clicked()"},
    {"btnMoveDown", "clicked()", "on_btnMoveDown_clicked()"},
    {"btMasterConfig", "clicked()", "on_btMasterConfig_clicked()"},
    {"btnLoadManualReg", "clicked()", "on_btnLoadManualReg_clicked()"},
    {"btnSaveManualReg", "clicked()", "on_btnSaveManualReg_clicked()"},
    {"btGetVolt", "clicked()", "on_btGetVolt_clicked()"},
    {"btnSetVolt", "clicked()", "on_btnSetVolt_clicked()"},
    {"btnMeasureAll", "clicked()", "on_btnMeasureAll_clicked()"},
    {"btnTLMConfig", "clicked()", "on_btnTLMConfig_clicked()"},
    {"btnClearErr", "clicked()", "on_btnClearErr_clicked()"},
    {"btnReset", "clicked()", "on_btnReset_clicked()"},
    {"btnASICBlkRead", "clicked()", "on_btnASICBlkRead_clicked()"},
    {"btnASICBlkWrite", "clicked()", "on_btnASICBlkWrite_clicked()"},
    {"btnKAVRIBlkRead", "clicked()", "on_btnKAVRIBlkRead_clicked()"},
    {"btnKAVRIBlkWrite", "clicked()", "on_btnKAVRIBlkWrite_clicked()"},
    {"chkACADIAAddrInc", "clicked(bool)", "on_chkACADIAAddrInc_clicked(bool)"},
    {"btnReadErrCnt", "clicked()", "on_btnReadErrCnt_clicked()"},
    {"btnFIFO", "clicked()", "on_btnFIFO_clicked()"},
    {"AcqSelect", "currentIndexChanged(int)", "on_AcqSelect_currentIndexChanged(int)"},
    {"btnAcquire", "clicked()", "on_btnAcquire_clicked()"},
    {"txtImgWidth", "editingFinished()", "on_txtImgWidth_editingFinished()"},
    {"txtImgHight", "editingFinished()", "on_txtImgHight_editingFinished()"},
    {"btnFresh", "clicked()", "on_btnFresh_clicked()"},
    {"txtCLHight", "editingFinished()", "on_txtCLHight_editingFinished()"},
    {"txtCLWidth", "editingFinished()", "on_txtCLWidth_editingFinished()"},
    {"Autosize_CLFrame", "clicked()", "on_Autosize_CLFrame_clicked()"},
    {"txtUSBBuf", "editingFinished()", "on_txtUSBBuf_editingFinished()"},
    {"CloseImg", "clicked()", "on_CloseImg_clicked()"},
    {"btnStopAcq", "clicked()", "on_btnStopAcq_clicked()"},
    {"chkGuide", "stateChanged(int)", "on_chkGuide_stateChanged(int)"},
};

// Runs `fn` once the event loop turns after `ms`.
void later(int ms, std::function<void()> fn) { QTimer::singleShot(ms, std::move(fn)); }

} // namespace

// Disconnects each connection the constructor makes by hand and counts the attempts.
// QObject::disconnect returns false when no such connection exists, and findChild returns null for
// a missing button, so either case lands in `missing`. The total is 1 + 3 + 3 + 3 + 29 + 21 + 16 +
// 2 + 16 = 94.
int MainWindowInspector::disconnectWiring(MainWindow& w, QStringList& missing)
{
    int n = 0;
    auto take = [&](const char* name, bool done) {
        ++n;
        if (!done)
            missing << QString::fromLatin1(name);
    };
    auto button = [&w](const char* name) { return w.findChild<QAbstractButton*>(QLatin1String(name)); };
    // Reaches the window's own form through m_pUi, the same object the inspector's ui() accessor
    // exposes.
    Ui_MainWindow& ui = *w.m_pUi;
    take("txtLog", QObject::disconnect(ui.txtLog, &QWidget::customContextMenuRequested, &w,
                                       &MainWindow::onLogCustomContextMenuRequested));
    for (const char* name : {"rdGigE", "rdCamLink", "rdUSB"})
        take(name, QObject::disconnect(button(name), &QAbstractButton::clicked, &w, &MainWindow::OnChangeInterface));
    for (const char* name : {"btn_browseMaster", "btn_datapath", "btn_browseLogFile"})
        take(name, QObject::disconnect(button(name), &QAbstractButton::clicked, &w, &MainWindow::OnBrowseLoadFile));
    for (const char* name : {"btnLoadSelect", "btnLoadHighlight", "btnLoadAll"})
        take(name, QObject::disconnect(button(name), &QAbstractButton::clicked, &w, &MainWindow::OnClickLoadFile));
    for (const char* name :
         {"M_VDDAH1", "M_VDDAL1", "M_VREF1", "M_VDDH1", "M_VDDL1", "M_VDDIO1", "M_VSSIO1", "M_VDDAux1",
          "M_VDDAH2", "M_VDDAL2", "M_VREF2", "M_VDDH2", "M_VDDL2", "M_VDDIO2", "M_VSSIO2", "M_VDDAux2",
          "M_GNDA1", "M_GND1", "M_GNDA2", "M_GND2", "M_ASIC_5V", "M_FPGA", "M_VDD_3p3", "M_VDD_2p5",
          "M_VDD_1p8", "M_VDD_1p2", "M_GIGE_3p3", "M_USB_5V", "M_USB_3p3"})
        take(name, QObject::disconnect(button(name), &QAbstractButton::clicked, &w, &MainWindow::GetTwoTelemetries));
    for (const char* name : {"M_VDDAL1ASIC", "M_Sen_VDDAH1", "M_Sen_VDDAL1", "M_Sen_GNDA1", "M_VDDL1ASIC",
                             "M_Sen_VDDH1", "M_Sen_VDDL1", "M_Sen_GND1", "M_VDDAL2ASIC", "M_Sen_VDDAH2",
                             "M_Sen_VDDAL2", "M_Sen_GNDA2", "M_VDDL2ASIC", "M_Sen_VDDH2", "M_Sen_VDDL2",
                             "M_Sen_GND2", "M_VREF1_ASIC", "M_VREF2_ASIC", "M_AGND_CLN", "M_AGND_Dirty", "M_DGND"})
        take(name, QObject::disconnect(button(name), &QAbstractButton::clicked, &w, &MainWindow::OnGetOneTelemetry));
    for (const char* name : {"chkKAVRI1", "chkKAVRI2", "chkKAVRI3", "chkKAVRI4", "chkKAVRI5", "chkKAVRI6",
                             "chkKAVRI7", "chkKAVRI8", "chkASIC1", "chkASIC2", "chkASIC3", "chkASIC4", "chkASIC5",
                             "chkASIC6", "chkASIC7", "chkASIC8"})
        take(name, QObject::disconnect(button(name), &QAbstractButton::clicked, &w, &MainWindow::OnSelectKAVRI_ASIC));
    for (const char* name : {"rdSIDECAR", "rdACADIA"})
        take(name, QObject::disconnect(button(name), &QAbstractButton::clicked, &w, &MainWindow::OnSelectASIC));
    for (const char* name : {"btnWrtAllASICs", "btnRdAllASICs", "btnWrtSelASICs", "btnRdSelASICs", "btnAddASICReg",
                             "btnRemoveASICReg", "btnMoveUpASICReg", "btnMoveDownASICReg", "btnWrtAllKAVRIs",
                             "btnRdAllKAVRIs", "btnWrtSelKAVRIs", "btnRdSelKAVRIs", "btnAddKAVRIReg",
                             "btnRemoveKAVRIReg", "btnMoveUpKAVRIReg", "btnMoveDownKAVRIReg"})
        take(name, QObject::disconnect(button(name), &QAbstractButton::clicked, &w,
                                       &MainWindow::OnOperateRegisterTable));
    return n;
}

class CtrlWindowStartTest : public QObject {
    Q_OBJECT

private slots:
    // frameAndMembersAfterStart expects this version at the end of the title, as "V5.3".
    void initTestCase() { QCoreApplication::setApplicationVersion(QStringLiteral("5.3")); }

    // First, while the process runs no thread of its own: a child of a
    // process with busy threads may find a lock (the allocator's) held for
    // ever. The child runs the emulator itself and tells by its exit status
    // whether a card was touched before the process ended.
    void noToTheMissingSettingsEndsTheProcess()
    {
        // This thread and QtTest's watchdog, which only waits.
        QVERIFY(QDir("/proc/self/task").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size() <= 2);
        const pid_t child = ::fork();
        if (child == 0) {
            // Static and never deleted, so the captureless atexit lambda can reach it and it still
            // exists while exit handlers run.
            static CtrlWindowBench* bench = new CtrlWindowBench(kUsbCard); // no ovt.ini; questions answered No
            // Runs if the window ends the process through exit. A journal with entries turns the
            // status into 3.
            std::atexit([] {
                if (!bench->sim.journal().entries().empty())
                    ::_exit(3); // a card was touched
            });
            // With no ovt.ini, the constructor asks whether to continue. The bench answers No,
            // which must end the process inside this line.
            MainWindow window;
            ::_exit(0); // reached only when No did not end the process
        }
        QVERIFY(child > 0);
        int status = 0;
        // waitpid with WNOHANG returns 0 while the child still runs. After 30 s the child is
        // killed and reaped so no zombie is left.
        if (!QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) != 0; }, 30000)) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            QFAIL("the window did not end the process");
        }
        QVERIFY(WIFEXITED(status));
        // exit(-1) is seen as 255, because only the low 8 bits of the status survive.
        QCOMPARE(WEXITSTATUS(status), 255); // exit status -1, no card touched
    }

    void slotsBoundAndWiringComplete()
    {
        CtrlWindowBench bench("");
        bench.writeOvtIni();
        g_warnings.clear();
        // Installed only around start, so the warnings kept are the ones the window's construction
        // and name binding produce.
        g_previousHandler = qInstallMessageHandler(keepWarnings);
        auto window = bench.start();
        qInstallMessageHandler(g_previousHandler);
        for (const QString& warning : g_warnings)
            QVERIFY2(!warning.contains("No matching signal") && !warning.contains("QObject::connect"),
                     qPrintable(warning));

        // Every on_* slot of the class is one of the 38, bound to its control.
        QStringList named;
        const QMetaObject* meta = window->metaObject();
        // methodOffset skips the methods inherited from QMainWindow, so only MainWindow's own
        // methods are counted.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
            if (meta->method(i).name().startsWith("on_"))
                named << QString::fromLatin1(meta->method(i).methodSignature());
        QCOMPARE(named.size(), 38);
        for (const auto& bound : kBoundSlots) {
            QVERIFY2(named.contains(bound[2]), bound[2]);
            QObject* control = window->findChild<QObject*>(bound[0]);
            QVERIFY2(control, bound[0]);
            // "2" and "1" are the prefixes that SIGNAL() and SLOT() add. A successful disconnect
            // proves that the name binding made exactly this connection.
            const QByteArray signal = QByteArray("2") + bound[1];
            const QByteArray slot = QByteArray("1") + bound[2];
            QVERIFY2(QObject::disconnect(control, signal.constData(), window.get(), slot.constData()), bound[2]);
        }
        // 52 slots in all: the 38, the wired ones, the row buttons' and Compute_CL_Frame.
        int slotCount = 0;
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
            slotCount += meta->method(i).methodType() == QMetaMethod::Slot;
        // Slots only; signals and plain invokables are not counted.
        QCOMPARE(slotCount, 52);

        QStringList missing;
        // Every hand-made connection must exist once, and every named button must exist.
        QCOMPARE(MainWindowInspector::disconnectWiring(*window, missing), 94);
        QCOMPARE(missing, QStringList());
    }

    void frameAndMembersAfterStart()
    {
        CtrlWindowBench bench("");
        bench.writeOvtIni();
        auto window = bench.start();
        Ui_MainWindow& ui = MainWindowInspector::ui(*window);
        QCOMPARE(window->windowTitle(), QString("KAVRI Acquisition Control (OVT) V5.3"));
        QCOMPARE(window->size(), QSize(939, 660));
        const QRect available = window->screen()->availableGeometry();
        // Centred horizontally and placed a quarter of the way down the free height. On a
        // 1920×1080 area the position is ((1920 − 939) / 2, (1080 − 660) / 4) = (490, 105).
        QCOMPARE(window->pos(), QPoint((available.width() - 939) / 2, (available.height() - 660) / 4));
        QCOMPARE(ui.txtLog->maximumBlockCount(), 256);
        QCOMPARE(ui.tabWidget->currentIndex(), 0);
        QCOMPARE(ui.tblASIC->columnWidth(3), 35);
        QCOMPARE(ui.tblASIC->columnWidth(4), 30);
        QCOMPARE(ui.tblASIC->columnWidth(5), 30);
        // The card table's 30 pixels stand below its 45-pixel minimum section size.
        QCOMPARE(ui.tblKAVRI->columnWidth(3), 45);
        QCOMPARE(ui.tblKAVRI->columnWidth(4), 45);
        // 41 power words, all zero until the card is read.
        QCOMPARE(MainWindowInspector::powerSettings(*window), QVector<uint32_t>(41, 0));
        QCOMPARE(MainWindowInspector::acquisitionMembers(*window),
                 (QVector<qulonglong>{0, 2048, 2048, 2048, 2048, 0, 0, 0}));
        QCOMPARE(MainWindowInspector::kavriMask(*window), 1);
        QCOMPARE(MainWindowInspector::asicMask(*window), 1);
        QCOMPARE(MainWindowInspector::cardHandle(*window), 0);
        QVERIFY(MainWindowInspector::kavri(*window));
        // Start-up switches the working folder to the folder that holds ovt.ini.
        QCOMPARE(QDir::current(), QDir(bench.folder()));
        // The two file messages show an empty name where a path would go. With no card present,
        // discovery finds no interface.
        QCOMPARE(viewMessages(*window),
                 QStringList({" listed in ovt.ini does not exist", "", "Check KAVRI communication interface...",
                              "No communication interface found", "Manual Config Register file  doesn't exist"}));
    }

    // Yes to the missing-settings question keeps the window, which runs with the form's own
    // defaults.
    void startWithoutSettingsOnYes()
    {
        CtrlWindowBench bench(kUsbCard);
        bench.dialogs.answer(QMessageBox::Yes);
        auto window = bench.start();
        QCOMPARE(bench.dialogs.shown().size(), 1);
        QCOMPARE(bench.dialogs.shown()[0].title, QString("Critical Error"));
        QCOMPARE(bench.dialogs.shown()[0].text, QString("ovt.ini not found! Continue?"));
        Ui_MainWindow& ui = MainWindowInspector::ui(*window);
        // The form's defaults, no log file, and still one discovery.
        QVERIFY(ui.rdSlot2->isChecked());
        QCOMPARE(ui.txtGigETimeout->text(), QString("200"));
        QCOMPARE(ui.txtLogFile->text(), QString());
        QVERIFY(!MainWindowInspector::logFileOpen(*window));
        const QStringList log = viewMessages(*window);
        QCOMPARE(log.mid(0, 3), QStringList({"ovt.ini file doesn't exist", "", "Check KAVRI communication interface..."}));
        QVERIFY(log.contains("KAVRI firmware for SIDECAR operation detected"));
        QCOMPARE(log.mid(log.size() - 2),
                 QStringList({"Checking interface succeeded", "Manual Config Register file  doesn't exist"}));
        // Continuing without settings never writes ovt.ini.
        QVERIFY(!QFile::exists(bench.path("ovt.ini")));
    }

    void logLinesInViewAndFile()
    {
        CtrlWindowBench bench(kUsbCard);
        bench.writeOvtIni();
        auto window = bench.start();
        const QString file = bench.path("data/log" + today() + ".txt");
        QCOMPARE(MainWindowInspector::logFileName(*window), file);
        // The file has what the view has, but the probe reports.
        QStringList view = viewMessages(*window);
        // The probe's report reaches only the view, so it is removed before the view is compared
        // with the file.
        QVERIFY(view.contains("probe: Available KAVRIs: KAVRI1"));
        view.removeAll("probe: Available KAVRIs: KAVRI1");
        QCOMPARE(fileMessages(file), view);

        // A true flag puts a blank line first, so two calls add three lines: "", "set off" and
        // "plain".
        MainWindowInspector::log(*window, "set off", true);
        MainWindowInspector::log(*window, "plain", false);
        QCOMPARE(viewMessages(*window).mid(viewMessages(*window).size() - 3), QStringList({"", "set off", "plain"}));
        QCOMPARE(fileMessages(file).mid(fileMessages(file).size() - 3), QStringList({"", "set off", "plain"}));

        // The view keeps the last 256 blocks; the file keeps everything.
        for (int i = 0; i < 300; ++i)
            MainWindowInspector::log(*window, QString("line %1").arg(i), false);
        const QStringList kept = viewMessages(*window);
        QCOMPARE(kept.size(), 256);
        QCOMPARE(kept.first(), QString("line 44"));
        QCOMPARE(kept.last(), QString("line 299"));
        // The file keeps every line: the start-up lines, the 3 above and all 300.
        QCOMPARE(fileMessages(file).size(), view.size() + 3 + 300);
    }

    void logFileNamedByTheDataFolder_data()
    {
        QTest::addColumn<QString>("dataPath");
        QTest::addColumn<QString>("logFile");
        QTest::newRow("inside the folder") << "%F/data/" << "data/log" + today() + ".txt";
        // Without a trailing slash the prefix is glued onto the folder name, so "data" gives
        // "datalog<stamp>.txt" beside the folder.
        QTest::newRow("beside the folder") << "%F/data" << "datalog" + today() + ".txt";
    }

    void logFileNamedByTheDataFolder()
    {
        QFETCH(QString, dataPath);
        QFETCH(QString, logFile);
        CtrlWindowBench bench("");
        bench.writeOvtIni("DATAPATH=" + dataPath + "\n");
        auto window = bench.start();
        QCOMPARE(MainWindowInspector::ui(*window).txtLogFile->text(), bench.path(logFile));
        QVERIFY(MainWindowInspector::logFileOpen(*window));
        QCOMPARE(fileMessages(bench.path(logFile)).mid(fileMessages(bench.path(logFile)).size() - 2),
                 QStringList({"No communication interface found", "Manual Config Register file  doesn't exist"}));
        // The user bits depend on who runs the test and are masked off. What remains must be owner
        // read and write plus group read.
        QCOMPARE(QFile::permissions(bench.path(logFile)) &
                     ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
        QCOMPARE(bench.dialogs.shown().size(), 0);
    }

    void logFileThatCannotBeOpenedAsksAtStart_data()
    {
        QTest::addColumn<QString>("dataPath");
        QTest::addColumn<QString>("blocker"); // a file or folder in the way
        QTest::addColumn<bool>("blockerIsFile");
        QTest::addColumn<QString>("line");
        // A plain file named "plain" stands where the log folder must be created.
        QTest::newRow("folder not creatable") << "%F/plain/sub/" << "plain" << true
                                              << "Creating log file dir failed. Please manually create: %F/plain/sub";
        // A folder already holds the log file's name, so the file cannot be opened.
        QTest::newRow("file not openable") << "%F/x" << "xlog" + today() + ".txt" << false
                                           << "Opening log file: %F/xlog" + today() + ".txt failed";
    }

    void logFileThatCannotBeOpenedAsksAtStart()
    {
        QFETCH(QString, dataPath);
        QFETCH(QString, blocker);
        QFETCH(bool, blockerIsFile);
        QFETCH(QString, line);
        CtrlWindowBench bench("");
        bench.writeOvtIni("DATAPATH=" + dataPath + "\n");
        if (blockerIsFile)
            bench.writeFile(blocker, "in the way");
        else
            QVERIFY(QDir(bench.folder()).mkdir(blocker));
        // The failure raises the same continue question as a missing ovt.ini, and it is answered
        // Yes.
        bench.dialogs.answer(QMessageBox::Yes);
        auto window = bench.start();
        QCOMPARE(bench.dialogs.texts(), QStringList({"ovt.ini not found! Continue?"}));
        // replace turns %F into the bench folder before the line is searched for.
        QVERIFY(viewMessages(*window).contains(line.replace("%F", bench.folder())));
        QVERIFY(!MainWindowInspector::logFileOpen(*window));
    }

    // An empty name or a folder that cannot be made leaves the log file in use.
    void emptyLogFileNameKeepsTheFile()
    {
        CtrlWindowBench bench("");
        bench.writeOvtIni();
        auto window = bench.start();
        MainWindowInspector::ui(*window).txtLogFile->setText("   ");
        QVERIFY(!MainWindowInspector::validateLogFile(*window));
        QCOMPARE(viewMessages(*window).last(), QString("Invalid log file name"));
        QVERIFY(MainWindowInspector::logFileOpen(*window));
        // The old file stays open and even receives the complaint about the new name.
        QCOMPARE(fileMessages(bench.path("data/log" + today() + ".txt")).last(), QString("Invalid log file name"));
    }

    void logMenuClearsTheViewOnly()
    {
        CtrlWindowBench bench("");
        bench.writeOvtIni();
        auto window = bench.start();
        const QStringList before = fileMessages(bench.path("data/log" + today() + ".txt"));
        QString actions;
        // Fires while the menu's own event loop runs. It records each action's text and triggers
        // the last one, Clear. With no popup open, `actions` stays empty and the check below
        // fails.
        later(20, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* a : menu->actions())
                actions += a->text() + "|";
            menu->actions().last()->trigger();
            menu->close();
        });
        MainWindowInspector::showLogMenu(*window, QPoint(10, 10));
        QVERIFY2(actions.endsWith("|Clear|"), qPrintable(actions)); // the standard actions, then Clear
        QCOMPARE(MainWindowInspector::ui(*window).txtLog->toPlainText(), QString());
        // Clear empties the view only; the file's lines are unchanged.
        QCOMPARE(fileMessages(bench.path("data/log" + today() + ".txt")), before);
    }

    void dataAcquisitionTabFollowsTheLink()
    {
        CtrlWindowBench bench(kUartCard);
        bench.writeOvtIni();
        auto window = bench.start();
        Ui_MainWindow& ui = MainWindowInspector::ui(*window);
        QVERIFY(ui.rdCamLink->isChecked());
        ui.chkGuide->setChecked(true);
        ui.txtExtraPixels->setText("5");
        // Over CamLink, tab 2 enables the CL group and clears, unchecks and disables guide and
        // extra pixels.
        ui.tabWidget->setCurrentIndex(2);
        QVERIFY(ui.grpCL->isEnabled());
        QVERIFY(!ui.chkGuide->isChecked());
        QVERIFY(!ui.chkGuide->isEnabled());
        QCOMPARE(ui.txtExtraPixels->text(), QString("0"));
        QVERIFY(!ui.txtExtraPixels->isEnabled());
        QVERIFY(!ui.lblExtraPixels->isEnabled());
        QVERIFY(!ui.grpUSB->isEnabled());

        ui.rdUSB->setChecked(true);
        ui.tabWidget->setCurrentIndex(0);
        // Cleared just before the switch to tab 2, so framesBeforeRead covers only the tab changes
        // that follow.
        bench.clearJournal();
        ui.tabWidget->setCurrentIndex(2);
        QVERIFY(!ui.grpCL->isEnabled());
        QVERIFY(ui.chkGuide->isEnabled());
        QVERIFY(!ui.chkGuide->isChecked());
        QVERIFY(ui.txtExtraPixels->isEnabled());
        QVERIFY(ui.lblExtraPixels->isEnabled());
        QVERIFY(ui.grpUSB->isEnabled());

        // Load Files and Manual Command read nothing from the card.
        ui.tabWidget->setCurrentIndex(3);
        ui.tabWidget->setCurrentIndex(0);
        // No frame reached the card while moving to tab 3 and back to tab 0.
        QCOMPARE(bench.framesBeforeRead(*window), QStringList());
    }

    void closeQuestions_data()
    {
        QTest::addColumn<bool>("settingsFile");
        QTest::addColumn<bool>("changeSettings");
        // Consumed one per question, in the order the close asks them.
        QTest::addColumn<QList<int>>("answers"); // QMessageBox buttons, in order
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("saved");
        const QString sure = "Are you sure to close the application?\n";
        QTest::newRow("No keeps the window") << true << true << QList<int>{QMessageBox::No} << QStringList{sure}
                                             << false << false;
        QTest::newRow("Yes, nothing changed") << true << false << QList<int>{QMessageBox::Yes} << QStringList{sure}
                                              << true << false;
        QTest::newRow("Yes, changed, save") << true << true << QList<int>{QMessageBox::Yes, QMessageBox::Yes}
                                            << QStringList{sure, "Save ovt.ini file?"} << true << true;
        QTest::newRow("Yes, changed, do not save") << true << true << QList<int>{QMessageBox::Yes, QMessageBox::No}
                                                   << QStringList{sure, "Save ovt.ini file?"} << true << false;
        QTest::newRow("Yes, no settings file") << false << true << QList<int>{QMessageBox::Yes} << QStringList{sure}
                                               << true << false;
    }

    void closeQuestions()
    {
        QFETCH(bool, settingsFile);
        QFETCH(bool, changeSettings);
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, questions);
        QFETCH(bool, closed);
        QFETCH(bool, saved);
        CtrlWindowBench bench("");
        if (settingsFile)
            bench.writeOvtIni();
        else
            bench.dialogs.answer(QMessageBox::Yes);
        auto window = bench.start();
        // Drops the start-up dialogs, so only the close questions are compared.
        bench.dialogs.clear();
        const QString before = bench.ovtIniText();
        if (changeSettings)
            MainWindowInspector::ui(*window).txtMcf->setText("/cfg/other.mcf");
        for (int a : answers)
            bench.dialogs.answer(QMessageBox::StandardButton(a));

        // close returns whether the window accepted the close event.
        QCOMPARE(window->close(), closed);
        QCOMPARE(bench.dialogs.texts(), questions);
        for (const auto& shown : bench.dialogs.shown())
            QCOMPARE(shown.title, QString("OVT"));
        QCOMPARE(window->isVisible(), !closed);
        // Released only when the close went through.
        QCOMPARE(MainWindowInspector::released(*window), closed);
        QCOMPARE(bench.ovtIniText().contains("MASTERCONFIG=/cfg/other.mcf"), saved);
        if (!saved)
            QCOMPARE(bench.ovtIniText(), before);
        if (!closed) { // untouched: the log file still takes lines
            QVERIFY(MainWindowInspector::logFileOpen(*window));
            QVERIFY(MainWindowInspector::kavri(*window));
        }
    }

    // A long operation holds the window: while it serves events (here the
    // master script's wait) input and close are refused and no second
    // operation starts inside it.
    void busyWindowRefusesInputAndClose()
    {
        CtrlWindowBench bench(kUsbCard);
        bench.writeOvtIni(QString(CtrlWindowBench::kOvtIni) + "DCF=%F/solios.dcf\n");
        bench.writeFile("solios.dcf", "INFO_XSIZE 2048\n");
        // The script's wait of 400 ms keeps the operation running when the 100 ms timer fires
        // inside it.
        bench.writeFile("master.mcf", "KAVRI_SELECT 1\nASIC_SELECT 1\nwait 400\n");
        auto window = bench.start();
        Ui_MainWindow& ui = MainWindowInspector::ui(*window);
        ui.chkKAVRIFirmware->setChecked(false);
        ui.txtMcf->setText(bench.path("master.mcf"));
        bench.dialogs.clear();

        // Sixty lines are enough to give the scroll bar room to move up.
        for (int i = 0; i < 60; ++i) // more than the view shows
            MainWindowInspector::log(*window, QString("line %1").arg(i), false);
        QScrollBar* scroll = ui.txtLog->verticalScrollBar();

        // closedDuring starts true, so the check below also fails if the timer never ran.
        bool during = false, busy = false, closedDuring = true;
        int scrolledFrom = -1, scrolledTo = -1;
        later(100, [&] {
            during = true;
            busy = MainWindowInspector::busy(*window);
            // The log still scrolls.
            scrolledFrom = scroll->value();
            // A positive angle delta of 120 is one notch up, which lowers the scroll bar's value.
            QWheelEvent wheel(QPointF(20, 20), ui.txtLog->viewport()->mapToGlobal(QPoint(20, 20)), QPoint(),
                              QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(ui.txtLog->viewport(), &wheel);
            scrolledTo = scroll->value();
            // Each attempt made during the run must be refused: buttons by mouse and key, close,
            // discovery and firmware reload.
            QTest::mouseClick(ui.btnInterface, Qt::LeftButton);
            QTest::keyClick(ui.btnGetKAVRI_ASIC, Qt::Key_Space);
            closedDuring = window->close();
            MainWindowInspector::discover(*window);
            MainWindowInspector::reloadFirmware(*window);
        });
        QTest::mouseClick(ui.btMasterConfig, Qt::LeftButton);
        QVERIFY(during); // the wait served the event queue
        QVERIFY(busy);
        QVERIFY(!closedDuring);
        QVERIFY2(scrolledTo < scrolledFrom, qPrintable(QString("%1 -> %2").arg(scrolledFrom).arg(scrolledTo)));
        QVERIFY(window->isVisible());
        QCOMPARE(bench.dialogs.texts(), QStringList()); // not even the close question
        // Lines from the start of the master config onward. None may come from an operation
        // started inside it.
        const QStringList run = linesFrom(viewMessages(*window), "Load master config " + bench.path("master.mcf") + " ...");
        QVERIFY(!run.contains("Check KAVRI communication interface..."));
        QVERIFY(!run.contains("Get Available KAVRIs and ASICs..."));
        QVERIFY(!run.join("\n").contains("Loading KAVRI firm"));
        QCOMPARE(run.last(), QString("Loading master config file succeeded"));

        // Afterwards the window takes input again.
        QVERIFY(!MainWindowInspector::busy(*window));
        // Once the run ends, the same button works again.
        QTest::mouseClick(ui.btnGetKAVRI_ASIC, Qt::LeftButton);
        QVERIFY(viewMessages(*window).contains("Get Available KAVRIs and ASICs..."));
    }
};

KAVRI_QTEST_MAIN(CtrlWindowStartTest)
#include "test_ctrlwindow_start.moc"
