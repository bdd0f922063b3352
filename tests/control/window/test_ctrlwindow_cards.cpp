// kavrictrl's card set-up against emulated topologies: discovery over each
// link, the interface group, the card chooser, the link radios, the
// selection boxes, the probe reports and the firmware kind after discovery.
#include "ctrlwindowbench.h"

#include "qtestmain.h"

#include <QtTest>

namespace {

const QString kSerial = " : 115200, 8, 2, 1, 0"; // the library's serial settings, as it reports them
// These texts are what the radios show for a link the card lacks. oneCardOverItsLinks enables a
// radio exactly when its text differs from them.
const QString kNoGige = "GigE (---.---.-.---, Unknown speed)";
const QString kNoSerial = "Camera Link Serial Port (----,  115.2 K baudrate)";
const QString kNoUsb = "USB (Unknown----,  Unknown speed)";
// Each start-up run ends with this line; see the comment in oneCardOverItsLinks.
const QString kNoManualRegFile = "Manual Config Register file  doesn't exist";
// These are the questions asked when detection from the button finds firmware for the ASIC type
// that is not checked. The run answers them with No.
const QString kAcadiaQuestion = "Different ASIC type detected (ACADIA instead of SIDECAR). Load the corresponding "
                                "ACADIA register table for the Manual Command Tab?";
const QString kSidecarQuestion = "Different ASIC type detected (SIDECAR instead of ACADIA). Load the corresponding "
                                 "SIDECAR register table for the Manual Command Tab?";

// One SIDECAR card, reached only over serial port S1. Its handle 0x0101 is 257, which is why the
// log says KAVRI00257.
const std::string kUartCard = cardBus("A", "0x0101", "sidecar") + "serial S1 A\n";
// The card over USB, its bus's other slots answering as empty: for cases
// that are about neither the link nor silent slots.
std::string usbCard(const std::string& firmware = "sidecar")
{
    return cardBus("A", "0x0101", firmware) + answeringEmptySlots("A") + "usb KV0101 A usb=3\n";
}
// Two cards, one serial port each; the ACADIA one second.
const std::string kTwoSerialCards =
    cardBus("A", "0x0101", "sidecar") + "serial S1 A\n" + cardBus("B", "0x0202", "acadia") + "serial S2 B\n";

// run joins the whole view log into one string for contains checks. lastRun keeps only the lines
// from the latest "Check KAVRI communication interface..." on, as noCardLeavesTheRadiosAsTheyWere
// shows with two runs.
QString run(MainWindow& w) { return viewMessages(w).join('\n'); }
QStringList lastRun(MainWindow& w) { return linesFrom(viewMessages(w), "Check KAVRI communication interface..."); }

// One value holds the whole interface group: the three radio texts, the box title, the checked
// radio as a word, and each radio's enabled state.
struct Group {
    QString gige, camLink, usb, title, checked;
    bool gigeOn, camLinkOn, usbOn;
};

Group groupOf(MainWindow& w)
{
    Ui_MainWindow& ui = MainWindowInspector::ui(w);
    // "none" comes out when no radio is checked. Every test here expects GigE, UART or USB.
    const QString checked = ui.rdGigE->isChecked() ? "GigE" : ui.rdCamLink->isChecked() ? "UART"
                            : ui.rdUSB->isChecked() ? "USB" : "none";
    return {ui.rdGigE->text(), ui.rdCamLink->text(), ui.rdUSB->text(), ui.grpInterface->title(), checked,
            ui.rdGigE->isEnabled(), ui.rdCamLink->isEnabled(), ui.rdUSB->isEnabled()};
}

// The fields are compared one by one, so a failure names the field that differs.
void compareGroup(const Group& got, const Group& want)
{
    QCOMPARE(got.gige, want.gige);
    QCOMPARE(got.camLink, want.camLink);
    QCOMPARE(got.usb, want.usb);
    QCOMPARE(got.title, want.title);
    QCOMPARE(got.checked, want.checked);
    QCOMPARE(got.gigeOn, want.gigeOn);
    QCOMPARE(got.camLinkOn, want.camLinkOn);
    QCOMPARE(got.usbOn, want.usbOn);
}

} // namespace

// Every test builds its own bench and window from a topology string, so no state passes between
// tests.
class CtrlWindowCardsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setApplicationVersion(QStringLiteral("5.3")); }

    // One card, reached over the links of the topology; "%S" is its serial port.
    void oneCardOverItsLinks_data()
    {
        QTest::addColumn<QString>("topology");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("gige");
        QTest::addColumn<QString>("camLink");
        QTest::addColumn<QString>("usb");
        QTest::addColumn<QString>("checked");
        // With only serial port S1, the serial radio alone is enabled and checked.
        QTest::newRow("serial port") << QString::fromStdString(kUartCard)
                                     << QStringList{"KAVRI00257: Serial Port connected to %S" + kSerial}
                                     << kNoGige << "Camera Link Serial Port (%S,  115.2 Kbaud)" << kNoUsb << "UART";
        QTest::newRow("all three links") // GigE first; a 100 Mbit link; USB 2.0
            << QString::fromStdString(cardBus("A", "0x0101", "sidecar", "status=0x0011") +
                                      "serial S1 A\nmodule 127.1.1.1 A\nusb KV0101 A usb=2\n")
            << QStringList{"KAVRI00257: GigE Port connected at IP Address 127.1.1.1",
                           "KAVRI00257: Serial Port connected to %S" + kSerial, "KAVRI00257: USB Port connected"}
            << "GigE (127.1.1.1,  100 Mbit speed)" << "Camera Link Serial Port (%S,  115.2 Kbaud)"
            << "USB (KV0101,  USB 2.0 speed)" << "GigE";
        // This row has no answering empty slots, unlike usbCard. USB 3.0 comes from usb=3 in the
        // topology.
        QTest::newRow("USB only") << QString::fromStdString(cardBus("A", "0x0101", "sidecar") + "usb KV0101 A usb=3\n")
                                  << QStringList{"KAVRI00257: USB Port connected"} << kNoGige << kNoSerial
                                  << "USB (KV0101,  USB 3.0 speed)" << "USB";
    }

    void oneCardOverItsLinks()
    {
        QFETCH(QString, topology);
        QFETCH(QStringList, lines);
        QFETCH(QString, gige);
        QFETCH(QString, camLink);
        QFETCH(QString, usb);
        QFETCH(QString, checked);
        CtrlWindowBench bench(topology.toStdString());
        bench.writeOvtIni();
        auto window = bench.start();
        // The emulator picks the serial path only when the bench is built, so %S is filled in
        // here. The path is empty when the topology has no serial port, as in the USB only row.
        const QString pty = bench.sim.serialPaths().empty() ? QString() : QString::fromStdString(bench.sim.serialPaths()[0]);
        for (QString* text : {&gige, &camLink, &usb})
            text->replace("%S", pty);
        QStringList want{"Check KAVRI communication interface..."};
        for (const QString& line : lines)
            want << QString(line).replace("%S", pty);
        // Every row's run ends with these same four lines, whichever links were found.
        want << "probe: Available KAVRIs: KAVRI1"
             << "KAVRI firmware for SIDECAR operation detected"
             << "Checking interface succeeded"
             << kNoManualRegFile; // start-up loads the manual register file, which ovt.ini does not name
        QCOMPARE(lastRun(*window), want);
        // A single card is taken without showing the chooser.
        QCOMPARE(bench.choosersShown, 0);
        // A radio counts as enabled exactly when its text is not the "no link" text.
        compareGroup(groupOf(*window), {gige, camLink, usb, "KAVRI Communication Interfaces (KAVRI Serial Number 00257):",
                                        checked, gige != kNoGige, camLink != kNoSerial, usb != kNoUsb});
        Ui_MainWindow& ui = MainWindowInspector::ui(*window);
        // The two slot labels are the same in every row, whatever the topology.
        QCOMPARE(ui.rdSlot1->text(), QString("Slot 1: KAVRI SIDECAR firmware"));
        QCOMPARE(ui.rdSlot2->text(), QString("Slot 2: KAVRI ACADIA firmware"));
        // The GigE timeout field and its label are enabled together with the GigE radio.
        QCOMPARE(ui.txtGigETimeout->isEnabled(), gige != kNoGige);
        QCOMPARE(ui.lblGigETimeout->isEnabled(), gige != kNoGige);
        QCOMPARE(MainWindowInspector::cardHandle(*window), 0x0101);
        // Start-up follows the firmware without asking: SIDECAR firmware checks rdSIDECAR.
        QVERIFY(ui.rdSIDECAR->isChecked());
        QCOMPARE(bench.dialogs.shown().size(), 0);
    }

    // A run that finds no card leaves the link radios disabled with the texts they had.
    void noCardLeavesTheRadiosAsTheyWere()
    {
        CtrlWindowBench bench(kUartCard);
        bench.writeOvtIni();
        auto window = bench.start();
        const Group before = groupOf(*window);
        // The fault silences the serial link, so the second discovery finds no card at all.
        bench.control("fault silence link=uart: count=-1");
        QTest::mouseClick(MainWindowInspector::ui(*window).btnInterface, Qt::LeftButton);
        // A serial port that stays silent is no card and leaves no error text.
        QCOMPARE(lastRun(*window), QStringList({"Check KAVRI communication interface...", "No communication interface found"}));
        // The texts and title stay as they were before the failed run, and UART stays checked, but
        // all three radios turn off.
        compareGroup(groupOf(*window), {before.gige, before.camLink, before.usb, before.title, "UART", false, false, false});
    }

    void gigeTimeoutField_data()
    {
        // A negative timeout is refused before any traffic. Letters and an empty field are read as
        // 0, and blanks around a number are ignored.
        QTest::addColumn<QString>("timeout");
        QTest::addColumn<bool>("discovers");
        QTest::newRow("negative") << "-5" << false;
        QTest::newRow("letters") << "abc" << true; // 0: the library's default
        QTest::newRow("empty") << "" << true;
        QTest::newRow("blanks around") << " 150 " << true;
    }

    void gigeTimeoutField()
    {
        QFETCH(QString, timeout);
        QFETCH(bool, discovers);
        CtrlWindowBench bench(kUartCard);
        bench.writeOvtIni();
        auto window = bench.start();
        Ui_MainWindow& ui = MainWindowInspector::ui(*window);
        ui.txtGigETimeout->setText(timeout);
        // The journal is cleared after start-up, so frames() below counts only this click's
        // traffic.
        bench.clearJournal();
        QTest::mouseClick(ui.btnInterface, Qt::LeftButton);
        if (discovers) {
            QCOMPARE(lastRun(*window).last(), QString("Checking interface succeeded"));
            QVERIFY(ui.rdCamLink->isEnabled());
        } else {
            // A refusal gives just these two lines, sends no frame and leaves the serial radio
            // disabled.
            QCOMPARE(lastRun(*window), QStringList({"Check KAVRI communication interface...", "Invalid GigE timeout!"}));
            QCOMPARE(bench.frames(), QStringList());
            QVERIFY(!ui.rdCamLink->isEnabled());
        }
    }

    void chooser_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<int>("card");
        // Each row gives the chooser row to pick, whether Ok or Cancel is pressed, and the card
        // handle the window must end on.
        QTest::newRow("Cancel") << 1 << false << 0x0101;
        QTest::newRow("Ok on row 0") << 0 << true << 0x0101;
        QTest::newRow("Ok on row 1") << 1 << true << 0x0202;
        QTest::newRow("Ok on the empty row") << 2 << true << 0x0101; // no card: as Cancel
        QTest::newRow("Ok without a selection") << -1 << true << 0x0101;
    }

    void chooser()
    {
        QFETCH(int, row);
        QFETCH(bool, accept);
        QFETCH(int, card);
        CtrlWindowBench bench(kTwoSerialCards);
        bench.writeOvtIni();
        // The answer is set before start, because start-up discovery finds two cards and shows the
        // chooser there.
        bench.answerChooser({row, accept, {}});
        auto window = bench.start();
        const QString s1 = QString::fromStdString(bench.sim.serialPath("S1"));
        const QString s2 = QString::fromStdString(bench.sim.serialPath("S2"));
        QCOMPARE(bench.choosersShown, 1);
        QCOMPARE(bench.chooserTitle, QString("KAVRI Interface List"));
        // The columns are serial number, GigE address, USB and serial port, with No where a link
        // is absent. The third row is the empty one.
        QCOMPARE(bench.chooserRows, QStringList({"00257|No|No|" + s1 + ", 115.2 Kbaud",
                                                 "00514|No|No|" + s2 + ", 115.2 Kbaud", "|||"}));
        const bool second = card == 0x0202;
        QCOMPARE(MainWindowInspector::cardHandle(*window), card);
        unsigned short current = 0;
        // The library's current interface is UART, with the chosen card's handle as its id.
        QCOMPARE(MainWindowInspector::kavri(*window)->GetCurrentInterfaceType(&current), KAVRI_IF_UART);
        QCOMPARE(int(current), card);
        compareGroup(groupOf(*window),
                     {kNoGige, "Camera Link Serial Port (" + (second ? s2 : s1) + ",  115.2 Kbaud)", kNoUsb,
                      QString("KAVRI Communication Interfaces (KAVRI Serial Number %1):").arg(card, 5, 10, QChar('0')),
                      "UART", false, true, false});
        QCOMPARE(lastRun(*window),
                 QStringList({"Check KAVRI communication interface...",
                              "KAVRI00257: Serial Port connected to " + s1 + kSerial,
                              "KAVRI00514: Serial Port connected to " + s2 + kSerial, "probe: Available KAVRIs: KAVRI1",
                              second ? "KAVRI firmware for ACADIA operation detected"
                                     : "KAVRI firmware for SIDECAR operation detected",
                              "Checking interface succeeded", kNoManualRegFile}));
        // The probes went to the chosen card only.
        QVERIFY(!bench.frames(second ? "uart:S2" : "uart:S1").isEmpty());
    }

    // The library refuses the chosen card's link: the window says so and
    // stays on card 0, which the library kept current.
    void chooserRefusedByTheLibrary()
    {
        CtrlWindowBench bench(kTwoSerialCards);
        bench.writeOvtIni();
        // At start-up, row 0 keeps card 0x0101 current.
        bench.answerChooser({0, true, {}});
        auto window = bench.start();
        KavriInterface* kavri = MainWindowInspector::kavri(*window);
        // For the button's run, row 1 is chosen again, and the hook clears card 1's UART flag in
        // the library's list. The switch then has no link to take.
        bench.answerChooser({1, true, [kavri] { kavri->m_cards[1].bUart = false; }});
        QTest::mouseClick(MainWindowInspector::ui(*window).btnInterface, Qt::LeftButton);
        QCOMPARE(bench.choosersShown, 2);
        const QStringList lines = lastRun(*window);
        // The refusal is the fourth line, after the check line and the two serial connections.
        QCOMPARE(lines.mid(3, 1), QStringList({"Changing KAVRI interface failed: This interface is not available in the "
                                               "existing list. Check Interface!"}));
        // Discovery still ends in success on card 0.
        QCOMPARE(lines.last(), QString("Checking interface succeeded"));
        QVERIFY(lines.contains("KAVRI firmware for SIDECAR operation detected")); // card 0's firmware
        QCOMPARE(MainWindowInspector::cardHandle(*window), 0x0101);
        unsigned short current = 0;
        kavri->GetCurrentInterfaceType(&current);
        QCOMPARE(int(current), 0x0101);
        QCOMPARE(MainWindowInspector::ui(*window).grpInterface->title(),
                 QString("KAVRI Communication Interfaces (KAVRI Serial Number 00257):"));
    }

    // Each log line, chooser row and the radio name the address of their own card.
    void twoGigeCards()
    {
        // Two GigE-only cards. Card B's status gives the 10 Mbit speed its radio shows below.
        CtrlWindowBench bench(cardBus("A", "0x0101", "sidecar") + "module 127.1.1.1 A\n" +
                              cardBus("B", "0x0202", "sidecar", "status=0x0019") + "module 127.1.1.2 B\n");
        bench.writeOvtIni();
        bench.answerChooser({1, true, {}});
        auto window = bench.start();
        QCOMPARE(bench.chooserRows, QStringList({"00257|127.1.1.1|No|No", "00514|127.1.1.2|No|No", "|||"}));
        QCOMPARE(lastRun(*window).mid(1, 2), QStringList({"KAVRI00257: GigE Port connected at IP Address 127.1.1.1",
                                                          "KAVRI00514: GigE Port connected at IP Address 127.1.1.2"}));
        compareGroup(groupOf(*window), {"GigE (127.1.1.2,  10 Mbit speed)", kNoSerial, kNoUsb,
                                        "KAVRI Communication Interfaces (KAVRI Serial Number 00514):", "GigE", true,
                                        false, false});
        // The probes went to the chosen card's address.
        QVERIFY(!bench.frames("gige:127.1.1.2").isEmpty());
    }

    // Row 1 offers UART and USB only: the serial link, GigE and its timeout off.
    void chosenCardWithoutGige()
    {
        // Card A has serial and GigE, and card B has serial and USB 1.1. Row 1 chooses card B.
        CtrlWindowBench bench(cardBus("A", "0x0101", "sidecar") + "serial S1 A\nmodule 127.1.1.1 A\n" +
                              cardBus("B", "0x0202", "sidecar") + "serial S2 B\nusb KVB B usb=1\n");
        bench.writeOvtIni();
        bench.answerChooser({1, true, {}});
        auto window = bench.start();
        const QString s2 = QString::fromStdString(bench.sim.serialPath("S2"));
        QCOMPARE(bench.chooserRows.mid(0, 2),
                 QStringList({"00257|127.1.1.1|No|" + QString::fromStdString(bench.sim.serialPath("S1")) + ", 115.2 Kbaud",
                              "00514|No|USB 1.1|" + s2 + ", 115.2 Kbaud"}));
        // GigE is off even though card A offered it: the group follows the chosen card only.
        compareGroup(groupOf(*window), {kNoGige, "Camera Link Serial Port (" + s2 + ",  115.2 Kbaud)",
                                        "USB (KVB,  USB 1.1 speed)",
                                        "KAVRI Communication Interfaces (KAVRI Serial Number 00514):", "UART", false,
                                        true, true});
        Ui_MainWindow& ui = MainWindowInspector::ui(*window);
        QVERIFY(!ui.txtGigETimeout->isEnabled());
        QVERIFY(!ui.lblGigETimeout->isEnabled());
    }

    void linkRadios()
    {
        CtrlWindowBench bench(cardBus("A", "0x0101", "sidecar") + "serial S1 A\nusb KV0101 A\n");
        bench.writeOvtIni();
        auto window = bench.start();
        Ui_MainWindow& ui = MainWindowInspector::ui(*window);
        KavriInterface* kavri = MainWindowInspector::kavri(*window);
        // With serial and USB and no GigE, start-up checks the serial radio.
        QVERIFY(ui.rdCamLink->isChecked());
        // The message count from here shows how many lines each later click adds.
        const int before = viewMessages(*window).size();

        // One click, one call of the library: for the radio that becomes checked.
        QTest::mouseClick(ui.rdUSB, Qt::LeftButton);
        QCOMPARE(viewMessages(*window).mid(before), QStringList({"Changing KAVRI interface succeeded"}));
        unsigned short id = 0;
        QCOMPARE(kavri->GetCurrentInterfaceType(&id), KAVRI_IF_USB);
        QCOMPARE(int(id), 0x0101);
        bench.clearJournal();
        // After the switch, one register read goes out as exactly one USB frame.
        unsigned int value = 0;
        QVERIFY(kavri->ReadKAVRIReg(KAVRI_REG_CARD_ID, value, 0x01));
        QCOMPARE(bench.frames("usb:").size(), 1);

        // This click adds the second line counted against `before` below.
        QTest::mouseClick(ui.rdCamLink, Qt::LeftButton);
        QCOMPARE(kavri->GetCurrentInterfaceType(&id), KAVRI_IF_UART);

        // The radio that loses its check does nothing.
        MainWindowInspector::changeInterface(*window, false);
        // The count is still before + 2, so the call for the radio losing its check logged
        // nothing.
        QCOMPARE(viewMessages(*window).size(), before + 2);

        // A link the card does not offer is refused; the radio stays checked.
        ui.rdGigE->setChecked(true);
        MainWindowInspector::changeInterface(*window, true);
        QCOMPARE(viewMessages(*window).last(), QString("Changing KAVRI interface failed: This interface is not "
                                                       "available in the existing list. Check Interface!"));
        QVERIFY(ui.rdGigE->isChecked());
        QCOMPARE(kavri->GetCurrentInterfaceType(&id), KAVRI_IF_UART);
    }

    void selectionBoxesMakeTheMasks()
    {
        CtrlWindowBench bench(usbCard());
        bench.writeOvtIni();
        auto window = bench.start();
        Ui_MainWindow& ui = MainWindowInspector::ui(*window);
        bench.clearJournal();
        QTest::mouseClick(ui.chkKAVRI3, Qt::LeftButton);
        QTest::mouseClick(ui.chkASIC2, Qt::LeftButton);
        QTest::mouseClick(ui.chkASIC8, Qt::LeftButton);
        // KAVRI1 and ASIC1 were already checked. 0x05 is bits 0 and 2, for KAVRI1 and KAVRI3. 0x83
        // is bits 0, 1 and 7, for ASIC1, ASIC2 and ASIC8.
        QCOMPARE(MainWindowInspector::kavriMask(*window), 0x05);
        QCOMPARE(MainWindowInspector::asicMask(*window), 0x83);
        QCOMPARE(MainWindowInspector::kavriString(*window), QString("KAVRI 1 3"));
        QTest::mouseClick(ui.chkKAVRI1, Qt::LeftButton);
        QTest::mouseClick(ui.chkKAVRI3, Qt::LeftButton);
        // With no card box checked, the mask is 0 and the string is the bare word.
        QCOMPARE(MainWindowInspector::kavriMask(*window), 0);
        QCOMPARE(MainWindowInspector::kavriString(*window), QString("KAVRI"));
        // Ticking the boxes only changes the window's masks and sends nothing to any card.
        QCOMPARE(bench.framesBeforeRead(*window), QStringList()); // no card traffic
    }

    void getAvailableButton_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("cards");
        QTest::addColumn<int>("asics");
        // Each row's firmware is put on both cards. The card mask 0x05 is KAVRI1 and KAVRI3; the
        // ASIC mask is 0x03, or 0 for BaseMode, which answers the ASIC probe with no ASICs.
        QTest::newRow("SIDECAR") << "sidecar"
                                 << QStringList{"probe: Available KAVRIs: KAVRI1 KAVRI3", "probe: ASICs Available: ASIC1 ASIC2"}
                                 << 0x05 << 0x03;
        QTest::newRow("ACADIA") << "acadia"
                                << QStringList{"probe: Available KAVRIs: KAVRI1 KAVRI3", "probe: ASICs Available: ASIC1 ASIC2"}
                                << 0x05 << 0x03;
        QTest::newRow("BaseMode")
            << "basemode"
            << QStringList{"probe: Available KAVRIs: KAVRI1 KAVRI3",
                           "probe: No available ASICs. readback=0x00 GetAvailableASICs failed. Unexpected ASIC type=0xbcde",
                           "WARNING: No operational KAVRI firmware (for SIDECAR or ACADIA) detected!"}
            << 0x05 << 0;
    }

    void getAvailableButton()
    {
        QFETCH(QString, firmware);
        QFETCH(QStringList, lines);
        QFETCH(int, cards);
        QFETCH(int, asics);
        const std::string kind = firmware.toStdString();
        // A second card in slot 3 of bus A, with the same firmware, shows up as KAVRI3.
        CtrlWindowBench bench(cardBus("A", "0x0101", kind) + "card A 3 0x0303 " + kind + "\nserial S1 A\n");
        bench.writeOvtIni();
        auto window = bench.start();
        Ui_MainWindow& ui = MainWindowInspector::ui(*window);
        // ASIC5 is ticked first, so it is set before the probe; the expected masks never have bit
        // 4, so the probe must clear it.
        QTest::mouseClick(ui.chkASIC5, Qt::LeftButton); // boxes the probe will clear
        QTest::mouseClick(ui.btnGetKAVRI_ASIC, Qt::LeftButton);
        QCOMPARE(linesFrom(viewMessages(*window), "Get Available KAVRIs and ASICs...").mid(1), lines);
        QCOMPARE(MainWindowInspector::kavriMask(*window), cards);
        QCOMPARE(MainWindowInspector::asicMask(*window), asics);
        const QCheckBox* cardBoxes[] = {ui.chkKAVRI1, ui.chkKAVRI2, ui.chkKAVRI3, ui.chkKAVRI4,
                                        ui.chkKAVRI5, ui.chkKAVRI6, ui.chkKAVRI7, ui.chkKAVRI8};
        const QCheckBox* asicBoxes[] = {ui.chkASIC1, ui.chkASIC2, ui.chkASIC3, ui.chkASIC4,
                                        ui.chkASIC5, ui.chkASIC6, ui.chkASIC7, ui.chkASIC8};
        // Box n + 1 must match bit n of its mask.
        for (int n = 0; n < 8; ++n) {
            QCOMPARE(cardBoxes[n]->isChecked(), bool(cards & (1 << n)));
            QCOMPARE(asicBoxes[n]->isChecked(), bool(asics & (1 << n)));
        }
        // The probe reports reach the view only.
        const QStringList file = fileMessages(ui.txtLogFile->text());
        QCOMPARE(file.filter("Available KAVRIs:").size() + file.filter("ASICs Available:").size(), 0);
        QCOMPARE(file.last(), lines.last().startsWith("WARNING") ? lines.last() : "Get Available KAVRIs and ASICs...");
    }

    // No card answers the card probe: every box cleared, the mask 0, a line in dark red.
    void noCardAnswersTheProbe()
    {
        CtrlWindowBench bench(kUartCard);
        bench.writeOvtIni();
        auto window = bench.start();
        // The fault silences reads at address 8, the register named in the expected line.
        bench.control("fault silence link=uart: address=8 count=-1");
        // With the update flag set, a mask of 0 unchecks every card box.
        QCOMPARE(MainWindowInspector::availableKavris(*window, true), 0);
        QCOMPARE(viewMessages(*window).last(), QString("probe: No available KAVRIs. read 0x08, val=0x00"));
        QCOMPARE(MainWindowInspector::kavriMask(*window), 0);
        QVERIFY(!MainWindowInspector::ui(*window).chkKAVRI1->isChecked());
        // Without the update flag the boxes and masks stay.
        MainWindowInspector::ui(*window).chkKAVRI2->setChecked(true);
        QCOMPARE(MainWindowInspector::availableKavris(*window, false), 0);
        QVERIFY(MainWindowInspector::ui(*window).chkKAVRI2->isChecked());
    }

    // From the button, a firmware kind that differs from the checked ASIC
    // type checks the other radio and asks; a matching one or BaseMode asks nothing.
    void firmwareKindFromTheButton_data()
    {
        // The word goes into card 1's firmware-type register; the two booleans give the ASIC radio
        // checked before and after the click.
        QTest::addColumn<uint>("word");
        QTest::addColumn<bool>("sidecarBefore");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("sidecarAfter");
        QTest::addColumn<QStringList>("questions");
        QTest::newRow("ACADIA while SIDECAR") << 0xACDAu << true << "KAVRI firmware for ACADIA operation detected"
                                              << false << QStringList{kAcadiaQuestion};
        QTest::newRow("SIDECAR while ACADIA") << 0xAC1Eu << false << "KAVRI firmware for SIDECAR operation detected"
                                              << true << QStringList{kSidecarQuestion};
        QTest::newRow("ACADIA while ACADIA") << 0xACDAu << false << "KAVRI firmware for ACADIA operation detected"
                                             << false << QStringList{};
        QTest::newRow("BaseMode") << 0xBCDEu << true << "KAVRI firmware for BaseMode operation detected" << true
                                  << QStringList{};
    }

    void firmwareKindFromTheButton()
    {
        QFETCH(uint, word);
        QFETCH(bool, sidecarBefore);
        QFETCH(QString, line);
        QFETCH(bool, sidecarAfter);
        QFETCH(QStringList, questions);
        CtrlWindowBench bench(usbCard());
        bench.writeOvtIni();
        auto window = bench.start();
        Ui_MainWindow& ui = MainWindowInspector::ui(*window);
        (sidecarBefore ? ui.rdSIDECAR : ui.rdACADIA)->setChecked(true);
        bench.sim.setCardReg("A", 1, KAVRI_REG_FIRMWARE_TYPE, uint16_t(word));
        // Answering No declines the register table, but the radio has already switched, as
        // sidecarAfter shows.
        bench.dialogs.answer(QMessageBox::No);
        QTest::mouseClick(ui.btnInterface, Qt::LeftButton);
        // The firmware line comes fourth, after the check, connection and probe lines.
        QCOMPARE(lastRun(*window).mid(3), QStringList({line, "Checking interface succeeded"}));
        QCOMPARE(ui.rdSIDECAR->isChecked(), sidecarAfter);
        QCOMPARE(ui.rdACADIA->isChecked(), !sidecarAfter);
        QCOMPARE(bench.dialogs.texts(), questions);
    }

    // Start-up adopts ACADIA firmware without a question.
    void acadiaAtStartUpAsksNothing()
    {
        CtrlWindowBench bench(usbCard("acadia"));
        bench.writeOvtIni();
        auto window = bench.start();
        // Unlike detection from the button, start-up switches to ACADIA with no dialog.
        QVERIFY(MainWindowInspector::ui(*window).rdACADIA->isChecked());
        QVERIFY(run(*window).contains("KAVRI firmware for ACADIA operation detected"));
        QCOMPARE(bench.dialogs.shown().size(), 0);
    }

    // The firmware kind of cards that are not there: no valid firmware, no success line.
    void noValidFirmwareOnTheSelectedCards()
    {
        CtrlWindowBench bench(kUartCard);
        bench.writeOvtIni();
        auto window = bench.start();
        Ui_MainWindow& ui = MainWindowInspector::ui(*window);
        // The click on KAVRI1 unchecks it and the click on KAVRI2 checks it, so the selection is
        // only card 2, which the topology does not have.
        QTest::mouseClick(ui.chkKAVRI1, Qt::LeftButton);
        QTest::mouseClick(ui.chkKAVRI2, Qt::LeftButton);
        QTest::mouseClick(ui.btnInterface, Qt::LeftButton);
        // These lines come after the check and serial lines. The probe still finds only KAVRI1.
        QCOMPARE(lastRun(*window).mid(2), QStringList({"probe: Available KAVRIs: KAVRI1",
                                                       "No valid KAVRI firmware on KAVRI 2 detected!"}));
        QVERIFY(ui.rdCamLink->isChecked()); // the link is shown all the same
        QVERIFY(ui.rdCamLink->isEnabled());
    }
};

KAVRI_QTEST_MAIN(CtrlWindowCardsTest)
#include "test_ctrlwindow_cards.moc"
