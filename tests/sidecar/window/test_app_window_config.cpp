// kavriapp's HxRG configuration against the emulated card over USB
// (the cases are not about the link):
// Set Config then Get Config for each detector, records compared field
// by field and the frame time from the emulated clock and dividers; refusals
// and library failures; the configuration refresh as a table of records and
// the widgets they give; the handlers that keep the tab consistent; the frame
// time with the card and ASIC in other slots.
#include "emptyslots.h"
#include "qtestmain.h"
#include "windowbench.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>

#include <cmath>
#include <functional>
#include <memory>

namespace {
// Link name handed to every mark() and framesSince() call, so the frame lists the tests compare
// are taken from the USB link that the emulated card answers on.
const std::string kLink = "usb:";

// The demo microcode's pixel time: card clock 40 MHz, slow divider 0x1414
// (20 + 20 cycles of 10 clocks).
constexpr double kSlowPixelTime = 10e-6;

// Every ExposureConfig field that differences() compares. Each X(f) expands through the macro
// passed in. A field left out of this list is never compared, so a Set Config then Get Config
// round trip could lose it without any row failing.
#define EXPOSURE_FIELDS(X)                                                                                         \
    X(bFastMode) X(bOutputResetFrames) X(bPulseLed) X(bClockScaInDrop) X(idleMode) X(bWindowMode) X(muxType)       \
        X(nOutputs) X(bPowerDownDetector) X(bTurnOffClock) X(bWarm) X(bKtcRemoval) X(bResetPerRow)                 \
            X(bEnhancedClocking) X(bGlobalReset) X(h4rgConfig) X(refOutput) X(bInterleavedRef) X(scanDirection)    \
                X(preampInput) X(gain) X(compCap) X(lowPassFilter) X(bFowler) X(bSubFrame) X(bVertWindowFirmware)  \
                    X(sfiRows) X(preampScheme) X(bufferedSource) X(dataMode) X(serialMode) X(sciHeaderLength)      \
                        X(bLvds) X(bSciHeader)
// The integer counts and inclusive window bounds of RampAcqConfig, compared exactly. The two float
// times are kept out of this list and compared with near() instead.
#define RAMP_COUNTS(X)                                                                                             \
    X(nRamps) X(nResets) X(nReads) X(nGroups) X(nDrops) X(nExtraLines) X(nExtraPixels) X(xStart) X(yStart)         \
        X(xStop) X(yStop)

// b is the expected value, so the tolerance is relative to it: one part in a million, plus 1e-9.
// For b = 1.31072 the values may differ by about 1.31e-6. For b = 0 they may differ only by 1e-9,
// so a zero frame time must really be zero.
bool near(float a, float b) { return std::fabs(double(a) - double(b)) <= 1e-6 * std::fabs(double(b)) + 1e-9; }

// The fields in which two records differ, "field: a != b".
QStringList differences(const ExposureConfig& a, const ExposureConfig& b)
{
    QStringList d;
// Each listed field becomes one if-statement. Both values are cast to int so that flags and codes
// print as numbers, e.g. "muxType: 4 != 2".
#define COMPARE_FIELD(f)                                                                                           \
    if (a.f != b.f)                                                                                                \
        d << QStringLiteral(#f ": %1 != %2").arg(int(a.f)).arg(int(b.f));
    EXPOSURE_FIELDS(COMPARE_FIELD)
#undef COMPARE_FIELD
    return d;
}

// An empty result means the records agree. The tests check for this with QCOMPARE against an empty
// QStringList, so a failure prints every differing field at once.
QStringList differences(const RampAcqConfig& a, const RampAcqConfig& b)
{
    QStringList d;
#define COMPARE_FIELD(f)                                                                                           \
    if (a.f != b.f)                                                                                                \
        d << QStringLiteral(#f ": %1 != %2").arg(a.f).arg(b.f);
    // Counts are compared exactly. expTime and frameTime are then reached through pointers to
    // members and compared with near(). They are printed with nine significant digits, so a small
    // float drift is still visible in the message.
    RAMP_COUNTS(COMPARE_FIELD)
#undef COMPARE_FIELD
    for (auto time : {&RampAcqConfig::expTime, &RampAcqConfig::frameTime})
        if (!near(a.*time, b.*time))
            d << QStringLiteral("time: %1 != %2").arg(double(a.*time), 0, 'g', 9).arg(double(b.*time), 0, 'g', 9);
    return d;
}

// The records the window starts with.
ExposureConfig startExposure()
{
    // Default-constructed apart from the detector fields the window starts with. resetTab() shows
    // this record, so the refresh and handler tables describe changes from it. For example, 32
    // outputs appear as index 2 of the list 1,4,32, and sfiRows appears as txtSFI 2046.
    ExposureConfig e;
    e.muxType = 2;
    e.nOutputs = 32;
    e.scanDirection = 4;
    e.gain = 1;
    e.compCap = 1;
    e.sfiRows = 2046;
    return e;
}

RampAcqConfig startRamp()
{
    // One each of ramps, resets, reads and groups, and a window of 0..1023 on both axes, which the
    // tab shows as txtXStop and txtYStop 1023.
    RampAcqConfig r;
    r.nRamps = r.nResets = r.nReads = r.nGroups = 1;
    r.xStop = r.yStop = 1023;
    return r;
}

// Widgets are reached by object name through widget<T>. setCurrentIndex emits currentIndexChanged
// and setChecked emits toggled, but setChecked never emits clicked. Where a click handler must
// run, the tests use click() instead.
void setText(MainWindow& w, const char* name, const QString& text) { widget<QLineEdit>(w, name)->setText(text); }
void setIndex(MainWindow& w, const char* name, int index) { widget<QComboBox>(w, name)->setCurrentIndex(index); }
void setChecked(MainWindow& w, const char* name, bool on = true) { widget<QAbstractButton>(w, name)->setChecked(on); }
// The science link's radio that is checked.
const char* checkedLinkRadio(MainWindow& w)
{
    // rdGigE is returned whenever neither of the other two radios is checked. refresh() and
    // handlers() use the returned name to put the link back after rows that change it.
    for (const char* radio : {"rdCamLink", "rdUSB"})
        if (widget<QRadioButton>(w, radio)->isChecked())
            return radio;
    return "rdGigE";
}
// Set Config's outcome as the tests read it: the btnSetConfig "uvalue" property. It is 1 after a
// successful Set Config and 0 after the refusals and failures shown here. toInt() gives 0 if the
// property was never set.
int uvalue(MainWindow& w) { return widget<QWidget>(w, "btnSetConfig")->property("uvalue").toInt(); }

// A widget's state in short: a combo's index (and its items for the output
// counts), a field's text, a button's check, a label's text; " off" when
// the widget itself is disabled.
QString state(MainWindow& w, const QString& name)
{
    // The lookup searches the whole window tree by object name. An unknown name yields "missing",
    // so a misspelt name fails the comparison instead of dereferencing null.
    auto* item = w.findChild<QWidget*>(name);
    if (!item)
        return QStringLiteral("missing");
    QString s;
    // Radios and check boxes both land in the QAbstractButton branch. Labels return their text
    // alone, with no " off" suffix. Any other widget, such as a group box or frame, reports "on"
    // so that only its enabled state is compared.
    if (auto* combo = qobject_cast<QComboBox*>(item)) {
        s = QString::number(combo->currentIndex());
        // Only the output-count combo lists its items, because its item set changes with the
        // detector: "2 1,4,32" means index 2 of the items 1, 4 and 32.
        if (name == QLatin1String("sltOutput"))
            for (int i = 0; i < combo->count(); ++i)
                s += (i ? QLatin1Char(',') : QLatin1Char(' ')) + combo->itemText(i);
    } else if (auto* edit = qobject_cast<QLineEdit*>(item)) {
        s = edit->text();
    } else if (auto* button = qobject_cast<QAbstractButton*>(item)) {
        s = button->isChecked() ? QStringLiteral("checked") : QStringLiteral("clear");
        // rdWin also gives its caption, which differs between "Window" and "Vert. Window" as the
        // refresh rows show.
        if (name == QLatin1String("rdWin"))
            s += QLatin1Char(' ') + button->text();
    } else if (auto* label = qobject_cast<QLabel*>(item)) {
        return label->text();
    } else {
        s = QStringLiteral("on");
    }
    // Qt sets WA_ForceDisabled only on a widget disabled directly, not on one greyed out because a
    // parent is disabled. " off" therefore records the window's own setEnabled(false) on that
    // widget.
    return item->testAttribute(Qt::WA_ForceDisabled) ? s + QStringLiteral(" off") : s;
}

// "name=state" pairs, compared one by one so a failure names the widget.
using States = QStringList;

// Each entry is "name=state", split at the first '='. Only listed widgets are checked, so a row
// names just the states it expects. At the first mismatch, QFAIL reports the row name, the widget,
// and both texts, then leaves this helper.
void compareStates(MainWindow& w, const States& expected, const char* row)
{
    for (const QString& pair : expected) {
        const int eq = pair.indexOf(QLatin1Char('='));
        const QString name = pair.left(eq);
        const QString shown = state(w, name);
        if (shown != pair.mid(eq + 1))
            QFAIL(qPrintable(QStringLiteral("%1: %2 shows \"%3\", expected \"%4\"")
                                 .arg(QString::fromLatin1(row), name, shown, pair.mid(eq + 1))));
    }
}

// The pane lines of a successful Set Config, starting with the blank separator line.
const QStringList kSetConfigLines = {" ", "Set configuration parameters...", "Setting configuration parameters succeeded"};
const QStringList kClockLines = {"Get KAVRI clock rate succeeded", " ", "Get KAVRI clock phase parameters...",
                                 "Succeeded"};
// Get Config's own three lines, then the card clock rate and clock phase reads. kClockLines also
// appears alone in the test-pattern case and after a failed exposure read.
const QStringList kGetConfigLines = QStringList{" ", "Get configuration parameters...", "Succeeded"} + kClockLines;
} // namespace

// One WindowBench emulating the card topology and one MainWindow opened on it are shared by every
// slot. Each slot starts from resetTab(), and cleanup() puts slow mode back. Only the last slot
// replaces the topology through start().
class AppWindowConfig : public QObject {
    Q_OBJECT

    std::unique_ptr<WindowBench> m_bench;
    // Declared after the bench, so the reverse order of member destruction removes the window
    // before the bench it was opened from. start() and cleanupTestCase() keep the same order
    // explicitly.
    std::unique_ptr<MainWindow> m_window;

    MainWindow& w() { return *m_window; }
    WindowBench& bench() { return *m_bench; }

    void start(const std::string& topologyText)
    {
        // The window is dropped first, then the old bench, before the new bench is built. This way
        // two emulators never exist together.
        m_window.reset();
        m_bench.reset(); // one emulator at a time: the links' hooks are the process's
        m_bench = std::make_unique<WindowBench>(topologyText);
        // Demo settings are written before open() so the window starts with them. Initialization
        // then runs against the new topology, and on failure the whole pane becomes the failure
        // text.
        m_bench->writeDemoSettings();
        m_window = m_bench->open();
        clearPane(w());
        click(w(), "btnInitialize");
        QVERIFY2(paneMessages(w()).contains("Initialization succeeded"), qPrintable(paneMessages(w()).join('\n')));
    }

    // The frame geometry words of the ASIC over the link, as the program reads them.
    QPair<unsigned, unsigned> geometryWords()
    {
        unsigned int words[2] = {};
        // Two words from ASIC address 0x4008, read through the window's own library object and
        // ASIC mask. They stay 0 if the read does not fill them. Their product times the pixel
        // time is the expected frame time, e.g. 64 × 2048 × 10 µs = 1.31072 s.
        MainWindowTestAccess::kavri(w()).ReadASICBlock(0x4008, 2, words, MainWindowTestAccess::asicMask(w()), false,
                                                       false);
        return {words[0], words[1]};
    }

    // Back to the start records, shown, with an empty pane.
    void resetTab()
    {
        // showRecords runs the window's refresh, which can write pane lines (see refresh()). The
        // pane is therefore cleared after it, not before.
        MainWindowTestAccess::showRecords(w(), startExposure(), startRamp());
        clearPane(w());
    }

    // Set Config from the tab as it stands: its lines and frames.
    QStringList setConfig(QString* frames = nullptr)
    {
        clearPane(w());
        // The mark is taken after the pane is cleared and before the click, so framesSince returns
        // only the traffic of this Set Config. Frames are collected only when the caller passes a
        // string.
        const size_t mark = bench().mark(w(), kLink);
        click(w(), "btnSetConfig");
        if (frames)
            *frames = joinedBriefs(briefsFoldingPolls(bench().framesSince(w(), mark, kLink), "ra6900"));
        return paneMessages(w());
    }

private slots:
    // Every slot runs on the single-card USB topology until the last slot replaces it.
    void initTestCase() { start(topology::kUsbCard); }
    void cleanupTestCase()
    {
        m_window.reset();
        m_bench.reset();
    }
    void cleanup()
    {
        // Emulator silences set by a slot are dropped even when that slot stopped at an early
        // failure.
        bench().clearFaults();
        // Only the fast-layout rows leave fast mode on. Clicking rdSlow and re-initialising
        // returns the window to the demo set-up, so the next slot again sees the 10 µs pixel time
        // and a 32-output H2RG.
        if (MainWindowTestAccess::exposure(w()).bFastMode) { // back to the slow demo set-up
            click(w(), "rdSlow");
            clearPane(w());
            click(w(), "btnInitialize");
            QVERIFY(paneMessages(w()).contains("Initialization succeeded"));
        }
    }

    void initialisationReadsTheConfigurationBack()
    {
        // The demo microcode sets an H2RG of 32 outputs; the refresh shows it.
        QCOMPARE(int(MainWindowTestAccess::exposure(w()).muxType), 2);
        QCOMPARE(int(MainWindowTestAccess::exposure(w()).nOutputs), 32);
        // The demo microcode's H2RG is read back as a 2048 × 2048 frame.
        const auto frame = MainWindowTestAccess::frame(w());
        QCOMPARE(int(frame.x), 2048);
        QCOMPARE(int(frame.y), 2048);
        // 10 µs × 64 × 2048 = 1.31072 s, which txtFrmTime shows rounded to "1.31".
        QVERIFY(near(MainWindowTestAccess::ramp(w()).frameTime, float(kSlowPixelTime * 64 * 2048)));
        compareStates(w(), {"rdH2RG=checked", "sltOutput=2 1,4,32", "txtFrmTime=1.31", "rdSlow=checked"}, "start");
    }

    void setThenGetInTheSlowLayout_data()
    {
        QTest::addColumn<QString>("detector");
        QTest::addColumn<QString>("outputs");
        QTest::addColumn<int>("refOut");
        QTest::addColumn<bool>("interleave");
        // Inclusive bounds, given as text exactly as typed into the tab.
        QTest::addColumn<QStringList>("window"); // x start, y start, x stop, y stop; empty: full frame
        QTest::addColumn<bool>("fowler");
        QTest::addColumn<int>("frameX");
        QTest::addColumn<int>("frameY");

        // Each row picks a detector, an output count by its text, a reference-output index,
        // interleaving, an optional window and Fowler or ramp sampling, plus the frame size Set
        // Config must produce.
        QTest::newRow("H1RG, 16 outputs") << "rdH1RG" << "16" << 0 << false << QStringList{} << false << 1024 << 1024;
        // The same H2RG with reference-output index 2 gives 2112 columns instead of the 2048 of
        // the start set-up, with the full 2048 rows kept.
        QTest::newRow("H2RG, reference output")
            << "rdH2RG" << "32" << 2 << false << QStringList{} << false << 2112 << 2048;
        // Bounds are inclusive: x 100..611 gives 611 − 100 + 1 = 512 columns, and y 200..455 gives
        // 256 rows.
        QTest::newRow("H4RG, window, Fowler")
            << "rdH4RG" << "16" << 0 << false << QStringList{"100", "200", "611", "455"} << true << 512 << 256;
        QTest::newRow("H4RG, interleaved") << "rdH4RG" << "32" << 0 << true << QStringList{} << false << 4096 << 2048;
    }
    void setThenGetInTheSlowLayout()
    {
        QFETCH(QString, detector);
        QFETCH(QString, outputs);
        QFETCH(int, refOut);
        QFETCH(bool, interleave);
        QFETCH(QStringList, window);
        QFETCH(bool, fowler);
        QFETCH(int, frameX);
        QFETCH(int, frameY);

        // Starts from the start records so that one row's settings cannot carry into the next.
        resetTab();
        // The detector is clicked rather than set, so its handler rebuilds the output list before
        // the count is looked up by text. findText returns -1 for a count the list does not offer.
        click(w(), detector.toLatin1().constData());
        auto* outputBox = widget<QComboBox>(w(), "sltOutput");
        outputBox->setCurrentIndex(outputBox->findText(outputs));
        setIndex(w(), "sltRefOut", refOut);
        setChecked(w(), "chkInterLeavingRef", interleave);
        setChecked(w(), window.isEmpty() ? "rdFF" : "rdWin");
        if (!window.isEmpty()) {
            setText(w(), "txtXStart", window[0]);
            setText(w(), "txtYStart", window[1]);
            setText(w(), "txtXStop", window[2]);
            setText(w(), "txtYStop", window[3]);
        }
        setChecked(w(), fowler ? "rdFowler" : "rdRamp");
        setText(w(), "txtFsExpTime", "0.5");
        setText(w(), "txtRamp", "3");
        setText(w(), "txtReset", "2");
        setText(w(), "txtRead", "4");
        setText(w(), "txtGroup", "5");
        // Fowler rows type 0 drops, since choosing Fowler sampling disables txtDrop (see the
        // handler rows).
        setText(w(), "txtDrop", fowler ? "0" : "6");
        setText(w(), "txtExtraPixel", "3");
        setText(w(), "txtExtraLine", "2");
        setIndex(w(), "sltGain", 7);
        setIndex(w(), "sltCompCap", 3);
        setIndex(w(), "sltLPF", 5);
        setIndex(w(), "sltIdle", 2);
        setIndex(w(), "cmbDataMode", 3);
        setIndex(w(), "cmbSciLen", 2);
        setChecked(w(), "chkPulseLED");
        setChecked(w(), "chkKTC");
        setChecked(w(), "rdWarm");

        // Set Config must succeed and set uvalue to 1 before the stored records are taken as the
        // reference.
        QCOMPARE(setConfig(), kSetConfigLines);
        QCOMPARE(uvalue(w()), 1);
        const ExposureConfig setExposure = MainWindowTestAccess::exposure(w());
        const RampAcqConfig setRamp = MainWindowTestAccess::ramp(w());
        QCOMPARE(int(setExposure.nOutputs), outputs.toInt());
        QCOMPARE(int(setRamp.nGroups), 5);
        const auto frame = MainWindowTestAccess::frame(w());
        QCOMPARE(int(frame.x), frameX);
        QCOMPARE(int(frame.y), frameY);
        // pixels is x × y, e.g. 512 × 256 = 131072 for the windowed H4RG row.
        QCOMPARE(frame.pixels, unsigned(frameX * frameY));
        // The frame time: the emulated clock and divider, and the ASIC's geometry words.
        const auto words = geometryWords();
        QVERIFY(words.first > 0 && words.second > 0);
        // Both geometry words must be non-zero, so a failed read cannot pass as a zero frame time.
        // The caption is the same value formatted with two decimals.
        const float frameTime = float(kSlowPixelTime * words.first * words.second);
        QVERIFY2(near(setRamp.frameTime, frameTime), qPrintable(QString::number(double(setRamp.frameTime))));
        QCOMPARE(state(w(), "txtFrmTime"), QString::number(double(frameTime), 'f', 2));

        clearPane(w());
        // Get Config reads everything back. The stored records must match what Set Config left,
        // field by field, so every field listed in EXPOSURE_FIELDS and RAMP_COUNTS and both times
        // must survive the round trip.
        click(w(), "btnGetConfig");
        QCOMPARE(paneMessages(w()), kGetConfigLines);
        QCOMPARE(differences(MainWindowTestAccess::exposure(w()), setExposure), QStringList());
        QCOMPARE(differences(MainWindowTestAccess::ramp(w()), setRamp), QStringList());
        const auto again = MainWindowTestAccess::frame(w());
        QCOMPARE(int(again.x), frameX);
        QCOMPARE(int(again.y), frameY);
    }

    // The tests' microcode files of each kind (fast builds answer in the fast
    // layout); the fast/slow switch reads the fast group of the settings.
    void setThenGetInTheFastLayout_data()
    {
        QTest::addColumn<QString>("microcode");
        QTest::addColumn<QString>("detector"); // clicked after the initialisation; empty: none
        QTest::addColumn<QString>("outputs");
        QTest::addColumn<QStringList>("rows"); // y start, y stop of a vertical window; empty: full frame
        QTest::addColumn<QString>("sfiRows");
        QTest::addColumn<int>("muxType");
        QTest::addColumn<int>("frameX");
        QTest::addColumn<int>("frameY");

        // No detector is clicked: initialising with the H1RG fast microcode alone must give
        // muxType 1 and a 1024 × 1024 frame.
        QTest::newRow("H1RG") << "h1rg_fast_12bit_16output.mcd" << "" << "16" << QStringList{} << "0" << 1 << 1024
                              << 1024;
        QTest::newRow("H2RG") << "h2rg_fast_12bit_32output.mcd" << "rdH2RG" << "32" << QStringList{} << "0" << 2 << 2048
                              << 2048;
        // The H4RG's 4096 rows are read back whole: a full frame, not a window of none.
        QTest::newRow("H4RG") << "h4rg_fast_12bit_16output.mcd" << "rdH4RG" << "16" << QStringList{} << "0" << 4
                              << 4096 << 4096;
        // Rows 100..299 inclusive give 200 rows, with the full 2048 columns kept.
        QTest::newRow("H2RG vertical window") << "h2rg_5mhz_ramp_vertwindow_12bit_32output.mcd" << "rdH2RG" << "32"
                                              << QStringList{"100", "299"} << "0" << 2 << 2048 << 200;
        // Sub-frame integration with 40 rows on a full frame. The other rows type 0 into txtSFI.
        QTest::newRow("H2RG sub-frame integration") << "h2rg_5mhz_sfi_vertwindow_12bit_32output.mcd" << "rdH2RG"
                                                    << "32"
                                                    << QStringList{} << "40" << 2 << 2048 << 2048;
    }
    void setThenGetInTheFastLayout()
    {
        QFETCH(QString, microcode);
        QFETCH(QString, detector);
        QFETCH(QString, outputs);
        QFETCH(QStringList, rows);
        QFETCH(QString, sfiRows);
        QFETCH(int, muxType);
        QFETCH(int, frameX);
        QFETCH(int, frameY);

        // KAVRI_TEST_MICROCODE is a string literal joined to "/" by literal concatenation. A
        // missing file stops the row before the window is touched.
        const QString path = QStringLiteral(KAVRI_TEST_MICROCODE "/") + microcode;
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        // The microcode path goes into the FastMode group before rdFast is clicked and the window
        // is re-initialised, so initialization loads this row's file.
        bench().writeSettings(QStringLiteral("System.FastMode"), {{"ASIC_MCD", path}});
        click(w(), "rdFast");
        clearPane(w());
        click(w(), "btnInitialize");
        QVERIFY2(paneMessages(w()).contains("Initialization succeeded"), qPrintable(paneMessages(w()).join('\n')));
        // The exposure record's fast flag shows the read-back took the fast layout. cleanup()
        // tests the same flag to restore slow mode afterwards.
        QVERIFY(MainWindowTestAccess::exposure(w()).bFastMode);

        if (!detector.isEmpty())
            click(w(), detector.toLatin1().constData());
        auto* outputBox = widget<QComboBox>(w(), "sltOutput");
        outputBox->setCurrentIndex(outputBox->findText(outputs));
        setIndex(w(), "sltBuffered", 0); // the fast read-back knows no buffered source
        click(w(), "rdShortPreamp");     // and tells only the shorted inputs from single-ended ones
        setChecked(w(), rows.isEmpty() ? "rdFF" : "rdWin");
        // A vertical window sets only the rows; both x bounds are typed as 0.
        if (!rows.isEmpty()) {
            setText(w(), "txtXStart", "0");
            setText(w(), "txtXStop", "0");
            setText(w(), "txtYStart", rows[0]);
            setText(w(), "txtYStop", rows[1]);
        }
        setText(w(), "txtSFI", sfiRows);
        setText(w(), "txtRamp", "3");
        setText(w(), "txtReset", "2");
        setText(w(), "txtRead", "4");
        setText(w(), "txtGroup", "5");
        setText(w(), "txtDrop", "1");
        setText(w(), "txtExtraPixel", "3");
        setText(w(), "txtExtraLine", "2");
        setIndex(w(), "sltGain", 7);
        setIndex(w(), "sltCompCap", 3);
        setIndex(w(), "sltLPF", 5);
        setIndex(w(), "sltIdle", 1);

        QString frames;
        QCOMPARE(setConfig(&frames), kSetConfigLines);
        QCOMPARE(uvalue(w()), 1);
        // The fast Set Config writes three words each at 0x6100 and 0x617c, and none of the 0x4010
        // block that the slow sequence in setConfigSendsTheRecordsThenReadsTheFrameTime writes.
        QVERIFY2(frames.contains("wa6100[3]") && frames.contains("wa617c[3]") && !frames.contains("wa4010"),
                 qPrintable(frames));
        const ExposureConfig setExposure = MainWindowTestAccess::exposure(w());
        const RampAcqConfig setRamp = MainWindowTestAccess::ramp(w());
        QCOMPARE(int(setExposure.muxType), muxType);
        // With rdShortPreamp chosen, the stored preamp input word is 0xAAAA. The "shorted preamp
        // inputs" refresh row maps that same word back to the radio.
        QCOMPARE(int(setExposure.preampInput), 0xAAAA);
        const auto frame = MainWindowTestAccess::frame(w());
        QCOMPARE(int(frame.x), frameX);
        QCOMPARE(int(frame.y), frameY);
        // The fast pixel time of the test microcode: divider 0x0101, 4 x 2 clocks at 40 MHz.
        const auto words = geometryWords();
        // The second geometry word is the frame's rows plus 2, e.g. 202 for the 200-row vertical
        // window.
        QCOMPARE(int(words.second), frameY + 2);
        const float frameTime = float(0.2e-6 * words.first * words.second);
        QVERIFY2(near(setRamp.frameTime, frameTime), qPrintable(QString::number(double(setRamp.frameTime))));
        // In fast mode the caption comes from frameTimeCaption(frameTime, true) rather than a
        // fixed two-decimal format.
        QCOMPARE(state(w(), "txtFrmTime"), frameTimeCaption(frameTime, true));

        clearPane(w());
        click(w(), "btnGetConfig");
        QCOMPARE(paneMessages(w()), kGetConfigLines);
        QCOMPARE(differences(MainWindowTestAccess::exposure(w()), setExposure), QStringList());
        QCOMPARE(differences(MainWindowTestAccess::ramp(w()), setRamp), QStringList());
        const auto again = MainWindowTestAccess::frame(w());
        QCOMPARE(int(again.x), frameX);
        QCOMPARE(int(again.y), frameY);
    }

    void setConfigSendsTheRecordsThenReadsTheFrameTime()
    {
        resetTab();
        QString frames;
        // The whole frame list is compared, so any change to the order or count of reads and
        // writes in Set Config shows up here.
        QCOMPARE(setConfig(&frames), kSetConfigLines);
        // The library's exposure set-up with its configuration sequence, then
        // the frame time from the geometry words and the pixel time.
        QCOMPARE(frames, QString("rc0010 ra6905 rc0180 wc0180=0 wa4000[8] wa400a[2] wa4010[20] wa4050[6] "
                                 "wa5100=4a0a ra4008[2] ra6900 wa6900=2 ra6900 ra4008[2] rc0010 ra6905"));
        // The start records on the demo set-up again give 1.31072 s and the caption "1.31".
        QVERIFY(near(MainWindowTestAccess::ramp(w()).frameTime, float(kSlowPixelTime * 64 * 2048)));
        QCOMPARE(state(w(), "txtFrmTime"), QString("1.31"));
    }

    void refusalsSendNothing_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        // One bad field per row: a count of 0 below the range, text that is not a number, and a
        // negative Fowler time. Each line names its own rule.
        QTest::newRow("reads 0") << "txtRead" << "0" << "Invalid reads (0 < nReads <= 65535)";
        QTest::newRow("groups abc") << "txtGroup" << "abc" << "Invalid groups (0 < groups <= 65535)";
        QTest::newRow("Fowler time -0.5") << "txtFsExpTime" << "-0.5" << "Invalid fowler sampling exposure time";
    }
    void refusalsSendNothing()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, line);
        resetTab();
        // Records are saved before typing. A refusal must leave them untouched, send no frame at
        // all and keep uvalue at 0.
        const ExposureConfig exposure = MainWindowTestAccess::exposure(w());
        const RampAcqConfig ramp = MainWindowTestAccess::ramp(w());
        setText(w(), field.toLatin1().constData(), text);
        QString frames;
        QCOMPARE(setConfig(&frames), (QStringList{" ", "Set configuration parameters...", line}));
        QCOMPARE(frames, QString());
        QCOMPARE(uvalue(w()), 0);
        QCOMPARE(differences(MainWindowTestAccess::exposure(w()), exposure), QStringList());
        QCOMPARE(differences(MainWindowTestAccess::ramp(w()), ramp), QStringList());
    }

    void libraryFailuresOfSetConfig()
    {
        resetTab();
        const RampAcqConfig before = MainWindowTestAccess::ramp(w());

        // The exposure set-up fails: nothing is stored.
        bench().fault(Fault(kavrisim::FaultKind::Silence).at(0x0180));
        setText(w(), "txtRamp", "9");
        const QStringList lines = setConfig();
        // Exactly one result line follows the two opening lines. Either of two library messages is
        // accepted, depending on which call meets the silence first. nRamps stays at its earlier
        // value, not the 9 just typed.
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[2].startsWith("Setting configuration parameters failed: GetExposure") ||
                     lines[2].startsWith("Setting configuration parameters failed: Configuring science header"),
                 qPrintable(lines[2]));
        QCOMPARE(uvalue(w()), 0);
        QCOMPARE(int(MainWindowTestAccess::ramp(w()).nRamps), int(before.nRamps));

        // The frame-time read fails after the ASIC took the records: they are
        // stored, the frame time and the tab stay, "uvalue" stays 0.
        bench().clearFaults();
        // Silence on the 0x4008 geometry read, set with after(1), so the exposure set-up goes
        // through and only the frame-time read fails.
        bench().fault(Fault(kavrisim::FaultKind::Silence).at(0x4008).after(1));
        setChecked(w(), "rdWin");
        setText(w(), "txtXStart", "0");
        setText(w(), "txtYStart", "0");
        // Large enough that three of its frames outlast the emulated sequence.
        setText(w(), "txtXStop", "999");
        // Inclusive bounds 0..999 and 0..499 give the 1000 × 500 frame checked below.
        setText(w(), "txtYStop", "499");
        QCOMPARE(setConfig(), (QStringList{" ", "Set configuration parameters...",
                                           "Read ASIC block h4008 len 1 for frame time failed"}));
        QCOMPARE(uvalue(w()), 0);
        QCOMPARE(int(MainWindowTestAccess::ramp(w()).nRamps), 9);
        // A frame time of 0 passes near() only within 1e-9, so no stale value can pass.
        QVERIFY(near(MainWindowTestAccess::ramp(w()).frameTime, 0.0f));
        QCOMPARE(int(MainWindowTestAccess::frame(w()).x), 1000);
        QCOMPARE(int(MainWindowTestAccess::frame(w()).y), 500);
        QCOMPARE(state(w(), "txtRamp"), QString("9"));
        QCOMPARE(state(w(), "txtFrmTime"), QString("0.00")); // from resetTab: not refreshed
    }

    void getConfigFailureStillRefreshes()
    {
        resetTab();
        // Silence at 0x4000, the start of the 36-word exposure read named in the expected message.
        bench().fault(Fault(kavrisim::FaultKind::Silence).at(0x4000));
        click(w(), "btnGetConfig");
        const QStringList lines = paneMessages(w());
        QCOMPARE(lines.mid(0, 2), (QStringList{" ", "Get configuration parameters..."}));
        QVERIFY2(lines[2].startsWith("Failed: GetExposureParameters at addr h4000 n=36 failed: "), qPrintable(lines[2]));
        // After the failed exposure read, the clock reads still run and succeed.
        QCOMPARE(lines.mid(3), kClockLines);
        // The tab keeps the start state shown by resetTab().
        QCOMPARE(state(w(), "sltOutput"), QString("2 1,4,32"));
    }

    void getConfigInTestPatternModeTouchesNoAsic()
    {
        ExposureConfig window = startExposure();
        window.bWindowMode = 1;
        RampAcqConfig ramp = startRamp();
        ramp.xStop = 299;
        ramp.yStop = 199;
        // A window record of 0..299 × 0..199 is shown first, so the frame must come to 300 × 200
        // from the shown records without any ASIC read.
        MainWindowTestAccess::showRecords(w(), window, ramp);
        setChecked(w(), "chkKAVRIPat");
        clearPane(w());
        const size_t mark = bench().mark(w(), kLink);
        click(w(), "btnGetConfig");
        // Unchecked before the comparisons, so a failed comparison, which leaves the slot at once,
        // cannot leave test-pattern mode on for later slots.
        setChecked(w(), "chkKAVRIPat", false);
        QCOMPARE(paneMessages(w()), kClockLines);
        // Only card register reads appear: no ASIC address is read in test-pattern mode.
        QCOMPARE(joinedBriefs(briefs(bench().framesSince(w(), mark, kLink))), QString("rc0010 rc0011"));
        QCOMPARE(int(MainWindowTestAccess::frame(w()).x), 300);
        QCOMPARE(int(MainWindowTestAccess::frame(w()).y), 200);
    }

    void refresh()
    {
        using Edit = std::function<void(ExposureConfig&, RampAcqConfig&)>;
        // Each row edits copies of the start records, shows them, and expects exactly these pane
        // lines and widget states.
        struct Row {
            const char* name;
            Edit edit;
            QStringList lines;
            States states;
        };
        const Row rows[] = {
            {"slow H2RG",
             [](ExposureConfig& e, RampAcqConfig& r) {
                 e.dataMode = 3;
                 e.serialMode = 2;
                 e.bLvds = 1;
                 r.nRamps = 7;
                 // The float times check formatting: 0.1234567 shows as "0.123457" (six
                 // significant digits), and 1.31072 shows as "1.31".
                 r.expTime = 0.1234567f;
                 r.frameTime = 1.31072f;
             },
             {},
             {"rdSlow=checked", "cmbDataMode=3", "cmbSerial=2", "rdLVDS=checked", "txtRamp=7",
              "txtFsExpTime=0.123457 off", "txtFrmTime=1.31", "rdH2RG=checked", "sltOutput=2 1,4,32", "sltScan=4",
              "sltRefOut=0", "chkInterLeavingRef=clear off", "sltH4RGConfig=0 off", "grpSciData=on",
              "rdDifferential=clear", "rdSingleEnded=checked", "frmPreampInput=on off", "rdWin=clear Window off",
              "rdFF=checked", "txtXStart=0 off", "txtYStop=1023 off", "rdRamp=checked", "rdFowler=clear",
              "rdSFI=clear off", "txtSFI=2046 off", "txtDrop=0", "lblAvailable=Available Frames"}},
            {"fast H4RG vertical-window SFI",
             [](ExposureConfig& e, RampAcqConfig& r) {
                 // Fast H4RG with vertical-window firmware and SFI: many slow-only widgets must
                 // come out disabled, and the window radio takes the "Vert. Window" caption.
                 e.bFastMode = 1;
                 e.muxType = 4;
                 e.nOutputs = 16;
                 e.bVertWindowFirmware = 1;
                 e.bSubFrame = 1;
                 e.bWindowMode = 1;
                 e.sfiRows = 40;
                 e.dataMode = 10;
                 r.yStart = 100;
                 r.yStop = 199;
                 r.frameTime = 0.2001f;
             },
             {},
             {"rdFast=checked", "cmbSerial=0 off", "txtFrmTime=0.21", "rdH4RG=checked", "sltOutput=2 1,4,16,32",
              "sltScan=4 off", "sltRefOut=0 off", "chkInterLeavingRef=clear", "sltH4RGConfig=0", "grpSciData=on off",
              "rdDifferential=clear off", "rdWin=checked Vert. Window off", "txtXStart=0 off", "txtYStart=100",
              "txtYStop=199", "rdSFI=checked", "rdRamp=clear off", "rdFowler=clear off", "txtSFI=40",
              "txtRamp=1 off", "txtDrop=0 off", "txtExtraLine=0 off"}},
            {"slow Fowler, H4RG codes",
             [](ExposureConfig& e, RampAcqConfig&) {
                 e.muxType = 4;
                 e.nOutputs = 4;
                 e.bFowler = 1;
                 e.refOutput = 1;
                 e.h4rgConfig = 3;
                 e.bufferedSource = 4;
                 e.preampScheme = 1;
             },
             {},
             {"sltOutput=1 1,4,16,32", "sltRefOut=1 off", "sltH4RGConfig=1", "sltBuffered=3", "rdDifferential=checked",
              "txtFsExpTime=0", "txtDrop=0", "AcqSingle=clear off", "AcqRamp=checked", "rdFowler=checked",
              "rdRamp=clear"}},
            {"overwritten preamp inputs",
             [](ExposureConfig& e, RampAcqConfig&) {
                 e.preampScheme = 2;
                 e.preampInput = 0xFBCA;
                 e.h4rgConfig = 1;
             },
             {},
             {"rdOthers=checked", "sltV1=10", "sltV2=12", "sltV3=11", "sltV4=13", "frmPreampInput=on",
              "sltH4RGConfig=2 off"}},
            {"shorted preamp inputs",
             [](ExposureConfig& e, RampAcqConfig&) {
                 e.preampScheme = 2;
                 // 0xAAAA is the word that selects rdShortPreamp, the same one a fast Set Config
                 // sends.
                 e.preampInput = 0xAAAA;
             },
             {},
             {"rdShortPreamp=checked", "sltV1=10", "sltV4=10"}},
            // The combo handlers run on the refresh's own changes, with their lines.
            {"row of reference pixels read back on an H2RG",
             [](ExposureConfig& e, RampAcqConfig&) { e.refOutput = 1; },
             {"Warning: H1RG and H2RG haave only single pixel mode for reference output"},
             {"sltRefOut=2"}},
            {"mux type 3",
             [](ExposureConfig& e, RampAcqConfig& r) {
                 // Mux type 3 is refused with a line and leaves the output combo at -1, yet the
                 // refresh still goes on to show the ramp count and gain.
                 e.muxType = 3;
                 e.gain = 9;
                 r.nRamps = 4;
             },
             {"Invalid configuration parameter muxType=3"},
             {"sltOutput=-1", "txtRamp=4", "sltGain=1"}},
            {"output count not offered",
             [](ExposureConfig& e, RampAcqConfig&) {
                 // 16 is not among the H2RG's offered counts 1, 4 and 32, so the combo falls back
                 // to index 0 with a line.
                 e.nOutputs = 16;
                 e.gain = 9;
             },
             {"Invalid config parameter: detector output=16"},
             {"rdH2RG=checked", "sltOutput=0 1,4,32", "sltGain=1"}},
            {"unknown codes",
             [](ExposureConfig& e, RampAcqConfig&) {
                 // Each unknown code gets its own line and falls back to the first choice. sfiRows
                 // 12 is still shown, in a disabled field.
                 e.refOutput = 2;
                 e.bufferedSource = 1;
                 e.preampScheme = 7;
                 e.sfiRows = 12;
             },
             {"Invalid config parameter RefOut=2: Only [0, 1, 3] is valid",
              "Invalid exposure parameter: Buffered Current Source mode = 1",
              "Invalid exposure parameter: PreampInputscheme=7"},
             {"sltRefOut=0", "sltBuffered=0", "rdSingleEnded=checked", "frmPreampInput=on off", "txtSFI=12 off"}},
        };
        // The rows are shown with Camera Link as the science link, which has no window mode.
        const char* link = checkedLinkRadio(w());
        // Camera Link stays checked for every row and is put back at the end, after the Set Config
        // check.
        setChecked(w(), "rdCamLink");
        for (const Row& row : rows) {
            // resetTab() clears the pane after showing the start records, so only the lines from
            // showing the row's records are compared. An empty list demands no line at all.
            resetTab();
            ExposureConfig exposure = startExposure();
            RampAcqConfig ramp = startRamp();
            row.edit(exposure, ramp);
            MainWindowTestAccess::showRecords(w(), exposure, ramp);
            QCOMPARE(paneMessages(w()), row.lines);
            compareStates(w(), row.states, row.name);
        }
        // After a mux type it cannot show Set Config has no output count.
        ExposureConfig mux3 = startExposure();
        mux3.muxType = 3;
        MainWindowTestAccess::showRecords(w(), mux3, startRamp());
        // With no output count chosen, Set Config refuses with this line before sending anything.
        QCOMPARE(setConfig(), (QStringList{" ", "Set configuration parameters...", "Invalid number of outputs"}));
        setChecked(w(), link);
        // The start records are shown again for the slots that follow.
        resetTab();
    }

    void handlers()
    {
        using Action = std::function<void(MainWindow&)>;
        // before sets up the state; only the lines written by action are compared.
        struct Row {
            const char* name;
            Action before; // with the handlers' signals blocked where it matters
            Action action;
            QStringList lines;
            States states;
        };
        const auto none = [](MainWindow&) {};
        // Builds a click action for a widget name. The name is a string literal, so the captured
        // pointer outlives every row.
        const auto clickOn = [](const char* name) { return [name](MainWindow& w) { click(w, name); }; };
        const Row rows[] = {
            {"H4RG", none, clickOn("rdH4RG"), {},
             {"sltOutput=3 1,4,16,32", "sltBuffered=3", "sltH4RGConfig=0", "chkInterLeavingRef=clear", "sltRefOut=0"}},
            {"H2RG after an NMOS source",
             [](MainWindow& w) {
                 click(w, "rdH4RG");
                 setChecked(w, "chkInterLeavingRef");
                 setIndex(w, "sltH4RGConfig", 2);
             },
             clickOn("rdH2RG"), {},
             {"sltOutput=2 1,4,32", "sltBuffered=1", "sltH4RGConfig=0 off", "chkInterLeavingRef=clear off"}},
            {"H1RG in fast mode",
             [](MainWindow& w) {
                 setIndex(w, "sltRefOut", 2);
                 setChecked(w, "rdFast");
             },
             clickOn("rdH1RG"), {}, {"sltOutput=2 1,2,16", "sltRefOut=0 off"}},
            {"H4RG with one output", [](MainWindow& w) { click(w, "rdH4RG"); },
             [](MainWindow& w) { setIndex(w, "sltOutput", 0); }, {}, {"sltRefOut=0 off"}},
            {"row of reference pixels on an H2RG", none, [](MainWindow& w) { setIndex(w, "sltRefOut", 1); },
             {"Warning: H1RG and H2RG haave only single pixel mode for reference output"}, {"sltRefOut=2"}},
            {"reference output unchecks interleave",
             [](MainWindow& w) {
                 click(w, "rdH4RG");
                 setChecked(w, "chkInterLeavingRef");
             },
             [](MainWindow& w) { setIndex(w, "sltRefOut", 1); },
             {"Invalid configuration. Interleaved reference pixel mode and reference output mode cannot be enabled "
              "together"},
             {"sltRefOut=1", "chkInterLeavingRef=clear"}},
            {"scan change re-runs the check",
             [](MainWindow& w) {
                 auto* refOut = widget<QComboBox>(w, "sltRefOut");
                 // The blocker keeps sltRefOut's handler from running while index 1 is set. Only
                 // the later scan change can then raise the warning and move the combo to index 2.
                 const QSignalBlocker quiet(refOut);
                 refOut->setCurrentIndex(1);
             },
             [](MainWindow& w) { setIndex(w, "sltScan", 2); },
             {"Warning: H1RG and H2RG haave only single pixel mode for reference output"}, {"sltRefOut=2"}},
            {"interleave with a reference output",
             [](MainWindow& w) {
                 click(w, "rdH4RG");
                 setIndex(w, "sltRefOut", 2);
             },
             clickOn("chkInterLeavingRef"),
             {"Invalid configuration. Interleaved reference pixel mode and reference output mode cannot be enabled "
              "together"},
             {"sltRefOut=0", "chkInterLeavingRef=checked"}},
            {"data mode 5", none, [](MainWindow& w) { setIndex(w, "cmbDataMode", 5); }, {}, {"cmbSerial=0 off"}},
            {"data mode 4", [](MainWindow& w) { setIndex(w, "cmbDataMode", 6); },
             [](MainWindow& w) { setIndex(w, "cmbDataMode", 4); }, {}, {"cmbSerial=0"}},
            {"differential scheme", [](MainWindow& w) { setIndex(w, "sltRefOut", 2); }, clickOn("rdDifferential"), {},
             {"sltV1=2", "sltV2=0", "sltV3=5", "sltV4=4", "frmPreampInput=on off", "sltRefOut=2"}},
            {"overwritten scheme", [](MainWindow& w) { click(w, "rdShortPreamp"); }, clickOn("rdOthers"), {},
             {"sltV1=10", "sltV2=0", "sltV3=10", "sltV4=4", "frmPreampInput=on"}},
            {"overwritten scheme, H4RG with one output",
             [](MainWindow& w) {
                 click(w, "rdH4RG");
                 setIndex(w, "sltOutput", 0);
             },
             clickOn("rdOthers"), {}, {"sltRefOut=0 off"}},
            {"window over Camera Link",
             [](MainWindow& w) {
                 setChecked(w, "rdCamLink");
                 // rdWin is disabled under Camera Link, as the refresh rows show, so it is enabled
                 // directly to let the click reach the window handler. The handler refuses and
                 // returns to full frame.
                 widget<QWidget>(w, "rdWin")->setEnabled(true);
             },
             clickOn("rdWin"),
             {"Window mode operation is not supported with Camera link interface"},
             {"rdFF=checked", "txtXStart=0 off", "txtYStop=1023 off"}},
            {"window over USB",
             [](MainWindow& w) {
                 setChecked(w, "rdUSB");
                 widget<QWidget>(w, "rdWin")->setEnabled(true);
             },
             clickOn("rdWin"), {},
             {"rdWin=checked Window", "txtXStart=0", "txtXStop=1023", "txtYStart=0", "txtYStop=1023"}},
            {"window in fast mode",
             [](MainWindow& w) {
                 // Fast records with vertical-window firmware: clicking the window radio enables
                 // only the y bounds.
                 ExposureConfig fast = startExposure();
                 fast.bFastMode = 1;
                 fast.bVertWindowFirmware = 1;
                 setChecked(w, "rdUSB");
                 MainWindowTestAccess::showRecords(w, fast, startRamp());
             },
             clickOn("rdWin"), {}, {"txtXStart=0 off", "txtXStop=1023 off", "txtYStart=0", "txtYStop=1023"}},
            {"Fowler sampling", [](MainWindow& w) { click(w, "AcqCDS"); }, clickOn("rdFowler"), {},
             {"AcqRamp=checked", "AcqSingle=clear off", "AcqCDS=clear off", "AcqCDSNoise=clear off", "txtDrop=0 off",
              "txtFsExpTime=0", "txtSFI=2046 off"}},
            {"up the ramp", [](MainWindow& w) { click(w, "rdFowler"); }, clickOn("rdRamp"), {},
             {"AcqSingle=clear", "txtDrop=0", "txtFsExpTime=0 off"}},
            {"CDS acquisition", [](MainWindow& w) { setChecked(w, "chkFits", false); }, clickOn("AcqCDS"), {},
             {"chkFits=checked off"}},
            {"ramp acquisition", [](MainWindow& w) { click(w, "AcqCDS"); }, clickOn("AcqRamp"), {},
             {"chkFits=checked"}},
        };
        const char* link = checkedLinkRadio(w());
        // Per row: start records, the set-up, a cleared pane, then the action, so lines from the
        // set-up never count. The link is put back after every row because some rows change it.
        for (const Row& row : rows) {
            resetTab();
            row.before(w());
            clearPane(w());
            row.action(w());
            const QStringList lines = paneMessages(w());
            if (lines != row.lines)
                QFAIL(qPrintable(QStringLiteral("%1: lines %2").arg(row.name, lines.join(" | "))));
            compareStates(w(), row.states, row.name);
            setChecked(w(), link);
        }
        resetTab();
    }

    // The Configuration tab after a Set Config of an H4RG with a reference
    // output. With KAVRI_SCREENSHOTS naming a folder (a run under Xvfb, to
    // be looked at) it is saved there.
    void configurationTabDrawn()
    {
        resetTab();
        // The window is shown so grab() renders the laid-out tab, then hidden again before the
        // checks.
        w().show();
        click(w(), "rdH4RG");
        setIndex(w(), "sltRefOut", 2);
        setChecked(w(), "rdFF");
        QCOMPARE(setConfig(), kSetConfigLines);
        auto* tabs = widget<QTabWidget>(w(), "tabWidget");
        tabs->setCurrentWidget(widget<QWidget>(w(), "tabConfig"));
        const QPixmap shot = w().grab();
        w().hide();
        QVERIFY(!shot.isNull());
        const QString folder = qEnvironmentVariable("KAVRI_SCREENSHOTS");
        // The screenshot is saved only when KAVRI_SCREENSHOTS names a folder. A failed save fails
        // the slot.
        if (!folder.isEmpty())
            QVERIFY(shot.save(folder + QStringLiteral("/kavriapp_configuration.png")));
        resetTab();
    }

    // Last: the window moves to a card in slot 2 and works with the ASIC in
    // slot 2 alone. The frame time must come from them, not from slot 1.
    void frameTimeWithTheCardAndAsicInOtherSlots()
    {
        // start() replaces the bench and window: one card in slot 2 carrying ASICs 1 and 2, with
        // the other slots answering as empty.
        start("bus A\n"
              "card A 2 0x0202 sidecar\n"
              "firmware A 2 1 sidecar \"SIDECAR H2RG 2.1\" load=50\n"
              "asic A 1 card=2\n"
              "asic A 2 card=2\n"
              "usb KV0202 A usb=3\n" +
              answeringEmptySlots("A", {2}));
        // The window picked the card in slot 2 (mask 0x02).
        QCOMPARE(int(MainWindowTestAccess::kavriMask(w())), 0x02);
        click(w(), "chkASIC1");
        // After the click only ASIC 2 is selected, so reads go to slot 2 alone.
        QCOMPARE(int(MainWindowTestAccess::asicMask(w())), 0x02);
        // ASIC 2 runs the demo microcode's dividers and detector; ASIC 1 none.
        bench().sim.setAsicReg("A", 2, 0x6905, 0x1414);
        bench().sim.setAsicReg("A", 2, 0x4010, 2);
        bench().sim.setAsicReg("A", 2, 0x4011, 32);
        // ASIC 1 is given a different divider, so a frame time read from slot 1 could not match
        // 1.31072 s.
        bench().sim.setAsicReg("A", 1, 0x6905, 0);
        const float frameTime = float(kSlowPixelTime * 64 * 2048);

        clearPane(w());
        click(w(), "btnGetConfig");
        QCOMPARE(paneMessages(w()), kGetConfigLines);
        QVERIFY2(near(MainWindowTestAccess::ramp(w()).frameTime, frameTime),
                 qPrintable(QString::number(double(MainWindowTestAccess::ramp(w()).frameTime))));

        // Showing the start records puts the frame time back to 0, so the value after Set Config
        // must come from its own read on slot 2.
        MainWindowTestAccess::showRecords(w(), startExposure(), startRamp()); // frame time 0
        QCOMPARE(setConfig(), kSetConfigLines);
        QVERIFY2(near(MainWindowTestAccess::ramp(w()).frameTime, frameTime),
                 qPrintable(QString::number(double(MainWindowTestAccess::ramp(w()).frameTime))));
        QCOMPARE(state(w(), "txtFrmTime"), QString("1.31"));
    }
};

// AppWindowConfig is declared in this .cpp, so its moc output is included at the end.
KAVRI_QTEST_MAIN(AppWindowConfig)
#include "test_app_window_config.moc"
