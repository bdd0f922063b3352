// kavrictrl's Power Control and Telemetry tabs against the emulator: the
// words written and read back over each link, refused entries, failed
// read-backs, the question after the card changed, and the readings of the
// "M" buttons and the complete set, measured by the emulator's power model.
#include "consolebench.h"

#include "qtestmain.h"

#include <QLineEdit>
#include <QtTest>

namespace {

// Thirty-eight entry names, nineteen for each ASIC. The apply test's expected words assume this
// order matches each ASIC's word order: VRef at index 0, VDDAH at 1 to 3, and so on up to VddAux
// at 18.
const char* const kAllPowerFields[] = {
    "txtVRef1",    "txtVddaH1",   "txtVddaH1VL", "txtVddaH1CL", "txtVddaL1",   "txtVddaL1VL", "txtVddaL1CL",
    "txtVddH1",    "txtVddH1VL",  "txtVddH1CL",  "txtVddL1",    "txtVddL1VL",  "txtVddL1CL",  "txtVDDIO1",
    "txtVDDIO1VL", "txtVDDIO1CL", "txtVSSIO1",   "txtVSSIO1VL", "txtVddAux1",  "txtVRef2",    "txtVddaH2",
    "txtVddaH2VL", "txtVddaH2CL", "txtVddaL2",   "txtVddaL2VL", "txtVddaL2CL", "txtVddH2",    "txtVddH2VL",
    "txtVddH2CL",  "txtVddL2",    "txtVddL2VL",  "txtVddL2CL",  "txtVDDIO2",   "txtVDDIO2VL", "txtVDDIO2CL",
    "txtVSSIO2",   "txtVSSIO2VL", "txtVddAux2",
};

// Returns null when no line edit has that name. powerPanels relies on this to fall back to a
// checkbox lookup.
QLineEdit* field(ConsoleBench& c, const QString& name) { return c.window->findChild<QLineEdit*>(name); }
QCheckBox* box(ConsoleBench& c, const QString& name) { return c.window->findChild<QCheckBox*>(name); }

// Every entry 0, every box clear but the Ethernet module's power.
void clearPowerTab(ConsoleBench& c)
{
    for (const char* name : kAllPowerFields)
        field(c, name)->setText("0");
    // Clears every checkbox on the Power Control tab. chkGigE is checked only after this loop, so
    // it ends up on even if the loop cleared it.
    for (QCheckBox* b : c.ui().tabPwrControl->findChildren<QCheckBox*>())
        b->setChecked(false);
    c.ui().chkGigE->setChecked(true);
}

// Builds the expected frame text: the operation, the address as four lowercase hex digits, "/01",
// and "=value" in hex when a value is given. For example, frame("wc", 0x0321, 4095) gives
// "wc0321/01=fff". The default of -1 means "no value", so a negative word cannot be expressed.
QString frame(const char* op, int address, int value = -1)
{
    return QString("%1%2/01").arg(op).arg(address, 4, 16, QChar('0')) +
           (value < 0 ? QString() : "=" + QString::number(value, 16));
}

// The words a card's ASIC takes when every entry is 0: supplies at code
// 3792 (0 V), everything else 0.
QVector<int> zeroCodes()
{
    // Nineteen words per ASIC. Indices 1, 4, 7, 10, 13 and 18 hold supply codes, and all others
    // stay 0.
    QVector<int> codes(19, 0);
    for (int w : {1, 4, 7, 10, 13, 18})
        codes[w] = 3792;
    return codes;
}

// Each result reads "name=text" for a line edit, or "name=on"/"name=off" for a checkbox. The
// results keep the order of the names asked for.
QStringList powerPanels(ConsoleBench& c, const QStringList& names)
{
    QStringList out;
    for (const QString& n : names) {
        if (QLineEdit* f = field(c, n))
            out << n + "=" + f->text();
        else
            out << n + "=" + (box(c, n)->isChecked() ? "on" : "off");
    }
    return out;
}

} // namespace

// The power and telemetry cases, each with its own bench. Cases that need a fixed link or card
// contents set them up before start().
class CtrlWindowPowerTest : public QObject {
    Q_OBJECT

private slots:
    // initTestCase runs once before every case, so each window started later sees this application
    // version.
    void initTestCase() { QCoreApplication::setApplicationVersion(QStringLiteral("5.3")); }

    // One row for each of the first three console links, named after the link.
    void applyOverEachLink_data()
    {
        QTest::addColumn<int>("link");
        for (int i = 0; i < 3; ++i)
            QTest::newRow(kConsoleLinks[i].name) << i;
    }

    // Apply writes 38 DAC words and the three enables in order; the card's
    // supply then measures as set, and the read-back shows it again.
    void applyOverEachLink()
    {
        QFETCH(int, link);
        ConsoleBench c(link);
        c.start();
        c.control("telemetry A 1 busy 1");
        Ui_MainWindow& ui = c.ui();
        // Clears the tab first, so only the entries typed below differ from zero.
        clearPowerTab(c);
        field(c, "txtVRef1")->setText("4.095");
        // The leading space is accepted; the entry is reformatted later as 3.300.
        field(c, "txtVddaH1")->setText(" 3.3");
        field(c, "txtVddaH1VL")->setText("4.761");
        // 1023.8 becomes code 4095. It reads back as 1023.75, the value that code stands for, not
        // the typed one.
        field(c, "txtVddaH1CL")->setText("1023.8");
        field(c, "txtVddH2CL")->setText("511.9");
        // 1.0004 becomes code 1000 and shows as 1.000 both after apply and after read-back.
        field(c, "txtVSSIO2")->setText("1.0004");
        field(c, "txtVddAux2")->setText("4.089");
        // Together with chkGigE from clearPowerTab, these four boxes give the three enable words
        // expected below.
        for (const char* name : {"chk5V", "chkVDDAH1", "chkSenseVDDL2", "chkVddAux2"})
            box(c, name)->setChecked(true);
        // Only output that comes after this mark is returned by lines() and frames().
        c.mark();
        ui.btnSetVolt->click();
        QCOMPARE(c.lines(), QStringList({"Setting voltages to KAVRI succeeded"}));

        QVector<int> asic1 = zeroCodes(), asic2 = zeroCodes();
        // Expected words for each field typed above: VRef1 and VddaH1's two limits reach 4095, and
        // 3.3 V gives 732.
        asic1[0] = asic1[2] = asic1[3] = 4095;
        asic1[1] = 732;
        asic2[9] = 4095;
        asic2[16] = 1000;
        asic2[18] = 0;
        QStringList want;
        for (int w = 0; w < 19; ++w)
            want << frame("wc", 0x0321 + w, asic1[w]);
        for (int w = 0; w < 19; ++w)
            want << frame("wc", 0x0341 + w, asic2[w]);
        // The enables follow both DAC blocks, in the order 0x0320, 0x0340, 0x0300.
        want << frame("wc", 0x0320, 0x0001) << frame("wc", 0x0340, 0x8000) << frame("wc", 0x0300, 0x0203);
        QCOMPARE(c.frames(), want);
        // The cache holds 41 words: ASIC 1's 19, ASIC 2's 19, then the 0x0320, 0x0340 and 0x0300
        // enables.
        QVector<uint32_t> cache;
        for (int v : asic1 + asic2)
            cache << uint32_t(v);
        cache << 0x0001 << 0x8000 << 0x0203;
        QCOMPARE(MainWindowInspector::powerSettings(*c.window), cache);
        // After apply, the entries are rewritten with three decimals, including ones left at 0.
        QCOMPARE(powerPanels(c, {"txtVddaH1", "txtVSSIO2", "txtVddL1", "txtVddaH1CL"}),
                 QStringList({"txtVddaH1=3.300", "txtVSSIO2=1.000", "txtVddL1=0.000", "txtVddaH1CL=1023.800"}));

        // The supply is at 3.3 V: telemetry measures it so.
        c.mark();
        // Tab 4 holds the M_ measurement buttons.
        ui.tabWidget->setCurrentIndex(4);
        c.window->findChild<QPushButton*>("M_VDDAH1")->click();
        QCOMPARE(c.lines(), QStringList());
        QCOMPARE(field(c, "V_VDDAH1")->text(), QString("3.300"));
        QCOMPARE(field(c, "I_VDDAH1")->text(), QString("9.899")); // 3 mA per volt
        // Measuring an item writes 0 to its result register, here the voltage at 0x0400 and its
        // current 0x40 above.
        QVERIFY(c.frames().contains(frame("wc", 0x0400, 0)));
        QVERIFY(c.frames().contains(frame("wc", 0x0440, 0)));

        // And the read-back shows what was applied.
        clearPowerTab(c);
        c.mark();
        ui.btGetVolt->click();
        QCOMPARE(c.lines(), QStringList({"Reading KAVRI 1 voltage settings and power states succeeded"}));
        // (the measurement's last write may come in after the mark)
        QCOMPARE(c.frames().filter(QRegularExpression("^r")),
                 QStringList({"rc0321/01[19]", "rc0341/01[19]", "rc0300/01", "rc0320/01", "rc0340/01"}));
        // Values come from the card's codes, so the limits show as 1023.75 and 511.88. Boxes that
        // were not set stay off.
        QCOMPARE(powerPanels(c, {"txtVddaH1", "txtVddaH1CL", "txtVddH2CL", "txtVSSIO2", "txtVddAux2", "chk5V",
                                 "chkSenseVDDL2", "chkVDDAH2", "chkVddAux2", "chkVddAux1"}),
                 QStringList({"txtVddaH1=3.300", "txtVddaH1CL=1023.75", "txtVddH2CL=511.88", "txtVSSIO2=1.000",
                              "txtVddAux2=4.089", "chk5V=on", "chkSenseVDDL2=on", "chkVDDAH2=off", "chkVddAux2=on",
                              "chkVddAux1=off"}));
        // A read-back of the same words leaves the cache equal to what apply stored.
        QCOMPARE(MainWindowInspector::powerSettings(*c.window), cache);
    }

    void refusedEntryWritesNothing_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("refusal");
        // Entries are refused for NaN, infinity, negatives, values past a field's range, decimal
        // commas, blanks and non-numbers. For example, 4.096 is refused where 4.095 was accepted
        // for VRef1.
        QTest::newRow("ASIC 2 NaN") << "txtVddaH2" << "nan" << "Invalid VDDAH2 voltage";
        QTest::newRow("ASIC 2 negative") << "txtVRef2" << "-0.5" << "Invalid VRef2 voltage";
        QTest::newRow("ASIC 2 infinite") << "txtVddH2CL" << "inf" << "Invalid VDDH2 current limit";
        QTest::newRow("ASIC 2 VDDIO") << "txtVDDIO2" << "4.1" << "Invalid VDDIO2 voltage";
        QTest::newRow("ASIC 2 VSSIO limit") << "txtVSSIO2VL" << "4.096" << "Invalid VSSIO2 voltage limit";
        QTest::newRow("ASIC 1 VSSIO") << "txtVSSIO1" << "5" << "Invalid VSSIO voltage";
        QTest::newRow("ASIC 1 VSSIO limit") << "txtVSSIO1VL" << "-inf" << "Invalid VSSIO1 voltage limit";
        QTest::newRow("ASIC 1 above") << "txtVddaH1" << "4.09" << "Invalid VDDAH1 voltage";
        QTest::newRow("ASIC 1 decimal comma") << "txtVddaH1" << "3,3" << "Invalid VDDAH1 voltage";
        QTest::newRow("ASIC 1 current limit, decimal comma") << "txtVddaL1CL" << "1,5" << "Invalid VDDAL1 current limit";
        QTest::newRow("ASIC 2 blank") << "txtVddL2" << "" << "Invalid VDDL2 voltage";
        QTest::newRow("ASIC 2 not a number") << "txtVDDIO2CL" << "abc" << "Invalid VDDIO2 current limit";
    }

    // A refused entry, of either ASIC, leaves the card and the cache as they were.
    void refusedEntryWritesNothing()
    {
        QFETCH(QString, field);
        QFETCH(QString, entry);
        QFETCH(QString, refusal);
        ConsoleBench c;
        c.start();
        clearPowerTab(c);
        ::field(c, field)->setText(entry);
        c.mark();
        c.ui().btnSetVolt->click();
        QCOMPARE(c.lines(), QStringList({refusal}));
        // Writes are not answered: a read answered after the click shows that
        // none went before it.
        unsigned int word = 0;
        // The card does not answer writes. So if this direct read is the only frame after the
        // mark, no write went before it.
        QVERIFY(MainWindowInspector::kavri(*c.window)->ReadKAVRIReg(0x0300, word, 0x01));
        QCOMPARE(c.frames(), QStringList({"rc0300/01"}));
        // Nothing was applied in this case, so the cache must still hold 41 zeros.
        QCOMPARE(MainWindowInspector::powerSettings(*c.window), QVector<uint32_t>(41, 0));
        // A refused entry stays as typed, not reformatted.
        QCOMPARE(::field(c, field)->text(), entry);
    }

    void failedReadBack_data()
    {
        QTest::addColumn<int>("failing");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("frames");
        QTest::addColumn<QStringList>("shown");
        // The five reads of a full read-back, in the order they are sent.
        const QStringList all{"rc0321/01[19]", "rc0341/01[19]", "rc0300/01", "rc0320/01", "rc0340/01"};
        const QString enables = "Reading KAVRI 1 h0300/h0320/h0340 for power enable states failed: ";
        // A failure on ASIC 1's block keeps its shown 3.300. ASIC 2's word, now 0, shows as 4.089,
        // and the enables show the new, cleared states.
        QTest::newRow("0x0321") << 0x0321 << "Reading KAVRI 1 block 0x0321,len 19 for voltage settings failed: " << all
                                << QStringList({"txtVddaH1=3.300", "txtVddaH2=4.089", "chk5V=off", "chkVDDAH1=off",
                                                "chkVDDAH2=off"});
        QTest::newRow("0x0341") << 0x0341 << "Reading KAVRI 1 block 0x0341, len 19 for voltage settings failed: "
                                << all
                                << QStringList({"txtVddaH1=4.089", "txtVddaH2=3.300", "chk5V=off", "chkVDDAH1=off",
                                                "chkVDDAH2=off"});
        // A failure at 0x0300 stops the reads, so 0x0320 and 0x0340 are never asked and every
        // enable box keeps its "on".
        QTest::newRow("0x0300") << 0x0300 << enables << QStringList(all.mid(0, 3))
                                << QStringList({"txtVddaH1=4.089", "txtVddaH2=4.089", "chk5V=on", "chkVDDAH1=on",
                                                "chkVDDAH2=on"});
        // All five reads are sent. Only chkVDDAH2, whose 0x0340 read failed, keeps its earlier
        // state.
        QTest::newRow("0x0340") << 0x0340 << enables << all
                                << QStringList({"txtVddaH1=4.089", "txtVddaH2=4.089", "chk5V=off", "chkVDDAH1=off",
                                                "chkVDDAH2=on"});
    }

    // A part that could not be read keeps what the tab showed and what the
    // cache held; the rest is shown; no success line.
    void failedReadBack()
    {
        QFETCH(int, failing);
        QFETCH(QString, line);
        QFETCH(QStringList, frames);
        QFETCH(QStringList, shown);
        ConsoleBench c;
        // Before start, both ASICs' word 1 is set to 732 and every enable to a nonzero value, so
        // the first read-back has something to keep.
        for (const char* set : {"0x0322 732", "0x0342 732", "0x0300 3", "0x0320 1", "0x0340 1"})
            c.control(std::string("card A 1 set ") + set);
        c.start();
        Ui_MainWindow& ui = c.ui();
        // The first read-back fills the tab and the cache with the preset values.
        ui.btGetVolt->click();
        const QVector<uint32_t> before = MainWindowInspector::powerSettings(*c.window);
        QCOMPARE(before[1], 732u);
        // The card then changes behind the program, so any part that was kept still shows the old
        // value.
        for (const char* set : {"0x0322 0", "0x0342 0", "0x0300 2", "0x0320 0", "0x0340 0"})
            c.control(std::string("card A 1 set ") + set);
        // Leaves the given address unanswered once.
        c.control("fault silence address=" + std::to_string(failing) + " count=1");
        c.mark();
        ui.btGetVolt->click();
        const QStringList lines = c.lines();
        QCOMPARE(lines.size(), 1);
        // The line must carry a reason after the expected prefix.
        QVERIFY2(lines[0].startsWith(line) && lines[0].size() > line.size(), qPrintable(lines[0]));
        QCOMPARE(c.frames(), frames);
        QCOMPARE(powerPanels(c, {"txtVddaH1", "txtVddaH2", "chk5V", "chkVDDAH1", "chkVDDAH2"}), shown);
        const QVector<uint32_t> after = MainWindowInspector::powerSettings(*c.window);
        // Cache indices 1 and 20 are each ASIC's word 1, 40 is 0x0300 and 39 is 0x0340. Each keeps
        // its old value only when its own read failed, or, for 0x0340, when the reads stopped at
        // 0x0300.
        QCOMPARE(after[1], failing == 0x0321 ? 732u : 0u);
        QCOMPARE(after[20], failing == 0x0341 ? 732u : 0u);
        QCOMPARE(after[40], failing == 0x0300 ? 3u : 2u);
        QCOMPARE(after[39], failing == 0x0300 || failing == 0x0340 ? 1u : 0u);
    }

    // The tab fills itself at the first visit, asks when the card changed
    // behind the program, and asks nothing when it cannot tell.
    void tabSwitch()
    {
        ConsoleBench c;
        c.start();
        Ui_MainWindow& ui = c.ui();
        // The first visit to tab 1 reads the card without asking.
        ui.tabWidget->setCurrentIndex(1);
        QCOMPARE(c.lines(), QStringList({"Reading KAVRI 1 voltage settings and power states succeeded"}));
        QCOMPARE(c.bench.dialogs.shown().size(), 0);
        const QVector<uint32_t> first = MainWindowInspector::powerSettings(*c.window);
        QVERIFY(first != QVector<uint32_t>(41, 0));
        const QString shownBefore = field(c, "txtVddaL1")->text();

        // Leaves and re-enters the tab. The mark in between keeps only the re-entry's output.
        const auto revisit = [&] {
            ui.tabWidget->setCurrentIndex(0);
            c.mark();
            ui.tabWidget->setCurrentIndex(1);
        };
        // 0x0325 is ASIC 1's word 4, the one behind txtVddaL1.
        c.control("card A 1 set 0x0325 100");
        // The answer is queued before the question appears.
        c.bench.dialogs.answer(QMessageBox::No);
        revisit();
        QCOMPARE(c.bench.dialogs.shown().size(), 1);
        QCOMPARE(c.bench.dialogs.shown()[0].title, QString("OVT"));
        QCOMPARE(c.bench.dialogs.shown()[0].text, QString("Power settings are changed on KAVRI. Update GUI?\n"));
        QCOMPARE(field(c, "txtVddaL1")->text(), shownBefore);
        QCOMPARE(MainWindowInspector::powerSettings(*c.window), first);
        QCOMPARE(c.lines(), QStringList());

        // With "Yes", the tab and cache take the card's words, and code 100 shows as 3.981.
        c.bench.dialogs.answer(QMessageBox::Yes);
        revisit();
        QCOMPARE(c.bench.dialogs.shown().size(), 2);
        QCOMPARE(field(c, "txtVddaL1")->text(), QString("3.981"));
        QCOMPARE(MainWindowInspector::powerSettings(*c.window)[4], 100u);
        QCOMPARE(c.lines(), QStringList({"Reading KAVRI 1 voltage settings and power states succeeded"}));

        revisit(); // unchanged: nothing to ask
        QCOMPARE(c.bench.dialogs.shown().size(), 2);

        // A failed read tells nothing about the card: no question.
        c.control("card A 1 set 0x0325 200");
        // The ASIC 2 block read fails, so the program cannot tell whether the card changed. The
        // field keeps 3.981, and the failure line is the only output.
        c.control("fault silence address=0x0341 count=1");
        revisit();
        QCOMPARE(c.bench.dialogs.shown().size(), 2);
        QCOMPARE(field(c, "txtVddaL1")->text(), QString("3.981"));
        QCOMPARE(c.lines().size(), 1);
    }

    // Every "M" button measures its own item (and its current), shown in the
    // field the complete set fills for that item; the set asks the 79 items.
    void telemetryButtons()
    {
        ConsoleBench c;
        c.start();
        c.control("telemetry A 1 busy 1");
        // Each voltage item reads its own value: 0x0400 + k reads (k + 1) / 100 V.
        for (int k = 0; k <= 0x34; ++k)
            c.control("telemetry A 1 raw " + std::to_string(0x400 + k) + " " +
                      std::to_string(qRound((k + 1) / 100.0 / 5 * 65536)));
        Ui_MainWindow& ui = c.ui();
        ui.tabWidget->setCurrentIndex(4);
        c.mark();
        ui.btnMeasureAll->click();
        QCOMPARE(c.lines(), QStringList({"", "Wait.....", "Done"}));
        const QStringList setFrames = c.frames();
        QVERIFY(setFrames.contains("wc0484/01[6]=ffff=ff8f=ffff=1f=ffff=ff8f"));
        // A single 96-word read collects the results for the complete set.
        QVERIFY(setFrames.contains("rc0400/01[96]"));

        QMap<QString, QString> fromSet;
        const QList<QLineEdit*> fields = ui.tabAnalysis->findChildren<QLineEdit*>(QRegularExpression("^[VI]_"));
        QCOMPARE(fields.size(), 79);
        // Every field is recorded and then cleared, so each button's click below shows exactly
        // which fields it fills.
        for (QLineEdit* f : fields) {
            QVERIFY2(!f->text().isEmpty(), qPrintable(f->objectName()));
            fromSet[f->objectName()] = f->text();
            f->clear();
        }
        QCOMPARE(fromSet["V_FPGA"], QString("0.250")); // 0x0418 reads 25 / 100 V
        QCOMPARE(fromSet["I_FPGA"], QString("449.9")); // 450 mA as the card codes it
        QCOMPARE(fromSet["I_GIGE_3p3"], QString("259.9")); // the set's divisor for 0x045D

        const QList<QPushButton*> buttons = ui.tabAnalysis->findChildren<QPushButton*>(QRegularExpression("^M_"));
        QCOMPARE(buttons.size(), 50);
        int pairs = 0;
        for (QPushButton* b : buttons) {
            c.mark();
            b->click();
            QCOMPARE(c.lines(), QStringList());
            QStringList items;
            for (const QString& f : c.frames())
                if (f.startsWith("wc04") && f.endsWith("=0") && f.mid(2, 4).toInt(nullptr, 16) < 0x0460)
                    items << f.mid(2, 4); // a write of 0 to a result register measures it
            QStringList filled;
            for (QLineEdit* f : fields)
                if (!f->text().isEmpty()) {
                    filled << f->objectName();
                    if (f->objectName().startsWith("V_"))
                        QCOMPARE(f->text(), fromSet[f->objectName()]);
                    f->clear();
                }
            QVERIFY2(items.size() == filled.size() && !items.isEmpty(), qPrintable(b->objectName()));
            const int item = items[0].toInt(nullptr, 16);
            // Two items per button are a voltage and its current, 0x40 apart.
            if (items.size() == 2) {
                ++pairs;
                QCOMPARE(items[1].toInt(nullptr, 16), item + 0x40);
            }
            // The voltage shown is the one the item reads.
            const QString volts = QString::number((item - 0x400 + 1) / 100.0, 'f', 3);
            QVERIFY2(fromSet.value(filled.filter(QRegularExpression("^V_")).value(0)) == volts,
                     qPrintable(b->objectName() + " " + volts));
        }
        // 29 buttons measure a pair, and the other 21 measure a single item.
        QCOMPARE(pairs, 29);
    }

    // Without a card no button does card I/O.
    void telemetryWithoutCard()
    {
        CtrlWindowBench bench(cardBus("A", "0x0101", "sidecar"));
        bench.writeOvtIni();
        auto window = bench.start();
        // A handle of 0 means no card was opened.
        QCOMPARE(MainWindowInspector::cardHandle(*window), 0);
        Ui_MainWindow& ui = MainWindowInspector::ui(*window);
        // Messages already shown are skipped, so only those from the clicks below are counted.
        const int start = viewMessages(*window).size();
        for (QPushButton* b : ui.tabAnalysis->findChildren<QPushButton*>(QRegularExpression("^M_")))
            b->click();
        ui.btnMeasureAll->click();
        ui.btnSetVolt->click();
        ui.btGetVolt->click();
        const QStringList lines = viewMessages(*window).mid(start);
        // The counts match the 29 paired and 21 single buttons counted in telemetryButtons, each
        // plus one.
        QCOMPARE(lines.count("Reading voltages failed - No interface available"), 29 + 1);
        QCOMPARE(lines.count("Getting voltages failed - No interface available"), 21 + 1);
        QCOMPARE(bench.frames(), QStringList());
    }

    // "Set" hands the five choices to the card; the tab reads them back.
    void telemetryConfiguration()
    {
        ConsoleBench c;
        c.start();
        Ui_MainWindow& ui = c.ui();
        // Five distinct choices. "AUTO" is at index 4, as the read-back below shows.
        ui.sltVSampleRate->setCurrentIndex(2);
        ui.sltVAvg->setCurrentIndex(1);
        ui.sltISampleRate->setCurrentIndex(3);
        ui.sltIAvg->setCurrentIndex(0);
        ui.sltGndRef->setCurrentText("AUTO");
        ui.btnTLMConfig->click();
        QCOMPARE(c.lines(), QStringList({"Telemetry confiugraiton succeeded"}));
        // The boxes are reset so that only the tab visit's read-back can restore the choices.
        for (QComboBox* b : {ui.sltVSampleRate, ui.sltVAvg, ui.sltISampleRate, ui.sltIAvg, ui.sltGndRef})
            b->setCurrentIndex(0);
        ui.tabWidget->setCurrentIndex(4);
        QCOMPARE(QVector<int>({ui.sltVSampleRate->currentIndex(), ui.sltVAvg->currentIndex(),
                               ui.sltISampleRate->currentIndex(), ui.sltIAvg->currentIndex(),
                               ui.sltGndRef->currentIndex()}),
                 QVector<int>({2, 1, 3, 0, 4}));

        // A failed set changes no field.
        c.control("fault silence address=0x0481 count=-1");
        // The marker text shows whether the failed set wrote anything into the field.
        field(c, "V_FPGA")->setText("x");
        c.mark();
        ui.btnMeasureAll->click();
        const QStringList lines = c.lines();
        // The first two lines match the successful set's; the third line is the failure.
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[2].startsWith("Reading telemetries failed. "), qPrintable(lines[2]));
        QCOMPARE(field(c, "V_FPGA")->text(), QString("x"));
    }
};

// Runs every private slot of the class as one test program.
KAVRI_QTEST_MAIN(CtrlWindowPowerTest)
#include "test_ctrlwindow_power.moc"
