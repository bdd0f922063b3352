// kavrictrl's Manual Command tab against the emulator: register rows over
// each link, bulk reads and writes with failures, row edits, the ASIC-type
// radios, the ASIC reset, blocks and the ACADIA address increment; the
// register traffic compared in the card's journal.
#include "consolebench.h"

#include "qtestmain.h"

#include <QtTest>

namespace {

// Clears the selection, then selects each listed row whole, through its first-column index and the
// Rows flag.
void selectRows(QTableWidget* table, const QList<int>& rows)
{
    table->clearSelection();
    for (int r : rows)
        table->selectionModel()->select(table->model()->index(r, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Rows of the current selection, sorted so that comparisons don't depend on the order in which the
// selection model reports them.
QList<int> selected(QTableWidget* table)
{
    QList<int> rows;
    for (const QModelIndex& i : table->selectionModel()->selectedRows())
        rows << i.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Two acquisition groups in acquire.ini form, separated by a blank line: High with reset polarity
// 1 and Low with 0. asicReset picks them by combo index 0 and 1.
const char* const kGroups = "NAME: High\nRESETPOLARITY: 1\n\nNAME: Low\nRESETPOLARITY: 0\n";

} // namespace

// Each slot builds its own ConsoleBench and checks both the log lines and the register frames the
// card's journal records.
class CtrlWindowConsoleTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setApplicationVersion(QStringLiteral("5.3")); }

    // One data row for each of the first three kConsoleLinks, named after the link.
    void rowsOverEachLink_data()
    {
        QTest::addColumn<int>("link");
        for (int i = 0; i < 3; ++i)
            QTest::newRow(kConsoleLinks[i].name) << i;
    }

    // Single-row writes and reads, their limits, and Rd All in both ASIC
    // modes, over each link.
    void rowsOverEachLink()
    {
        QFETCH(int, link);
        ConsoleBench c(link);
        c.start();
        Ui_MainWindow& ui = c.ui();
        // Rows are address, written value and the check column. Under SIDECAR the check makes a
        // row 24-bit, so 0x7000 takes ffffff while the unchecked 6FFF does not; " 6001 " is
        // trimmed.
        c.setRows(ui.tblASIC, {{"7000", "ffffff", true}, {"6FFF", "ffffff"}, {" 6001 ", "8002"}});
        // 10000 is one past the largest 16-bit value, so the second card row is refused.
        c.setRows(ui.tblKAVRI, {{"0700", "1234"}, {"0701", "10000"}});
        ui.chkDMA->setChecked(true);
        c.mark();
        for (int r = 0; r < 3; ++r)
            c.rowButton(ui.tblASIC, r, false)->click();
        for (int r = 0; r < 2; ++r)
            c.rowButton(ui.tblKAVRI, r, false)->click();
        // Each refused row logs "Invalid written value" and sends nothing.
        QCOMPARE(c.lines(), QStringList({"Writing ASIC 0x7000 with val 0xffffff succeeded", "Invalid written value",
                                         "Writing ASIC 0x6001 with val 0x8002 succeeded",
                                         "Writing KAVRI 1 0x0700 with val 0x1234 succeeded", "Invalid written value"}));
        // As these expectations show, ra and wa mark ASIC traffic and rc and wc card traffic, +24
        // marks a 24-bit access, +dma appears while the DMA box is checked, and the value follows
        // "=".
        QCOMPARE(c.frames(true), QStringList({"wa7000+24+dma/01=ffffff", "wa6001+dma/01=8002", "wc0700/01=1234"}));

        c.mark();
        ui.chkDMA->setChecked(false);
        ui.btnRdAllASICs->click();
        ui.btnRdAllKAVRIs->click();
        // Rd All reads every row, including 6FFF whose write was refused, and reports the count.
        QCOMPARE(c.lines(), QStringList({"Reading 3 registers succeeded", "Reading 2 registers succeeded"}));
        QCOMPARE(c.frames(true),
                 QStringList({"ra7000+24/01", "ra6fff/01", "ra6001/01", "rc0700/01", "rc0701/01"}));
        // 6FFF reads back 0000 because nothing was written there.
        QCOMPARE(c.column(ui.tblASIC, 2), QStringList({"ffffff", "0000", "8002"}));
        QCOMPARE(c.column(ui.tblKAVRI, 2), QStringList({"1234", "0000"}));

        // ACADIA: 16 bits everywhere, the row's check is the mSPI bit.
        c.bench.dialogs.answer(QMessageBox::No);
        // No answers "Update register table registers?", keeping the rows; setRows then replaces
        // them.
        ui.rdACADIA->click();
        // Under ACADIA every value is 16 bits, so ffffff and 10000 are refused even on a checked
        // row.
        c.setRows(ui.tblASIC, {{"7000", "ffffff", true}, {"7000", "10000"}, {"7001", "ffff", true}, {"7002", "1"}});
        c.mark();
        for (int r = 0; r < 4; ++r)
            c.rowButton(ui.tblASIC, r, false)->click();
        // The row's read button; it reads back ffff into column 2.
        c.rowButton(ui.tblASIC, 2, true)->click();
        QCOMPARE(c.lines(), QStringList({"Invalid written value", "Invalid written value",
                                         "Writing ASIC 0x7001 with val 0xffff succeeded",
                                         "Writing ASIC 0x7002 with val 0x0001 succeeded",
                                         "Reading ASIC 0x7001 succeeded"}));
        // A checked row's traffic carries +dma even though the DMA box is off. The value 1 goes
        // out as 1, while the log pads it to 0x0001.
        QCOMPARE(c.frames(true), QStringList({"wa7001+dma/01=ffff", "wa7002/01=1", "ra7001+dma/01"}));
        QCOMPARE(ui.tblASIC->item(2, 2)->text(), QString("ffff"));
    }

    // Bulk operations try every row and report the last failure alone.
    void bulkFailures()
    {
        ConsoleBench c;
        c.start();
        Ui_MainWindow& ui = c.ui();
        // With count=-1, reads of 0x6900 stay unanswered through every read below.
        c.control("fault silence address=0x6900 count=-1");
        c.setRows(ui.tblASIC, {{"6900", "1"}, {"6901", "2"}, {"zz", "3"}});
        c.mark();
        ui.btnRdAllASICs->click();
        // Only the last failure is logged, here the unparsable zz row, which sends no frame.
        QCOMPARE(c.lines(), QStringList({"Invalid register 0"}));
        QCOMPARE(c.frames(), QStringList({"ra6900/01", "ra6901/01"}));
        // Every read column shows 0000, including the failed 6900 and the unparsable row.
        QCOMPARE(c.column(ui.tblASIC, 2), QStringList({"0000", "0000", "0000"}));

        c.setRows(ui.tblASIC, {{"zz", "1"}, {"6900", "2"}, {"6901", "3"}});
        c.mark();
        ui.btnRdAllASICs->click();
        const QStringList failed = c.lines();
        QCOMPARE(failed.size(), 1);
        // With zz first, the last failure is 6900's. The prefix "reading ASIC 0x6900 failed " is
        // 27 characters long, so the length check demands a reason after it.
        QVERIFY2(failed[0].startsWith("reading ASIC 0x6900 failed ") && failed[0].size() > 27, qPrintable(failed[0]));

        c.setRows(ui.tblASIC, {{"6901", "xyz"}, {"6902", "3"}});
        c.mark();
        ui.btnWrtAllASICs->click();
        // xyz is refused without a frame, and 6902 is still written.
        QCOMPARE(c.lines(), QStringList({"Invalid written value"}));
        QCOMPARE(c.frames(), QStringList({"wa6902/01=3"}));

        c.setRows(ui.tblKAVRI, {{"0700", "1"}, {"0701", "2"}});
        c.mark();
        ui.btnWrtAllKAVRIs->click();
        QCOMPARE(c.lines(), QStringList({"2 registers written successfully"}));
        QCOMPARE(c.frames(), QStringList({"wc0700/01=1", "wc0701/01=2"}));

        c.setRows(ui.tblKAVRI, {});
        c.mark();
        ui.btnRdAllKAVRIs->click();
        ui.btnWrtAllKAVRIs->click();
        // Empty tables succeed with a count of 0 and send nothing.
        QCOMPARE(c.lines(), QStringList({"Reading 0 registers succeeded", "0 registers written successfully"}));
        QCOMPARE(c.frames(), QStringList());

        // The selection's R and W log each row.
        c.setRows(ui.tblKAVRI, {{"0700", "5"}, {"0701", "6"}, {"0702", "7"}});
        // Only rows 0 and 2 are selected, so 0x0701 stays unwritten.
        selectRows(ui.tblKAVRI, {0, 2});
        c.mark();
        ui.btnWrtSelKAVRIs->click();
        QCOMPARE(c.lines(), QStringList({"Writing KAVRI 1 0x0700 with val 0x0005 succeeded",
                                         "Writing KAVRI 1 0x0702 with val 0x0007 succeeded"}));
        QCOMPARE(c.frames(), QStringList({"wc0700/01=5", "wc0702/01=7"}));
    }

    // Add, Remove, Up and Dwn on selections; nothing selected moves nothing.
    void rowEdits()
    {
        ConsoleBench c;
        c.start();
        Ui_MainWindow& ui = c.ui();
        QTableWidget* t = ui.tblASIC;
        c.setRows(t, {});
        ui.btnAddASICReg->click(); // an empty SIDECAR table: an unchecked row of 16 bits
        // Four zero digits, as for a 16-bit row.
        QCOMPARE(c.column(t, 1), QStringList({"0000"}));
        QCOMPARE(t->item(0, 3)->checkState(), Qt::Unchecked);

        c.setRows(t, {{"0001", "a"}, {"0002", "b"}, {"0003", "c", true}, {"0004", "d"}, {"00ff", "e"}});
        ui.btnAddASICReg->click(); // no selection: after the last row
        // With no selection the new row goes last, at the last address plus one: 00ff gives 0100,
        // with the default 0000 value.
        QCOMPARE(c.column(t, 0), QStringList({"0001", "0002", "0003", "0004", "00ff", "0100"}));
        selectRows(t, {2});
        ui.btnAddASICReg->click(); // after the selected row, copying its check: a 24-bit row
        // The new address is the selected row's 0003 plus one, so 0004 now appears twice.
        QCOMPARE(c.column(t, 0), QStringList({"0001", "0002", "0003", "0004", "0004", "00ff", "0100"}));
        QCOMPARE(t->item(3, 1)->text(), QString("000000"));
        QCOMPARE(t->item(3, 3)->checkState(), Qt::Checked);
        // The selection moves to the added row.
        QCOMPARE(selected(t), QList<int>({3}));

        const QStringList before = c.column(t, 1);
        t->clearSelection();
        ui.btnMoveUpASICReg->click();
        ui.btnMoveDownASICReg->click();
        // With nothing selected, both moves leave every value in place.
        QCOMPARE(c.column(t, 1), before);

        selectRows(t, {2, 3, 4});
        // Rows 2 to 4 move up together and row 1 drops below them; values and checks move with
        // their rows, and the selection follows.
        ui.btnMoveUpASICReg->click();
        QCOMPARE(c.column(t, 0), QStringList({"0001", "0003", "0004", "0004", "0002", "00ff", "0100"}));
        QCOMPARE(c.column(t, 1), QStringList({"a", "c", "000000", "d", "b", "e", "0000"}));
        QCOMPARE(t->item(1, 3)->checkState(), Qt::Checked);
        QCOMPARE(t->item(4, 3)->checkState(), Qt::Unchecked);
        QCOMPARE(selected(t), QList<int>({1, 2, 3}));

        selectRows(t, {0, 1});
        ui.btnMoveUpASICReg->click(); // the first row cannot go up
        // Row 1 cannot pass the selected row 0 either, so nothing moves.
        QCOMPARE(c.column(t, 0), QStringList({"0001", "0003", "0004", "0004", "0002", "00ff", "0100"}));
        selectRows(t, {5, 6});
        ui.btnMoveDownASICReg->click(); // nor the last down
        QCOMPARE(c.column(t, 0), QStringList({"0001", "0003", "0004", "0004", "0002", "00ff", "0100"}));
        selectRows(t, {0, 4});
        // Separate rows each swap with the row below: 0001 with 0003, and 0002 with 00ff.
        ui.btnMoveDownASICReg->click();
        QCOMPARE(c.column(t, 0), QStringList({"0003", "0001", "0004", "0004", "00ff", "0002", "0100"}));
        QCOMPARE(selected(t), QList<int>({1, 5}));

        selectRows(t, {1, 3, 5});
        ui.btnRemoveASICReg->click();
        // Removes 0001, the second 0004 and 0002.
        QCOMPARE(c.column(t, 0), QStringList({"0003", "0004", "00ff", "0100"}));
        // Row edits stay in the table and send no traffic.
        QCOMPARE(c.frames(), QStringList());
    }

    // The radios switch the tab, tell the card-access object the firmware
    // kind and ask whether to load the type's file.
    void asicTypeRadios()
    {
        ConsoleBench c;
        // Each type's file holds different rows, which shows which file the tables hold.
        c.writeFile("sidecar.ini", "[Application.ASIC_Registers]\nASIC\\1\\REG=6900\nASIC\\size=1\n");
        c.writeFile("acadia.ini", "[Application.ASIC_Registers]\nASIC\\1\\REG=5000\nASIC\\2\\REG=5001\nASIC\\size=2\n");
        c.start();
        Ui_MainWindow& ui = c.ui();
        QCOMPARE(c.column(ui.tblASIC, 0), QStringList({"6900"}));
        c.bench.dialogs.clear();
        c.bench.dialogs.answer(QMessageBox::Yes);
        ui.rdACADIA->click();
        // The switch asks exactly one question, and Yes loads the two rows from acadia.ini.
        QCOMPARE(c.bench.dialogs.shown().size(), 1);
        QCOMPARE(c.bench.dialogs.shown()[0].title, QString("Select ASIC "));
        QCOMPARE(c.bench.dialogs.shown()[0].text, QString("Update register table registers?"));
        QCOMPARE(c.column(ui.tblASIC, 0), QStringList({"5000", "5001"}));
        QCOMPARE(ui.tblASIC->horizontalHeaderItem(3)->text(), QString("mSPI"));
        QCOMPARE(ui.chkDMA->text(), QString("mSPI\nBlk R/W"));
        QVERIFY(!ui.chkACADIAAddrInc->isHidden());
        QVERIFY(ui.chkASICRd24bit->isHidden());
        QCOMPARE(MainWindowInspector::kavri(*c.window)->m_firmwareType, (unsigned short)KAVRI_FW_ACADIA);
        // Switching reads card register 0x0102, the word behind the ACADIA address-increment box.
        QCOMPARE(c.frames(), QStringList({"rc0102/01"}));

        // The checked radio asks again; No keeps the tables.
        c.bench.dialogs.answer(QMessageBox::No);
        // Clicking the radio that is already checked asks again.
        ui.rdACADIA->click();
        QCOMPARE(c.bench.dialogs.shown().size(), 2);
        QCOMPARE(c.column(ui.tblASIC, 0), QStringList({"5000", "5001"}));

        c.bench.dialogs.answer(QMessageBox::No);
        ui.rdSIDECAR->click();
        // Switching back with No still sets the SIDECAR kind and labels, while the ACADIA rows
        // stay.
        QCOMPARE(MainWindowInspector::kavri(*c.window)->m_firmwareType, (unsigned short)KAVRI_FW_SIDECAR);
        QCOMPARE(ui.tblASIC->horizontalHeaderItem(3)->text(), QString("24Bit"));
        QVERIFY(ui.chkACADIAAddrInc->isHidden());
        QCOMPARE(ui.chkDMA->text(), QString("DMA"));
    }

    // After a switch answered No the tables still hold the first type's
    // registers: Save and the close write them to the file they came from.
    void tablesKeepTheirFile()
    {
        ConsoleBench c;
        const QString acadia = "[Application.ASIC_Registers]\nASIC\\1\\REG=5000\nASIC\\size=1\n";
        c.writeFile("sidecar.ini", "[Application.ASIC_Registers]\nASIC\\1\\REG=6900\nASIC\\1\\WVAL=0001\nASIC\\size=1\n");
        c.writeFile("acadia.ini", acadia);
        c.start();
        Ui_MainWindow& ui = c.ui();
        c.bench.dialogs.answer(QMessageBox::No);
        ui.rdACADIA->click();
        // Edits the SIDECAR row that is still shown under the ACADIA radio.
        ui.tblASIC->item(0, 1)->setText("0042");
        c.bench.dialogs.clear();
        c.bench.dialogs.answer(QMessageBox::Yes);
        c.mark();
        ui.btnSaveManualReg->click();
        const QString sidecarPath = c.path("sidecar.ini");
        QCOMPARE(c.bench.dialogs.shown()[0].title, QString("OVT "));
        // The confirmation names sidecar.ini, not acadia.ini.
        QCOMPARE(c.bench.dialogs.shown()[0].text, "Update " + sidecarPath + "?");
        QCOMPARE(c.lines(), QStringList({"Saving " + sidecarPath + " succeeded"}));
        QSettings sidecar(sidecarPath, QSettings::IniFormat);
        // QSettings writes "/" in a key as "\" inside the INI section, so this reads the file's
        // ASIC\1\WVAL.
        QCOMPARE(sidecar.value("Application.ASIC_Registers/ASIC/1/WVAL").toString(), QString("0042"));

        ui.tblASIC->item(0, 1)->setText("0043");
        c.bench.dialogs.clear();
        // One Yes for each prompt the close raises, the manual register save among them.
        for (int i = 0; i < 3; ++i)
            c.bench.dialogs.answer(QMessageBox::Yes);
        QVERIFY(c.window->close());
        QVERIFY(c.bench.dialogs.texts().contains("Save Manual Register config file " + sidecarPath + "?"));
        // sync() picks up the file the close rewrote, which this object's cached value would
        // otherwise hide.
        sidecar.sync();
        QCOMPARE(sidecar.value("Application.ASIC_Registers/ASIC/1/WVAL").toString(), QString("0043"));
        QFile file(c.path("acadia.ini"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // acadia.ini is untouched, byte for byte.
        QCOMPARE(QString::fromUtf8(file.readAll()), acadia);
    }

    void asicReset_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<int>("group"); // -1: none; 2: a name typed into the box
        QTest::addColumn<QStringList>("frames");
        // The reset reads 0x0210 and then pulses it. SIDECAR high writes 8 then 0, low writes 0
        // then 8, and ACADIA writes 1 where SIDECAR writes 8.
        QTest::newRow("SIDECAR, high") << "sidecar" << 0 << QStringList({"rc0210/01", "wc0210/01=8", "wc0210/01=0"});
        QTest::newRow("SIDECAR, low") << "sidecar" << 1 << QStringList({"rc0210/01", "wc0210/01=0", "wc0210/01=8"});
        QTest::newRow("ACADIA, high") << "acadia" << 0 << QStringList({"rc0210/01", "wc0210/01=1", "wc0210/01=0"});
        // -1 leaves the combo with no current item.
        QTest::newRow("no group") << "sidecar" << -1 << QStringList();
        // A typed name that is not in acquire.ini has no polarity.
        QTest::newRow("typed group") << "sidecar" << 2 << QStringList();
    }

    // The pulse takes the chosen group's polarity, on the firmware's bit;
    // without a group there is nothing to pulse.
    void asicReset()
    {
        QFETCH(QString, firmware);
        QFETCH(int, group);
        QFETCH(QStringList, frames);
        ConsoleBench c(kConsoleUsb, firmware.toStdString());
        c.writeFile("acquire.ini", kGroups);
        c.start();
        Ui_MainWindow& ui = c.ui();
        // The two groups from kGroups.
        QCOMPARE(ui.AcqSelect->count(), 2);
        if (group == 2)
            ui.AcqSelect->addItem("typed");
        ui.AcqSelect->setCurrentIndex(group);
        c.mark();
        ui.btnReset->click();
        // Both failure cases log the same text and send no frame, not even the read.
        const QStringList lines =
            frames.isEmpty()
                ? QStringList({"", "Reset ASICs, wait....", "", "Failed: No acquisition group selected for the reset polarity"})
                : QStringList({"", "Reset ASICs, wait....", "Succeeded. Please reload ASIC firmware for operation"});
        QCOMPARE(c.lines(), lines);
        QCOMPARE(c.frames(), frames);
    }

    void blocks_data()
    {
        QTest::addColumn<QString>("panel"); // "asic read", "card read", "asic write", "card write"
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("data");   // length or values
        QTest::addColumn<bool>("bits24");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QStringList>("frames");
        // Length and address limits are checked before any traffic.
        const QString lengthError = "Invalid block length. Expect [1, FFFF]";
        // The emulator holds abc at 6900 and 12 at 6901, as set in blocks(); the third word reads
        // 0000. Each value prints as four hex digits followed by ", ".
        QTest::newRow("ASIC read") << "asic read" << "6900" << "3" << false
                                   << QStringList({"", "Blk read 0x6900 len 3:  0abc, 0012, 0000, "})
                                   << QStringList({"ra6900/01[3]"});
        // The 24-bit read box widens each value to six digits. The address is echoed as typed,
        // space included, but the frame carries it trimmed.
        QTest::newRow("ASIC read, 24 bits") << "asic read" << " 6900" << "2" << true
                                            << QStringList({"", "Blk read 0x 6900 len 2:  000abc, 000012, "})
                                            << QStringList({"ra6900+24/01[2]"});
        QTest::newRow("length 0") << "asic read" << "6900" << "0" << false << QStringList({"", lengthError})
                                  << QStringList();
        QTest::newRow("length abc") << "asic read" << "6900" << "abc" << false << QStringList({"", lengthError})
                                    << QStringList();
        // 65536 is 0x10000, one past FFFF.
        QTest::newRow("length 65536") << "card read" << "0700" << "65536" << false << QStringList({"", lengthError})
                                      << QStringList();
        QTest::newRow("address 10000") << "card read" << "10000" << "3" << false
                                       << QStringList({"", "Invalid block address. Expect [0, FFFF]"}) << QStringList();
        QTest::newRow("card read") << "card read" << "0700" << "2" << false
                                   << QStringList({"", "Blk read 0x0700 len 2:  0055, 0000, "})
                                   << QStringList({"rc0700/01[2]"});
        // CRLF line ends split like plain ones.
        QTest::newRow("ASIC write, CRLF") << "asic write" << "6000" << "1\r\n2\r\n3" << false
                                          << QStringList({"", "Writing ASIC block succeeded"})
                                          << QStringList({"wa6000/01[3]=1=2=3"});
        // bits24 sets only the read box; this write still goes out as 24-bit.
        QTest::newRow("ASIC write, 24 bits") << "asic write" << "7000" << "ffffff\n123456\n" << false
                                             << QStringList({"", "Writing ASIC block succeeded"})
                                             << QStringList({"wa7000+24/01[2]=ffffff=123456"});
        // The empty line is refused with nothing after "Invalid line ", and no blank line comes
        // before it.
        QTest::newRow("ASIC write, empty line") << "asic write" << "6000" << "1\n\n2" << false
                                                << QStringList({"Invalid line "}) << QStringList();
        // 10000 does not fit in 16 bits at 6fff.
        QTest::newRow("ASIC write, value too large") << "asic write" << "6fff" << "1\n10000" << false
                                                     << QStringList({"Invalid line 10000"}) << QStringList();
        QTest::newRow("ASIC write, bad address") << "asic write" << "1x" << "1" << false
                                                 << QStringList({"", "Invalid block 1x"}) << QStringList();
        QTest::newRow("card write, CRLF") << "card write" << "0700" << "1\r\n2\r\n" << false
                                          << QStringList({"", "Writing KAVRI 1 block succeeded"})
                                          << QStringList({"wc0700/01[2]=1=2"});
        // Card block writes refuse the address 0000.
        QTest::newRow("card write, address 0") << "card write" << "0000" << "1" << false
                                               << QStringList({"", "Invalid block 0000"}) << QStringList();
        QTest::newRow("card write, no data") << "card write" << "0700" << "" << false
                                             << QStringList({"", "Invalid block 0700"}) << QStringList();
        // Bad card data names the value, again without a blank line before it.
        QTest::newRow("card write, 10000") << "card write" << "0700" << "1\n10000" << false
                                           << QStringList({"Invalid block data 10000"}) << QStringList();
    }

    void blocks()
    {
        QFETCH(QString, panel);
        QFETCH(QString, address);
        QFETCH(QString, data);
        QFETCH(bool, bits24);
        QFETCH(QStringList, lines);
        QFETCH(QStringList, frames);
        ConsoleBench c;
        c.start();
        Ui_MainWindow& ui = c.ui();
        // Values for the read rows to return.
        c.control("asic A 1 set 0x6900 0xabc");
        c.control("asic A 1 set 0x6901 0x12");
        c.control("card A 1 set 0x0700 0x55");
        // bits24 drives only the ASIC read box.
        ui.chkASICRd24bit->setChecked(bits24);
        c.mark();
        if (panel == "asic read") {
            ui.txtASICBlkRdAddr->setText(address);
            ui.txtASICBlkLen->setText(data);
            ui.btnASICBlkRead->click();
        } else if (panel == "card read") {
            ui.txtKAVRIBlkRdAddr->setText(address);
            ui.txtKAVRIBlkLen->setText(data);
            ui.btnKAVRIBlkRead->click();
        } else if (panel == "asic write") {
            ui.txtASICBlkWrtAddr->setText(address);
            ui.txtASICBlockData->setPlainText(data);
            ui.btnASICBlkWrite->click();
        } else {
            ui.txtKAVRIBlkWrtAddr->setText(address);
            ui.txtKAVRIBlockData->setPlainText(data);
            ui.btnKAVRIBlkWrite->click();
        }
        QCOMPARE(c.lines(), lines);
        QCOMPARE(c.frames(true), frames);
    }

    void widthFollowsTheWrittenKind_data()
    {
        QTest::addColumn<QString>("kind"); // control line that leaves the card-access object without SIDECAR
        // Silences the kind query once.
        QTest::newRow("kind query fails") << "fault silence address=0xfffb count=1";
        // The card answers 0xbcde at the kind address, the case the row name calls BaseMode
        // firmware.
        QTest::newRow("BaseMode firmware") << "card A 1 set 0xfffb 0xbcde";
    }

    // With the SIDECAR radio still checked but another kind stored, ASIC
    // writes go out as 16 bits: a wider value is refused, never cut. Once the
    // kind is SIDECAR again, the same value goes out whole.
    void widthFollowsTheWrittenKind()
    {
        QFETCH(QString, kind);
        ConsoleBench c;
        c.start();
        Ui_MainWindow& ui = c.ui();
        // With no files listed, Load Select only queries the kind.
        ui.lstLoadFiles->clear();
        ui.chkDMA->setChecked(false);
        c.control(kind.toStdString());
        ui.btnLoadSelect->click(); // no files: just the kind query
        // The radio does not follow the stored kind.
        QVERIFY(ui.rdSIDECAR->isChecked());
        QVERIFY(MainWindowInspector::kavri(*c.window)->m_firmwareType != KAVRI_FW_SIDECAR);

        // Both rows are checked; 123456 needs 24 bits and ffff does not.
        c.setRows(ui.tblASIC, {{"7000", "123456", true}, {"7001", "ffff", true}});
        ui.txtASICBlkWrtAddr->setText("7000");
        c.mark();
        c.rowButton(ui.tblASIC, 0, false)->click();
        ui.btnWrtAllASICs->click();
        ui.txtASICBlockData->setPlainText("1\n123456");
        ui.btnASICBlkWrite->click();
        ui.txtASICBlockData->setPlainText("1\nffff");
        ui.btnASICBlkWrite->click();
        // The row button refuses row 0, Wrt All refuses row 0 again and writes row 1, the block
        // with 123456 is refused, and the block with ffff is written.
        QCOMPARE(c.lines(), QStringList({"Invalid written value", "Invalid written value", "Invalid line 123456", "",
                                         "Writing ASIC block succeeded"}));
        // The last write arrives after any earlier one would have.
        QCOMPARE(c.frames(true), QStringList({"wa7001/01=ffff", "wa7000/01[2]=1=ffff"}));

        // A new answer at 0xfffb for the next kind query; the expectations below then show 24-bit
        // writes again.
        c.control("card A 1 set 0xfffb 0xac1e");
        ui.btnLoadSelect->click();
        ui.txtASICBlockData->setPlainText("1\n123456");
        c.mark();
        c.rowButton(ui.tblASIC, 0, false)->click();
        ui.btnASICBlkWrite->click();
        QCOMPARE(c.lines(), QStringList({"Writing ASIC 0x7000 with val 0x123456 succeeded", "",
                                         "Writing ASIC block succeeded"}));
        // Both writes of 123456 now go out with +24.
        QCOMPARE(c.frames(true), QStringList({"wa7000+24/01=123456", "wa7000+24/01[2]=1=123456"}));
    }

    void failedBlockRead()
    {
        ConsoleBench c;
        c.start();
        // One silenced read at 0x6900 fails the block read, which logs a failure line after the
        // blank line.
        c.control("fault silence address=0x6900 count=1");
        c.ui().txtASICBlkRdAddr->setText("6900");
        c.ui().btnASICBlkRead->click();
        QCOMPARE(c.lines(), QStringList({"", "ASIC block read failed"}));
    }

    // Bit 0 of 0x0102 decides whether ACADIA blocks step the address; the
    // box writes it and keeps the other bits.
    void acadiaAddressIncrement()
    {
        ConsoleBench c(kConsoleUsb, "acadia");
        // Set before start() so the startup read sees it; 6 has bit 0 clear, so the box starts
        // unchecked.
        c.control("card A 1 set 0x0102 6");
        c.start();
        Ui_MainWindow& ui = c.ui();
        QVERIFY(ui.rdACADIA->isChecked());
        QVERIFY(!ui.chkACADIAAddrInc->isChecked());
        ui.chkACADIAAddrInc->click();
        // A read-modify-write: 6 with bit 0 set gives 7, which the log shows.
        QCOMPARE(c.lines(), QStringList({"Configuration of ACADIA address increment (7) succeeded"}));
        QCOMPARE(c.frames(), QStringList({"rc0102/01", "wc0102/01=7"}));

        ui.txtASICBlkWrtAddr->setText("5000");
        ui.txtASICBlockData->setPlainText("1\n2\n3");
        ui.btnASICBlkWrite->click();
        QCOMPARE(c.frames().last(), QString("wa5000/01[3]=1=2=3")); // written before it is looked at
        // The third value landed at 0x5002, so the address stepped.
        QCOMPARE(QString::fromStdString(c.reply("asic A 1 get 0x5002")).section('\n', 0, 0), QString("0x3"));

        c.mark();
        ui.chkACADIAAddrInc->click();
        QCOMPARE(c.lines(), QStringList({"Configuration of ACADIA address increment (6) succeeded"}));
        // 7 with bit 0 cleared gives 6.
        QCOMPARE(c.frames(), QStringList({"rc0102/01", "wc0102/01=6"}));
        ui.txtASICBlkWrtAddr->setText("5010");
        ui.txtASICBlockData->setPlainText("7\n8\n9");
        ui.btnASICBlkWrite->click();
        QCOMPARE(c.frames().last(), QString("wa5010/01[3]=7=8=9"));
        QCOMPARE(QString::fromStdString(c.reply("asic A 1 get 0x5010")).section('\n', 0, 0), QString("0x9"));
        // Without the step every value goes to 0x5010, where the last one, 9, stays, and 0x5011 is
        // never written.
        QCOMPARE(QString::fromStdString(c.reply("asic A 1 get 0x5011")).section('\n', 0, 0), QString("0x0"));

        // A failed read changes nothing on the card: the box shows what it did.
        c.control("fault silence address=0x0102 count=1");
        c.mark();
        ui.chkACADIAAddrInc->click();
        QCOMPARE(c.lines(), QStringList({"Reading KAVRI 1 h0102 for modification of ACADIA Address Increment failed"}));
        // No write follows the failed read, and the box goes back to unchecked.
        QCOMPARE(c.frames(), QStringList({"rc0102/01"}));
        QVERIFY(!ui.chkACADIAAddrInc->isChecked());
    }
};

KAVRI_QTEST_MAIN(CtrlWindowConsoleTest)
#include "test_ctrlwindow_console.moc"
