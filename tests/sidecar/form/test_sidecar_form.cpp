// kavriapp's main window form as uic builds it, before the window's
// constructor changes anything: every control with its class, container,
// caption, initial state, labels and combo items; the window frame; and a
// fixed-position layout in which nothing is clipped or covered.

#include "mainwindowform.h"
#include "qtestmain.h"

#include <QtTest>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>

#include <memory>
#include <vector>

namespace {

// Bits that expected() and actual() both reduce a widget's state to, so describe() can print them
// as one comma-joined list; for example Checked|ReadOnly is 5 and prints "[checked,read-only]".
enum Flag : unsigned { None = 0, Checked = 1, Disabled = 2, ReadOnly = 4 };

// One row of the expected form; rows are never compared field by field, only through the single
// line describe() makes of them. The defaulted fields let a row stop after its caption or flags.
struct Control {
    QString name;
    QString className;
    QString parent;
    const char *caption;  // text, title or initial text; nullptr where the widget has none
    // A row lists only the bits that must be set. actual() reports all three bits, so a widget
    // carrying a bit its row leaves out fails the comparison.
    unsigned flags = None;
    QStringList labels = {};  // captions of the labels that name this control (their buddy)
    QStringList items = {};   // combo box items; the first is current, none means index -1
};

// Everything the form creates inside its tab pages and central widget.
std::vector<Control> formControls()
{
    // The table is built anew on each call. controlsMatchTheirTable checks every row against its
    // widget, and formHoldsNothingElse reuses the same rows as the list of known names, so adding
    // a control means adding one row here.
    std::vector<Control> c = {
        {"tabWidget", "QTabWidget", "centralWidget", nullptr},
        {"txtLog", "QPlainTextEdit", "centralWidget", ""},

        // Initialization
        {"grpInterface", "QGroupBox", "tabInit",
         "KAVRI Communication Interface (Serial Number: - - - - -):"},
        {"rdGigE", "QRadioButton", "grpInterface", "GigE (IP ---.---.-.---,  Unknown Speed)",
         Checked},
        {"rdUSB", "QRadioButton", "grpInterface", "USB (Unknown----,  Unknown speed)"},
        {"rdCamLink", "QRadioButton", "grpInterface",
         "Camera Link Serial Port (-----,  115.2 Kbaud)"},
        {"rdChkInterface", "QPushButton", "grpInterface", "Check Interfaces"},
        {"chkGigEPwr", "QCheckBox", "grpInterface",
         "Turn Off GigE Power when \nSelecting CamLink Interface"},
        {"grSlot", "QGroupBox", "tabInit", "KAVRI Firmware Location:"},
        {"rdSlot1", "QRadioButton", "grSlot", "Slot 1 (unknown KAVRI firmware version)", Checked},
        {"rdSlot2", "QRadioButton", "grSlot", "Slot 2: (unknown KAVRI firmware version)"},
        {"groupBox", "QGroupBox", "tabInit", "Mode Of Operation:"},
        {"rdSlow", "QRadioButton", "groupBox", "ASIC Slow Mode", Checked},
        {"rdFast", "QRadioButton", "groupBox", "ASIC Fast Mode"},
        {"chkKAVRIPat", "QCheckBox", "groupBox", "KAVRI Test Pattern"},
        {"groupBox_3", "QGroupBox", "tabInit", "KAVRI Selection:"},
        {"groupBox_5", "QGroupBox", "tabInit", "ASIC Selection:"},
        {"groupBox_10", "QGroupBox", "tabInit", "Configuration Files:"},
        {"txtDcf", "QLineEdit", "groupBox_10", "", None, {"CamLink .dcf"}},
        {"btn_dcfBrowse", "QPushButton", "groupBox_10", "Browse"},
        {"txtKvr", "QLineEdit", "groupBox_10", "", None, {"KAVRI Register .kvr"}},
        {"btn_kvrBrowse", "QPushButton", "groupBox_10", "&Browse"},
        {"txtMcd", "QLineEdit", "groupBox_10", "", None, {"ASIC Firmware .mcd"}},
        {"btn_mcdBrowse", "QPushButton", "groupBox_10", "&Browse"},
        {"txtImgPath", "QLineEdit", "groupBox_10", "", None, {"Image Directory"}},
        {"btn_imgDir", "QPushButton", "groupBox_10", "&Browse"},
        {"txtLogFile", "QLineEdit", "groupBox_10", "", ReadOnly, {"Event Log .txt"}},
        {"btn_logFile", "QPushButton", "groupBox_10", "&Browse"},
        {"btnInitialize", "QPushButton", "tabInit", "Initialize"},
        {"btnResetASIC", "QPushButton", "tabInit", "Reset ASICs"},
        {"btnMCDLoad", "QPushButton", "tabInit", "Reload ASIC Firmware"},
        {"btnAbout", "QPushButton", "tabInit", "About"},

        // Configuration
        {"groupBox_4", "QGroupBox", "tabConfig", "Detector Configuration:"},
        {"frame", "QFrame", "groupBox_4", nullptr},
        {"rdH1RG", "QRadioButton", "frame", "H1RG"},
        {"rdH2RG", "QRadioButton", "frame", "H2RG", Checked},
        {"rdH4RG", "QRadioButton", "frame", "H4RG"},
        {"sltH4RGConfig", "QComboBox", "groupBox_4", nullptr, None, {"H4RG Config:"},
         {"H4RG-10", "H4RG-15 Column DeSelect Enabled", "H4RG-15 Column DeSelect Disabled"}},
        {"sltOutput", "QComboBox", "groupBox_4", nullptr, None, {"Num Outputs:"},
         {"1", "4", "32"}},
        {"sltRefOut", "QComboBox", "groupBox_4", nullptr, None, {"Ref Output:"},
         {"Disabled (0)", "Row Of Reference Pixels (1)", "Single Reference Pixle (3)"}},
        {"chkInterLeavingRef", "QCheckBox", "groupBox_4", "H4RG Interleaving Reference Pixel"},
        {"sltScan", "QComboBox", "groupBox_4", nullptr, None, {"Horizontal Scan:"},
         {"Overwrite with -> ->", "Overwrite with <- ->", "Overwrite with -> <-",
          "Overwrite with <- <-", "Default (-><-  refout->->)"}},
        {"frame_4", "QFrame", "groupBox_4", nullptr},
        {"rdNormal", "QRadioButton", "frame_4", "Normal Clocking"},
        {"rdEnhanced", "QRadioButton", "frame_4", "Enhanced Clocking"},
        {"chkGlobalRst", "QCheckBox", "groupBox_4", "Glogal Reset (Pixel-by-Pixel Reset)"},
        {"chkTurnOffClk", "QCheckBox", "groupBox_4", "Turn Off Clocks"},
        {"frmWarm", "QFrame", "groupBox_4", nullptr},
        {"rdCold", "QRadioButton", "frmWarm", "Cold Test", Checked},
        {"rdWarm", "QRadioButton", "frmWarm", "Warm Test"},
        {"chkPwrDetector", "QCheckBox", "groupBox_4", "Power Down Detector"},
        {"frmWarm_2", "QFrame", "groupBox_4", nullptr},
        {"rdFF", "QRadioButton", "frmWarm_2", "Full Field", Checked},
        {"rdWin", "QRadioButton", "frmWarm_2", "Window"},
        {"txtXStart", "QLineEdit", "groupBox_4", "0", None, {"XStart:"}},
        {"txtXStop", "QLineEdit", "groupBox_4", "511", None, {"XStop:"}},
        {"txtYStart", "QLineEdit", "groupBox_4", "0", None, {"YStart:"}},
        {"txtYStop", "QLineEdit", "groupBox_4", "511", None, {"YStop:"}},
        {"groupBox_8", "QGroupBox", "tabConfig", "ASIC  Preamp Configuration:"},
        {"sltGain", "QComboBox", "groupBox_8", nullptr, None, {"Preamp Gain:"}},
        {"sltCompCap", "QComboBox", "groupBox_8", nullptr, None, {"Comp Cap:"}},
        {"sltLPF", "QComboBox", "groupBox_8", nullptr, None, {"LPF (kHz):"}},
        {"frame_5", "QFrame", "groupBox_8", nullptr},
        {"rdResetPerFrm", "QRadioButton", "frame_5", "Reset Per Frame"},
        {"rdResetPerRow", "QRadioButton", "frame_5", "Reset Per Row", Checked},
        {"grpPreampScheme", "QFrame", "groupBox_8", nullptr, None, {"Preamp Input Scheme:"}},
        {"rdSingleEnded", "QRadioButton", "grpPreampScheme", "Single-Ended"},
        {"rdDifferential", "QRadioButton", "grpPreampScheme", "Differential"},
        {"rdShortPreamp", "QRadioButton", "grpPreampScheme", "Short Preamp"},
        {"rdOthers", "QRadioButton", "grpPreampScheme", "Overwritten"},
        {"frmPreampInput", "QFrame", "groupBox_8", nullptr},
        {"sltV1", "QComboBox", "frmPreampInput", nullptr, None, {"V1:"}},
        {"sltV2", "QComboBox", "frmPreampInput", nullptr, None, {"V2:"}},
        {"sltV3", "QComboBox", "frmPreampInput", nullptr, None, {"V3:"}},
        {"sltV4", "QComboBox", "frmPreampInput", nullptr, None, {"V4:"}},
        {"chkKTC", "QCheckBox", "groupBox_8", " KTC Removal"},
        {"sltBuffered", "QComboBox", "groupBox_8", nullptr, None, {},
         {"Unbuffered - No Current Source", "Buffered - No Current Source",
          "Buffered - With Current Source", "Buffered - Source (NMOS for H4RG)"}},
        {"groupBox_13", "QGroupBox", "tabConfig", "Mode Configuration:"},
        {"rdSFI", "QRadioButton", "groupBox_13", "SFI"},
        {"rdRamp", "QRadioButton", "groupBox_13", "Ramp", Checked},
        {"rdFowler", "QRadioButton", "groupBox_13", "Fowler Sampling"},
        {"txtSFI", "QLineEdit", "groupBox_13", "1", Disabled,
         {"Sub-Frm Integration Time (rows):"}},
        {"sltIdle", "QComboBox", "groupBox_13", nullptr, None, {"Idle Mode:"},
         {"Do nothing", "Clock Reset Frame", "Clock Reset - Read"}},
        {"chkOutRstFrm", "QCheckBox", "groupBox_13", "Output Reset  Frame"},
        {"chkClkSCAInDrop", "QCheckBox", "groupBox_13", "Clk SCA For Drop"},
        {"chkPulseLED", "QCheckBox", "groupBox_13", "Pulse LED at Group Boundary"},
        {"grpSciData", "QGroupBox", "tabConfig", "Science Data Configuration:"},
        {"cmbDataMode", "QComboBox", "grpSciData", nullptr, None, {"Data Mode:"}},
        {"cmbSerial", "QComboBox", "grpSciData", nullptr, None, {"Serial Chan:"},
         {"No Serial Communication", "Single Channel (Channel 0)",
          "Two Channels (Channel 0, 1)", "Four Channels (Channel 0, 1, 2, 3)"}},
        {"cmbSciLen", "QComboBox", "grpSciData", nullptr, None, {"Header Len:"},
         {"0", "1", "2", "3"}},
        {"chkEnSciHdr", "QCheckBox", "grpSciData", "Enable Header", Disabled},
        {"rdCMOS", "QRadioButton", "grpSciData", "CMOS", None, {"Output Level:"}},
        {"rdLVDS", "QRadioButton", "grpSciData", "LVDS", Checked},
        {"btnGetConfig", "QPushButton", "tabConfig", "Get \nConfiguration"},
        {"btnSetConfig", "QPushButton", "tabConfig", "Set \nConfiguration"},

        // Acquisition
        {"grpRamp", "QGroupBox", "tabAcq", " Ramp Configuration:"},
        {"txtReset", "QLineEdit", "grpRamp", "0", None, {"Resets:"}},
        {"txtRamp", "QLineEdit", "grpRamp", "1", None, {"Ramps:"}},
        {"txtGroup", "QLineEdit", "grpRamp", "1", None, {"Groups:"}},
        {"txtRead", "QLineEdit", "grpRamp", "1", None, {"Reads:"}},
        {"txtDrop", "QLineEdit", "grpRamp", "0", None, {"Drops:"}},
        {"txtFsExpTime", "QLineEdit", "grpRamp", "0.1664", None, {"FS ExpTime(s):"}},
        {"txtExtraLine", "QLineEdit", "grpRamp", "0", None, {"Extra Lines:"}},
        {"txtExtraPixel", "QLineEdit", "grpRamp", "0", None, {"Extra Pixels:"}},
        {"frmWin", "QFrame", "grpRamp", nullptr},
        {"grpKAVRIPat", "QGroupBox", "tabAcq", "Test Pattern Configuration :", Disabled},
        {"txtPatX", "QLineEdit", "grpKAVRIPat", "2048", None, {"Frame Width:"}},
        {"txtPatY", "QLineEdit", "grpKAVRIPat", "2048", None, {"Frame Height:"}},
        {"txtNumPat", "QLineEdit", "grpKAVRIPat", "1", None, {"Num of Frames:"}},
        {"btnSeTestPat", "QPushButton", "grpKAVRIPat", "Set"},
        {"btnGetTestPat", "QPushButton", "grpKAVRIPat", "Get"},
        {"groupBox_15", "QGroupBox", "tabAcq", "KAVRI Clock Driver (MHz) Configuration:"},
        {"txtKAVRIClk", "QLineEdit", "groupBox_15", ""},
        {"btnSetKAVRIClk", "QPushButton", "groupBox_15", "Set"},
        {"btnGetKAVRIClk", "QPushButton", "groupBox_15", "Get"},
        {"grpClkPhase", "QGroupBox", "tabAcq", "KAVRI Clock Phase Shift (Hex) Configuration:"},
        {"txtClkPhase", "QLineEdit", "grpClkPhase", ""},
        {"btnSetClkPhase", "QPushButton", "grpClkPhase", "Set"},
        {"btnGetClkPhase", "QPushButton", "grpClkPhase", "Get"},
        {"grpUSBBuf", "QGroupBox", "tabAcq", "USB Image Buffer Configuration:"},
        {"txtUSBBuf", "QLineEdit", "grpUSBBuf", "20", None, {"(Number Of Image Buffers)"}},
        {"chkDualPipe", "QCheckBox", "grpUSBBuf", "Dual Pipe Mode", Checked},
        {"groupBox_9", "QGroupBox", "tabAcq", "Image Acquisition:"},
        {"AcqSingle", "QRadioButton", "groupBox_9", "Single Frame", Checked},
        {"AcqCDS", "QRadioButton", "groupBox_9", "CDS"},
        {"AcqCDSNoise", "QRadioButton", "groupBox_9", "CDS Noise"},
        {"AcqRamp", "QRadioButton", "groupBox_9", "Ramp Mode"},
        {"chkFits", "QCheckBox", "groupBox_9", "Save .Fits File At Runtime", Checked},
        {"chkCLViewer", "QCheckBox", "groupBox_9", "Enable Camlink Image Viewer in Ramp Mode",
         Disabled},
        {"chkSciDebug", "QCheckBox", "groupBox_9",
         "Debug Mode (Log USB / GigE Acquisition History)"},
        {"chkExternalTrigger", "QCheckBox", "groupBox_9", "External Triggering"},
        {"chkLineBoundary", "QCheckBox", "groupBox_9",
         "Start/Stop Acquisition At Next Line Boundary\n"
         "(Even if prior acquisition is still ongoing)"},
        {"chkOverwriteAcq", "QCheckBox", "groupBox_9",
         "Start/Stop Acquisition At Next Frame Boundary\n"
         "(Even if prior acquisition is still ongoing)"},
        {"chkAutoConfig", "QCheckBox", "groupBox_9", "Auto HxRG Configuration", Checked},
        {"btnAcquire", "QPushButton", "groupBox_9", "Acquire "},
        {"btnHalt", "QPushButton", "groupBox_9", "Halt"},
        {"btnCloseImg", "QPushButton", "groupBox_9", "Close Image Viewer"},
        {"groupBox_17", "QGroupBox", "tabAcq", "Statistics:"},
        {"txtFrmTime", "QLabel", "groupBox_17", "0", None, {"Frame Time(s):"}},
        {"txtAcqFrms", "QLabel", "groupBox_17", "0", None, {"Acquired Frames:"}},
        {"lblAvailable", "QLabel", "groupBox_17", "Available Frames:"},
        {"txtAvailableCLFrms", "QLabel", "groupBox_17", "0", None, {"Available Frames:"}},
        {"lblBuf", "QLabel", "groupBox_17", "Allocated Buffers:"},
        {"txtCLBuffer", "QLabel", "groupBox_17", "0", None, {"Allocated Buffers:"}},

        // Manual Command
        {"groupBox_6", "QGroupBox", "tabCmd", "Destination:"},
        {"SlctKAVRI", "QRadioButton", "groupBox_6", "KAVRI", Checked},
        {"SlctASIC", "QRadioButton", "groupBox_6", "ASIC"},
        {"groupBox_7", "QGroupBox", "tabCmd", "ASIC Control:"},
        {"chkDMA", "QCheckBox", "groupBox_7", "DMA Enable", Checked},
        {"chk24bit", "QCheckBox", "groupBox_7", "24-bit"},
        {"groupBox_19", "QGroupBox", "tabCmd", "Single Register Read - Write:"},
        {"groupBox_16", "QGroupBox", "tabCmd", "Block Read:"},
        {"Addr_ReadBlock", "QLineEdit", "groupBox_16", "0000", None, {"Addr:"}},
        {"BlkLength", "QLineEdit", "groupBox_16", "3", None, {" Length:"}},
        {"btnBlkRead", "QPushButton", "groupBox_16", "Read Block"},
        {"groupBox_11", "QGroupBox", "tabCmd", "Block Write:"},
        {"Addr_BlockTransfer", "QLineEdit", "groupBox_11", "0000", None, {"Addr(h):"}},
        {"BlockData", "QPlainTextEdit", "groupBox_11", "0000"},
        {"btnBlkWrite", "QPushButton", "groupBox_11", "Write Block"},
        {"groupBox_12", "QGroupBox", "tabCmd", "Other Operations:"},
        {"chkIPC", "QCheckBox", "groupBox_12", "Enable HxRG\nEngineering Mode"},
        {"btnClearErr", "QPushButton", "groupBox_12", "Clear Error\nCounters"},
        {"btnGetKAVRI_ASIC", "QPushButton", "groupBox_12", "Get Available\nKAVRIs / ASICs"},
        {"btnPwDownASICs", "QPushButton", "groupBox_12", "Power Down\nASICs"},
        {"btnClearLog", "QPushButton", "groupBox_12", "Clear Log\nHistory"},
        {"gp_ipc", "QGroupBox", "tabCmd", "IPC Configuration:"},
        {"chkEnIPC", "QCheckBox", "gp_ipc", "Enable IPC Injection"},
        {"spnIPCVReset", "QDoubleSpinBox", "gp_ipc", nullptr, None,
         {"VReset Voltage for Single Pixel Reset:"}},
        {"txtIPCHOffset", "QLineEdit", "gp_ipc", "0", None, {"Horizontal Offset (0-255):"}},
        {"txtIPCVOffset", "QLineEdit", "gp_ipc", "0", None, {"Vertical Offset (0-255):"}},
        {"txtIPCHSpace", "QLineEdit", "gp_ipc", "1", None, {"Horizontal Spacing (1-255):"}},
        {"txtIPCVSpace", "QLineEdit", "gp_ipc", "1", None, {"Vertical Spacing (1-255):"}},
        {"btnSetIPC", "QPushButton", "gp_ipc", "Set IPC\nConfiguration"},
        {"btnGetIPC", "QPushButton", "gp_ipc", "Get IPC\nConfiguration"},
        {"label_122", "QLabel", "gp_ipc",
         "To capture IPC data, set IPC configuration then switch to Acquisition tab,set ramp "
         "parameters (2 groups, n reads, no drop frame needed, 1 or more resets), and click "
         "Acquire"},

        // Data Analysis
        {"label_157", "QLabel", "tabAnalysis", "Camlink data processing:"},
        {"CLProcessFile", "QLineEdit", "tabAnalysis", ""},
        {"CLData_Browse", "QPushButton", "tabAnalysis", "Browse"},
        {"CLData_Process", "QPushButton", "tabAnalysis", "Process"},
    };

    // The caption field is a raw pointer, so the looped rows point at these static literals, which
    // outlive the vector, rather than at text built inside the loop.
    static const char *const numbers[] = {"1", "2", "3", "4", "5", "6", "7", "8"};
    // Sixteen check boxes: chkKAVRI1 to chkKAVRI8 in groupBox_3 and chkASIC1 to chkASIC8 in
    // groupBox_5, each captioned with its own number.
    for (int n = 1; n <= 8; ++n) {
        // Only box 1 of each group starts checked.
        const unsigned first = n == 1 ? Checked : None;
        c.push_back({QString("chkKAVRI%1").arg(n), "QCheckBox", "groupBox_3", numbers[n - 1],
                     first});
        c.push_back({QString("chkASIC%1").arg(n), "QCheckBox", "groupBox_5", numbers[n - 1],
                     first});
    }

    // Five rows of the single-register panel, column captions over the first.
    for (int n = 1; n <= 5; ++n) {
        // Row 1 also carries the column headings as extra buddy labels. Addr1 is named by "1:" and
        // "Addr (h)", while Addr2 is named only by "2:". Because describe() sorts labels, the
        // order they are added here does not matter.
        const bool top = n == 1;
        QStringList addrLabels{QString("%1:").arg(n)};
        if (top)
            addrLabels << "Addr (h)";
        // Each pass adds five widgets, so the loop adds 25 rows in all. Only the RdData fields are
        // read-only.
        c.push_back({QString("Addr%1").arg(n), "QLineEdit", "groupBox_19", "0000", None,
                     addrLabels});
        c.push_back({QString("WrData%1").arg(n), "QLineEdit", "groupBox_19", "0000", None,
                     top ? QStringList{"Val (w)"} : QStringList{}});
        c.push_back({QString("button_w%1").arg(n), "QPushButton", "groupBox_19", "W"});
        c.push_back({QString("RdData%1").arg(n), "QLineEdit", "groupBox_19", "0000", ReadOnly,
                     top ? QStringList{"Val (R)"} : QStringList{}});
        c.push_back({QString("button_R%1").arg(n), "QPushButton", "groupBox_19", "R"});
    }
    return c;
}

// Labels that carry no fixed name of their own beyond naming a control.
const QStringList kLabelsBesideControls = {
    "label_7", "label_8", "label_6", "label", "label_14",
    "label_16", "label_9", "label_74", "label_13", "label_41", "label_42", "label_43",
    "label_44", "label_2", "label_3", "label_4", "label_12", "label_67", "label_68",
    "label_69", "label_70", "label_75", "label_45", "label_11", "label_15", "label_17",
    "label_18",
    "label_58", "label_57", "label_60", "label_59", "label_61", "label_71", "label_72",
    "label_73", "label_64", "label_63", "label_65", "label_66", "label_54", "label_52",
    "label_76", "label_78", "label_94", "label_49", "label_55", "label_56", "label_96",
    "label_62", "label_93", "label_47", "label_97", "label_114", "label_124", "label_123",
    "label_125", "label_127",
};

// Pairs a tab page's object name with the title its tab shows. tabsInOrderFirstCurrent compares
// tab i with kTabs[i], so the array order is the expected tab order.
struct Tab {
    const char *page;
    const char *title;
};
const Tab kTabs[] = {{"tabInit", "Initialization"}, {"tabConfig", "Configuration"},
                     {"tabAcq", "Acquisition"}, {"tabCmd", "Manual Command"},
                     {"tabAnalysis", "Data Analysis"}};

// The ":/" prefix makes QImage read the icon from Qt's resource system instead of the disk.
const char *const kIcon = ":/icons/Corvane_Logo_only2_transparent.png";

// QAbstractButton covers push, radio and check buttons alike. Combo boxes, frames, spin boxes and
// the tab widget fall through to an empty string, which matches expected() turning a nullptr
// caption into "". For example, sltGain gives "" on both sides.
QString captionOf(const QWidget *w)
{
    if (auto b = qobject_cast<const QAbstractButton *>(w))
        return b->text();
    if (auto g = qobject_cast<const QGroupBox *>(w))
        return g->title();
    if (auto e = qobject_cast<const QLineEdit *>(w))
        return e->text();
    if (auto p = qobject_cast<const QPlainTextEdit *>(w))
        return p->toPlainText();
    if (auto l = qobject_cast<const QLabel *>(w))
        return l->text();
    return {};
}

// Collects the same three bits that a Control row lists, read from the live widget.
unsigned flagsOf(const QWidget *w)
{
    unsigned flags = None;
    if (auto b = qobject_cast<const QAbstractButton *>(w); b && b->isChecked())
        flags |= Checked;
    // A widget inside a disabled container, such as txtPatX in grpKAVRIPat, reports isEnabled()
    // false but lacks this attribute. Its row therefore lists None, and only grpKAVRIPat itself
    // carries Disabled.
    if (w->testAttribute(Qt::WA_ForceDisabled))  // disabled itself, not through its container
        flags |= Disabled;
    if (auto e = qobject_cast<const QLineEdit *>(w); e && e->isReadOnly())
        flags |= ReadOnly;
    // Plain text edits are checked apart from line edits because QPlainTextEdit is not a
    // QLineEdit. txtLog and BlockData have no flags in their rows, so both must be editable.
    if (auto p = qobject_cast<const QPlainTextEdit *>(w); p && p->isReadOnly())
        flags |= ReadOnly;
    return flags;
}

// The current index that describe() leaves out: the control is no combo box.
constexpr int kNotACombo = -2;

// Folds one control into a single line, so a failed QCOMPARE prints both sides whole and the
// difference is easy to read. For example, rdGigE becomes: rdGigE: QRadioButton in grpInterface
// "GigE (IP ---.---.-.---,  Unknown Speed)" [checked].
QString describe(const QString &name, const QString &cls, const QString &parent,
                 const QString &caption, unsigned flags, QStringList labels,
                 const QStringList &items, int index)
{
    // labels arrives by value and is sorted here, so neither the table's order nor the order
    // findChildren meets the buddy labels in can cause a mismatch.
    labels.sort();
    QStringList state;
    if (flags & Checked)
        state << "checked";
    if (flags & Disabled)
        state << "disabled";
    if (flags & ReadOnly)
        state << "read-only";
    QString text = QString("%1: %2 in %3 \"%4\" [%5]").arg(name, cls, parent, caption,
                                                            state.join(','));
    if (!labels.isEmpty())
        text += " labelled \"" + labels.join("\", \"") + '"';
    // Only combo boxes get an items part. sltOutput adds: items "1", "4", "32" at 0. A combo with
    // no items adds: items "" at -1.
    if (index != kNotACombo)
        text += QString(" items \"%1\" at %2").arg(items.join("\", \"")).arg(index);
    return text;
}

// The expected current index follows from the row alone: -1 when no items are listed (as for
// sltGain), otherwise 0, the first item. Every non-combo gets kNotACombo, so describe() leaves the
// items part out.
QString expected(const Control &c)
{
    const bool combo = c.className == "QComboBox";
    return describe(c.name, c.className, c.parent, c.caption ? c.caption : "", c.flags,
                    c.labels, c.items, combo ? (c.items.isEmpty() ? -1 : 0) : kNotACombo);
}

// A name that findChild could not resolve yields "name: missing", which never equals an expected
// line. The comparison then fails and names the control.
QString actual(const QMainWindow &window, const QWidget *w, const QString &name)
{
    if (!w)
        return name + ": missing";
    // Buddy labels are found by scanning every QLabel in the window. A label therefore counts for
    // a control even when it sits in another container.
    QStringList labels;
    for (const QLabel *l : window.findChildren<QLabel *>())
        if (l->buddy() == w)
            labels << l->text();
    QStringList items;
    int index = kNotACombo;
    if (auto combo = qobject_cast<const QComboBox *>(w)) {
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        index = combo->currentIndex();
    }
    // For controls placed directly on a page, the parent is the page itself, such as tabInit. The
    // tab widget's parent is centralWidget.
    const QWidget *parent = w->parentWidget();
    return describe(w->objectName(), w->metaObject()->className(),
                    parent ? parent->objectName() : QString(), captionOf(w), flagsOf(w), labels,
                    items, index);
}

// Widgets that the form made, leaving out the parts Qt builds inside its own
// widgets (tab bar and its buttons, page stack, viewports, spin box editors).
void collectFormWidgets(const QWidget *container, QList<QWidget *> &widgets)
{
    // Pages are taken from the tab widget itself, so the page stack between the tab widget and its
    // pages is never visited. Every other widget contributes only its direct children, and the
    // recursion goes deeper.
    QList<QWidget *> children;
    if (auto tabs = qobject_cast<const QTabWidget *>(container))
        for (int i = 0; i < tabs->count(); ++i)
            children << tabs->widget(i);
    else
        children = container->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *w : children) {
        // An unnamed or qt_-prefixed child is skipped together with everything beneath it, because
        // the recursion happens only after this check.
        if (w->objectName().isEmpty() || w->objectName().startsWith("qt_"))
            continue;
        widgets << w;
        // The walk is depth-first: each widget is listed before its own descendants.
        collectFormWidgets(w, widgets);
    }
}

// The walk starts at the window, so centralWidget is the first name found. That is why
// formHoldsNothingElse adds centralWidget to its known names by hand.
QList<QWidget *> formWidgets(const QMainWindow &window)
{
    QList<QWidget *> widgets;
    collectFormWidgets(&window, widgets);
    return widgets;
}

// Tab pages other than the current one are hidden by the tab widget. This lets
// settingsBeyondCaptions exempt pages from its not-hidden check.
bool isPage(const QWidget *w)
{
    for (const Tab &tab : kTabs)
        if (w->objectName() == tab.page)
            return true;
    return false;
}

// Room a caption needs inside its widget, or an empty size for widgets
// without one.
QSize roomFor(const QWidget *w)
{
    const QFontMetrics fm = w->fontMetrics();
    // Check and radio buttons use their size hint, which covers the indicator as well as the text.
    if (qobject_cast<const QCheckBox *>(w) || qobject_cast<const QRadioButton *>(w))
        return w->sizeHint();
    // With Qt::TextShowMnemonic the ampersand in "&Browse" is not measured. fm.size also spans
    // every line, so "Clear Error\nCounters" needs two lines of height. The 8 by 4 pixels add room
    // around the text.
    if (auto b = qobject_cast<const QPushButton *>(w))
        return fm.size(Qt::TextShowMnemonic, b->text()) + QSize(8, 4);
    if (auto l = qobject_cast<const QLabel *>(w)) {
        // For a word-wrapped label such as label_122 the width check can never fail. The height is
        // what the label needs at its current width.
        if (l->wordWrap())
            return {0, l->heightForWidth(l->width())};
        // The frame is counted on both sides, so the panel-framed statistics labels need twice
        // their frame width beyond their text.
        return fm.size(0, l->text()) + QSize(2 * l->frameWidth(), 2 * l->frameWidth());
    }
    // A group box must be wide enough for its title plus 16 pixels, and one line high.
    if (auto g = qobject_cast<const QGroupBox *>(w))
        return {fm.horizontalAdvance(g->title()) + 16, fm.height()};
    // A combo with items needs its full size hint. An empty combo is held only to its height.
    if (auto c = qobject_cast<const QComboBox *>(w))
        return c->count() > 0 ? c->sizeHint() : QSize(0, c->sizeHint().height());
    // Line edits and spin boxes are checked only for height, since their text can scroll sideways.
    if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w))
        return {0, w->sizeHint().height()};
    // Any other widget returns an empty size, which never exceeds its real size.
    return {};
}

} // namespace

// Every test slot reads the one window that initTestCase builds. nothingClippedOrCovered is the
// only slot that shows it or changes its current tab, and it restores tab 0 afterwards.
class SidecarFormTest : public QObject {
    Q_OBJECT

    QMainWindow m_window;
    // Holds pointers to widgets owned by m_window. They are usable only after setupUi has run.
    Ui_MainWindow m_ui;

private slots:
    void initTestCase()
    {
        // Resources are registered before setupUi, so the resource paths the form reads, such as
        // kIcon, resolve while the window is built.
        initMainWindowFormResources();
        m_ui.setupUi(&m_window);
    }

    void controlsMatchTheirTable()
    {
        // Each row is looked up by object name anywhere in the window. The first mismatch stops
        // the slot and prints both descriptions.
        for (const Control &c : formControls()) {
            const auto *w = m_window.findChild<QWidget *>(c.name);
            QCOMPARE(actual(m_window, w, c.name), expected(c));
        }
    }

    void formHoldsNothingElse()
    {
        // The known names are the table rows, the tab pages, the bare labels and centralWidget.
        QStringList known{"centralWidget"};
        for (const Control &c : formControls())
            known << c.name;
        for (const Tab &tab : kTabs)
            known << tab.page;
        known += kLabelsBesideControls;
        known.sort();
        // removeDuplicates returns the number it removed. A name listed twice, for example a label
        // that is both a table row and in kLabelsBesideControls, fails here.
        QCOMPARE(known.removeDuplicates(), 0);

        QStringList made;
        for (const QWidget *w : formWidgets(m_window))
            made << w->objectName();
        made.sort();
        // Both lists are sorted, so the order of the walk does not matter. Any extra widget the
        // form makes, or any known name it lacks, makes the lists differ.
        QCOMPARE(made, known);
    }

    void actionsBelongToNoMenu()
    {
        const QStringList expectedActions{
            "actionConnect: Connect", "actionDisconnect: Disconnect", "actionAbout: About",
            "actionClear_Log: Clear Log", "actSciConfig: Science Data Configuration"};
        QStringList actions;
        // Only the window's direct-child actions are gathered, and they are compared in the order
        // findChildren returns them.
        for (QAction *a : m_window.findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly)) {
            actions << a->objectName() + ": " + a->text();
            // An empty associatedWidgets list means the action was added to no menu, tool bar or
            // widget.
            QVERIFY2(a->associatedWidgets().isEmpty(), qPrintable(a->objectName()));
        }
        QCOMPARE(actions, expectedActions);
    }

    void tabsInOrderFirstCurrent()
    {
        QTabWidget *tabs = m_ui.tabWidget;
        QCOMPARE(tabs->count(), 5);
        for (int i = 0; i < tabs->count(); ++i) {
            // Tab i must hold the page named kTabs[i], so the titles and the pages are checked in
            // the same order.
            QCOMPARE(tabs->widget(i)->objectName(), QString(kTabs[i].page));
            QCOMPARE(tabs->tabText(i), QString(kTabs[i].title));
            QVERIFY(tabs->widget(i)->autoFillBackground());
        }
        QCOMPARE(tabs->currentIndex(), 0);
    }

    void windowFrameIsFixed()
    {
        QCOMPARE(m_window.objectName(), QString("MainWindow"));
        QCOMPARE(m_window.windowTitle(), QString("MainWindow"));
        // The current, minimum and maximum sizes are all equal, and with the Fixed policy below,
        // the window cannot be resized.
        QCOMPARE(m_window.size(), QSize(1008, 675));
        QCOMPARE(m_window.minimumSize(), QSize(1008, 675));
        QCOMPARE(m_window.maximumSize(), QSize(1008, 675));
        QCOMPARE(m_window.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(m_window.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);

        QVERIFY(m_window.findChildren<QMenuBar *>().isEmpty());
        QVERIFY(m_window.findChildren<QToolBar *>().isEmpty());
        QVERIFY(m_window.findChildren<QStatusBar *>().isEmpty());

        QCOMPARE(m_window.centralWidget(), m_ui.centralWidget);
        QStringList children;
        for (const QWidget *w :
             m_ui.centralWidget->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            children << w->objectName();
        // The direct children must be exactly these two, in this order.
        QCOMPARE(children, (QStringList{"tabWidget", "txtLog"}));
        // geometry().right() is the last pixel column the tab widget covers, so the log must start
        // strictly to its right, with no shared column.
        QVERIFY(m_ui.txtLog->geometry().left() > m_ui.tabWidget->geometry().right());
    }

    void windowIconComesFromTheResource()
    {
        const QImage image(kIcon);
        QVERIFY2(!image.isNull(), kIcon);
        QVERIFY(image.hasAlphaChannel());
        // The top-left pixel of the resource image must be fully transparent.
        QCOMPARE(image.pixelColor(0, 0).alpha(), 0);

        const QIcon icon = m_window.windowIcon();
        QVERIFY(!icon.isNull());
        // The icon is drawn at the image's own size, and both images are converted to one format
        // before comparing. This way only a pixel difference fails, not a difference in storage
        // format.
        const QImage shown = icon.pixmap(image.size()).toImage();
        QCOMPARE(shown.size(), image.size());
        QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                 image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }

    void fontsAreEightPointBoldOnlyForConfigButtons()
    {
        QCOMPARE(m_window.font().pointSize(), 8);
        QStringList bold;
        for (const QWidget *w : formWidgets(m_window)) {
            // Every widget the form made must be 8 points, not just the window.
            QVERIFY2(w->font().pointSize() == 8, qPrintable(w->objectName()));
            if (w->font().bold())
                bold << w->objectName();
        }
        bold.sort();
        // After sorting, exactly the two configuration buttons may be bold.
        QCOMPARE(bold, (QStringList{"btnGetConfig", "btnSetConfig"}));
    }

    void settingsBeyondCaptions()
    {
        QCOMPARE(m_ui.rdSFI->toolTip(), QString("Sub-Frame Integration Mode"));
        QCOMPARE(m_ui.rdRamp->toolTip(), QString("Up The Ramp"));

        QCOMPARE(m_ui.spnIPCVReset->decimals(), 4);
        QCOMPARE(m_ui.spnIPCVReset->minimum(), 0.0);
        QCOMPARE(m_ui.spnIPCVReset->maximum(), 2.0);
        // QCOMPARE compares doubles fuzzily, so this checks the step the form set rather than
        // demanding bit-for-bit equality.
        QCOMPARE(m_ui.spnIPCVReset->singleStep(), 0.001955);
        QCOMPARE(m_ui.spnIPCVReset->value(), 0.0);
        for (const QLineEdit *e : {m_ui.txtIPCHOffset, m_ui.txtIPCVOffset, m_ui.txtIPCHSpace,
                                   m_ui.txtIPCVSpace})
            QCOMPARE(e->maxLength(), 5);

        // Every combo box in the window is checked, including any not listed in the table.
        for (const QComboBox *c : m_window.findChildren<QComboBox *>())
            QVERIFY2(!c->isEditable(), qPrintable(c->objectName()));

        // These seven frames only group radio buttons or combos, so each must draw no border.
        for (const char *name : {"frame", "frame_4", "frmWarm", "frmWarm_2", "frame_5",
                                 "grpPreampScheme", "frmPreampInput"}) {
            const auto *f = m_window.findChild<QFrame *>(name);
            QCOMPARE(f->frameShape(), QFrame::NoFrame);
            QCOMPARE(f->frameShadow(), QFrame::Raised);
        }
        // frmWin is the one frame in the ramp group that must show a border.
        QVERIFY(m_ui.frmWin->frameShape() != QFrame::NoFrame);
        for (const QLabel *l : {m_ui.txtFrmTime, m_ui.txtAcqFrms, m_ui.txtAvailableCLFrms,
                                m_ui.txtCLBuffer})
            QCOMPARE(l->frameShape(), QFrame::Panel);

        QCOMPARE(m_ui.label_122->frameShape(), QFrame::Box);
        QVERIFY(m_ui.label_122->wordWrap());
        QCOMPARE(m_ui.label_122->alignment(), Qt::AlignLeft | Qt::AlignTop);
        // These four labels must be right-aligned and vertically centred.
        for (const QLabel *l : {m_ui.label_61, m_ui.label_71, m_ui.label_72, m_ui.label_73})
            QCOMPARE(l->alignment(), Qt::AlignRight | Qt::AlignVCenter);

        // Without a layout nothing may resize or hide what the form placed.
        for (const QWidget *w : formWidgets(m_window)) {
            QVERIFY2(!w->layout(), qPrintable(w->objectName()));
            // Pages are exempt because the tab widget hides every page but the current one.
            QVERIFY2(!w->isHidden() || isPage(w), qPrintable(w->objectName()));
        }
    }

    // The window has a fixed size and no layouts, so a caption longer than
    // its widget, or a widget placed over another, stays that way.
    void nothingClippedOrCovered()
    {
        // The window is shown and exposed first, so every widget has its real geometry and font
        // before sizes are compared.
        m_window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_window));

        // The tab widget sizes only the page it shows.
        QStringList faults;
        QTabWidget *tabs = m_ui.tabWidget;
        // Widgets are gathered one page at a time, so each widget is compared only against
        // siblings on the same page.
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QList<QWidget *> widgets;
            collectFormWidgets(tabs->widget(i), widgets);
            // The tab widget and the log are added on the first pass only, so they are checked
            // once, against each other within centralWidget.
            if (i == 0)
                widgets << m_ui.tabWidget << m_ui.txtLog;
            for (const QWidget *w : widgets)
                faults += placementFaults(w, widgets);
        }
        // Tab 0 is restored so the window is left with its first tab current, as the form built
        // it.
        tabs->setCurrentIndex(0);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
    }

private:
    // Returns three kinds of fault for one widget: lying outside its parent, being smaller than
    // its caption needs, and overlapping a sibling.
    static QStringList placementFaults(const QWidget *w, const QList<QWidget *> &widgets)
    {
        QStringList faults;
        const QString name = w->objectName();
        const QWidget *parent = w->parentWidget();
        // The widget's parent must exist. Every widget passed here was reached as a child of
        // another widget, so it always has one.
        QRect room = parent->rect();
        // A group box's title takes the top line, so children must start below one font height. If
        // that height were 13, a child at y = 10 would be reported as leaving its group.
        if (qobject_cast<const QGroupBox *>(parent))
            room.setTop(parent->fontMetrics().height());
        if (!room.contains(w->geometry()))
            faults << name + " leaves " + parent->objectName();

        const QSize need = roomFor(w);
        // Either dimension alone is enough to report a fault. For example, a button that needs
        // 60x20 but has 60x18 is reported.
        if (need.width() > w->width() || need.height() > w->height())
            faults << QString("%1 needs %2x%3, has %4x%5")
                          .arg(name)
                          .arg(need.width())
                          .arg(need.height())
                          .arg(w->width())
                          .arg(w->height());

        // Only siblings that were gathered in the same pass and share this parent are compared. An
        // overlapping pair is reported twice, once from each side.
        for (const QWidget *sibling : widgets)
            if (sibling != w && sibling->parentWidget() == parent &&
                w->geometry().intersects(sibling->geometry()))
                faults << name + " overlaps " + sibling->objectName();
        return faults;
    }
};

KAVRI_QTEST_MAIN(SidecarFormTest)
#include "test_sidecar_form.moc"
