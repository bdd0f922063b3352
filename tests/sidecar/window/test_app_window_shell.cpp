// kavriapp's window frame offscreen: the slots bound by name and the
// connections made by the window, the start with no, one and two cards, the
// settings file with its two mode groups, the browse buttons, the log file,
// the switch of the working tabs, the Acquisition tab's handler, close and
// About.
#include "qtestmain.h"
#include "windowbench.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTabWidget>
#include <QTextBlock>

namespace {

// The connections InitActionsConnections makes, in the order it makes them.
struct Expected {
    // Object names of the widgets that send the signal, in the order the window's table lists
    // them; one Expected row stands for one table row per name.
    QStringList senders;
    // The signature without the leading code that SIGNAL() adds; the test puts "2" in front before
    // comparing it with the window's table.
    const char* signal;
    // The slot signature without the leading code that SLOT() adds; the test puts "1" in front
    // before comparing it with the table.
    const char* slot;
};
// The sender lists hold 5+5+5+3+2+3+3+4+2+8+8+4 = 52 names, which is the row count checked later,
// and the twelve groups name twelve distinct slots, which must match the twelve slots not bound by
// name.
const Expected kConnections[] = {
    {{"btn_kvrBrowse", "btn_mcdBrowse", "btn_dcfBrowse", "btn_imgDir", "btn_logFile"}, "clicked()",
     "OnBrowseLoadFile()"},
    {{"button_w1", "button_w2", "button_w3", "button_w4", "button_w5"}, "clicked()", "onWriteSingleRegister()"},
    {{"button_R1", "button_R2", "button_R3", "button_R4", "button_R5"}, "clicked()", "onReadSingleRegister()"},
    {{"rdRamp", "rdFowler", "rdSFI"}, "clicked(bool)", "OnRampMode(bool)"},
    {{"rdFast", "rdSlow"}, "clicked(bool)", "OnFastSlowMode(bool)"},
    {{"rdCamLink", "rdGigE", "rdUSB"}, "clicked()", "OnKAVRIInterface()"},
    {{"rdH1RG", "rdH2RG", "rdH4RG"}, "clicked(bool)", "OnClickMuxType(bool)"},
    {{"rdSingleEnded", "rdDifferential", "rdShortPreamp", "rdOthers"}, "clicked(bool)", "OnPreampInputScheme(bool)"},
    {{"rdFF", "rdWin"}, "clicked(bool)", "OnFrameMode(bool)"},
    {{"chkKAVRI1", "chkKAVRI2", "chkKAVRI3", "chkKAVRI4", "chkKAVRI5", "chkKAVRI6", "chkKAVRI7", "chkKAVRI8"},
     "clicked()",
     "OnSelectKAVRI()"},
    {{"chkASIC1", "chkASIC2", "chkASIC3", "chkASIC4", "chkASIC5", "chkASIC6", "chkASIC7", "chkASIC8"}, "clicked()",
     "OnSelectASIC()"},
    {{"AcqSingle", "AcqCDS", "AcqCDSNoise", "AcqRamp"}, "clicked(bool)", "OnAcqMode(bool)"},
};

// Warnings Qt gives while the window is made (unbound on_ slots among them).
QStringList g_warnings;
// Message handler installed only while the window is built; it is swapped back right after, so
// later Qt messages in the run reach the previous handler.
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // Warning, critical and fatal messages are kept; debug and info output is dropped, so ordinary
    // traces never fail the checks on the list.
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings << text;
}

// Returns what the named widget shows, tried in a fixed order: a button's text, then a line edit's
// text, and otherwise the title of a group box. This lets one data column hold captions of radio
// buttons, edits and the interface group alike.
QString text(MainWindow& w, const char* name)
{
    if (auto* b = widget<QAbstractButton>(w, name))
        return b->text();
    if (auto* e = widget<QLineEdit>(w, name))
        return e->text();
    return widget<QGroupBox>(w, name)->title();
}

// Reads one mode group of the settings file fresh from disk, so a test sees what the window last
// wrote and not a cached copy.
QStringList settingsKeys(const QString& group)
{
    QSettings s(WindowBench::settingsPath(), QSettings::IniFormat);
    s.beginGroup(group);
    QStringList out;
    // The seven keys come out in this fixed order as "KEY=value". A key the file lacks gives
    // "KEY=" because an empty QVariant converts to an empty string. Tests compare the whole list,
    // so the order here is part of what they expect.
    for (const char* key : {"KAVRI_FIRMWARE_SLOT", "KAVRI_KVR", "ASIC_MCD", "CAMLINK_DCF", "IMGDATA_PATH", "LOG_FILE",
                            "PHASE_SHIFT"})
        out << QString::fromLatin1(key) + "=" + s.value(QLatin1String(key)).toString();
    return out;
}

// The first two pane lines of every start that finds a settings file; startShowsTheCards puts them
// ahead of each row's own lines.
const QString kStartLines[] = {QStringLiteral(" "), QStringLiteral("Checking KAVRI communication interface...")};

} // namespace

// Each private slot is one Qt Test case. Each case builds its own WindowBench and window, so no
// state carries from one case to the next apart from files a case leaves on disk.
class AppWindowShell : public QObject {
    Q_OBJECT

private slots:
    void slotsAreBoundAndConnectionsMadeInOrder()
    {
        // A single USB card is enough here; the test is about the connections the window makes,
        // not about what the probe finds.
        WindowBench bench(topology::kUsbCard);
        bench.writeDemoSettings();
        g_warnings.clear();
        // qInstallMessageHandler returns the handler it replaces; restoring it at once keeps the
        // capture limited to building the window.
        const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
        auto w = bench.open();
        qInstallMessageHandler(previous);
        // Qt's automatic slot binding warns with "connectSlotsByName" when an on_ slot has no
        // matching widget or signal, and a failed connect warns with "No such". The joined
        // warnings become the failure text, so a failure shows what went wrong.
        QVERIFY2(g_warnings.filter("connectSlotsByName").isEmpty(), qPrintable(g_warnings.join('\n')));
        QVERIFY2(g_warnings.filter("No such").isEmpty(), qPrintable(g_warnings.join('\n')));

        // 46 slots: 34 bound by name, 12 connected by the window.
        const QMetaObject* meta = w->metaObject();
        QStringList byName, others;
        // Starting at methodOffset skips the methods MainWindow inherits, so only slots it
        // declares itself are counted.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod m = meta->method(i);
            if (m.methodType() != QMetaMethod::Slot)
                continue;
            // Every slot the window declares must be private; the check runs inside the loop, so
            // the first public or protected slot stops the test.
            QCOMPARE(m.access(), QMetaMethod::Private);
            (m.name().startsWith("on_") ? byName : others) << QString::fromLatin1(m.methodSignature());
        }
        // 34 + 12 = 46 slots in all. The 12 must match the twelve slot names in kConnections,
        // which is checked at the end.
        QCOMPARE(byName.size(), 34);
        QCOMPARE(others.size(), 12);

        // Every on_ slot is bound to its widget's signal, once.
        for (const QString& slot : byName) {
            // The slot name is split by Qt's on_<object>_<signal> convention. For example
            // "on_btn_kvrBrowse_clicked()" gives name "on_btn_kvrBrowse_clicked". The last '_'
            // leaves object "btn_kvrBrowse", since an underscore inside the object name lies
            // before it. The signal becomes "clicked" + "(" + ")" = "clicked()". An argument list
            // such as "(bool)" is carried over unchanged.
            const QString name = slot.section('(', 0, 0);
            const int last = name.lastIndexOf('_');
            const QString object = name.mid(3, last - 3);
            const QString signal = name.mid(last + 1) + '(' + slot.section('(', 1);
            QObject* sender = w->findChild<QObject*>(object);
            QVERIFY2(sender, qPrintable(object));
            // The SIGNAL() and SLOT() macros put the codes 2 and 1 in front of a signature.
            // Building the strings by hand lets the string form of disconnect find connections
            // made by name.
            const QByteArray sig = "2" + signal.toLatin1(), slt = "1" + slot.toLatin1();
            // disconnect returns true only if a matching connection existed; the second call must
            // then find none left.
            QVERIFY2(QObject::disconnect(sender, sig, w.get(), slt), qPrintable(slot));
            QVERIFY2(!QObject::disconnect(sender, sig, w.get(), slt), qPrintable(slot + " twice"));
        }

        // The window's table is the specified one, in order, and each row is
        // connected once.
        const auto made = MainWindow::actionConnections();
        // One table row per sender, 52 in all, matching the sender count of kConnections.
        QCOMPARE(int(made.size()), 52);
        size_t row = 0;
        QStringList connectedSlots;
        for (const Expected& group : kConnections) {
            for (const QString& sender : group.senders) {
                QCOMPARE(QString(made[row].sender), sender);
                // The window's table keeps signals and slots in SIGNAL()/SLOT() form, so the
                // expected text gets the same codes put in front before comparing.
                QCOMPARE(QByteArray(made[row].signal), "2" + QByteArray(group.signal));
                QCOMPARE(QByteArray(made[row].slot), "1" + QByteArray(group.slot));
                QObject* object = w->findChild<QObject*>(sender);
                // Each row must be live on the real widget: it disconnects once, and a second
                // disconnect finds nothing left.
                QVERIFY2(QObject::disconnect(object, made[row].signal, w.get(), made[row].slot), qPrintable(sender));
                QVERIFY2(!QObject::disconnect(object, made[row].signal, w.get(), made[row].slot),
                         qPrintable(sender + " twice"));
                ++row;
            }
            // One slot name per group, so connectedSlots ends with twelve entries, one for each
            // slot not bound by name.
            connectedSlots << group.slot;
        }
        // Both lists are sorted so the comparison checks that they hold the same slots, without
        // caring about declaration order against table order.
        std::sort(others.begin(), others.end());
        std::sort(connectedSlots.begin(), connectedSlots.end());
        QCOMPARE(others, connectedSlots);
    }

    // The link scan and the probe of the constructor, for no, one and two
    // cards.
    void startShowsTheCards_data()
    {
        // The topology text feeds the simulated bus. An empty string gives a bench with no card at
        // all.
        QTest::addColumn<QString>("topology");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("captions"); // rdGigE, rdUSB, rdCamLink, grpInterface, rdSlot1, rdSlot2
        QTest::addColumn<QString>("enabled");      // of rdGigE, rdUSB, rdCamLink
        QTest::addColumn<QString>("checked");
        QTest::addColumn<int>("cardMask");

        // Captions the form starts with; with no card found the constructor leaves all six
        // unchanged.
        const QStringList formCaptions = {"GigE (IP ---.---.-.---,  Unknown Speed)",
                                          "USB (Unknown----,  Unknown speed)",
                                          "Camera Link Serial Port (-----,  115.2 Kbaud)",
                                          "KAVRI Communication Interface (Serial Number: - - - - -):",
                                          "Slot 1 (unknown KAVRI firmware version)",
                                          "Slot 2: (unknown KAVRI firmware version)"};
        // Expected state with no card: an empty pane line, then two lines about the failed scan.
        // No link button is enabled ("000"), rdGigE stays checked and the card mask is 0.
        QTest::newRow("no card") << QString() << QStringList{"", "No communication interface found",
                                                             "No available KAVRIs: readback= readback=00 "}
                                 << formCaptions << "000" << "rdGigE" << 0;

        // With one card, "011" means rdGigE is disabled while rdUSB and rdCamLink are enabled,
        // rdCamLink is checked, and mask 1 checks only chkKAVRI1.
        QTest::newRow("one card") << QString::fromStdString(topology::kSerialCardWithModule)
                                  << QStringList{"Serial Port connected to %PTY0 : 115200, 8, 2, 1, 0",
                                                 "USB port connected to KAVRI card",
                                                 "<time> : KAVRIs Available: KAVRI1"}
                                  << QStringList{"GigE (---.---.-.---, Unknown speed)",
                                                 "USB (KV0101,  USB 3.0 speed)",
                                                 "Camera Link Serial Port (%PTY0,  115.2 Kbaud)",
                                                 "KAVRI Communication Interface (Serial Number: 00257):",
                                                 "Slot 1 (SIDECAR H2RG 2.1)", "Slot 2 (Base mode 1.4)"}
                                  << "011" << "rdCamLink" << 1;

        // Card 0x0101 on serial port S1, card 0x7531 on S2 and USB 2 (no
        // firmware names): discovery lists them in the order of the ports.
        QTest::newRow("two cards") << QString("bus A\ncard A 1 0x0101 sidecar\nserial S1 A\n"
                                              "bus B\ncard B 1 0x7531 sidecar\nserial S2 B\nusb KV7531 B usb=2\n")
                                   << QStringList{"Serial Port connected to %PTY1 : 115200, 8, 2, 1, 0",
                                                  "USB port connected to KAVRI card",
                                                  "Serial Port connected to %PTY0 : 115200, 8, 2, 1, 0",
                                                  "<time> : KAVRIs Available: KAVRI1"}
                                   << QStringList{"GigE (---.---.-.---, Unknown speed)",
                                                  "USB (Unknown----,  Unknown speed)",
                                                  "Camera Link Serial Port (%PTY0,  115.2 Kbaud)",
                                                  "KAVRI Communication Interface (Serial Number: 00257):",
                                                  "Slot 1 ()", "Slot 2 ()"}
                                   << "011" << "rdCamLink" << 1;
    }
    // Opens the window on the row's topology and compares the pane lines, the six captions, which
    // link buttons are enabled and checked, and the card mask against the KAVRI check boxes.
    void startShowsTheCards()
    {
        QFETCH(QString, topology);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, captions);
        QFETCH(QString, enabled);
        QFETCH(QString, checked);
        QFETCH(int, cardMask);

        // The serial paths of the simulator are only known once the bench exists, so the %PTYn
        // markers in the row are filled in below.
        WindowBench bench(topology.toStdString());
        bench.writeDemoSettings();
        auto w = bench.open();
        const auto ptys = bench.sim.serialPaths();
        // Replaces %PTY0, %PTY1 and so on with the simulator's serial paths in index order; for
        // example "%PTY0" in a caption becomes the first path serialPaths returns.
        auto withPtys = [&](QString s) {
            for (size_t i = 0; i < ptys.size(); ++i)
                s.replace(QStringLiteral("%PTY%1").arg(i), QString::fromStdString(ptys[i]));
            return s;
        };
        // The expected pane starts with the two fixed start lines, followed by the row's lines
        // after their %PTY markers are filled in.
        QStringList want = {kStartLines[0], kStartLines[1]};
        for (const QString& l : lines)
            want << withPtys(l);
        QCOMPARE(paneMessages(*w), want);

        const char* names[] = {"rdGigE", "rdUSB", "rdCamLink", "grpInterface", "rdSlot1", "rdSlot2"};
        for (int i = 0; i < 6; ++i)
            QCOMPARE(text(*w, names[i]), withPtys(captions[i]));
        // The three enabled flags are written as a string of 0/1 digits in the order GigE, USB,
        // Camera Link, so one data column can state them; for example "011".
        QCOMPARE(QString("%1%2%3")
                     .arg(int(widget<QRadioButton>(*w, "rdGigE")->isEnabled()))
                     .arg(int(widget<QRadioButton>(*w, "rdUSB")->isEnabled()))
                     .arg(int(widget<QRadioButton>(*w, "rdCamLink")->isEnabled())),
                 enabled);
        // Only the named button is checked for being checked; the other radio buttons are not
        // tested here.
        QVERIFY(widget<QRadioButton>(*w, qPrintable(checked))->isChecked());
        QCOMPARE(int(MainWindowTestAccess::kavriMask(*w)), cardMask);
        // Bit n-1 of the mask matches check box chkKAVRIn. For example mask 1 expects chkKAVRI1
        // checked and chkKAVRI2 to chkKAVRI8 unchecked.
        for (int n = 1; n <= 8; ++n)
            QCOMPARE(widget<QCheckBox>(*w, qPrintable(QString("chkKAVRI%1").arg(n)))->isChecked(),
                     bool(cardMask & (1 << (n - 1))));
        // The probe report is for the pane alone.
        QVERIFY(!fileMessages(bench.logFile()).join('\n').contains("Available"));
    }

    // The probe report: the time stamp in black, each card in dark green.
    void probeReportColours()
    {
        // The USB chain topology gives eight cards, so the report lists KAVRI1 to KAVRI8.
        WindowBench bench(topology::kUsbChain);
        bench.writeDemoSettings();
        auto w = bench.open();
        // The probe report is expected to be the last block of the log pane, so only that
        // paragraph's fragments are looked at.
        const QTextBlock report = widget<QPlainTextEdit>(*w, "txtLog")->document()->lastBlock();
        QStringList colours;
        // Each fragment becomes "<colour>:<trimmed text>". QColor::name gives "#rrggbb", and
        // whitespace-only fragments are skipped so spacing between runs does not add entries.
        for (auto it = report.begin(); !it.atEnd(); ++it)
            if (!it.fragment().text().trimmed().isEmpty())
                colours << it.fragment().charFormat().foreground().color().name() + ":" +
                               it.fragment().text().trimmed();
        // Three runs with text: the time stamp, the label, and the card list in one run.
        QCOMPARE(colours.size(), 3);
        // Only the start of the time stamp is fixed, because its digits change from run to run.
        QVERIFY(colours[0].startsWith("#000000:20"));
        QCOMPARE(colours[1], QString("#000000:: KAVRIs Available:"));
        // SkipEmptyParts ignores how many spaces separate the card names; only the names and their
        // order count.
        QCOMPARE(colours[2].split(' ', Qt::SkipEmptyParts),
                 QString("#006400:KAVRI1 KAVRI2 KAVRI3 KAVRI4 KAVRI5 KAVRI6 KAVRI7 KAVRI8").split(' '));
    }

    // Checks the window as the constructor leaves it: the title, the working folder, the tabs, the
    // disabled controls, the combo box contents and the configuration members.
    void startState()
    {
        WindowBench bench(topology::kUsbCard);
        bench.writeDemoSettings();
        auto w = bench.open();
        // The title ends with the application version, so the expectation follows whatever version
        // the test binary sets.
        QCOMPARE(w->windowTitle(), QString("KAVRI SIDECAR Acquisition Control (SOVT) ") +
                                       QCoreApplication::applicationVersion());
        // Opening the window leaves the process working folder at the application's own folder.
        QCOMPARE(QDir::currentPath(), QCoreApplication::applicationDirPath());
        auto* tabs = widget<QTabWidget>(*w, "tabWidget");
        QCOMPARE(tabs->count(), 4);
        QCOMPARE(tabs->currentIndex(), 0);
        // Tabs 1 and 2 start disabled; only tab 0 and the last tab can be used before
        // initialisation.
        QCOMPARE(QList<bool>({tabs->isTabEnabled(0), tabs->isTabEnabled(1), tabs->isTabEnabled(2),
                              tabs->isTabEnabled(3)}),
                 QList<bool>({true, false, false, true}));
        for (const char* name : {"btnResetASIC", "btnMCDLoad", "btnPwDownASICs", "btnGetKAVRI_ASIC", "gp_ipc"})
            QVERIFY2(!widget<QWidget>(*w, name)->isEnabled(), name);
        // isVisibleTo is measured against the window, so the check works even though the window is
        // never shown on screen.
        QVERIFY(!widget<QWidget>(*w, "gp_ipc")->isVisibleTo(w.get()));
        QCOMPARE(widget<QPlainTextEdit>(*w, "txtLog")->maximumBlockCount(), 256);
        QCOMPARE(widget<QComboBox>(*w, "sltGain")->count(), 16);
        // Entry 63 and entry 13 are fixed points of the lists the constructor fills, showing the
        // combo boxes hold the full lists.
        QCOMPARE(widget<QComboBox>(*w, "sltCompCap")->itemText(63), QString("3339"));
        QCOMPARE(widget<QComboBox>(*w, "sltV4")->itemText(13), QString("Unused"));
        QCOMPARE(widget<QComboBox>(*w, "cmbDataMode")->count(), 15);
        QCOMPARE(widget<QComboBox>(*w, "cmbDataMode")->currentIndex(), 0);
        QCOMPARE(widget<QComboBox>(*w, "sltLPF")->count(), 0);

        // Members the constructor sets, and those it leaves at 0.
        const RampAcqConfig& ramp = MainWindowTestAccess::ramp(*w);
        // nDrops is the only one of these left at 0; the others get their start values from the
        // constructor.
        QCOMPARE(QList<int>({ramp.nRamps, ramp.nResets, ramp.nReads, ramp.nGroups, ramp.nDrops, ramp.xStop,
                             ramp.yStop}),
                 QList<int>({1, 1, 1, 1, 0, 1023, 1023}));
        const ExposureConfig& e = MainWindowTestAccess::exposure(*w);
        // The exposure defaults as seven ints; bFastMode 0 means the window starts in slow mode.
        QCOMPARE(QList<int>({e.muxType, e.nOutputs, e.scanDirection, e.gain, e.compCap, e.sfiRows, e.bFastMode}),
                 QList<int>({2, 32, 4, 1, 1, 2046, 0}));
        const auto frame = MainWindowTestAccess::frame(*w);
        // The frame geometry is left at zero until something sets it.
        QCOMPARE(QList<unsigned>({frame.x, frame.y, frame.pixels}), QList<unsigned>({0, 0, 0}));

        // The Data Analysis tab goes once, however often the switch runs.
        MainWindowTestAccess::enableWorkingTabs(*w, true);
        // Turning the tabs on and then off again must not remove a second tab. After the first
        // removal, the last tab is the Manual Command tab.
        MainWindowTestAccess::enableWorkingTabs(*w, false);
        QCOMPARE(tabs->count(), 4);
        QCOMPARE(tabs->tabText(3), QString("Manual Command"));
    }

    // Without a settings file: the missing file in the pane only, empty
    // paths, slot 1, and the log file warning.
    void startWithoutSettings()
    {
        // No writeDemoSettings call, so the window starts without a settings file.
        WindowBench bench(topology::kUsbCard);
        auto w = bench.open();
        const QStringList lines = paneMessages(*w);
        // Without a file, the first pane line reports the missing default path, and the second
        // warns that there is no log file name, since that name comes from the settings.
        QCOMPARE(lines.mid(0, 2), QStringList({"Critical Error: Default " + WindowBench::settingsPath() + " not found",
                                               "Warning: Invalid log file name, unable to save log information to "
                                               "file"}));
        for (const char* name : {"txtKvr", "txtMcd", "txtDcf", "txtImgPath", "txtLogFile"})
            QVERIFY2(text(*w, name).isEmpty(), name);
        QVERIFY(widget<QRadioButton>(*w, "rdSlot1")->isChecked());
        QCOMPARE(MainWindowTestAccess::phaseShift(*w), 0u);
        // Starting without settings must not create the file; only a later write does.
        QVERIFY(!QFileInfo::exists(WindowBench::settingsPath()));
    }

    // Each group reads into the widgets and members; browsing writes the
    // group of the checked mode back, in the specified forms.
    void settingsRoundTripPerGroup_data()
    {
        // Whether the row writes and reads the fast group (System.FastMode) rather than the slow
        // one.
        QTest::addColumn<bool>("fast");
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("microcode");
        QTest::addColumn<QString>("phaseStored");
        QTest::addColumn<unsigned>("phase");
        QTest::addColumn<QString>("phaseWritten");
        QTest::addColumn<bool>("vertWindow");
        QTest::addColumn<bool>("subFrame");
        // Slow row: slot 2, and phase "1ff" read as hex 0x1FF, written back padded to four digits
        // as "01ff". This microcode path sets both firmware flags.
        QTest::newRow("slow") << false << "2" << "/fw/h2rg_5mhz_sfi_vertwindow.mcd" << "1ff" << 0x1FFu << "01ff" << true
                              << true;
        // Fast row: the path sets the vertical-window flag but not the sub-frame flag, and phase
        // "1f" comes back as "001f".
        QTest::newRow("fast") << true << "1" << "/fw/H2RG_5MHZ_RAMP_VERTWINDOW/x.mcd" << "1f" << 0x1Fu << "001f"
                              << true << false;
        // A phase that is not hex becomes 0, written back as "0000"; the empty slot value is
        // written back as slot 1.
        QTest::newRow("unreadable phase") << false << "" << "/fw/other.mcd" << "zz" << 0u << "0000" << false
                                          << false;
        // A phase above ffff is also taken as 0, and slot "7" is written back as "1"; only "2"
        // selects the second slot.
        QTest::newRow("phase above ffff") << true << "7" << "" << "10000" << 0u << "0000" << false << false;
    }
    // Writes one mode group, opens the window, checks the fields and members filled from it, then
    // makes a cancelled browse write the group back.
    void settingsRoundTripPerGroup()
    {
        QFETCH(bool, fast);
        QFETCH(QString, slot);
        QFETCH(QString, microcode);
        QFETCH(QString, phaseStored);
        QFETCH(unsigned, phase);
        QFETCH(QString, phaseWritten);
        QFETCH(bool, vertWindow);
        QFETCH(bool, subFrame);

        WindowBench bench(topology::kUsbCard);
        // The window reads the slow group at start, so a fast row only takes effect after rdFast
        // is clicked.
        const QString group = fast ? "System.FastMode" : "System.SlowMode";
        // A log path with a space in it and a subfolder, which the window must keep as one path.
        const QString log = bench.file("logs/a b.txt");
        bench.writeSettings(group, {{"KAVRI_FIRMWARE_SLOT", slot},
                                    {"KAVRI_KVR", "/k/regs.kvr"},
                                    {"ASIC_MCD", microcode},
                                    {"CAMLINK_DCF", "/d/cam.dcf"},
                                    {"IMGDATA_PATH", "/images"},
                                    {"LOG_FILE", log},
                                    {"PHASE_SHIFT", phaseStored}});
        auto w = bench.open();
        // Clicking rdFast switches the mode, reads the fast group and asks for a re-initialisation
        // in the pane.
        if (fast) {
            click(*w, "rdFast"); // reads the fast group
            QVERIFY(paneMessages(*w).contains("Switching ASIC operation mode requires re-initialization"));
        }
        // rdSlot2 is checked only for the value "2"; any other value leaves slot 1.
        QCOMPARE(widget<QRadioButton>(*w, "rdSlot2")->isChecked(), slot == "2");
        QCOMPARE(text(*w, "txtKvr"), QString("/k/regs.kvr"));
        QCOMPARE(text(*w, "txtMcd"), microcode);
        QCOMPARE(text(*w, "txtDcf"), QString("/d/cam.dcf"));
        QCOMPARE(MainWindowTestAccess::dcfFile(*w), QString("/d/cam.dcf"));
        QCOMPARE(text(*w, "txtImgPath"), QString("/images"));
        QCOMPARE(text(*w, "txtLogFile"), log);
        QCOMPARE(MainWindowTestAccess::phaseShift(*w), phase);
        QCOMPARE(bool(MainWindowTestAccess::exposure(*w).bVertWindowFirmware), vertWindow);
        QCOMPARE(bool(MainWindowTestAccess::exposure(*w).bSubFrame), subFrame);

        // A typed DCF path is not what the settings keep.
        widget<QLineEdit>(*w, "txtDcf")->setText("/typed.dcf");
        // Spaces around a typed KVR path are trimmed before it is stored, as the expected
        // "KAVRI_KVR=/k/other.kvr" shows.
        widget<QLineEdit>(*w, "txtKvr")->setText("  /k/other.kvr  ");
        // An empty choice makes the next dialog return nothing, as a cancel does; the browse still
        // writes the settings.
        bench.dialogs.choose(QString()); // cancelled
        click(*w, "btn_kvrBrowse");
        // The written group keeps the DCF from the file rather than the typed one, stores the
        // typed KVR path trimmed, and re-encodes the phase as four hex digits.
        QCOMPARE(settingsKeys(group), QStringList({"KAVRI_FIRMWARE_SLOT=" + QString(slot == "2" ? "2" : "1"),
                                                   "KAVRI_KVR=/k/other.kvr", "ASIC_MCD=" + microcode,
                                                   "CAMLINK_DCF=/d/cam.dcf", "IMGDATA_PATH=/images",
                                                   "LOG_FILE=" + log, "PHASE_SHIFT=" + phaseWritten}));
    }

    // Every browse button: its dialog, what it changes, and the settings
    // written even when the dialog is cancelled.
    void browseButtons_data()
    {
        // The button clicked, the kind of dialog it must open, that dialog's caption, and the line
        // edit that receives the choice.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("field");
        QTest::newRow("kvr") << "btn_kvrBrowse" << "open" << "Select KAVRI register file .kvr" << "txtKvr";
        QTest::newRow("mcd") << "btn_mcdBrowse" << "open" << "Select ASIC firmware file .mcd" << "txtMcd";
        QTest::newRow("dcf") << "btn_dcfBrowse" << "open" << "Select Camlink configuration file .dcf" << "txtDcf";
        // The image folder uses a folder dialog and the log uses a save dialog; the other three
        // open a file.
        QTest::newRow("images") << "btn_imgDir" << "folder" << "Open Directory for Science Data" << "txtImgPath";
        QTest::newRow("log") << "btn_logFile" << "save" << "Select log file .txt" << "txtLogFile";
    }
    // Each button is clicked twice: first with a cancelled dialog, then with a chosen path.
    void browseButtons()
    {
        QFETCH(QString, button);
        QFETCH(QString, kind);
        QFETCH(QString, caption);
        QFETCH(QString, field);

        WindowBench bench(topology::kUsbCard);
        auto w = bench.open();
        // The field's text before any click; a cancelled dialog must leave it unchanged.
        const QString before = text(*w, qPrintable(field));

        bench.dialogs.choose(QString());
        click(*w, qPrintable(button));
        QCOMPARE(bench.dialogs.shown().last().kind, kind);
        QCOMPARE(bench.dialogs.shown().last().text, caption);
        QCOMPARE(text(*w, qPrintable(field)), before);
        // There was no settings file at start, so after the cancelled dialog the file exists only
        // because the browse wrote it.
        QVERIFY2(QFileInfo::exists(WindowBench::settingsPath()), "written although cancelled");
        // With no file to read, the slow group is written with slot 1.
        QCOMPARE(settingsKeys("System.SlowMode").first(), QString("KAVRI_FIRMWARE_SLOT=1"));

        // One name serves every button. Its firmware-like name lets the mcd row show that choosing
        // a microcode file sets both firmware flags.
        const QString chosen = bench.file("H2RG_5MHZ_SFI_VERTWINDOW_x.txt");
        bench.dialogs.choose(chosen);
        click(*w, qPrintable(button));
        QCOMPARE(text(*w, qPrintable(field)), chosen);
        // The chosen path must appear under exactly one key of the slow group.
        QCOMPARE(settingsKeys("System.SlowMode").filter(chosen).size(), 1);
        if (button == "btn_mcdBrowse") {
            QVERIFY(MainWindowTestAccess::exposure(*w).bVertWindowFirmware);
            QVERIFY(MainWindowTestAccess::exposure(*w).bSubFrame);
        }
        if (button == "btn_dcfBrowse")
            QCOMPARE(MainWindowTestAccess::dcfFile(*w), chosen);
        if (button == "btn_logFile") {
            QVERIFY(MainWindowTestAccess::logFileOpen(*w));
            QCOMPARE(MainWindowTestAccess::logFileName(*w), chosen);
        }
        // The bench records any dialog that appears beyond those the test set up; there must be
        // none.
        QVERIFY(bench.dialogs.unexpected().isEmpty());
    }

    // The log file: opened from the settings, appended to, reopened only for
    // another name, its folder made; the failures go to the pane.
    void logFileRules()
    {
        // Checks how the log file is handled: appending, permissions, reopening, folder creation
        // and failures.
        WindowBench bench(topology::kUsbCard);
        bench.writeDemoSettings();
        {
            // A log file with one line already exists before the window opens, to show that
            // opening it appends instead of truncating.
            QDir().mkpath(QFileInfo(bench.logFile()).path());
            QFile old(bench.logFile());
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("earlier line\n");
        }
        auto w = bench.open();
        // The mask 0x7077 keeps the owner, group and others bits of QFileDevice::Permissions and
        // drops the "user" bits, which depend on the process running the test. What remains must
        // be owner read/write and group read only.
        QCOMPARE(QFileInfo(bench.logFile()).permissions() & 0x7077, // owner, group, others
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
        const QStringList file = fileMessages(bench.logFile());
        // The old line comes first, followed by the first start line; the blank first start line
        // does not appear in the file.
        QCOMPARE(file.mid(0, 2), QStringList({"earlier line", "Checking KAVRI communication interface..."}));

        // The same name again: not reopened (nothing lost, nothing doubled).
        bench.dialogs.choose(bench.logFile());
        // Choosing the same name must leave the file open.
        click(*w, "btn_logFile");
        QVERIFY(MainWindowTestAccess::logFileOpen(*w));

        // Another name in a new folder: the old file is closed, the new one made.
        const QString other = bench.file("new/folder/log2.txt");
        // The folders "new/folder" do not exist yet; choosing this name makes the window create
        // them.
        bench.dialogs.choose(other);
        click(*w, "btn_logFile");
        QCOMPARE(MainWindowTestAccess::logFileName(*w), other);
        // A message produced after the switch goes to the new file only, which shows the old file
        // is no longer written.
        click(*w, "btnClearErr");
        QVERIFY(fileMessages(other).contains("Reset error counters succeeded"));
        QVERIFY(!fileMessages(bench.logFile()).contains("Reset error counters succeeded"));

        // A folder that cannot be made (a file stands in its way).
        QFile blocker(bench.file("blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        clearPane(*w);
        // The log is chosen inside the blocking file, so the folder cannot be made.
        bench.dialogs.choose(bench.file("blocker/log3.txt"));
        click(*w, "btn_logFile");
        QCOMPARE(paneMessages(*w), QStringList({"Creating log directory failed. Please manually create: " +
                                                bench.file("blocker")}));
        // When the folder cannot be made, the current log file is kept.
        QCOMPARE(MainWindowTestAccess::logFileName(*w), other); // the old file stays in use

        // A name that cannot be opened (a folder): the old file is closed,
        // lines reach the pane only.
        clearPane(*w);
        // "new" was made a folder by the earlier step, so opening it as a file fails.
        bench.dialogs.choose(bench.file("new"));
        click(*w, "btn_logFile");
        QCOMPARE(paneMessages(*w), QStringList({"Cannot open log file: " + bench.file("new")}));
        // After that failure no log file stays open; the old one was closed before the attempt.
        QVERIFY(!MainWindowTestAccess::logFileOpen(*w));
    }

    // Rows set the link and the pattern box; the vertical-window flag is set separately to show
    // how it drives the three trigger check boxes.
    void tabHandlerAdaptsTheAcquisitionTab_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("pattern");
        QTest::addColumn<bool>("vertWindow");
        QTest::newRow("usb") << "rdUSB" << false << false;
        QTest::newRow("camera link pattern") << "rdCamLink" << true << true;
        QTest::newRow("gige pattern") << "rdGigE" << true << false;
    }
    // Sets up the state, then moves to tab 2 so the tab change handler adapts the Acquisition tab
    // to it.
    void tabHandlerAdaptsTheAcquisitionTab()
    {
        QFETCH(QString, link);
        QFETCH(bool, pattern);
        QFETCH(bool, vertWindow);
        WindowBench bench(topology::kUsbCard);
        bench.writeDemoSettings();
        auto w = bench.open();
        auto* tabs = widget<QTabWidget>(*w, "tabWidget");
        // The working tabs must be enabled first, or tab 2 could not be selected.
        MainWindowTestAccess::enableWorkingTabs(*w, true);
        // Sets the vertical-window firmware flag directly, without loading a microcode file.
        MainWindowTestAccess::setFirmwareFlags(*w, vertWindow);
        widget<QRadioButton>(*w, qPrintable(link))->setChecked(true);
        widget<QCheckBox>(*w, "chkKAVRIPat")->setChecked(pattern);
        for (const char* name : {"chkExternalTrigger", "chkLineBoundary", "chkOverwriteAcq"})
            widget<QCheckBox>(*w, name)->setChecked(true);
        widget<QLineEdit>(*w, "txtPatX")->setText("100");
        // The change of tab runs the handler, so every setting above must be made before this
        // line.
        tabs->setCurrentIndex(2);

        QCOMPARE(widget<QWidget>(*w, "grpUSBBuf")->isVisibleTo(w.get()), link == "rdUSB");
        QCOMPARE(widget<QWidget>(*w, "chkCLViewer")->isEnabled(), link == "rdCamLink");
        QCOMPARE(widget<QWidget>(*w, "grpRamp")->isEnabled(), !pattern);
        QCOMPARE(widget<QWidget>(*w, "grpKAVRIPat")->isEnabled(), pattern);
        // Only Camera Link together with the pattern mode fixes the pattern size. In that case
        // txtPatX reads 2048 instead of the typed 100, and txtPatY becomes read-only.
        const bool fixed = link == "rdCamLink" && pattern;
        QCOMPARE(widget<QLineEdit>(*w, "txtPatX")->text(), QString(fixed ? "2048" : "100"));
        QCOMPARE(widget<QLineEdit>(*w, "txtPatY")->isReadOnly(), fixed);
        for (const char* name : {"chkExternalTrigger", "chkLineBoundary", "chkOverwriteAcq"}) {
            QCOMPARE(widget<QCheckBox>(*w, name)->isChecked(), vertWindow);
            QCOMPARE(widget<QCheckBox>(*w, name)->isEnabled(), vertWindow);
        }
        // Moving away, switching to GigE and coming back must not undo the fixed read-only state.
        if (fixed) { // fixed for good, also after the link changes
            tabs->setCurrentIndex(3);
            widget<QRadioButton>(*w, "rdGigE")->setChecked(true);
            tabs->setCurrentIndex(2);
            QVERIFY(widget<QLineEdit>(*w, "txtPatX")->isReadOnly());
        }
    }

    // The close question is answered No, then Yes. The window must stay up and keep its log file
    // after No, and must release its resources after Yes.
    void closeAsksAndReleases()
    {
        WindowBench bench(topology::kUsbCard);
        bench.writeDemoSettings();
        auto w = bench.open();
        w->show();
        // The bench gives this answer to the next question box, so close() does not block.
        bench.dialogs.answer(QMessageBox::No);
        // close() returns false when the close event is ignored, as it must be after No.
        QVERIFY(!w->close());
        QCOMPARE(bench.dialogs.shown().last().kind, QString("question"));
        QCOMPARE(bench.dialogs.shown().last().title, QCoreApplication::applicationName());
        QCOMPARE(bench.dialogs.shown().last().text, QString("Are you sure to close the application?\n"));
        QVERIFY(w->isVisible());
        // Refusing the close must not close the log file.
        QVERIFY(MainWindowTestAccess::logFileOpen(*w));

        bench.dialogs.answer(QMessageBox::Yes);
        QVERIFY(w->close());
        // After the accepted close the resources count as released while the object still exists;
        // the reset below then destroys it.
        QVERIFY(MainWindowTestAccess::released(*w));
        w.reset(); // nothing released twice
    }

    // Checks the About dialog's kind, title and text, then shows that clearing the log empties the
    // pane but not the log file.
    void aboutAndClearLog()
    {
        WindowBench bench(topology::kUsbCard);
        bench.writeDemoSettings();
        auto w = bench.open();
        click(*w, "btnAbout");
        QCOMPARE(bench.dialogs.shown().last().kind, QString("about"));
        // The About box has an empty title.
        QCOMPARE(bench.dialogs.shown().last().title, QString());
        QCOMPARE(bench.dialogs.shown().last().text,
                 QString("The KAVRI Acqusition Control (OVT) Software) supports configuration of the KAVRI card with "
                         "connected ASICs, and acquisition of science data through the GigE and Camera Link "
                         "interfaces"));

        // The pane text is taken before clearing, so it can be compared with the clipboard
        // afterwards.
        const QString pane = widget<QPlainTextEdit>(*w, "txtLog")->toPlainText();
        click(*w, "btnClearLog");
        QVERIFY(widget<QPlainTextEdit>(*w, "txtLog")->toPlainText().isEmpty());
        // Clearing copies the whole pane text to the clipboard first.
        QCOMPARE(QApplication::clipboard()->text(), pane);
        // The log file keeps its lines; clearing only affects the pane.
        QVERIFY(fileMessages(bench.logFile()).contains("Checking KAVRI communication interface..."));
    }

    // The four tabs after an initialisation, each drawn whole. With
    // KAVRI_SCREENSHOTS naming a folder (a run under Xvfb, to be looked at)
    // they are saved there as PNG files.
    void fourTabsDrawn()
    {
        // The serial card with a module gives a card that initialisation can complete on, so every
        // tab is enabled when drawn.
        WindowBench bench(topology::kSerialCardWithModule);
        bench.writeDemoSettings();
        auto w = bench.open();
        w->show();
        // The check on "Initialization succeeded" protects the drawing below, which needs the tabs
        // initialisation enables.
        click(*w, "btnInitialize");
        QVERIFY(paneMessages(*w).contains("Initialization succeeded"));
        auto* tabs = widget<QTabWidget>(*w, "tabWidget");
        // Empty when the variable is unset; in that case the shots are only measured, not saved.
        const QString folder = qEnvironmentVariable("KAVRI_SCREENSHOTS");
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            // setCurrentIndex has no effect on a disabled tab, so this fails if initialisation
            // left a tab off.
            QVERIFY(tabs->currentIndex() == i);
            const QPixmap shot = w->grab();
            // grab draws the whole window; its size must stay 1008 by 675 for every tab.
            QCOMPARE(shot.size(), QSize(1008, 675));
            // Files are named folder/kavriapp_tab<index>_<object name>.png, for example index 0
            // and the first tab's object name.
            if (!folder.isEmpty())
                QVERIFY(shot.save(QStringLiteral("%1/kavriapp_tab%2_%3.png")
                                      .arg(folder)
                                      .arg(i)
                                      .arg(tabs->widget(i)->objectName())));
        }
    }

    // A settings file that cannot be written says so in the log.
    void failedSettingsWriteIsLogged()
    {
        // No settings file is written, so the only write attempt comes from the browse below.
        WindowBench bench(topology::kUsbCard);
        auto w = bench.open();
        // A folder at the file's path makes the settings write fail; QSettings reports this as an
        // access error.
        QVERIFY(QDir().mkpath(WindowBench::settingsPath())); // a folder where the file should be
        clearPane(*w);
        // A cancelled dialog is enough, since the browse writes the settings even when cancelled.
        bench.dialogs.choose(QString());
        click(*w, "btn_imgDir");
        const QStringList lines = paneMessages(*w);
        // The folder is removed before the comparison, because a failing QCOMPARE returns at once
        // and would leave the folder behind for later cases.
        QDir(WindowBench::settingsPath()).removeRecursively();
        // The message gives the settings path and the QSettings status as text.
        QCOMPARE(lines, QStringList({"Writing settings file " + WindowBench::settingsPath() + " failed: access error"}));
    }
};

KAVRI_QTEST_MAIN(AppWindowShell)
#include "test_app_window_shell.moc"
