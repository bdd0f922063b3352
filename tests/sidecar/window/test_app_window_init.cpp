// kavriapp's initialisation against the emulated card: over GigE, USB and the
// serial link (with the Ethernet module powered and unpowered), compared by
// the card's journal and the log; every stop point of the sequence with its
// exact lines; the file-name questions; the three switches and what they
// restore; the microcode reload, ASIC reset, power-down and error counters;
// the refusals while no card or ASIC is selected.
#include "appinitframes.h"
#include "qtestmain.h"
#include "windowbench.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTcpSocket>

#include <functional>

namespace {

using namespace appinit;

// Every initialise() call clears the pane first, so each expected pane list starts with this pair:
// a gap line, then the start message.
const QStringList kInitialising = {" ", "Initializing..."};
// These are the lines from the card probe up to the science-link step on a one-card topology using
// slot 1. Stop points append their failure line to this list. The USB chain swaps the first line
// for its eight-card probe report through mid(1). The register-file stop keeps only the first four
// entries, because it fails before "Succeeded".
const QStringList kUntilScience = {"<time> : KAVRIs Available: KAVRI1",
                                   "load KAVRI firmware in slot 1 ...",
                                   "Load KAVRI firmware succeeded",
                                   "Download KAVRIS registers file...",
                                   "Succeeded",
                                   "Configure science data interface..."};

// The configuration read-back (its clock and phase read-outs) and the IPC
// read-back that end an initialisation and a microcode reload.
const QStringList kClockAndPhase = {"Get KAVRI clock rate succeeded", " ", "Get KAVRI clock phase parameters...",
                                    "Succeeded"};
// The " " entries are gap lines that only the pane shows. The log-file check removes them with
// removeAll(" ") before comparing the file's tail with this list.
const QStringList kReadBack = QStringList{" ", "Get configuration parameters...", "Succeeded"} + kClockAndPhase +
                              QStringList{" ", "Get IPC configuration parameters...",
                                          "Reading IPC configurations at ASIC h4057-h4059 succeeded"};
// These are the brief frames of the clock and phase read-outs. Test-pattern mode ends with them
// alone, because its read-back touches no ASIC.
const Frames kClockAndPhaseFrames = {"rc0010", "rc0011"};
// This is the frame sequence a microcode reload sends after the ASIC probe. Its order mirrors
// kReadBack, and the clock and phase pair comes before the final IPC read.
const Frames kReadBackFrames = Frames{"rc0180", "ra4000[36]", "ra4050[6]", "rc0010", "ra6905", "ra5100"} +
                               kClockAndPhaseFrames + Frames{"ra4057[3]"};

// Builds every line that follows the science-link lines in a successful initialisation. The
// microcode path is spliced into the download line because the window logs the full file name. The
// list ends with the empty entry after "Initialization succeeded", followed by the read-back.
QStringList afterScience(const QString& microcode)
{
    return QStringList{"Reset error counters succeeded",
                       "Download ASIC firmware " + microcode + "...",
                       "Succeeded",
                       "<time> : ASICs Available: ASIC1 ASIC2",
                       "Configure KAVRI phase shift succeeded",
                       "Initialization succeeded",
                       ""} +
           kReadBack;
}

// The initialisation's part of the frames: up to the phase write that
// follows the ASIC probe; the configuration read-back comes after it.
Frames initialisationFrames(const std::vector<kavrisim::Frame>& frames)
{
    // The result is the brief-form prefix of the sent frames, compared as one joined string
    // against the row's expected frames.
    Frames out;
    bool probed = false;
    // The raw frames are first turned into brief strings, with "rcfffb" passed to
    // briefsFoldingPolls. The same call and argument are used in the test-pattern check, so both
    // compare like with like.
    for (const std::string& b : briefsFoldingPolls(frames, "rcfffb")) {
        out.push_back(b);
        // The break runs one iteration after the last probe frame was pushed. That keeps exactly
        // one more frame, the phase write such as "wc0011=0", and cuts off the read-back. If the
        // probe's last frame never appears, every frame is returned.
        if (probed)
            break;
        // The flag is set after the push, so the probe frame itself never triggers the break.
        probed = b == kProbeAsics.back();
    }
    return out;
}

// Produces one space-separated string, so a failing QCOMPARE prints the whole sequence side by
// side. An empty Frames yields an empty string.
QString joined(const Frames& f)
{
    QStringList l;
    for (const auto& s : f)
        l << QString::fromStdString(s);
    return l.join(' ');
}

// A snapshot of what the window allows, compared as a whole by COMPARE_ENABLED.
struct Enabled {
    bool configuration;
    bool acquisition;
    QString buttons; // btnResetASIC, btnMCDLoad, btnPwDownASICs, btnGetKAVRI_ASIC, gp_ipc as 0/1
};

// Reads the tab and button states at call time. The order of the name list fixes each digit's
// position: for example "11110" means every ASIC button is enabled but gp_ipc is not.
Enabled enabled(MainWindow& w)
{
    auto* tabs = widget<QTabWidget>(w, "tabWidget");
    QString buttons;
    for (const char* name : {"btnResetASIC", "btnMCDLoad", "btnPwDownASICs", "btnGetKAVRI_ASIC", "gp_ipc"})
        buttons += widget<QWidget>(w, name)->isEnabled() ? '1' : '0';
    // Tab indices 1 and 2 are the Configuration and Acquisition tabs that COMPARE_ENABLED checks.
    return {tabs->isTabEnabled(1), tabs->isTabEnabled(2), buttons};
}

// The Configuration and Acquisition tabs, and the ASIC buttons as 0/1.
#define COMPARE_ENABLED(window, configTab, acquisitionTab, asicButtons)                                             \
    do {                                                                                                           \
        const Enabled now = enabled(window);                                                                       \
        QCOMPARE(now.configuration, configTab);                                                                    \
        QCOMPARE(now.acquisition, acquisitionTab);                                                                 \
        QCOMPARE(now.buttons, QString(asicButtons));                                                               \
    } while (0)

// Returns true only if a TCP connection to this fixed endpoint completes within one second. The
// serial-link test expects the result to follow the GigE power box.
bool moduleReachable()
{
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.1.1.1"), 42306);
    return s.waitForConnected(1000);
}

// Clearing the pane first means paneMessages right after the click holds only this run's lines.
// Callers compare straight after click returns, so they rely on the click's work being done by
// then.
void initialise(MainWindow& w)
{
    clearPane(w);
    click(w, "btnInitialize");
}

// A stop point: set up after the window started, then what the
// initialisation logs after "Initializing...".
struct StopPoint {
    // The name becomes the QTest row name through addStopRows.
    const char* name;
    // Runs after bench.open() and before initialise(), so it can edit fields or install faults on
    // the started window.
    std::function<void(WindowBench&, MainWindow&)> setup;
    // The expected lines are computed from the bench because they embed paths under the bench's
    // own folder.
    std::function<QStringList(WindowBench&)> lines;
    // Only "no ASIC answers" overrides this default; there the first four ASIC buttons remain
    // enabled.
    QString buttons = "00000"; // what stays enabled
};

// Appends a step's lines after the fixed lines that lead up to the science-link configuration.
QStringList upToScience(const QStringList& more) { return kUntilScience + more; }

// Installs one fault of the given kind at the register address, passing the first skip matching
// accesses. times(-1) is used for every fault here, and tests that keep using the bench call
// clearFaults afterwards.
void fail(WindowBench& b, kavrisim::FaultKind kind, int address, int skip = 0)
{
    b.fault(Fault(kind).at(address).after(skip).times(-1));
}

// Stop points on the serial link (its reads can fail; its writes cannot).
std::vector<StopPoint> serialStopPoints()
{
    using K = kavrisim::FaultKind;
    // The entries are listed in sequence order: file checks, link check, card probe, slot load,
    // register file, science links, GigE power, microcode, then ASIC probe. Each one breaks a
    // single step.
    return {
        {"register file missing", [](WindowBench& b, MainWindow& w) {
             // The path is padded with spaces, but the expected message names it unpadded, so the
             // window trims the field before checking the file.
             widget<QLineEdit>(w, "txtKvr")->setText(" " + b.file("none.kvr") + " ");
         }, [](WindowBench& b) { return QStringList{"KAVRI register file not found: " + b.file("none.kvr")}; }},
        {"DCF missing over Camera Link", [](WindowBench& b, MainWindow& w) {
             // The DCF is only checked while Camera Link is the link. The serial row reaches it
             // because the expected science lines there enable camera link.
             widget<QLineEdit>(w, "txtDcf")->setText(b.file("none.dcf"));
             // Both files are missing, yet only the DCF is reported. This shows the DCF check runs
             // before the microcode check and stops the sequence first.
             widget<QLineEdit>(w, "txtMcd")->setText(b.file("also_missing.mcd"));
         }, [](WindowBench& b) { return QStringList{"CameraLink .dcf file not found: " + b.file("none.dcf")}; }},
        {"microcode missing", [](WindowBench& b, MainWindow& w) {
             // The register file and DCF from the demo settings exist, so the microcode check is
             // the first one to fail.
             widget<QLineEdit>(w, "txtMcd")->setText(b.file("none.mcd"));
         }, [](WindowBench& b) { return QStringList{"ASIC firmware file not found: " + b.file("none.mcd")}; }},
        {"image folder cannot be made", [](WindowBench& b, MainWindow& w) {
             // Creates a regular file named "plain", so "plain/images" has a file as its parent
             // and cannot be created as a folder.
             b.writeFile("plain", "");
             // The same blocked path is reused by fileNameQuestions as the point where a Yes
             // answer ends.
             widget<QLineEdit>(w, "txtImgPath")->setText(b.file("plain/images"));
         }, [](WindowBench& b) {
             // The message carries the exact, untrimmed-by-bench path that was set.
             return QStringList{"Creating image data directory failed. Please manually create it: " +
                                b.file("plain/images")};
         }},
        // An empty path reads as the working folder; the frames would go to /H2RG_ASIC/...
        {"image folder empty", [](WindowBench&, MainWindow& w) {
             // A whitespace-only path is trimmed to empty. The matching message then ends right
             // after the colon.
             widget<QLineEdit>(w, "txtImgPath")->setText("  ");
         }, [](WindowBench&) {
             // The message has nothing after the colon, because the path is empty after trimming.
             return QStringList{"Creating image data directory failed. Please manually create it: "};
         }},
        {"log file cannot be opened", [](WindowBench& b, MainWindow& w) {
             // Blocks the log folder the same way the image folder was blocked: with a file in its
             // place.
             b.writeFile("plain", "");
             // The log file path sits inside the blocked "plain" folder.
             widget<QLineEdit>(w, "txtLogFile")->setText(b.file("plain/log.txt"));
         }, [](WindowBench& b) {
             // Unlike the image folder message, this one names the parent folder "plain" and not
             // the log file path.
             return QStringList{"Creating log directory failed. Please manually create: " + b.file("plain")};
         }},
        {"link not in the discovery list", [](WindowBench&, MainWindow& w) {
             // The serial topology has no USB link, so choosing USB fails the discovery-list check
             // before any card access.
             widget<QRadioButton>(w, "rdUSB")->setChecked(true);
         }, [](WindowBench&) {
             // No card line appears, so this check comes before the card probe.
             return QStringList{"This interface is not available in the existing list. Check Interface!"};
         }},
        {"no card answers", [](WindowBench& b, MainWindow&) { fail(b, K::Silence, 0x0008); },
         [](WindowBench&) { return QStringList{"No available KAVRIs: readback= readback=00 "}; }},
        {"slot 2 holds BaseMode firmware", [](WindowBench&, MainWindow& w) {
             // The probe succeeds, but the load into slot 2 fails on its read-back. The probe line
             // still names only KAVRI1.
             widget<QRadioButton>(w, "rdSlot2")->setChecked(true);
         }, [](WindowBench&) {
             // The expected text includes the read-back value exactly as the emulator reports it.
             return QStringList{"<time> : KAVRIs Available: KAVRI1", "load KAVRI firmware in slot 2 ...",
                                "Load KAVRI firmware failed. Readback of 0xfffb=bcde"};
         }},
        {"register file line invalid", [](WindowBench& b, MainWindow& w) {
             // writeFile returns the written path, which goes straight into the field. The second
             // line has a value that is not hex.
             widget<QLineEdit>(w, "txtKvr")->setText(b.writeFile("bad.kvr", "0010 0087\n0011 zz\n"));
         }, [](WindowBench&) {
             // The library counts the lines of a register file from 0.
             return kUntilScience.mid(0, 4) + QStringList{"Failed: Invalid val at line 1: 0011 zz"};
         }},
        {"read of 0x01c0 fails", [](WindowBench& b, MainWindow&) { fail(b, K::WrongStatus, 0x01C0); },
         [](WindowBench&) { return upToScience({"Read KAVRI 0x01c0 failed"}); }},
        {"read of 0x01d0 fails", [](WindowBench& b, MainWindow&) { fail(b, K::WrongStatus, 0x01D0); },
         [](WindowBench&) {
             // The 0x01c0 step's success line comes first. The failure message is matched
             // verbatim, including its "Enabling " prefix.
             return upToScience({"Enabling camera link science data interface succeeded",
                                 "Enabling Read KAVRI 0x01d0 failed"});
         }},
        // Stopped without a line of its own before.
        {"read of 0x01e0 fails", [](WindowBench& b, MainWindow&) { fail(b, K::WrongStatus, 0x01E0); },
         [](WindowBench&) {
             // The camera-link and GigE lines come first; the 0x01e0 read is the USB step.
             return upToScience({"Enabling camera link science data interface succeeded",
                                 "Disabling GigE science data interface succeeded", "Read KAVRI 0x01e0 failed"});
         }},
        {"read of 0x0300 fails", [](WindowBench& b, MainWindow&) { fail(b, K::WrongStatus, 0x0300); },
         [](WindowBench&) {
             // The 0x0300 read happens only in the serial-only GigE power step, after its
             // announcement line.
             return upToScience({"Enabling camera link science data interface succeeded",
                                 "Disabling GigE science data interface succeeded",
                                 "Disabling USB science data interface succeeded",
                                 "In Camera link mode, configure GigE power...", "Read KAVRI register 0x300 failed"});
         }},
        {"microcode line invalid", [](WindowBench& b, MainWindow& w) {
             widget<QLineEdit>(w, "txtMcd")->setText(b.writeFile("bad.mcd", "6905 1414\n6904 xyz\n"));
         }, [](WindowBench& b) {
             // By this point the GigE power step has succeeded and the error counters were reset,
             // so the failure comes during the download of bad.mcd.
             return upToScience({"Enabling camera link science data interface succeeded",
                                 "Disabling GigE science data interface succeeded",
                                 "Disabling USB science data interface succeeded",
                                 "In Camera link mode, configure GigE power...", "Turn on GigE power...",
                                 "Succeeded", "Reset error counters succeeded",
                                 "Download ASIC firmware " + b.file("bad.mcd") + "...",
                                 "Failed: Unexpected mcd file value at line 2"});
         }},
        // The ASIC buttons are enabled; the tabs stay disabled.
        {"no ASIC answers", [](WindowBench& b, MainWindow&) { fail(b, K::Silence, 0x6A01); },
         [](WindowBench&) {
             // Silencing 0x6A01, the address the ASIC probe reads (see the probe set in
             // initialisesOverEachLink and "ra6a01" in powerDown), makes the probe find no ASICs
             // after a successful download.
             return upToScience({"Enabling camera link science data interface succeeded",
                                 "Disabling GigE science data interface succeeded",
                                 "Disabling USB science data interface succeeded",
                                 "In Camera link mode, configure GigE power...", "Turn on GigE power...",
                                 "Succeeded", "Reset error counters succeeded",
                                 "Download ASIC firmware " + WindowBench::demoFile("H2RG_slow_demo.mcd") + "...",
                                 "Succeeded", "No available ASICs: Invalid asicIDs: readback=0 "});
         }, "11110"},
    };
}

// Stop points at failed writes, over USB (a chain of eight cards: no empty
// slot to wait for).
std::vector<StopPoint> usbStopPoints()
{
    using K = kavrisim::FaultKind;
    // The USB chain answers with eight cards, so the probe report lists all of them.
    const QStringList probe = {"<time> : KAVRIs Available: KAVRI1 KAVRI2 KAVRI3 KAVRI4 KAVRI5 KAVRI6 KAVRI7 KAVRI8"};
    // Keeps every kUntilScience line except the single-card probe report it replaces.
    const QStringList untilScience = probe + kUntilScience.mid(1);
    // These are the USB link's three science lines, in the order the window writes them: camera
    // link, GigE, USB.
    const QStringList science = {"Disabling camera link science data interface succeeded",
                                 "Disabling GigE science data interface succeeded",
                                 "Enabling USB science data interface succeeded"};
    // The read of a register is a pipe write too: the write fault skips it.
    return {
        {"write of 0x01c0 fails", [](WindowBench& b, MainWindow&) { fail(b, K::UsbWriteFail, 0x01C0, 1); },
         [untilScience](WindowBench&) {
             // skip 1 passes over the read of 0x01c0 and fails the write after it. The first
             // science line then reports failure instead of success.
             return untilScience + QStringList{"Disabling camera link science data interface failed"};
         }},
        {"write of 0x01d0 fails", [](WindowBench& b, MainWindow&) { fail(b, K::UsbWriteFail, 0x01D0, 1); },
         [untilScience, science](WindowBench&) {
             // Each later row keeps the success lines of the writes before its own failing one.
             return untilScience + science.mid(0, 1) + QStringList{"Disabling GigE science data interface failed"};
         }},
        {"write of 0x01e0 fails", [](WindowBench& b, MainWindow&) { fail(b, K::UsbWriteFail, 0x01E0, 1); },
         [untilScience, science](WindowBench&) {
             // Two success lines come first; then the USB enable write fails.
             return untilScience + science.mid(0, 2) + QStringList{"Enabling USB science data interface failed"};
         }},
        {"error counters not cleared", [](WindowBench& b, MainWindow&) { fail(b, K::UsbWriteFail, 0x0030); },
         [untilScience, science](WindowBench&) {
             // This fault is the only one without a skip. The counter reset fails right after all
             // three science lines succeed.
             return untilScience + science + QStringList{"Reset error counters failed"};
         }},
        {"phase shift not written", [](WindowBench& b, MainWindow&) { fail(b, K::UsbWriteFail, 0x0011, 1); },
         [untilScience, science](WindowBench&) {
             // The failing write happens after the ASIC probe, so the download and probe lines all
             // appear before the phase failure.
             return untilScience + science +
                    QStringList{"Reset error counters succeeded",
                                "Download ASIC firmware " + WindowBench::demoFile("H2RG_slow_demo.mcd") + "...",
                                "Succeeded", "<time> : ASICs Available: ASIC1 ASIC2",
                                "Configuration of KAVRI phase shift failed: Config CL phase shift 0x0000 failed"};
         }},
    };
}

// Each row carries only an index. The test function rebuilds the list and picks the entry by that
// index, so the builders must return the same order on every call.
void addStopRows(const std::vector<StopPoint>& points)
{
    QTest::addColumn<int>("index");
    for (size_t i = 0; i < points.size(); ++i)
        QTest::newRow(points[i].name) << int(i);
}

// A fresh bench per row keeps faults, written files and window state from leaking between rows.
void runStopPoint(const std::string& topologyText, const StopPoint& point)
{
    // The topology text decides which links and cards the emulator offers.
    WindowBench bench(topologyText);
    bench.writeDemoSettings();
    auto w = bench.open();
    point.setup(bench, *w);
    initialise(*w);
    // Every stop point ends with nothing logged after its own failure line.
    QCOMPARE(paneMessages(*w), kInitialising + point.lines(bench));
    // Neither tab is enabled at any stop point; only the button digits vary by point.
    COMPARE_ENABLED(*w, false, false, point.buttons);
    // Any dialog the bench did not expect fails the row.
    QVERIFY(bench.dialogs.unexpected().isEmpty());
}

} // namespace

// Covers initialisation and the related card and ASIC buttons, one fresh WindowBench per test. It
// is registered through KAVRI_QTEST_MAIN.
class AppWindowInit : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a topology with the prefix used to pick that link's frames. It also sets the
    // GigE power box, the expected brief frames up to the phase write, and the link's science
    // lines.
    void initialisesOverEachLink_data()
    {
        // The topology is stored as a QString because the test converts it back with toStdString.
        QTest::addColumn<QString>("topology");
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("gigePowerOff");
        // Frames are compared as one joined string, so a mismatch prints both sequences whole.
        QTest::addColumn<QString>("frames");
        QTest::addColumn<QStringList>("scienceLines");

        // scienceLinks takes one value per link in camera link, GigE, USB order. Its "1" sits
        // where the log says "Enabling", as the science lines below show.
        QTest::newRow("GigE") << QString::fromStdString(topology::kGigeCard) << "gige:" << false
                              << joined(kProbeCards + kLoadSlot1 + kRegisterFile + scienceLinks("0", "1", "0") +
                                        kClearCounters + kSlowMicrocode + kProbeAsics + Frames{"wc0011=0"})
                              << QStringList{"Disabling camera link science data interface succeeded",
                                             "Enabling GigE science data interface succeeded",
                                             "Disabling USB science data interface succeeded"};
        // The USB row differs from GigE only in prefix and in which science link is enabled.
        QTest::newRow("USB") << QString::fromStdString(topology::kUsbCard) << "usb:" << false
                             << joined(kProbeCards + kLoadSlot1 + kRegisterFile + scienceLinks("0", "0", "1") +
                                       kClearCounters + kSlowMicrocode + kProbeAsics + Frames{"wc0011=0"})
                             << QStringList{"Disabling camera link science data interface succeeded",
                                            "Disabling GigE science data interface succeeded",
                                            "Enabling USB science data interface succeeded"};
        // The serial rows log the extra GigE power announcement that the other links do not.
        const QStringList serialScience = {"Enabling camera link science data interface succeeded",
                                           "Disabling GigE science data interface succeeded",
                                           "Disabling USB science data interface succeeded",
                                           "In Camera link mode, configure GigE power..."};
        // The serial rows add a read and a write of 0x0300 before the counter reset. The written
        // value is the only frame that differs between the two power settings.
        QTest::newRow("serial, GigE powered")
            << QString::fromStdString(topology::kSerialCardWithModule) << "uart:" << false
            << joined(kProbeCards + kLoadSlot1 + kRegisterFile + scienceLinks("1", "0", "0") +
                      Frames{"rc0300", "wc0300=303"} + kClearCounters + kSlowMicrocode + kProbeAsics +
                      Frames{"wc0011=0"})
            << serialScience + QStringList{"Turn on GigE power...", "Succeeded"};
        // The box is checked here, which the test turns into gigePowerOff and the "Turn off" line.
        QTest::newRow("serial, GigE unpowered")
            << QString::fromStdString(topology::kSerialCardWithModule) << "uart:" << true
            << joined(kProbeCards + kLoadSlot1 + kRegisterFile + scienceLinks("1", "0", "0") +
                      Frames{"rc0300", "wc0300=301"} + kClearCounters + kSlowMicrocode + kProbeAsics +
                      Frames{"wc0011=0"})
            << serialScience + QStringList{"Turn off GigE power...", "Succeeded"};
    }
    // Runs a full initialisation, then checks pane lines, frames, per-frame masks, readiness, the
    // log file and, on the serial link, the module's power.
    void initialisesOverEachLink()
    {
        QFETCH(QString, topology);
        QFETCH(QString, link);
        QFETCH(bool, gigePowerOff);
        QFETCH(QString, frames);
        QFETCH(QStringList, scienceLines);

        WindowBench bench(topology.toStdString());
        bench.writeDemoSettings();
        auto w = bench.open();
        // The box is set before initialising, because the initialisation reads it.
        widget<QCheckBox>(*w, "chkGigEPwr")->setChecked(gigePowerOff);
        const std::string prefix = link.toStdString();
        // The mark is taken before the click, so framesSince returns only this initialisation's
        // frames on the chosen link.
        const size_t mark = bench.mark(*w, prefix);
        initialise(*w);

        const QString microcode = WindowBench::demoFile("H2RG_slow_demo.mcd");
        // The expected list is the fixed prefix, the fixed start, the row's science lines, then
        // the tail that names the demo microcode.
        QCOMPARE(paneMessages(*w), kInitialising + kUntilScience + scienceLines + afterScience(microcode));
        const auto sent = bench.framesSince(*w, mark, prefix);
        // Only the part up to the phase write is compared, so the read-back frames are checked by
        // mask alone.
        QCOMPARE(joined(initialisationFrames(sent)), frames);
        // Every frame of the window's own steps goes to the answering card,
        // the microcode to ASIC 1 (the probes address every slot); the
        // read-back after the phase write reads the ASICs the probe found.
        bool probed = false, readBack = false;
        // The flags are updated after each frame's check. For example, the 0x0011 phase write is
        // still checked against mask 1, and only ASIC frames after it must carry mask 3.
        for (const auto& f : sent) {
            // Probe frames address several slots, so they are left out of the mask check.
            const bool probe = f.address == 0x0008 || f.address == 0x6A01 || f.address == 0x6928 ||
                               (f.isCard() && f.values == std::vector<uint32_t>{0x0104});
            // Card frames and pre-read-back ASIC frames go to mask 1. ASIC frames in the read-back
            // go to mask 3, both ASICs the probe found.
            if (!probe)
                QCOMPARE(int(f.mask), readBack && !f.isCard() ? 3 : 1);
            // probed turns on at the first 0x6928 frame and stays on.
            probed = probed || f.address == 0x6928;
            // The read-back starts at the first card write to 0x0011 after the probe, which is the
            // phase write.
            readBack = readBack || (probed && f.isCard() && !f.isRead() && f.address == 0x0011);
        }
        // A successful initialisation enables both tabs and all five ASIC controls.
        COMPARE_ENABLED(*w, true, true, "11111");
        // Mask 3 means both ASICs the probe reported are now selected.
        QCOMPARE(int(MainWindowTestAccess::asicMask(*w)), 3);
        // The expected buffer label is "20" on USB and "0" on GigE and serial.
        QCOMPARE(widget<QLabel>(*w, "txtCLBuffer")->text(), QString(link == "usb:" ? "20" : "0"));

        // The log file has the lines, not the probe reports.
        const QStringList file = fileMessages(bench.logFile());
        // The gap lines are the view's own.
        QStringList end = QStringList{"Configure KAVRI phase shift succeeded", "Initialization succeeded", ""} +
                          kReadBack;
        // The file lacks the pane's gap lines, so they are removed before comparing the tail.
        end.removeAll(" ");
        // Only the last end.size() lines are compared, because earlier file lines may differ from
        // the pane.
        QCOMPARE(file.mid(file.size() - end.size()), end);
        // The probe reports all contain "Available", so none of them may reach the file.
        QVERIFY(!file.join('\n').contains("Available"));

        // Only the serial topology has the Ethernet module, so only it is checked for
        // reachability.
        if (link == "uart:") {
            // The card powers its Ethernet module as the box says.
            QCOMPARE(moduleReachable(), !gigePowerOff);
            // Unchecking the box and initialising again must power the module back up.
            widget<QCheckBox>(*w, "chkGigEPwr")->setChecked(false);
            initialise(*w);
            QVERIFY(moduleReachable());
        }
    }

    // The rows come from serialStopPoints in list order.
    void stopsAtEachFailedStepOverTheSerialLink_data() { addStopRows(serialStopPoints()); }
    void stopsAtEachFailedStepOverTheSerialLink()
    {
        QFETCH(int, index);
        // The serial topology here has no Ethernet module, unlike the one in
        // initialisesOverEachLink.
        runStopPoint(topology::kSerialCard, serialStopPoints()[size_t(index)]);
    }

    // The rows come from usbStopPoints in list order.
    void stopsAtEachFailedWriteOverUsb_data() { addStopRows(usbStopPoints()); }
    void stopsAtEachFailedWriteOverUsb()
    {
        QFETCH(int, index);
        // The eight-card chain matches the probe line that usbStopPoints expects.
        runStopPoint(topology::kUsbChain, usbStopPoints()[size_t(index)]);
    }

    // The plausibility questions of the file names, by mode and link; a No
    // stops silently, a Yes goes on (here to the image folder, which stops).
    void fileNameQuestions_data()
    {
        // The fast flag clicks rdFast before the file names are set.
        QTest::addColumn<bool>("fast");
        QTest::addColumn<bool>("cameraLink");
        QTest::addColumn<QString>("microcode");
        QTest::addColumn<QString>("dcf");
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<bool>("goesOn");
        // muxType is the exposure's mux type expected after the run, whether or not the run went
        // on.
        QTest::addColumn<int>("muxType");

        // Each question text ends with a newline, and is compared exactly as the dialog showed it.
        const QString slowMcd = "Are you sure this ASIC firmware is for slow mode operation?\n";
        const QString slowDcf = "Are you sure this Camlink dcf file is for slow mode operation?\n";
        const QString fastMcd = "Are you sure this ASIC firmware is for fast mode operation?\n";
        const QString fastDcf = "Are you sure this Camlink dcf file is for fast mode operation?\n";
        // The upper-case name still triggers the slow-mode question, so the name check ignores
        // case.
        QTest::newRow("slow, 12-bit microcode, yes")
            << false << true << "H2RG_12BIT_32OUTPUT.mcd" << "cam.dcf" << QStringList{"yes"}
            << QStringList{slowMcd} << true << 2;
        // A No answer stops silently: the pane holds only the initialising lines.
        QTest::newRow("slow, 12-bit microcode, no")
            << false << true << "h2rg_12bit_32output.mcd" << "cam.dcf" << QStringList{"no"}
            << QStringList{slowMcd} << false << 2;
        // The microcode question is asked first. A Yes leads to the DCF question, whose No stops
        // the run.
        QTest::newRow("slow, both names, yes then no")
            << false << true << "h2rg_12bit_32output.mcd" << "cam_FastMode.dcf" << QStringList{"yes", "no"}
            << QStringList{slowMcd, slowDcf} << false << 2;
        // A fast-mode DCF name brings no question when Camera Link is not the link, and "h2rg.mcd"
        // raises none in slow mode.
        QTest::newRow("slow, fast DCF not over Camera Link")
            << false << false << "h2rg.mcd" << "cam_fastmode.dcf" << QStringList{} << QStringList{} << true << 2;
        // In slow mode an h1rg name changes neither the questions nor the mux type.
        QTest::newRow("slow, h1rg changes nothing")
            << false << true << "h1rg.mcd" << "cam.dcf" << QStringList{} << QStringList{} << true << 2;
        // Fast mode asks about both names here. Going on with an h1rg microcode leaves mux type 1.
        QTest::newRow("fast, both names, yes yes, h1rg")
            << true << true << "h1rg.mcd" << "cam.dcf" << QStringList{"yes", "yes"}
            << QStringList{fastMcd, fastDcf} << true << 1;
        // A No ends the run before the mux type changes, so it stays at 2 even with the h1rg name.
        QTest::newRow("fast, h1rg answered no")
            << true << true << "h1rg.mcd" << "cam_fastmode.dcf" << QStringList{"no"} << QStringList{fastMcd}
            << false << 2;
        // Names that suit fast mode bring no question, and the h1rg-prefixed microcode gives mux
        // type 1.
        QTest::newRow("fast, suited names")
            << true << true << "H1RG_12bit_fast.mcd" << "cam_fastmode.dcf" << QStringList{} << QStringList{} << true
            << 1;
    }
    // Counts and matches the dialogs shown, then checks whether the run reached the blocked image
    // folder.
    void fileNameQuestions()
    {
        QFETCH(bool, fast);
        QFETCH(bool, cameraLink);
        QFETCH(QString, microcode);
        QFETCH(QString, dcf);
        QFETCH(QStringList, answers);
        QFETCH(QStringList, questions);
        QFETCH(bool, goesOn);
        QFETCH(int, muxType);

        // A single USB card with the demo settings; only the file names and mode vary by row.
        WindowBench bench(topology::kUsbCard);
        bench.writeDemoSettings();
        auto w = bench.open();
        if (fast)
            click(*w, "rdFast");
        widget<QRadioButton>(*w, cameraLink ? "rdCamLink" : "rdUSB")->setChecked(true);
        // The files are created empty, because only their names matter. The run stops at the image
        // folder before any file is read.
        widget<QLineEdit>(*w, "txtMcd")->setText(bench.writeFile("fw/" + microcode, ""));
        widget<QLineEdit>(*w, "txtDcf")->setText(bench.writeFile("dcf/" + dcf, ""));
        // Blocks the image folder, so a run that passes all questions stops at a known line.
        bench.writeFile("plain", "");
        widget<QLineEdit>(*w, "txtImgPath")->setText(bench.file("plain/images"));
        // Answers are queued in row order before the click. Each question consumes the next
        // answer.
        for (const QString& a : answers)
            bench.dialogs.answer(a == "yes" ? QMessageBox::Yes : QMessageBox::No);
        initialise(*w);

        QStringList asked;
        // Every question must come from a dialog titled "KAVRI".
        for (const auto& shown : bench.dialogs.shown()) {
            QCOMPARE(shown.title, QString("KAVRI"));
            asked << shown.text;
        }
        QCOMPARE(asked, questions);
        QVERIFY(bench.dialogs.unexpected().isEmpty());
        const QStringList stopped = {"Creating image data directory failed. Please manually create it: " +
                                     bench.file("plain/images")};
        // A run that goes on reaches the blocked folder. A No leaves only the initialising lines.
        QCOMPARE(paneMessages(*w), kInitialising + (goesOn ? stopped : QStringList{}));
        // Checked even when a question stopped the run, which pins that a No leaves the mux type
        // alone.
        QCOMPARE(int(MainWindowTestAccess::exposure(*w).muxType), muxType);
    }

    // The microcode goes to the ASICs selected before; the probe then selects
    // all that answer.
    void microcodeGoesToTheAsicsSelectedBefore()
    {
        // Checks which ASICs receive the microcode during initialisation.
        WindowBench bench(topology::kUsbCard);
        bench.writeDemoSettings();
        auto w = bench.open();
        // Toggling both boxes from the demo settings leaves mask 2, bit 1 alone.
        click(*w, "chkASIC1");
        click(*w, "chkASIC2");
        // Confirms the selection before the mark, so every ASIC write afterwards should carry it.
        QCOMPARE(int(MainWindowTestAccess::asicMask(*w)), 2);
        const size_t mark = bench.mark(*w, "usb:");
        initialise(*w);
        // Only ASIC writes are checked, so reads such as the probe are not held to mask 2.
        for (const auto& f : bench.framesSince(*w, mark, "usb:"))
            if (!f.isCard() && !f.isRead())
                QCOMPARE(int(f.mask), 2);
        // After the probe, both answering ASICs are selected again, giving mask 3.
        QCOMPARE(int(MainWindowTestAccess::asicMask(*w)), 3);
        QVERIFY(widget<QCheckBox>(*w, "chkASIC1")->isChecked());
    }

    // Test-pattern mode: no microcode, no ASIC probe, no phase; only the
    // Acquisition tab and the probe button.
    void testPatternInitialisation()
    {
        // Initialises in test-pattern mode and checks the lines, frames and enabled controls that
        // result.
        WindowBench bench(topology::kUsbCard);
        bench.writeDemoSettings();
        auto w = bench.open();
        // A missing microcode produces no failure line, so the microcode check is skipped in
        // pattern mode.
        widget<QLineEdit>(*w, "txtMcd")->setText(bench.file("missing.mcd"));
        // Pattern mode is switched on before initialising.
        click(*w, "chkKAVRIPat");
        const size_t mark = bench.mark(*w, "usb:");
        initialise(*w);
        const QStringList lines = kInitialising + kUntilScience +
                                  QStringList{"Disabling camera link science data interface succeeded",
                                              "Disabling GigE science data interface succeeded",
                                              "Enabling USB science data interface succeeded",
                                              "Reset error counters succeeded"} +
                                  kClockAndPhase; // the configuration read-back touches no ASIC
        // The lines go straight from the counter reset to the clock and phase read-outs.
        QCOMPARE(paneMessages(*w), lines);
        // The frames match the same prefix as a full run, minus the microcode, the probe and the
        // phase write.
        QCOMPARE(joined(briefsFoldingPolls(bench.framesSince(*w, mark, "usb:"), "rcfffb")),
                 joined(kProbeCards + kLoadSlot1 + kRegisterFile + scienceLinks("0", "0", "1") + kClearCounters +
                        kClockAndPhaseFrames));
        // Only btnGetKAVRI_ASIC is enabled, and the Configuration tab stays off.
        COMPARE_ENABLED(*w, false, true, "00010");
    }

    // The three switches leave the window not ready unless they return to
    // exactly what the last initialisation set up, which they restore.
    void switchesRestoreOnlyTheInitialisedSetUp()
    {
        // The serial card with its module starts on Camera Link in slow mode under the demo
        // settings.
        WindowBench bench(topology::kSerialCardWithModule);
        bench.writeDemoSettings();
        auto w = bench.open();

        // Nothing initialised: the current link and mode enable nothing.
        clearPane(*w);
        // Clicking the already-current link and mode before any initialisation logs nothing and
        // enables nothing.
        click(*w, "rdCamLink");
        click(*w, "rdSlow");
        QCOMPARE(paneMessages(*w), QStringList{});
        COMPARE_ENABLED(*w, false, false, "00000");

        // This initialisation's link, mode and pattern setting become the set-up that switches can
        // restore.
        initialise(*w);
        COMPARE_ENABLED(*w, true, true, "11111");

        clearPane(*w);
        // Leaving the initialised link disables everything, including the DCF field that only
        // Camera Link uses.
        click(*w, "rdUSB");
        COMPARE_ENABLED(*w, false, false, "00000");
        QVERIFY(!widget<QLineEdit>(*w, "txtDcf")->isEnabled());
        // Returning to the initialised link restores full readiness and the DCF field.
        click(*w, "rdCamLink");
        COMPARE_ENABLED(*w, true, true, "11111");
        QVERIFY(widget<QLineEdit>(*w, "txtDcf")->isEnabled());
        // The switch away and the switch back together log a single re-initialisation notice.
        QCOMPARE(paneMessages(*w),
                 QStringList({" ", "Switching the communication interface requires re-initialization !!"}));

        clearPane(*w);
        // Toggling pattern mode away and back behaves like the link switch, with its own notice.
        click(*w, "chkKAVRIPat");
        COMPARE_ENABLED(*w, false, false, "00000");
        click(*w, "chkKAVRIPat");
        COMPARE_ENABLED(*w, true, true, "11111");
        QCOMPARE(paneMessages(*w), QStringList({" ", "Configuring KAVRI pattern mode requires re-initialization !!"}));

        clearPane(*w);
        // Fast mode is not the initialised mode, so readiness ends, although the mode flag still
        // changes.
        click(*w, "rdFast");
        COMPARE_ENABLED(*w, false, false, "00000");
        QVERIFY(MainWindowTestAccess::exposure(*w).bFastMode);
        QCOMPARE(MainWindowTestAccess::phaseShift(*w), 0x10u); // the fast group was read
        // Back to slow mode restores readiness.
        click(*w, "rdSlow");
        COMPARE_ENABLED(*w, true, true, "11111");
        QVERIFY(!MainWindowTestAccess::exposure(*w).bFastMode);
        // The mode notice has no leading gap line, unlike the other two.
        QCOMPARE(paneMessages(*w), QStringList({"Switching ASIC operation mode requires re-initialization"}));

        // After a test-pattern initialisation the Configuration tab stays off.
        click(*w, "chkKAVRIPat");
        // A pattern-mode initialisation becomes the new reference set-up.
        initialise(*w);
        COMPARE_ENABLED(*w, false, true, "00010");
        // Clicking the already-current mode and link afterwards keeps the pattern-mode state
        // "00010".
        click(*w, "rdSlow");
        click(*w, "rdCamLink");
        COMPARE_ENABLED(*w, false, true, "00010");
    }

    // A new link scan that makes another link current ends the readiness of
    // the initialisation on the old one.
    void linkScanOntoAnotherLinkEndsReadiness()
    {
        // The chain gives USB cards, and the extra serial line adds a serial card. Camera Link is
        // current after opening.
        WindowBench bench(std::string(topology::kUsbChain) + "serial S1 A\n");
        bench.writeDemoSettings();
        auto w = bench.open();
        QVERIFY(widget<QRadioButton>(*w, "rdCamLink")->isChecked());
        // The test switches to USB and initialises there, so the ready state belongs to USB.
        click(*w, "rdUSB");
        initialise(*w);
        COMPARE_ENABLED(*w, true, true, "11111");
        // A new scan makes the serial link current again, which ends the USB readiness.
        click(*w, "rdChkInterface");
        QVERIFY(widget<QRadioButton>(*w, "rdCamLink")->isChecked());
        COMPARE_ENABLED(*w, false, false, "00000");
        click(*w, "rdUSB"); // the library's link is the serial one now
        COMPARE_ENABLED(*w, false, false, "00000");
    }

    // Runs after a full initialisation on one USB card: it checks microcode reload, ASIC reset,
    // counter reset and probe.
    void reloadResetAndCounters()
    {
        WindowBench bench(topology::kUsbCard);
        bench.writeDemoSettings();
        auto w = bench.open();
        initialise(*w);
        const QString microcode = WindowBench::demoFile("H2RG_slow_demo.mcd");

        clearPane(*w);
        size_t mark = bench.mark(*w, "usb:");
        // The reload downloads, probes and reads back, with the same read-back lines as an
        // initialisation.
        click(*w, "btnMCDLoad");
        QCOMPARE(paneMessages(*w), QStringList({" ", "Load ASIC firmware " + microcode + "....",
                                                "Download ASIC firmware succeeded. Checking ASIC status...",
                                                "<time> : ASICs Available: ASIC1 ASIC2"}) +
                                       kReadBack);
        // Here the frames are compared with briefs, without folding polls.
        QCOMPARE(joined(briefs(bench.framesSince(*w, mark, "usb:"))),
                 joined(kSlowMicrocode + kProbeAsics + kReadBackFrames));

        clearPane(*w);
        widget<QLineEdit>(*w, "txtMcd")->setText(bench.writeFile("bad.mcd", "zz 1\n"));
        click(*w, "btnMCDLoad");
        QCOMPARE(paneMessages(*w), QStringList({" ", "Load ASIC firmware " + bench.file("bad.mcd") + "....",
                                                "Download ASIC firmware failed: Unexpected mcd file addr at line 1"}));

        clearPane(*w);
        mark = bench.mark(*w, "usb:");
        // Clears the emulator's record for this reset line, so the check after the click sees only
        // this reset.
        QCOMPARE(bench.sim.control("resetline A 1 clear"), std::string("ok\n"));
        click(*w, "btnResetASIC");
        QCOMPARE(paneMessages(*w),
                 QStringList({" ", "Reset ASICs, wait....", "Succeeded. Please reload ASIC firmware for operation"}));
        // The reset reads 0x0210 once and then writes 0 and 8, in that order.
        QCOMPARE(joined(briefs(bench.framesSince(*w, mark, "usb:"))), QString("rc0210 wc0210=0 wc0210=8"));
        // The emulator's record after the reset, with the write of 8 setting bit 3.
        QCOMPARE(QString::fromStdString(bench.sim.control("resetline A 1")), QString("bit 3\nedges rise\nok\n"));

        clearPane(*w);
        // The status fault on the 0x0210 access makes the reset fail.
        fail(bench, kavrisim::FaultKind::WrongStatus, 0x0210);
        click(*w, "btnResetASIC");
        // Faults are cleared right after the click, so the later steps run normally.
        bench.clearFaults();
        const QStringList resetFailed = paneMessages(*w);
        // Only the prefix of the failure line is pinned, while the first three lines are fixed.
        QCOMPARE(resetFailed.mid(0, 3), QStringList({" ", "Reset ASICs, wait....", " "}));
        // On mismatch, the message prints every pane line.
        QVERIFY2(resetFailed.value(3).startsWith("Failed: "), qPrintable(resetFailed.join('\n')));

        clearPane(*w);
        mark = bench.mark(*w, "usb:");
        // Clearing counters alone sends exactly the frames the initialisation uses for that step.
        click(*w, "btnClearErr");
        QCOMPARE(paneMessages(*w), QStringList({"Reset error counters succeeded"}));
        QCOMPARE(joined(briefs(bench.framesSince(*w, mark, "usb:"))), joined(kClearCounters));

        clearPane(*w);
        mark = bench.mark(*w, "usb:");
        // The probe button reports cards and ASICs without re-initialising.
        click(*w, "btnGetKAVRI_ASIC");
        QCOMPARE(paneMessages(*w),
                 QStringList({"<time> : KAVRIs Available: KAVRI1", "<time> : ASICs Available: ASIC1 ASIC2"}));
    }

    // Power-down switches both ASIC positions off, says so only when the
    // writes went out, and probes the ASICs either way.
    void powerDown()
    {
        // Uses the eight-card USB chain after a full initialisation.
        WindowBench bench(topology::kUsbChain);
        bench.writeDemoSettings();
        auto w = bench.open();
        initialise(*w);

        clearPane(*w);
        size_t mark = bench.mark(*w, "usb:");
        click(*w, "btnPwDownASICs");
        const Frames sent = briefs(bench.framesSince(*w, mark, "usb:"));
        // The first two frames write 0 to 0x0320 and 0x0340, the two ASIC power positions.
        QCOMPARE(joined(Frames(sent.begin(), sent.begin() + 2)), QString("wc0320=0 wc0340=0"));
        // The ASIC probe follows immediately, starting with a read of 0x6a01.
        QCOMPARE(joined(Frames(sent.begin() + 2, sent.end())).left(6), QString("ra6a01"));
        QStringList lines = paneMessages(*w);
        // The success line comes first, and the probe report follows it.
        QCOMPARE(lines.first(), QString("All ASICs are powered down"));
        // With ASIC power effects in the emulator the probe finds none here.
        QVERIFY(lines.value(1).contains("ASICs"));

        clearPane(*w);
        // Failing the second power write replaces the success line with the failure text, but the
        // probe still runs.
        fail(bench, kavrisim::FaultKind::UsbWriteFail, 0x0340);
        click(*w, "btnPwDownASICs");
        bench.clearFaults();
        lines = paneMessages(*w);
        QCOMPARE(lines.first(), QString("Failed: Failed to write to USB port!"));
        QVERIFY(lines.value(1).contains("ASICs"));

        clearPane(*w);
        // A failed counter reset joins its failure and the USB error into one line.
        fail(bench, kavrisim::FaultKind::UsbWriteFail, 0x0030);
        click(*w, "btnClearErr");
        bench.clearFaults();
        QCOMPARE(paneMessages(*w), QStringList({"Reset error counters failed. Failed to write to USB port!"}));
    }

    // With every selection box cleared, card and ASIC operations are refused
    // and nothing reaches the card.
    void emptySelectionsAreRefused()
    {
        // Checks that every card and ASIC operation is refused once all selections are cleared.
        WindowBench bench(topology::kUsbCard);
        bench.writeDemoSettings();
        auto w = bench.open();
        initialise(*w);
        // Unchecking the only card and both ASICs leaves both masks at 0.
        click(*w, "chkKAVRI1");
        click(*w, "chkASIC1");
        click(*w, "chkASIC2");
        QCOMPARE(int(MainWindowTestAccess::kavriMask(*w)), 0);
        QCOMPARE(int(MainWindowTestAccess::asicMask(*w)), 0);
        // Input fields are filled and the pattern group enabled. The expected lines show each
        // handler then stops at the selection check, not earlier.
        widget<QLineEdit>(*w, "txtKAVRIClk")->setText("40");
        widget<QLineEdit>(*w, "txtClkPhase")->setText("10");
        widget<QLineEdit>(*w, "WrData1")->setText("1");
        widget<QWidget>(*w, "grpKAVRIPat")->setEnabled(true);

        // The two refusal texts that every entry ends with.
        const QString noCard = "Failed: no KAVRI card selected";
        const QString noAsic = "Failed: no ASIC selected";
        const struct {
            const char* button;
            // The flag picks which destination radio is checked before clicking: SlctASIC when
            // true, SlctKAVRI when false.
            bool asic; // destination ASIC in the console
            QStringList lines;
        } operations[] = {
            {"btnClearErr", false, {noCard}},
            {"btnResetASIC", false, {" ", "Reset ASICs, wait....", noCard}},
            {"btnPwDownASICs", false, {noCard}},
            {"btnSetKAVRIClk", false, {noCard}},
            {"btnGetKAVRIClk", false, {noCard}},
            {"btnSetClkPhase", false, {"Warning: No need to change the clock phase for slow mode operation", noCard}},
            {"btnGetClkPhase", false, {" ", "Get KAVRI clock phase parameters...", noCard}},
            {"btnSeTestPat", false, {noCard}},
            {"btnGetTestPat", false, {noCard}},
            {"button_R1", false, {noCard}},
            {"button_w1", false, {noCard}},
            {"btnBlkRead", false, {" ", noCard}},
            {"btnBlkWrite", false, {" ", noCard}},
            {"btnMCDLoad", false, {" ", "Load ASIC firmware " + WindowBench::demoFile("H2RG_slow_demo.mcd") + "....",
                                   noAsic}},
            {"button_R1", true, {noAsic}},
            {"button_w1", true, {noAsic}},
            {"btnBlkRead", true, {" ", noAsic}},
            {"btnBlkWrite", true, {" ", noAsic}},
        };
        // An empty prefix marks the journal across all links, so any frame to any card would be
        // counted.
        const size_t mark = bench.mark(*w, "");
        for (const auto& op : operations) {
            // The destination radio is set before each click, because the read and write buttons
            // serve both cards and ASICs.
            widget<QRadioButton>(*w, op.asic ? "SlctASIC" : "SlctKAVRI")->setChecked(true);
            clearPane(*w);
            click(*w, op.button);
            // On mismatch, the message names the button and shows its pane lines joined by '|'.
            QVERIFY2(paneMessages(*w) == op.lines, qPrintable(op.button + (": " + paneMessages(*w).join('|'))));
        }
        // An unchanged journal size means no operation sent a single frame.
        QVERIFY(bench.sim.journal().entries().size() == mark);
    }
};

// Builds the test executable's entry point around AppWindowInit.
KAVRI_QTEST_MAIN(AppWindowInit)
#include "test_app_window_init.moc"
