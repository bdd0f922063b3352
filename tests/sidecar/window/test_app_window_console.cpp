// kavriapp's register console against the emulated card over USB
// (the cases are not about the link):
// single registers, blocks, the card clock, the clock phase and the
// test pattern, with their edge cases and refusals, compared by the log, the
// fields and the card's journal.
#include "qtestmain.h"
#include "windowbench.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>

#include <memory>

namespace {
// Every console action and every frame mark in this file passes this same link string, so logs and
// frames are always collected for the one USB card the bench is built with.
const std::string kLink = "usb:";

// The named widget is tried as a line edit first and otherwise as a plain-text edit, which is how
// the multi-line BlockData field is filled. This relies on widget<QLineEdit> returning null for a
// name that is not a line edit.
void setText(MainWindow& w, const char* name, const QString& text)
{
    if (auto* edit = widget<QLineEdit>(w, name))
        edit->setText(text);
    else
        widget<QPlainTextEdit>(w, name)->setPlainText(text);
}

QString fieldText(MainWindow& w, const char* name) { return widget<QLineEdit>(w, name)->text(); }
} // namespace

// Test functions run in declaration order against one window and one emulated card opened once in
// initTestCase. Register contents, field texts and radio choices therefore carry over from one
// test, and one data row, to the next. Several expectations below depend on that order.
class AppWindowConsole : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowBench> m_bench;
    std::unique_ptr<MainWindow> m_window;

    MainWindow& w() { return *m_window; }

    // Runs one console action: the lines it logs and the frames it sends.
    using Outcome = ButtonOutcome;
    Outcome run(const char* button) { return runButton(*m_bench, w(), button, kLink); }

    // Selects the card or the ASIC as the target of the console, and sets the 24-bit and DMA
    // boxes. DMA defaults to checked, so a call that only names the target also resets DMA to on.
    void destination(bool card, bool bits24 = false, bool dma = true)
    {
        widget<QRadioButton>(w(), card ? "SlctKAVRI" : "SlctASIC")->setChecked(true);
        widget<QCheckBox>(w(), "chk24bit")->setChecked(bits24);
        widget<QCheckBox>(w(), "chkDMA")->setChecked(dma);
    }

private slots:
    // Builds the bench for the USB card topology and writes demo settings before the window opens.
    // It then presses Initialize and requires success, because every later test talks to the
    // initialized card.
    void initTestCase()
    {
        m_bench = std::make_unique<WindowBench>(topology::kUsbCard);
        m_bench->writeDemoSettings();
        m_window = m_bench->open();
        click(w(), "btnInitialize");
        QVERIFY(paneMessages(w()).contains("Initialization succeeded"));
        // The pattern group is enabled in test-pattern mode only.
        widget<QWidget>(w(), "grpKAVRIPat")->setEnabled(true);
    }
    // The window is released before the bench that opened it.
    void cleanupTestCase()
    {
        m_window.reset();
        m_bench.reset();
    }
    // Faults armed in one test function are dropped after it, so a WrongStatus meant for one case
    // cannot make a later case fail.
    void cleanup() { m_bench->clearFaults(); }

    // Rows run in order and share registers: "card read back" expects the 1234 written by "card
    // write", and the ASIC rows read back the ffffff written at 0x8000. The shown column is the
    // row's RdData after the action; a write or a refusal leaves whatever an earlier row put
    // there, such as ffffff on row 4.
    void singleRegisters_data()
    {
        QTest::addColumn<bool>("card");
        QTest::addColumn<bool>("bits24");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("button"); // R or w
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("frames");
        QTest::addColumn<QString>("shown"); // RdData of the row afterwards

        QTest::newRow("card read") << true << false << 1 << "R" << "0010" << "" << QStringList{} << "rc0010"
                                   << "0087";
        // The address " 40 " is trimmed and padded, so the frame names 0040. A write does not
        // touch RdData, which still shows 0000.
        QTest::newRow("card write") << true << false << 3 << "w" << " 40 " << "1234" << QStringList{}
                                    << "wc0040=1234" << "0000";
        QTest::newRow("card read back") << true << false << 3 << "R" << "40" << "" << QStringList{} << "rc0040"
                                        << "1234";
        QTest::newRow("card value above 16 bits")
            << true << false << 2 << "w" << "0040" << "10000"
            << QStringList{"Invalid value to be written. Expect [0, 0xffff"} << "" << "0000";
        // Checking the 24-bit box does not widen card writes; 0x12345 is still refused against the
        // 16-bit limit.
        QTest::newRow("card keeps 16 bits with 24-bit checked")
            << true << true << 2 << "w" << "0040" << "12345"
            << QStringList{"Invalid value to be written. Expect [0, 0xffff"} << "" << "0000";
        // Five hex digits exceed the 16-bit address range, so the action is refused before any
        // frame is sent.
        QTest::newRow("address of five digits, read") << true << false << 5 << "R" << "10000" << ""
                                                      << QStringList{"Invalid register address"} << "" << "0000";
        QTest::newRow("letters, write") << true << false << 5 << "w" << "xyz" << "1"
                                        << QStringList{"Invalid register address / value"} << "" << "0000";
        QTest::newRow("value letters, write") << true << false << 5 << "w" << "10" << "g1"
                                              << QStringList{"Invalid register address / value"} << "" << "0000";
        // At 0x8000 with the 24-bit box checked, the full ffffff is sent to the ASIC.
        QTest::newRow("ASIC 24-bit write above 0x7000") << false << true << 4 << "w" << "8000" << "ffffff"
                                                        << QStringList{} << "wa8000=ffffff" << "0000";
        QTest::newRow("ASIC 24-bit read") << false << true << 4 << "R" << "8000" << "" << QStringList{} << "ra8000"
                                          << "ffffff";
        // The same register read without the 24-bit box shows only four digits, ffff.
        QTest::newRow("ASIC 16-bit read of a 24-bit value") << false << false << 1 << "R" << "8000" << ""
                                                            << QStringList{} << "ra8000" << "ffff";
        QTest::newRow("ASIC above 24 bits")
            << false << true << 4 << "w" << "8000" << "1000000"
            << QStringList{"Invalid value to be written. Expect [0, 0xffffff"} << "" << "ffffff";
        QTest::newRow("ASIC above 16 bits without 24-bit")
            << false << false << 4 << "w" << "8000" << "10000"
            << QStringList{"Invalid value to be written. Expect [0, 0xffff"} << "" << "ffffff";
        // Below 0x7000 the library sends 16 bits, whatever the box says.
        QTest::newRow("ASIC above 16 bits below 0x7000")
            << false << true << 4 << "w" << "4000" << "10000"
            << QStringList{"Invalid value to be written. Expect [0, 0xffff"} << "" << "ffffff";
        QTest::newRow("ASIC 16-bit write") << false << false << 2 << "w" << "4000" << "abcd" << QStringList{}
                                           << "wa4000=abcd" << "0000";
    }
    // Fills Addr, WrData and RdData of the given console row (1 to 5) and presses button_R or
    // button_w of that row. It then compares the logged lines, the sent frames and the row's
    // RdData. The row number selects all three widgets, so a row must exist with all of them.
    void singleRegisters()
    {
        QFETCH(bool, card);
        QFETCH(bool, bits24);
        QFETCH(int, row);
        QFETCH(QString, button);
        QFETCH(QString, address);
        QFETCH(QString, value);
        QFETCH(QStringList, lines);
        QFETCH(QString, frames);
        QFETCH(QString, shown);

        destination(card, bits24);
        setText(w(), qPrintable(QString("Addr%1").arg(row)), address);
        setText(w(), qPrintable(QString("WrData%1").arg(row)), value);
        const Outcome out = run(qPrintable(QString("button_%1%2").arg(button).arg(row)));
        QCOMPARE(out.lines, lines);
        QCOMPARE(out.frames, frames);
        QCOMPARE(fieldText(w(), qPrintable(QString("RdData%1").arg(row))), shown);
    }

    // The DMA part clicks directly and counts frames between a mark and the end. It thereby shows
    // that one read is exactly one frame, and that bit 0x20 of its command follows the DMA box in
    // both states.
    void singleRegisterFailuresAndFlags()
    {
        // A failed read logs the library's text alone and keeps the field.
        destination(true);
        setText(w(), "Addr1", "0010");
        setText(w(), "RdData1", "beef");
        // The armed fault makes the emulated card answer reads of 0x0010 with status 0x80, which
        // the library reports in the logged line.
        m_bench->fault(Fault(kavrisim::FaultKind::WrongStatus).at(0x0010).value(0x80));
        Outcome out = run("button_R1");
        // RdData1 was preset to beef so that the next check can prove a failed read leaves the
        // field untouched.
        QCOMPARE(out.lines, QStringList({"ReadKAVRIRegister failed: unexpected code 0x80 addr 0x0010"}));
        QCOMPARE(fieldText(w(), "RdData1"), QString("beef"));

        // The DMA box sets the command's DMA bit.
        m_bench->clearFaults();
        for (bool dma : {true, false}) {
            destination(false, false, dma);
            setText(w(), "Addr1", "4000");
            const size_t mark = m_bench->mark(w(), kLink);
            click(w(), "button_R1");
            const auto sent = m_bench->framesSince(w(), mark, kLink);
            QCOMPARE(int(sent.size()), 1);
            QCOMPARE(bool(sent[0].command & 0x20), dma);
        }

        // A call that no row button made.
        clearPane(w());
        // Invoked without a sending button, both slots cannot tell which row is meant. Each logs
        // the failure text compared below and sends nothing.
        QMetaObject::invokeMethod(&w(), "onReadSingleRegister");
        QMetaObject::invokeMethod(&w(), "onWriteSingleRegister");
        QCOMPARE(paneMessages(w()), QStringList({"Failed: Unknow button event", "Failed: Unknow button event"}));
    }

    // For reads, the frame count is length plus one. Length 1 reads two words (0087, 0000) and
    // length 0 reads one. A non-numeric length behaves as 0. Logged lines always start with a
    // blank line " ".
    void blocks_data()
    {
        QTest::addColumn<bool>("card");
        QTest::addColumn<bool>("bits24");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("data"); // length for reads, lines for writes
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("frames");

        QTest::newRow("card read, length 1")
            << true << false << "btnBlkRead" << "10" << "1"
            << QStringList{" ", "Block read 0x0010 len 1:  0087, 0000, "} << "rc0010[2]";
        QTest::newRow("card read, length 0") << true << false << "btnBlkRead" << "10" << "0"
                                             << QStringList{" ", "Block read 0x0010 len 0:  0087, "} << "rc0010[1]";
        QTest::newRow("card read, length letters")
            << true << false << "btnBlkRead" << "10" << "ab" << QStringList{" ", "Block read 0x0010 len 0:  0087, "}
            << "rc0010[1]";
        QTest::newRow("card read, address too long")
            << true << false << "btnBlkRead" << "10000" << "1"
            << QStringList{" ", "Invalid block address. Expect [0, FFFF]"} << "";
        QTest::newRow("ASIC 24-bit read") << false << true << "btnBlkRead" << "8000" << "0"
                                          << QStringList{" ", "Block read 0x8000 len 0:  ffffff, "} << "ra8000[1]";
        // Leading and trailing empty lines are ignored, leaving four values 1 to 4 written from
        // 0x0040. An empty line between values is refused, with "Invalid value " for the card and
        // "Invalid line " for the ASIC.
        QTest::newRow("card write") << true << false << "btnBlkWrite" << "0040" << "\n1\n2\n3\n4\n\n"
                                    << QStringList{" ", "Block write succeeded"} << "wc0040[4]";
        QTest::newRow("card write, empty line")
            << true << false << "btnBlkWrite" << "0040" << "1\n2\n\n3" << QStringList{" ", "Invalid value "} << "";
        QTest::newRow("ASIC write, empty line")
            << false << false << "btnBlkWrite" << "4000" << "1\n2\n\n3" << QStringList{" ", "Invalid line "} << "";
        QTest::newRow("card write, above 16 bits")
            << true << false << "btnBlkWrite" << "0040" << "1\n10000" << QStringList{" ", "Invalid value 10000"}
            << "";
        // Block-write width follows the address, not the box. Below 0x7000 a 17-bit value is
        // refused even with 24-bit checked, while at 0x8000 ffffff is accepted with the box
        // unchecked. Surrounding spaces on lines are trimmed.
        QTest::newRow("ASIC write, above 16 bits below 0x7000")
            << false << true << "btnBlkWrite" << "4000" << "1\n10000" << QStringList{" ", "Invalid line 10000"}
            << "";
        QTest::newRow("ASIC write, above 24 bits")
            << false << false << "btnBlkWrite" << "8000" << "ffffff\n1000000"
            << QStringList{" ", "Invalid line 1000000"} << "";
        QTest::newRow("ASIC 24-bit write") << false << false << "btnBlkWrite" << "8000" << "  ffffff\n12  "
                                           << QStringList{" ", "Block write succeeded"} << "wa8000[2]";
        QTest::newRow("write, address letters") << true << false << "btnBlkWrite" << " zz " << "1"
                                                << QStringList{" ", "Invalid block zz"} << "";
    }
    // The button decides which address and data widgets are filled: the read pair is
    // Addr_ReadBlock and BlkLength, the write pair is Addr_BlockTransfer and BlockData.
    void blocks()
    {
        QFETCH(bool, card);
        QFETCH(bool, bits24);
        QFETCH(QString, button);
        QFETCH(QString, address);
        QFETCH(QString, data);
        QFETCH(QStringList, lines);
        QFETCH(QString, frames);

        destination(card, bits24);
        const bool read = button == "btnBlkRead";
        setText(w(), read ? "Addr_ReadBlock" : "Addr_BlockTransfer", address);
        setText(w(), read ? "BlkLength" : "BlockData", data);
        const Outcome out = run(qPrintable(button));
        QCOMPARE(out.lines, lines);
        QCOMPARE(out.frames, frames);
    }

    // This test relies on blocks having run first. "card write" left 1 to 4 at 0x0040 to 0x0043,
    // so 0x0043 holds 4. "ASIC 24-bit write" left ffffff and 0x12 at 0x8000 and 0x8001. The
    // emulated registers are read directly rather than through the console.
    void blockWritesReachTheRegisters()
    {
        QCOMPARE(m_bench->sim.cardReg("A", 1, 0x0043), uint16_t(4)); // "card write" above
        QCOMPARE(m_bench->sim.asicReg("A", 1, 0x8001), uint32_t(0x12));
        destination(true);
        setText(w(), "Addr_ReadBlock", "0040");
        m_bench->fault(Fault(kavrisim::FaultKind::WrongStatus).at(0x0040));
        setText(w(), "BlkLength", "3");
        // A fault on the first address of the block makes the whole block read log only the
        // generic failure.
        QCOMPARE(run("btnBlkRead").lines, QStringList({" ", "Block read failed"}));
    }

    void cardClock()
    {
        setText(w(), "txtKAVRIClk", " 40 ");
        // Setting the clock writes register 0x0010 and then reads it back. The logged line reports
        // the read-back, and the field is rewritten from it with two decimals: 40 becomes 40.00.
        Outcome out = run("btnSetKAVRIClk");
        QCOMPARE(out.lines, QStringList({"Get KAVRI clock rate succeeded"}));
        QCOMPARE(out.frames, QString("wc0010=87 rc0010"));
        QCOMPARE(fieldText(w(), "txtKAVRIClk"), QString("40.00"));
        QCOMPARE(MainWindowTestAccess::kavriClock(w()), 40.0f);

        setText(w(), "txtKAVRIClk", "12.3");
        // The value read back need not equal the typed one: 12.3 comes back and is shown as 12.25.
        QCOMPARE(run("btnSetKAVRIClk").frames, QString("wc0010=30 rc0010"));
        QCOMPARE(fieldText(w(), "txtKAVRIClk"), QString("12.25"));

        setText(w(), "txtKAVRIClk", "fast");
        out = run("btnSetKAVRIClk");
        QCOMPARE(out.lines, QStringList({"Invalid KAVRI clock rate."}));
        QCOMPARE(out.frames, QString());

        // 500 MHz is outside the [0.25, 100] MHz range and is refused before any frame is sent.
        setText(w(), "txtKAVRIClk", "500");
        out = run("btnSetKAVRIClk");
        QCOMPARE(out.lines, QStringList({"Set KAVRI clock rate failed: Invalid KAVRI clock rate 500 MHz. It should "
                                         "be in the range [0.25 - 100] MHz"}));
        QCOMPARE(out.frames, QString());

        // With the read of 0x0010 failing, Get reports failure and the field shows 0.00 instead of
        // keeping 12.25.
        m_bench->fault(Fault(kavrisim::FaultKind::WrongStatus).at(0x0010));
        out = run("btnGetKAVRIClk");
        QCOMPARE(out.lines, QStringList({"Get KAVRI clock rate failed"}));
        QCOMPARE(fieldText(w(), "txtKAVRIClk"), QString("0.00"));
    }

    void clockPhase()
    {
        // The saved phase key is removed first, so the check after Set proves that this Set stored
        // the value.
        QSettings(WindowBench::settingsPath(), QSettings::IniFormat).remove("System.SlowMode/PHASE_SHIFT");
        setText(w(), "txtClkPhase", "1ff");
        // The slow-mode warning is logged before success, and the write still happens. The field
        // and the saved setting are both rewritten as four hex digits, 01ff.
        Outcome out = run("btnSetClkPhase");
        QCOMPARE(out.lines, QStringList({"Warning: No need to change the clock phase for slow mode operation",
                                         "Set clock phase parameters succeeded"}));
        QCOMPARE(out.frames, QString("wc0011=1ff"));
        QCOMPARE(fieldText(w(), "txtClkPhase"), QString("01ff"));
        QCOMPARE(QSettings(WindowBench::settingsPath(), QSettings::IniFormat)
                     .value("System.SlowMode/PHASE_SHIFT")
                     .toString(),
                 QString("01ff"));

        // 200 is one above the 0x1ff limit, -1 is below zero and x is not hex. Each one is refused
        // with no frame, and the phase kept in the window stays 0x1FF.
        for (const char* refused : {"200", "-1", "x"}) {
            setText(w(), "txtClkPhase", refused);
            out = run("btnSetClkPhase");
            QCOMPARE(out.lines.last(), QString("Invalid phase shift. Expect [0x0000, 0x01ff]"));
            QCOMPARE(out.frames, QString());
        }
        QCOMPARE(MainWindowTestAccess::phaseShift(w()), 0x1FFu);

        // Writing the emulated register directly makes Get show a value no Set wrote: 0x1F appears
        // as 001f.
        m_bench->sim.setCardReg("A", 1, 0x0011, 0x1F);
        out = run("btnGetClkPhase");
        QCOMPARE(out.lines, QStringList({" ", "Get KAVRI clock phase parameters...", "Succeeded"}));
        QCOMPARE(fieldText(w(), "txtClkPhase"), QString("001f"));

        // When the read fails, the field is cleared to 0000 rather than kept.
        m_bench->fault(Fault(kavrisim::FaultKind::WrongStatus).at(0x0011).value(0x00));
        out = run("btnGetClkPhase");
        QCOMPARE(out.lines, QStringList({" ", "Get KAVRI clock phase parameters...",
                                         "Get kavri clock phase parameters failed: ReadKAVRIRegister failed: "
                                         "unexpected code 0x00 addr 0x0011"}));
        QCOMPARE(fieldText(w(), "txtClkPhase"), QString("0000"));
    }

    // The link radio selects the register bank: USB writes from 0x01e2, GigE from 0x01d2 and
    // Camera Link from 0x01c2. Each register holds the value minus one. For example, 4096 becomes
    // fff, 1 becomes 0 and 100 becomes 63. In fast mode the width is halved first, so 2048 becomes
    // 1024 − 1 = 3ff. uvalue is the button property expected afterwards.
    void testPatternSet_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("fast");
        QTest::addColumn<QString>("x");
        QTest::addColumn<QString>("y");
        QTest::addColumn<QString>("n");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("frames");
        QTest::addColumn<int>("uvalue");

        const QStringList ok = {"KAVRI pattern configuration (frameX, frameY and number of frames) succeeded"};
        const QStringList invalid = {"Invalid pattern parameters. Frame [x, y] should be in the range of [1, 4096], "
                                     "number of frames should be [1, 65535]"};
        QTest::newRow("USB, largest") << "rdUSB" << false << "4096" << "1" << "65535" << ok
                                      << "wc01e2=fff wc01e3=0 wc01e4=ffff" << 1;
        QTest::newRow("GigE, fast") << "rdGigE" << true << "2048" << "2048" << "1" << ok
                                    << "wc01d2=3ff wc01d3=7ff wc01d4=1" << 1;
        QTest::newRow("Camera Link") << "rdCamLink" << false << "100" << "50" << "3" << ok
                                     << "wc01c2=63 wc01c3=31 wc01c4=3" << 1;
        QTest::newRow("fast, odd width") << "rdGigE" << true << "2047" << "2048" << "1"
                                         << QStringList{"Invalid frameX for fast mode. Expect even number"} << ""
                                         << 0;
        QTest::newRow("width 0") << "rdGigE" << false << "0" << "2048" << "1" << invalid << "" << 0;
        QTest::newRow("frames 65536") << "rdGigE" << false << "16" << "16" << "65536" << invalid << "" << 0;
        QTest::newRow("height letters") << "rdGigE" << false << "16" << "a" << "1" << invalid << "" << 0;
    }
    void testPatternSet()
    {
        QFETCH(QString, link);
        QFETCH(bool, fast);
        QFETCH(QString, x);
        QFETCH(QString, y);
        QFETCH(QString, n);
        QFETCH(QStringList, lines);
        QFETCH(QString, frames);
        QFETCH(int, uvalue);

        widget<QRadioButton>(w(), qPrintable(link))->setChecked(true);
        widget<QRadioButton>(w(), fast ? "rdFast" : "rdSlow")->setChecked(true);
        setText(w(), "txtPatX", x);
        setText(w(), "txtPatY", y);
        setText(w(), "txtNumPat", n);
        // The button's uvalue is preset to 7 so the check below proves the action overwrote it: 1
        // after a successful set, 0 after a refusal.
        widget<QPushButton>(w(), "btnSeTestPat")->setProperty("uvalue", 7);
        const Outcome out = run("btnSeTestPat");
        QCOMPARE(out.lines, lines);
        QCOMPARE(out.frames, frames);
        QCOMPARE(widget<QPushButton>(w(), "btnSeTestPat")->property("uvalue").toInt(), uvalue);
        // After a success, the window's frame holds the typed width and height, and pixels is
        // their product; 4096 by 1 gives 4096.
        if (uvalue == 1) {
            const auto frame = MainWindowTestAccess::frame(w());
            QCOMPARE(QString::number(frame.x), x);
            QCOMPARE(QString::number(frame.y), y);
            QCOMPARE(frame.pixels, unsigned(x.toUInt() * y.toUInt()));
        }
        // Camera Link and slow mode are restored so the next row, and testPatternGet, start from a
        // known choice.
        widget<QRadioButton>(w(), "rdCamLink")->setChecked(true);
        widget<QRadioButton>(w(), "rdSlow")->setChecked(true);
    }

    void testPatternGet()
    {
        // Fast mode: the width register holds half the width.
        widget<QRadioButton>(w(), "rdGigE")->setChecked(true);
        widget<QRadioButton>(w(), "rdFast")->setChecked(true);
        for (const auto& [name, text] : {std::pair{"txtPatX", "2048"}, {"txtPatY", "1024"}, {"txtNumPat", "9"}})
            setText(w(), name, text);
        // The pattern is first set through the console; then all three fields are overwritten with
        // 1, so the Get must refill them from the registers.
        run("btnSeTestPat");
        for (const char* name : {"txtPatX", "txtPatY", "txtNumPat"})
            setText(w(), name, "1");
        Outcome out = run("btnGetTestPat");
        QCOMPARE(out.lines, QStringList{});
        // In fast mode the Get reads the GigE bank in order and doubles the stored half-width back
        // to 2048.
        QCOMPARE(out.frames, QString("rc01d2 rc01d3 rc01d4"));
        QCOMPARE(QStringList({fieldText(w(), "txtPatX"), fieldText(w(), "txtPatY"), fieldText(w(), "txtNumPat")}),
                 QStringList({"2048", "1024", "9"}));
        const auto frame = MainWindowTestAccess::frame(w());
        QCOMPARE(frame.pixels, 2048u * 1024u);

        // Registers no Set could have written: refused, nothing changes.
        m_bench->sim.setCardReg("A", 1, 0x01D2, 0xFFFF);
        // A width register of 0xFFFF is refused; the field and the window's frame keep 2048.
        out = run("btnGetTestPat");
        QCOMPARE(out.lines, QStringList({"Read pattern configuration (frameX, frameY or number of frames) failed"}));
        QCOMPARE(fieldText(w(), "txtPatX"), QString("2048"));
        QCOMPARE(MainWindowTestAccess::frame(w()).x, 2048);

        // The width register is restored so that only the fault armed on 0x01D3 can fail the next
        // Get. The frames show the reads stop after the failing height read, and the frame count
        // register is never read.
        m_bench->sim.setCardReg("A", 1, 0x01D2, 0x03FF);
        m_bench->fault(Fault(kavrisim::FaultKind::WrongStatus).at(0x01D3));
        out = run("btnGetTestPat");
        QCOMPARE(out.lines, QStringList({"Read pattern configuration (frameX, frameY or number of frames) failed"}));
        QCOMPARE(out.frames, QString("rc01d2 rc01d3"));
        widget<QRadioButton>(w(), "rdCamLink")->setChecked(true);
        widget<QRadioButton>(w(), "rdSlow")->setChecked(true);
    }
};

KAVRI_QTEST_MAIN(AppWindowConsole)
#include "test_app_window_console.moc"
