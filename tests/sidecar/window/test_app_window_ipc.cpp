// kavriapp's IPC injection group against the emulated card over USB
// (the cases are not about the link):
// Get IPC into the widgets (with the console's 24-bit and DMA flags),
// Set IPC's writes, configuration sequence and ramp preset, its refusals, the
// time-out of a sequence that never ends, codes that a Get and a Set keep,
// and the group shown with the engineering box.
#include "qtestmain.h"
#include "windowbench.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>

#include <memory>

namespace {
// Every frame capture and button run in this file is filtered on this link name, so the frame
// lists only hold traffic on the card's USB link.
const std::string kLink = "usb:";

QLineEdit* field(MainWindow& w, const char* name) { return widget<QLineEdit>(w, name); }
QDoubleSpinBox* volts(MainWindow& w) { return widget<QDoubleSpinBox>(w, "spnIPCVReset"); }
QCheckBox* enable(MainWindow& w) { return widget<QCheckBox>(w, "chkEnIPC"); }

// The texts go in the order horizontal offset, vertical offset, horizontal spacing, vertical
// spacing, and the list must hold at least four entries because each one is indexed directly.
void setFields(MainWindow& w, const QStringList& texts) // h offset, v offset, h spacing, v spacing
{
    const char* names[] = {"txtIPCHOffset", "txtIPCVOffset", "txtIPCHSpace", "txtIPCVSpace"};
    for (int i = 0; i < 4; ++i)
        field(w, names[i])->setText(texts[i]);
}

// Returns the texts in the same order that setFields takes them, so a list passed to setFields can
// be compared with this result as it is.
QStringList fields(MainWindow& w)
{
    return {field(w, "txtIPCHOffset")->text(), field(w, "txtIPCVOffset")->text(), field(w, "txtIPCHSpace")->text(),
            field(w, "txtIPCVSpace")->text()};
}

// The Acquisition tab's ramp fields that Set IPC presets, and the ramp mode.
QStringList rampFields(MainWindow& w)
{
    // The radio state is reduced to "ramp" or "other", so the CDS choice made by otherRamp reads
    // as "other".
    return {field(w, "txtGroup")->text(), field(w, "txtReset")->text(), field(w, "txtDrop")->text(),
            field(w, "txtRamp")->text(), field(w, "txtRead")->text(),
            widget<QRadioButton>(w, "AcqRamp")->isChecked() ? "ramp" : "other"};
}

// A successful Set IPC leaves this single pane line, and every accepted case compares against it.
const QStringList kSetLines = {"IPC configuration succeeded"};
} // namespace

// A single bench and window are created in initTestCase and shared by every test function and data
// row, so state carries from one case to the next; cleanup clears faults and test-pattern mode,
// and cases that change simulator registers restore them.
class AppWindowIpc : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowBench> m_bench;
    // cleanupTestCase resets the window before the bench, which matches the reverse of the
    // declaration order.
    std::unique_ptr<MainWindow> m_window;

    MainWindow& w() { return *m_window; }
    WindowBench& bench() { return *m_bench; }

    using Outcome = ButtonOutcome;
    // Presses the button and collects its pane lines and frame briefs on kLink; briefsFoldingPolls
    // with "ra6900" builds the brief string, so the expected strings below show one ra6900 after
    // wa6900=2.
    Outcome run(const char* button)
    {
        return runButton(bench(), w(), button, kLink,
                         [](const std::vector<kavrisim::Frame>& f) { return briefsFoldingPolls(f, "ra6900"); });
    }

    // Both ASICs 1 and 2 of card A get the same three words, so Get IPC reads identical values
    // whichever ASIC it reads. The voltage word goes to h4057, offsets to h4058 and spacings to
    // h4059.
    void setIpcRegisters(uint32_t voltage, uint32_t offsets, uint32_t spacings)
    {
        for (int asic : {1, 2}) {
            bench().sim.setAsicReg("A", asic, 0x4057, voltage);
            bench().sim.setAsicReg("A", asic, 0x4058, offsets);
            bench().sim.setAsicReg("A", asic, 0x4059, spacings);
        }
    }

    // A ramp preset that Set IPC replaces.
    void otherRamp()
    {
        field(w(), "txtGroup")->setText("7");
        field(w(), "txtReset")->setText("3");
        field(w(), "txtDrop")->setText("4");
        field(w(), "txtRamp")->setText("5");
        field(w(), "txtRead")->setText("6");
        widget<QRadioButton>(w(), "AcqCDS")->setChecked(true);
    }

private slots:
    // Initialize already reads the IPC registers, and the pane line checked here proves that the
    // card answered before any case runs.
    void initTestCase()
    {
        m_bench = std::make_unique<WindowBench>(topology::kUsbCard);
        m_bench->writeDemoSettings();
        m_window = m_bench->open();
        click(w(), "btnInitialize");
        QVERIFY(paneMessages(w()).contains("Reading IPC configurations at ASIC h4057-h4059 succeeded"));
    }
    void cleanupTestCase()
    {
        m_window.reset();
        m_bench.reset();
    }
    // Runs after every test function and data row, so a Silence fault or test-pattern mode set by
    // one case does not reach the next.
    void cleanup()
    {
        bench().clearFaults();
        widget<QCheckBox>(w(), "chkKAVRIPat")->setChecked(false);
    }

    // The group's hidden state must follow chkIPC from whatever state it starts in; the two clicks
    // leave the box as it was.
    void showsAndHidesTheGroup()
    {
        auto* group = widget<QWidget>(w(), "gp_ipc");
        auto* box = widget<QCheckBox>(w(), "chkIPC");
        QCOMPARE(group->isHidden(), !box->isChecked());
        click(w(), "chkIPC");
        QCOMPARE(group->isHidden(), !box->isChecked());
        click(w(), "chkIPC");
        QCOMPARE(group->isHidden(), !box->isChecked());
    }

    // The data shows the decoding: bit 12 enables injection, the low 10 bits are a code where 1023
    // is 2.0 V, and bit 10 adds 1.3 V. Each offset and spacing word keeps the horizontal value in
    // its low byte and the vertical value in its high byte, e.g. 0x0A05 gives h 5 and v 10.
    void getIpc_data()
    {
        QTest::addColumn<uint>("voltage");
        QTest::addColumn<uint>("offsets");
        QTest::addColumn<uint>("spacings");
        QTest::addColumn<bool>("bits24");
        QTest::addColumn<bool>("dma");
        QTest::addColumn<double>("shown");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("texts");

        QTest::newRow("+1.3 V, enabled") << 0x1400u << 0x0A05u << 0x0302u << false << false << 1.3 << true
                                         << QStringList{"5", "10", "2", "3"};
        QTest::newRow("2.0 V, disabled, 24-bit") << 0x03FFu << 0xFFFFu << 0x0101u << true << false << 2.0 << false
                                                 << QStringList{"255", "255", "1", "1"};
        // Bit 10 on top of the full code: 3.3 V, shown as the box's 2.0 V.
        QTest::newRow("above the box, DMA") << 0x17FFu << 0x0000u << 0x0000u << false << true << 2.0 << true
                                            << QStringList{"0", "0", "0", "0"};
        // Code 511 is 511 * 2.0 / 1023 = 0.99902 V, so the box shows 0.999.
        QTest::newRow("code 511") << 0x01FFu << 0x0102u << 0x0408u << true << true << 0.999 << false
                                  << QStringList{"2", "1", "8", "4"};
    }
    // Each row sets the registers, presses Get IPC with the given 24-bit and DMA flags, and checks
    // the single three-word read and the widgets it fills.
    void getIpc()
    {
        QFETCH(uint, voltage);
        QFETCH(uint, offsets);
        QFETCH(uint, spacings);
        QFETCH(bool, bits24);
        QFETCH(bool, dma);
        QFETCH(double, shown);
        QFETCH(bool, enabled);
        QFETCH(QStringList, texts);

        setIpcRegisters(voltage, offsets, spacings);
        widget<QCheckBox>(w(), "chk24bit")->setChecked(bits24);
        widget<QCheckBox>(w(), "chkDMA")->setChecked(dma);
        clearPane(w());
        // Only frames sent after this mark are returned, so the reads made by Initialize and by
        // earlier rows are left out.
        const size_t mark = bench().mark(w(), kLink);
        click(w(), "btnGetIPC");
        const auto frames = bench().framesSince(w(), mark, kLink);
        // The flags are cleared before the QCOMPAREs, because a failing QCOMPARE returns at once
        // and would otherwise leave them set for later cases.
        widget<QCheckBox>(w(), "chk24bit")->setChecked(false);
        widget<QCheckBox>(w(), "chkDMA")->setChecked(false);

        QCOMPARE(paneMessages(w()), QStringList({" ", "Get IPC configuration parameters...",
                                                 "Reading IPC configurations at ASIC h4057-h4059 succeeded"}));
        QCOMPARE(joinedBriefs(briefs(frames)), QString("ra4057[3]"));
        QCOMPARE(frames[0].isData24(), bits24);
        QCOMPARE(bool(frames[0].command & kavrisim::cmd::Dma), dma);
        // The block read is sent with the window's own ASIC mask.
        QCOMPARE(int(frames[0].mask), int(MainWindowTestAccess::asicMask(w())));
        // The tolerance allows for the spin box rounding a code such as 511 to 0.999.
        QVERIFY2(std::abs(volts(w())->value() - shown) < 1e-3, qPrintable(QString::number(volts(w())->value())));
        QCOMPARE(enable(w())->isChecked(), enabled);
        QCOMPARE(fields(w()), texts);
    }

    // A silent h4057 makes the read fail, and the fields and voltage set beforehand must stay as
    // they were.
    void getIpcFailureKeepsTheWidgets()
    {
        setFields(w(), {"1", "2", "3", "4"});
        volts(w())->setValue(0.5);
        bench().fault(Fault(kavrisim::FaultKind::Silence).at(0x4057));
        click(w(), "btnGetIPC");
        const QStringList lines = paneMessages(w());
        // Only the start of the line is checked, because the failure message continues after this
        // text.
        QVERIFY2(lines.last().startsWith("Reading IPC configurations at ASIC h4057-h4059 failed. ReadKAVRIReg failed"),
                 qPrintable(lines.last()));
        QCOMPARE(fields(w()), QStringList({"1", "2", "3", "4"}));
        QCOMPARE(volts(w())->value(), 0.5);
    }

    // With the test-pattern box checked, Get IPC sends no frames and writes no pane line.
    void getIpcInTestPatternModeDoesNothing()
    {
        widget<QCheckBox>(w(), "chkKAVRIPat")->setChecked(true);
        const Outcome o = run("btnGetIPC");
        QCOMPARE(o.lines, QStringList());
        QCOMPARE(o.frames, QString());
    }

    // At 2.0 V with injection on, the voltage word is 0x1000 | 0x3FF = 0x13FF, offsets 5 and 10
    // give 0x0A05, and spacings 2 and 3 give 0x0302.
    void setIpc()
    {
        setFields(w(), {"5", "10", "2", "3"});
        volts(w())->setValue(2.0);
        enable(w())->setChecked(true);
        otherRamp();
        const Outcome o = run("btnSetIPC");
        QCOMPARE(o.lines, kSetLines);
        // The three words, the slow pixel time, the frame geometry, the
        // configuration sequence until the ASIC clears its bit.
        QCOMPARE(o.frames, QString("wa4057=13ff wa4058=a05 wa4059=302 rc0010 ra6905 ra4008[2] ra6900 wa6900=2 ra6900"));
        // Set IPC replaces the ramp preset and selects ramp mode, while txtRead keeps the 6 that
        // otherRamp put there.
        QCOMPARE(rampFields(w()), QStringList({"2", "1", "0", "1", "6", "ramp"}));
        for (int asic : {1, 2}) {
            QCOMPARE(bench().sim.asicReg("A", asic, 0x4057), 0x13FFu);
            QCOMPARE(bench().sim.asicReg("A", asic, 0x4058), 0x0A05u);
            QCOMPARE(bench().sim.asicReg("A", asic, 0x4059), 0x0302u);
        }

        // 1.0 V is code 511.5: the nearest code is 512; without injection bit 12 stays clear.
        volts(w())->setValue(1.0);
        enable(w())->setChecked(false);
        QCOMPARE(run("btnSetIPC").lines, kSetLines);
        QCOMPARE(bench().sim.asicReg("A", 1, 0x4057), 0x0200u);
    }

    // Every code shown writes itself again (before, half of them came back one lower).
    void getThenSetKeepsTheCode_data()
    {
        QTest::addColumn<uint>("code");
        for (uint code : {0u, 1u, 2u, 510u, 511u, 512u, 777u, 1022u, 1023u})
            QTest::newRow(qPrintable(QString::number(code))) << code;
    }
    void getThenSetKeepsTheCode()
    {
        QFETCH(uint, code);
        // Bit 12 is set so the word written back must match exactly. Spacings are 1 because a
        // spacing of 0 is refused.
        setIpcRegisters(0x1000 | code, 0x0000, 0x0101);
        click(w(), "btnGetIPC");
        QCOMPARE(run("btnSetIPC").lines, kSetLines);
        QCOMPARE(bench().sim.asicReg("A", 1, 0x4057), 0x1000 | code);
    }

    // One step up from 0 V must add one code, i.e. 2.0/1023 V. Spacings of 1 keep the Set from
    // being refused, and only the low 10 bits are compared.
    void spinBoxStepIsOneCode()
    {
        volts(w())->setValue(0.0);
        volts(w())->stepUp();
        setFields(w(), {"0", "0", "1", "1"});
        QCOMPARE(run("btnSetIPC").lines, kSetLines);
        QCOMPARE(bench().sim.asicReg("A", 1, 0x4057) & 0x3FF, 1u);
    }

    // An empty line in a row means Set IPC is accepted. Empty offsets are accepted but an empty
    // vertical spacing is refused, and 70000 is refused rather than accepted as a wrapped value.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("line"); // empty: accepted
        QTest::newRow("offsets 255") << QStringList{"255", "255", "1", "1"} << "";
        QTest::newRow("horizontal offset 256") << QStringList{"256", "0", "1", "1"}
                                               << "IPC horizontal offset is out of range";
        QTest::newRow("vertical offset 256") << QStringList{"0", "256", "1", "1"} << "IPC vertical offset is out of range";
        QTest::newRow("horizontal offset 70000") << QStringList{"70000", "0", "1", "1"}
                                                 << "IPC horizontal offset is out of range";
        QTest::newRow("vertical offset 70000") << QStringList{"0", "70000", "1", "1"}
                                               << "IPC vertical offset is out of range";
        QTest::newRow("empty offsets") << QStringList{"", "", "1", "1"} << "";
        QTest::newRow("horizontal spacing 0") << QStringList{"0", "0", "0", "1"}
                                              << "IPC horizontal spacing is out of range";
        QTest::newRow("horizontal spacing 256") << QStringList{"0", "0", "256", "1"}
                                                << "IPC horizontal spacing is out of range";
        QTest::newRow("empty vertical spacing") << QStringList{"0", "0", "1", ""}
                                                << "IPC vertical spacing is out of range";
        QTest::newRow("vertical spacing 256") << QStringList{"0", "0", "1", "256"}
                                              << "IPC vertical spacing is out of range";
        QTest::newRow("spacings 255") << QStringList{"0", "0", "255", "255"} << "";
    }
    void refusals()
    {
        QFETCH(QStringList, texts);
        QFETCH(QString, line);
        setFields(w(), texts);
        otherRamp();
        const Outcome o = run("btnSetIPC");
        if (line.isEmpty()) {
            QCOMPARE(o.lines, kSetLines);
            QVERIFY(o.frames.startsWith("wa4057="));
            return;
        }
        // A refused Set shows only its range message, sends no frame and leaves the ramp fields
        // unchanged.
        QCOMPARE(o.lines, QStringList{line});
        QCOMPARE(o.frames, QString());
        QCOMPARE(rampFields(w()), QStringList({"7", "3", "4", "5", "6", "other"}));
    }

    // ASIC 1 is told never to end its sequence, so Set IPC must wait for the frame time and then
    // report a timeout.
    void sequenceThatNeverEndsTimesOut()
    {
        // A quick slow pixel time (0.5 us): eight frames of 64 x 2048 pixels are 524 ms.
        for (int asic : {1, 2})
            bench().sim.setAsicReg("A", asic, 0x6905, 0x0101);
        bench().sim.control("sequence A 1 never");
        setFields(w(), {"1", "1", "4", "4"});
        volts(w())->setValue(0.0);
        enable(w())->setChecked(true);
        otherRamp();
        QElapsedTimer clock;
        clock.start();
        const Outcome o = run("btnSetIPC");
        const qint64 elapsed = clock.elapsed();
        // The sequence length, pixel-time divider and h6900 are restored before any QCOMPARE can
        // return early, so later cases get a working ASIC.
        bench().sim.control("sequence A 1 5");
        for (int asic : {1, 2}) {
            bench().sim.setAsicReg("A", asic, 0x6905, 0x1414);
            bench().sim.setAsicReg("A", asic, 0x6900, 0);
        }
        QCOMPARE(o.lines, QStringList{"IPC configuration failed. Timeout!"});
        // The lower bound is the eight-frame time of 8 * 64 * 2048 pixels * 0.5 us = 524 ms, and
        // the upper bound keeps the wait finite.
        QVERIFY2(elapsed >= 524 && elapsed < 5000, qPrintable(QString::number(elapsed)));
        // At 0 V with injection on, the voltage word is just bit 12, 0x1000, offsets 1 and 1 give
        // 0x101 and spacings 4 and 4 give 0x404.
        QCOMPARE(o.frames, QString("wa4057=1000 wa4058=101 wa4059=404 rc0010 ra6905 ra4008[2] ra6900 wa6900=2 ra6900"));
        QCOMPARE(rampFields(w()), QStringList({"7", "3", "4", "5", "6", "other"}));
    }

    // The Manual Command tab with the IPC group shown after a Get IPC. With
    // KAVRI_SCREENSHOTS naming a folder (a run under Xvfb, to be looked at)
    // it is saved there.
    void ipcGroupDrawn()
    {
        w().show();
        // 0x11FF is bit 12 with code 511, so the shot shows injection enabled at about 0.999 V.
        setIpcRegisters(0x11FF, 0x0A05, 0x0302);
        // chkIPC is clicked only when unchecked, so the group is shown whatever earlier cases
        // left.
        if (!widget<QCheckBox>(w(), "chkIPC")->isChecked())
            click(w(), "chkIPC");
        click(w(), "btnGetIPC");
        auto* tabs = widget<QTabWidget>(w(), "tabWidget");
        tabs->setCurrentWidget(widget<QWidget>(w(), "tabCmd"));
        const QPixmap shot = w().grab();
        w().hide();
        QVERIFY(!shot.isNull());
        const QString folder = qEnvironmentVariable("KAVRI_SCREENSHOTS");
        // The screenshot is saved only when the environment variable names a folder; otherwise the
        // case only checks that the grab produced an image.
        if (!folder.isEmpty())
            QVERIFY(shot.save(folder + QStringLiteral("/kavriapp_ipc.png")));
    }

    // Each row silences one register the configuration sequence uses; a skip of 0 makes the first
    // access to that address fail.
    void failedStepsStopSetIpc_data()
    {
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("skip");
        QTest::addColumn<QString>("line");
        QTest::newRow("pixel time") << 0x6905 << 0 << "Reading ASIC clock divider for pixel time failed";
        QTest::newRow("frame time") << 0x4008 << 0 << "Read ASIC block h4008 len 1 for frame time failed";
        QTest::newRow("sequence register")
            << 0x6900 << 0 << "Reading and writing ASIC h6900 to set up exposure configuration failed";
    }
    void failedStepsStopSetIpc()
    {
        QFETCH(int, address);
        QFETCH(int, skip);
        QFETCH(QString, line);
        setFields(w(), {"1", "1", "4", "4"});
        otherRamp();
        bench().fault(Fault(kavrisim::FaultKind::Silence).at(address).after(skip));
        QCOMPARE(run("btnSetIPC").lines, QStringList{line});
        // A failure at any of these steps stops Set IPC before the ramp preset is applied.
        QCOMPARE(rampFields(w()), QStringList({"7", "3", "4", "5", "6", "other"}));
    }
};

// AppWindowIpc is declared with Q_OBJECT in this .cpp file, so the moc output for the file is
// included right after it.
KAVRI_QTEST_MAIN(AppWindowIpc)
#include "test_app_window_ipc.moc"
