// Pictures of every tab: the form alone, and the program after discovering
// the demo's cards (with its card chooser). They go to the folder that
// KAVRI_SCREENSHOTS names, for a person to look at (run under Xvfb with
// QT_QPA_PLATFORM=xcb to see the program as a desktop shows it); without it
// to a temporary folder, and the test checks only that each picture is the
// window's and not empty.
#include "ctrlwindowbench.h"

#include "formresources.h"
#include "qtestmain.h"

#include <QtTest>

#include <QTableWidget>

namespace {

const char* const kTabs[] = {"load_files", "power_control", "data_acquisition", "manual_command", "telemetry"};

// The demo's cards: SIDECAR over GigE and USB, ACADIA over GigE.
const std::string kDemoCards = cardBus("A", "0x0101", "sidecar") + answeringEmptySlots("A") +
                               "module 127.1.1.1 A\nusb KAVRI0101 A usb=3\n" + cardBus("B", "0x0202", "acadia") +
                               answeringEmptySlots("B") + "module 127.1.1.2 B\n";

bool hasContent(const QImage& image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

} // namespace

class CtrlWindowScreensTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_temporary;
    QString m_folder;

    void save(QWidget* widget, const QString& name)
    {
        QApplication::processEvents();
        const QImage image = widget->grab().toImage();
        QVERIFY(!image.isNull());
        QVERIFY2(hasContent(image), qPrintable(name));
        const QString file = m_folder + "/" + name + ".png";
        QVERIFY2(image.save(file), qPrintable(file));
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setApplicationVersion(QStringLiteral("5.3"));
        m_folder = qEnvironmentVariable("KAVRI_SCREENSHOTS", m_temporary.path());
        QVERIFY(QDir().mkpath(m_folder));
    }

    void formTabs()
    {
        initFormResources();
        QMainWindow window;
        Ui_MainWindow ui;
        ui.setupUi(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (int i = 0; i < 5; ++i) {
            ui.tabWidget->setCurrentIndex(i);
            save(&window, QString("form_%1_%2").arg(i).arg(kTabs[i]));
            QCOMPARE(window.grab().size(), QSize(939, 660));
        }
    }

    void programTabsAfterDiscovery()
    {
        CtrlWindowBench bench(kDemoCards);
        bench.writeOvtIni(QString(CtrlWindowBench::kOvtIni) +
                          "MASTERCONFIG=%F/master.mcf\nLOADFILE\\1\\NAME=%F/regs/card_setup.txt\n"
                          "LOADFILE\\1\\SELECT=1\nLOADFILE\\2\\NAME=%F/regs/asic_setup.txt\n"
                          "LOADFILE\\2\\SELECT=0\nLOADFILE\\size=2\n");
        bench.answerChooser({0, true, [this] {
                                 auto* chooser = QApplication::activeModalWidget();
                                 save(chooser, "program_chooser");
                             }});
        auto window = bench.start();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(bench.choosersShown, 1);
        Ui_MainWindow& ui = MainWindowInspector::ui(*window);
        QCOMPARE(ui.rdGigE->text(), QString("GigE (127.1.1.1,  1000 Mbit speed)"));
        for (int i = 0; i < 5; ++i) {
            ui.tabWidget->setCurrentIndex(i);
            save(window.get(), QString("program_%1_%2").arg(i).arg(kTabs[i]));
        }
        ui.tabWidget->setCurrentIndex(0);
        bench.dialogs.answer(QMessageBox::Yes);
        QVERIFY(window->close());
    }

    // The console's tabs after real reads: register tables read back, block
    // and counter lines in the log, power read back, a complete telemetry set.
    void consoleTabsAfterReads()
    {
        CtrlWindowBench bench(cardBus("A", "0x0101", "sidecar") + answeringEmptySlots("A") + "module 127.1.1.1 A\n");
        bench.writeOvtIni(QString(CtrlWindowBench::kOvtIni) + "MANUALREG_SIDECAR=%F/sidecar.ini\n");
        bench.writeFile("sidecar.ini", "[Application.ASIC_Registers]\nASIC\\1\\REG=6001\nASIC\\2\\REG=7000\n"
                                       "ASIC\\2\\24BIT_MSPI=1\nASIC\\size=2\n"
                                       "[Application.KAVRI_Registers]\nKAVRI\\1\\REG=0010\nKAVRI\\2\\REG=0300\n"
                                       "KAVRI\\3\\REG=fffb\nKAVRI\\size=3\n"
                                       "[Application.KAVRI_Blocks]\nR_ADDR=0320\nR_LEN=4\nW_ADDR=0700\n");
        auto window = bench.start();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        bench.control("asic A 1 set 0x6001 0x8002");
        bench.control("asic A 1 set 0x7000 0xabcdef");
        bench.control("errcount A 1 21 3");
        bench.control("telemetry A 1 busy 1");
        Ui_MainWindow& ui = MainWindowInspector::ui(*window);
        ui.tabWidget->setCurrentIndex(3);
        ui.btnRdAllASICs->click();
        ui.btnRdAllKAVRIs->click();
        ui.btnKAVRIBlkRead->click();
        ui.btnReadErrCnt->click();
        ui.btnFIFO->click();
        save(window.get(), "console_manual_command");
        ui.tabWidget->setCurrentIndex(1); // reads the power words back
        save(window.get(), "console_power_control");
        ui.tabWidget->setCurrentIndex(4);
        ui.btnMeasureAll->click();
        save(window.get(), "console_telemetry");
        ui.tabWidget->setCurrentIndex(3);
        bench.dialogs.answer(QMessageBox::Yes);
        QVERIFY(window->close());
    }
};

KAVRI_QTEST_MAIN(CtrlWindowScreensTest)
#include "test_ctrlwindow_screens.moc"
