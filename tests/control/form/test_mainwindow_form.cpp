// kavrictrl's two Designer forms against the facts the program relies on:
// object names (slots are bound by them and several slots compare them),
// classes, containers, captions and initial states, the fixed window, fonts,
// the styled group boxes, the Telemetry geometry, the binding of on_* slots
// and the card chooser. Runs offscreen.
#include "formresources.h"
#include "ui_interfacelistdlg.h"
#include "ui_mainwindow.h"

#include "qtestmain.h"

#include <QtTest>

#include <QFontInfo>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyleOptionButton>
#include <QToolBar>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

namespace {

// One control as the form must build it. A label whose object name the
// program never uses is known by its caption alone (empty name).
struct Control {
    // Object name that child() looks up anywhere under the window. An empty one switches
    // controls() from comparing class, parent, text and state to counting labels by caption in the
    // container.
    const char* name;
    // Compared with metaObject()->className(), so the exact class must match; a subclass or a base
    // class fails.
    const char* cls;
    // Object name of the direct parent widget, since controls() compares
    // parentWidget()->objectName() and not any further ancestor.
    const char* container;
    // Compared with shownText(), which gives toPlainText() for a plain-text edit, so the trailing
    // '\n' in the txtASICBlockData entry is part of the expected text.
    const char* text; // caption, title or initial text; combo items and table headers joined by '|'
    // Space-separated in the order shownState() emits them (checked, checkable, disabled,
    // readonly, editable), so "disabled readonly" matches but "readonly disabled" would not.
    const char* state; // any of: checked, disabled, readonly, checkable, editable
};

// Each entry becomes one data row of controls(). everyControlListed rejects a named entry that
// appears twice. Unnamed labels with the same container and caption, such as the two "V" labels on
// tabPwrControl, are counted together against the form.
const Control kControls[] = {
    // Selection row and log pane, below the tabs.
    {"", "QLabel", "centralWidget", "Select KAVRIs:", ""},
    {"chkKAVRI1", "QCheckBox", "centralWidget", "1", "checked"},
    {"chkKAVRI2", "QCheckBox", "centralWidget", "2", ""},
    {"chkKAVRI3", "QCheckBox", "centralWidget", "3", ""},
    {"chkKAVRI4", "QCheckBox", "centralWidget", "4", ""},
    {"chkKAVRI5", "QCheckBox", "centralWidget", "5", ""},
    {"chkKAVRI6", "QCheckBox", "centralWidget", "6", ""},
    {"chkKAVRI7", "QCheckBox", "centralWidget", "7", ""},
    {"chkKAVRI8", "QCheckBox", "centralWidget", "8", ""},
    {"", "QLabel", "centralWidget", "Select ASICs:", ""},
    {"chkASIC1", "QCheckBox", "centralWidget", "1", "checked"},
    {"chkASIC2", "QCheckBox", "centralWidget", "2", ""},
    {"chkASIC3", "QCheckBox", "centralWidget", "3", ""},
    {"chkASIC4", "QCheckBox", "centralWidget", "4", ""},
    {"chkASIC5", "QCheckBox", "centralWidget", "5", ""},
    {"chkASIC6", "QCheckBox", "centralWidget", "6", ""},
    {"chkASIC7", "QCheckBox", "centralWidget", "7", ""},
    {"chkASIC8", "QCheckBox", "centralWidget", "8", ""},
    {"btnGetKAVRI_ASIC", "QPushButton", "centralWidget", "Get Available KAVRIs / ASICs ", ""},
    {"txtLog", "QPlainTextEdit", "centralWidget", "", ""},
    {"tabWidget", "QTabWidget", "centralWidget", "", ""},

    // Load Files.
    {"grpInterface", "QGroupBox", "tabInit", "KAVRI Communication Interface (KAVRI Serial Number  Number - - -  -):", ""},
    {"rdGigE", "QRadioButton", "grpInterface", "Gigabit Ethernet (IP ---.---.-.---,  Speed)", "checked"},
    {"lblGigETimeout", "QLabel", "grpInterface", "GigE Timeout (ms):", ""},
    {"txtGigETimeout", "QLineEdit", "grpInterface", "200", ""},
    {"btnInterface", "QPushButton", "grpInterface", "Check Interfaces", ""},
    {"rdUSB", "QRadioButton", "grpInterface", "USB (Unknown----,  Unknown speed)", ""},
    {"rdCamLink", "QRadioButton", "grpInterface", "Camera Link Serial Port (-----,  115.2 Kbaud)", ""},
    {"frnSlot1_2", "QGroupBox", "tabInit", "KAVRI Firmware:", ""},
    {"rdSlot1", "QRadioButton", "frnSlot1_2", "Slot 1: unknown KAVRI firmware version", ""},
    {"rdSlot2", "QRadioButton", "frnSlot1_2", "Slot 2: unknown KAVRI firmware version", "checked"},
    {"btnKAVRIFirmware", "QPushButton", "frnSlot1_2", "ReLoad\nFirmware", ""},
    {"", "QLabel", "tabInit", "MasterConfig:", ""},
    {"txtMcf", "QLineEdit", "tabInit", "", ""},
    {"btn_browseMaster", "QPushButton", "tabInit", "&Browse", ""},
    {"btMasterConfig", "QPushButton", "tabInit", "Load Master Config", ""},
    {"chkKAVRIFirmware", "QCheckBox", "tabInit", "Load KAVRI Firmware\nBefore Master Config", "checked"},
    {"", "QLabel", "tabInit", "Load Files:", ""},
    {"lstLoadFiles", "QListWidget", "tabInit", "", ""},
    {"btnAddFile", "QPushButton", "tabInit", "Add", ""},
    {"btnRemove", "QPushButton", "tabInit", "Remove", ""},
    {"btnMoveUp", "QPushButton", "tabInit", "Up", ""},
    {"btnMoveDown", "QPushButton", "tabInit", "Dwn", ""},
    {"btnLoadSelect", "QPushButton", "tabInit", "Load Checked Files", ""},
    {"btnLoadHighlight", "QPushButton", "tabInit", "Load Highlighted Files", ""},
    {"btnLoadAll", "QPushButton", "tabInit", "Load All Files", ""},
    {"", "QLabel", "tabInit", "Data Path:", ""},
    {"txtDatapath", "QLineEdit", "tabInit", "", ""},
    {"btn_datapath", "QPushButton", "tabInit", "&Browse", ""},
    {"", "QLabel", "tabInit", "Log File .txt:", ""},
    {"txtLogFile", "QLineEdit", "tabInit", "", ""},
    {"btn_browseLogFile", "QPushButton", "tabInit", "&Browse", ""},
    {"groupBox", "QGroupBox", "tabInit", "ovt.ini file:", ""},
    {"btnReadInI", "QPushButton", "groupBox", "Load", ""},
    {"btnSaveInI", "QPushButton", "groupBox", "Save", ""},

    // Power Control: the card column (the rail grids follow from kPowerRails).
    {"groupBox_12", "QGroupBox", "tabPwrControl", "ASIC 1:", ""},
    {"groupBox_14", "QGroupBox", "tabPwrControl", "ASIC 2:", ""},
    {"", "QLabel", "tabPwrControl", "Enable Power:", ""},
    {"chk5V", "QCheckBox", "tabPwrControl", "5V_ASIC", ""},
    {"chkGigE", "QCheckBox", "tabPwrControl", "GIGE_POWER", ""},
    {"chkGigEOverride", "QCheckBox", "tabPwrControl", "GIGE_OVERRIDE (if power from USB)", ""},
    {"", "QLabel", "tabPwrControl", "Bypass Ground Filters:", ""},
    {"chkGndFilterByPass", "QCheckBox", "tabPwrControl", "DGND_FILTER_BYPASS", ""},
    {"chkUSBFilterByPass", "QCheckBox", "tabPwrControl", "USB_FILTER_BYPASS", ""},
    {"chkGndCleanFilterByPass", "QCheckBox", "tabPwrControl", "AGND_CLEAN_FILTER_BYPASS", ""},
    {"chkGndDirtyFilterByPass", "QCheckBox", "tabPwrControl", "AGND_DIRTY_FILTER_BYPASS", ""},
    {"", "QLabel", "tabPwrControl", "VDDAUX1", ""},
    {"chkVddAux1", "QCheckBox", "tabPwrControl", "", ""},
    {"txtVddAux1", "QLineEdit", "tabPwrControl", "", ""},
    {"", "QLabel", "tabPwrControl", "V", ""},
    {"", "QLabel", "tabPwrControl", "VDDAUX2", ""},
    {"chkVddAux2", "QCheckBox", "tabPwrControl", "", ""},
    {"txtVddAux2", "QLineEdit", "tabPwrControl", "", ""},
    {"", "QLabel", "tabPwrControl", "V", ""},
    {"btnSetVolt", "QPushButton", "tabPwrControl", "Apply Settings \nto KAVRI", ""},
    {"btGetVolt", "QPushButton", "tabPwrControl", "Read Settings\nfrom KAVRI", ""},

    // Data Acquisition.
    {"AcqSelect", "QComboBox", "tabAcq", "", "editable"},
    {"btnFresh", "QPushButton", "tabAcq", "Refresh", ""},
    {"groupBox_2", "QGroupBox", "tabAcq", "Detector Image Configuration:", ""},
    {"", "QLabel", "groupBox_2", "Resets Frmes:", ""},
    {"txtReset", "QLineEdit", "groupBox_2", "0", ""},
    {"Send_Reset_Data", "QCheckBox", "groupBox_2", "Sending Reset Frames", ""},
    {"", "QLabel", "groupBox_2", "Read Frames:", ""},
    {"txtRead", "QLineEdit", "groupBox_2", "1", ""},
    {"lblDrop", "QLabel", "groupBox_2", "Drop Frames:", ""},
    {"txtDrop", "QLineEdit", "groupBox_2", "0", ""},
    {"chkClkDrop", "QCheckBox", "groupBox_2", "Clock SCA for Drop Frames", ""},
    {"", "QLabel", "groupBox_2", "Groups:", ""},
    {"txtGroup", "QLineEdit", "groupBox_2", "1", ""},
    {"", "QLabel", "groupBox_2", "Image  Width:", ""},
    {"txtImgWidth", "QLineEdit", "groupBox_2", "2048", ""},
    {"", "QLabel", "groupBox_2", "Exposures:", ""},
    {"txtRamp", "QLineEdit", "groupBox_2", "1", ""},
    {"", "QLabel", "groupBox_2", "Image Height:", ""},
    {"txtImgHight", "QLineEdit", "groupBox_2", "2048", ""},
    {"chkGuide", "QCheckBox", "groupBox_2", "Guide Window Mode", ""},
    {"lblExtraPixels", "QLabel", "groupBox_2", "Extra Pixels / Frm:", ""},
    {"txtExtraPixels", "QLineEdit", "groupBox_2", "0", ""},
    {"grpGuide", "QGroupBox", "tabAcq", "Guide Mode Configuration:", ""},
    {"", "QLabel", "grpGuide", "Win Width:", ""},
    {"txtGuideX", "QLineEdit", "grpGuide", "2048", ""},
    {"", "QLabel", "grpGuide", "# of Full-Field Rows before 1st Guide:", ""},
    {"txtGuideStart", "QLineEdit", "grpGuide", "2048", ""},
    {"", "QLabel", "grpGuide", "Win Height:", ""},
    {"txtGuideY", "QLineEdit", "grpGuide", "2048", ""},
    {"", "QLabel", "grpGuide", "# of Full-Field Rows between Guides:", ""},
    {"txtGuideRows", "QLineEdit", "grpGuide", "2048", ""},
    {"", "QLabel", "grpGuide", "# of Reads:", ""},
    {"txtGuideReads", "QLineEdit", "grpGuide", "2048", ""},
    {"chkGuideEnd", "QCheckBox", "grpGuide", "Addional Guide Window at End of Image", ""},
    {"grpCL", "QGroupBox", "tabAcq", "CamLink Configuration:", ""},
    {"label_framewidth", "QLabel", "grpCL", "Frame Width:", ""},
    {"txtCLWidth", "QLineEdit", "grpCL", "2048", ""},
    {"label_frameheight", "QLabel", "grpCL", "Frame Height:", ""},
    {"txtCLHight", "QLineEdit", "grpCL", "2048", ""},
    {"Autosize_CLFrame", "QCheckBox", "grpCL", "Auto-Size CL Frame", "checked"},
    {"chkCLViewer", "QCheckBox", "grpCL", "Enable Camlink Viewer For All the Exposures", ""},
    {"", "QLabel", "grpCL", "Save Image to:", ""},
    {"rdFits", "QRadioButton", "grpCL", ".fits File", "checked"},
    {"rdTiff", "QRadioButton", "grpCL", "Camlink .tiff File", ""},
    {"grpUSB", "QGroupBox", "tabAcq", "USB Configuration:", ""},
    {"", "QLabel", "grpUSB", "Number Of Buffers:", ""},
    {"txtUSBBuf", "QLineEdit", "grpUSB", "20", ""},
    {"chkDualPipe", "QCheckBox", "grpUSB", "Dual Pipe Mode", ""},
    {"grpUSB_2", "QGroupBox", "tabAcq", "Multi-ASIC FIFO Configuration:", ""},
    {"chkMultiFIFO", "QCheckBox", "grpUSB_2", "Auto Config Multi-ASIC FIFO", ""},
    {"chkProcessMultiSciData", "QCheckBox", "grpUSB_2", "Process Multi-FIFO Science Data at Runtime", ""},
    {"", "QLabel", "grpUSB_2", "Auto Sync ASICs On:", ""},
    {"rdSyncAcq", "QRadioButton", "grpUSB_2", "Acq.", ""},
    {"rdSyncExp", "QRadioButton", "grpUSB_2", "Exp.", ""},
    {"rdNoSync", "QRadioButton", "grpUSB_2", "No Sync", "checked"},
    {"groupBox_3", "QGroupBox", "tabAcq", "Acquisition:", ""},
    {"btnAcquire", "QPushButton", "groupBox_3", "Acquire", ""},
    {"btnStopAcq", "QPushButton", "groupBox_3", "Stop", ""},
    {"CloseImg", "QPushButton", "groupBox_3", "Close Image\nViewer", "checkable"},
    {"", "QLabel", "groupBox_3", "File Name Prefix:", ""},
    {"FileName_Prefix", "QLineEdit", "groupBox_3", "Frame", ""},
    {"chkImgViewer", "QCheckBox", "groupBox_3", "Enable Image Viewer For the First Frame", "checked"},
    {"chkSaveGuide", "QCheckBox", "groupBox_3", "Save Guide Window Image", "checked"},
    {"lblLogMem", "QLabel", "groupBox_3", "PC Socket Receiving Buffer Size (MB):", ""},
    {"txtLogMem", "QLineEdit", "groupBox_3", "20", "disabled readonly"},
    {"lblLogBuf", "QLabel", "groupBox_3", "Number of Allocated Buffers (USB):", ""},
    {"txtLogBuf", "QLineEdit", "groupBox_3", "20", "disabled"},

    // Manual Command: the ASIC side.
    {"groupBox_4", "QGroupBox", "tabCmd", "ASIC:", ""},
    {"tblASIC", "QTableWidget", "groupBox_4", "Addr|Val (W)|Val (R)|24Bit|R|W", ""},
    {"groupBox_11", "QGroupBox", "groupBox_4", "Blk Write:", ""},
    {"", "QLabel", "groupBox_11", "Addr(h):", ""},
    {"txtASICBlkWrtAddr", "QLineEdit", "groupBox_11", "0000", ""},
    {"txtASICBlockData", "QPlainTextEdit", "groupBox_11", "000000\n", ""},
    {"btnASICBlkWrite", "QPushButton", "groupBox_11", "Write", ""},
    {"groupBox_15", "QGroupBox", "groupBox_4", "Selection:", ""},
    {"rdSIDECAR", "QRadioButton", "groupBox_15", "SIDECAR", ""},
    {"rdACADIA", "QRadioButton", "groupBox_15", "ACADIA", "checked"},
    {"chkACADIAAddrInc", "QCheckBox", "groupBox_4", "Addr Auto\nIncrement", ""},
    {"chkDMA", "QCheckBox", "groupBox_4", "DMA", ""},
    {"groupBox_17", "QGroupBox", "groupBox_4", "Blk Read:", ""},
    {"", "QLabel", "groupBox_17", "Addr:", ""},
    {"txtASICBlkRdAddr", "QLineEdit", "groupBox_17", "0000", ""},
    {"", "QLabel", "groupBox_17", "Length:", ""},
    {"txtASICBlkLen", "QLineEdit", "groupBox_17", "3", ""},
    {"chkASICRd24bit", "QCheckBox", "groupBox_17", "24 Bit", ""},
    {"btnASICBlkRead", "QPushButton", "groupBox_17", "Read", ""},
    {"btnWrtAllASICs", "QPushButton", "groupBox_4", "Wrt All", ""},
    {"btnRdAllASICs", "QPushButton", "groupBox_4", "Rd All", ""},
    {"groupBox_6", "QGroupBox", "groupBox_4", "Apply To Register Selection:", ""},
    {"btnWrtSelASICs", "QPushButton", "groupBox_6", "W", ""},
    {"btnRdSelASICs", "QPushButton", "groupBox_6", "R", ""},
    {"btnAddASICReg", "QPushButton", "groupBox_6", "+", ""},
    {"btnRemoveASICReg", "QPushButton", "groupBox_6", "-", ""},
    {"btnMoveUpASICReg", "QPushButton", "groupBox_6", "Up", ""},
    {"btnMoveDownASICReg", "QPushButton", "groupBox_6", "Dwn", ""},
    // Manual Command: the card side.
    {"groupBox_5", "QGroupBox", "tabCmd", "KAVRI:", ""},
    {"tblKAVRI", "QTableWidget", "groupBox_5", "Addr|Val (W)|Val (R)|R|W", ""},
    {"groupBox_13", "QGroupBox", "groupBox_5", "Blk Write:", ""},
    {"", "QLabel", "groupBox_13", "Addr(h):", ""},
    {"txtKAVRIBlkWrtAddr", "QLineEdit", "groupBox_13", "0000", ""},
    {"txtKAVRIBlockData", "QPlainTextEdit", "groupBox_13", "0000", ""},
    {"btnKAVRIBlkWrite", "QPushButton", "groupBox_13", "Write", ""},
    {"groupBox_18", "QGroupBox", "groupBox_5", "Blk Read:", ""},
    {"", "QLabel", "groupBox_18", "Addr(h):", ""},
    {"txtKAVRIBlkRdAddr", "QLineEdit", "groupBox_18", "0000", ""},
    {"", "QLabel", "groupBox_18", "Length:", ""},
    {"txtKAVRIBlkLen", "QLineEdit", "groupBox_18", "3", ""},
    {"btnKAVRIBlkRead", "QPushButton", "groupBox_18", "Read", ""},
    {"btnWrtAllKAVRIs", "QPushButton", "groupBox_5", "Wrt All", ""},
    {"btnRdAllKAVRIs", "QPushButton", "groupBox_5", "Rd All", ""},
    {"groupBox_7", "QGroupBox", "groupBox_5", "Apply To Register Selection:", ""},
    {"btnWrtSelKAVRIs", "QPushButton", "groupBox_7", "W", ""},
    {"btnRdSelKAVRIs", "QPushButton", "groupBox_7", "R", ""},
    {"btnAddKAVRIReg", "QPushButton", "groupBox_7", "+", ""},
    {"btnRemoveKAVRIReg", "QPushButton", "groupBox_7", "-", ""},
    {"btnMoveUpKAVRIReg", "QPushButton", "groupBox_7", "Up", ""},
    {"btnMoveDownKAVRIReg", "QPushButton", "groupBox_7", "Dwn", ""},
    // Manual Command: the right-hand column.
    {"btnReadErrCnt", "QPushButton", "tabCmd", "Get KAVRI\nErr Counter", ""},
    {"btnClearErr", "QPushButton", "tabCmd", "Clear KAVRI\nErr Counter", ""},
    {"btnFIFO", "QPushButton", "tabCmd", "Get FIFO\nStatus", ""},
    {"btnReset", "QPushButton", "tabCmd", "Reset\nAll ASICs", ""},
    {"btnLoadManualReg", "QPushButton", "tabCmd", "Load\nRegisters", ""},
    {"btnSaveManualReg", "QPushButton", "tabCmd", "Save\nRegisters", ""},

    // Telemetry: the boxes and the configuration row (the readings follow
    // from the tables below).
    {"groupBox_8", "QGroupBox", "tabAnalysis", "KAVRI:                         V             mA", ""},
    {"groupBox_10", "QGroupBox", "tabAnalysis",
     "ASIC 1:                      V             mA                                                V", ""},
    {"groupBox_9", "QGroupBox", "tabAnalysis",
     "ASIC 2:                      V            mA                                                V", ""},
    {"", "QLabel", "tabAnalysis", "VSample:", ""},
    {"sltVSampleRate", "QComboBox", "tabAnalysis", "16.7 Hz|20  Hz|83.3 Hz|167 Hz", ""},
    {"", "QLabel", "tabAnalysis", "ISample:", ""},
    {"sltISampleRate", "QComboBox", "tabAnalysis", "16.7 Hz|20 Hz|83.3 Hz|167 Hz", ""},
    {"", "QLabel", "tabAnalysis", "VAvg:", ""},
    {"sltVAvg", "QComboBox", "tabAnalysis", "1|2|4|8", ""},
    {"", "QLabel", "tabAnalysis", "IAvg:", ""},
    {"sltIAvg", "QComboBox", "tabAnalysis", "1|2|4|8", ""},
    {"", "QLabel", "tabAnalysis", "GroundRef:", ""},
    {"sltGndRef", "QComboBox", "tabAnalysis", "GND|DGND|AGND_CLEAN|AGND_DIRTY|AUTO", ""},
    {"btnTLMConfig", "QPushButton", "tabAnalysis", "Set", ""},
    {"btnMeasureAll", "QPushButton", "tabAnalysis", "Measure \nComplete Set", ""},
};

// Power Control rail grid of ASIC n: %1 is n. The VREF row's sense box takes
// the place of both limit fields.
struct PowerRail {
    // Caption pattern of the unnamed row label; %1 becomes the ASIC's number through forAsic().
    const char* label;
    // Object name pattern of the row's enable check box, which expandControls expects to have no
    // caption.
    const char* enable;
    // Voltage field pattern; every rail in kPowerRails has one, while the two limit fields may be
    // empty.
    const char* voltage;
    // An empty pattern means the row has no such field, because expandControls skips empty
    // strings. VREF lacks both limits and VSSIO has only this one.
    const char* voltLimit;
    const char* currentLimit;
};
// Seven rails, each expanded once for n = 1 and once for n = 2. For ASIC 2, "txtVddaH%1VL" becomes
// "txtVddaH2VL" in groupBox_14.
const PowerRail kPowerRails[] = {
    {"VREF%1", "chkVRef%1", "txtVRef%1", "", ""},
    {"VDDAHIGH%1", "chkVDDAH%1", "txtVddaH%1", "txtVddaH%1VL", "txtVddaH%1CL"},
    {"VDDALOW%1", "chkVDDAL%1", "txtVddaL%1", "txtVddaL%1VL", "txtVddaL%1CL"},
    {"VDDHIGH%1", "chkVDDH%1", "txtVddH%1", "txtVddH%1VL", "txtVddH%1CL"},
    {"VDDLOW%1", "chkVDDL%1", "txtVddL%1", "txtVddL%1VL", "txtVddL%1CL"},
    {"VDDIO%1", "chkVDDIO%1", "txtVDDIO%1", "txtVDDIO%1VL", "txtVDDIO%1CL"},
    {"VSSIO%1", "chkVSSIO%1", "txtVSSIO%1", "txtVSSIO%1VL", ""},
};
// Pairs of object name pattern and caption pattern; both get the ASIC number. For n = 1 the first
// pair yields check box chkSenseVRef1GND captioned SENSE_VREF1_GNDA.
const char* const kPowerSense[][2] = {
    {"chkSenseVRef%1GND", "SENSE_VREF%1_GNDA"},
    {"chkSenseVDDAH%1", "SENSE_VDDAHIGH%1"},
    {"chkSenseVDDAH%1GNDA", "SENSE_VDDAHIGH%1_GNDA"},
    {"chkSenseVDDAL%1", "SENSE_VDDALOW%1"},
    {"chkSenseVDDAL%1GNDA", "SENSE_VDDALOW%1_GNDA"},
    {"chkSenseVDDH%1", "SENSE_VDDHIGH%1"},
    {"chkSenseVDDH%1GND", "SENSE_VDDHIGH%1_GND"},
    {"chkSenseVDDL%1", "SENSE_VDDLOW%1"},
    {"chkSenseVDDL%1GND", "SENSE_VDDLOW%1_GND"},
};
// One row of column headings per ASIC box, indexed by n - 1. The entries are expected verbatim,
// leading blank and unit spelling included, because labels are matched by exact caption.
const char* const kPowerHeadings[2][4] = {
    {"Enable", " Voltage(v)", "Volt Limit(v)", "Current Limit (mA)"},
    {"Enable", " Voltage (V)", "Volt Limit (V)", "Current Limit (mA)"},
};
// Indexed by n - 1: groupBox_12 holds ASIC 1's grid and groupBox_14 holds ASIC 2's.
const char* const kPowerBoxes[2] = {"groupBox_12", "groupBox_14"};

// Telemetry readings: label, measure button, voltage field, current field
// ("" for a single reading). In the ASIC tables %1 is the ASIC's number and
// "a/b" gives the names for ASIC 1 and ASIC 2.
struct Reading {
    // Caption of the unnamed label that must sit at the row's label column.
    const char* label;
    // Object name of the measure button, which expandControls expects to be a QPushButton
    // captioned "M".
    const char* button;
    // Voltage field name; besides %1 it may use the "a/b" form that forAsic splits per ASIC.
    const char* voltage;
    // An empty name means the row has a single reading. Both expandControls and telemetryGeometry
    // then skip the current field.
    const char* current;
};
// Twelve rows in groupBox_8, expanded with n = 0. None of these patterns has %1 or '/', so forAsic
// returns each unchanged and the 0 is never used.
const Reading kCardReadings[] = {
    {"ASIC_5V", "M_ASIC_5V", "V_ASIC_5V", "I_ASIC_5V"},
    {"FPGA_5V", "M_FPGA", "V_FPGA", "I_FPGA"},
    {"DVDD_3p3", "M_VDD_3p3", "V_VDD_3p3", "I_VDD_3p3"},
    {"DVDD_2p5", "M_VDD_2p5", "V_VDD_2p5", "I_VDD_2p5"},
    {"DVDD_1p8", "M_VDD_1p8", "V_VDD_1p8", "I_VDD_1p8"},
    {"DVDD_1p2", "M_VDD_1p2", "V_VDD_1p2", "I_VDD_1p2"},
    {"GIGE_3p3", "M_GIGE_3p3", "V_GIGE_3p3", "I_GIGE_3p3"},
    {"USB_5V", "M_USB_5V", "V_USB_5V", "I_USB_5V"},
    {"USB_3p3", "M_USB_3p3", "V_USB_3p3", "I_USB_3p3"},
    {"AGND_Cln", "M_AGND_CLN", "V_AGND_CLN", ""},
    {"AGND_Dirty", "M_AGND_Dirty", "V_AGND_DIRTY", ""},
    {"DGND", "M_DGND", "V_DGND", ""},
};
// Rows of the left column of each ASIC box; each has both a voltage and a current field.
const Reading kAsicPairReadings[] = {
    {"VDDAH%1", "M_VDDAH%1", "V_VDDAH%1", "I_VDDAH%1"},
    {"VDDAL%1", "M_VDDAL%1", "V_VDDAL%1", "I_VDDAL%1"},
    {"VREF%1", "M_VREF%1", "V_VREF%1", "I_VREF%1"},
    {"VDDH%1", "M_VDDH%1", "V_VDDH%1", "I_VDDH%1"},
    {"VDDL%1", "M_VDDL%1", "V_VDDL%1", "I_VDDL%1"},
    {"VDDIO%1", "M_VDDIO%1", "V_VDDIO%1", "I_VDDIO%1"},
    {"VSSIO%1", "M_VSSIO%1", "V_VSSIO%1", "I_VSSIO%1"},
    {"VDDAux%1", "M_VDDAux%1", "V_VDDAux%1", "I_VDDAux%1"},
    {"GNDA%1", "M_GNDA%1", "V_GNDA%1", "I_GNDA%1"},
    {"GND%1", "M_GND%1", "V_GND%1", "I_GND%1"},
};
// Rows of the right column; every entry has only a voltage field. The last voltage uses the "a/b"
// form: n = 1 gives V_VRef1_ASIC and n = 2 gives V_VREF2_ASIC.
const Reading kAsicSingleReadings[] = {
    {"VDDAL%1_ASIC", "M_VDDAL%1ASIC", "V_VDDAL%1_ASIC", ""},
    {"Sen_VDDAH%1", "M_Sen_VDDAH%1", "V_Sen_VDDAH%1", ""},
    {"Sen_VDDAL%1", "M_Sen_VDDAL%1", "V_Sen_VDDAL%1", ""},
    {"Sen_GNDA%1", "M_Sen_GNDA%1", "V_Sen_GNDA%1", ""},
    {"VDDL%1_ASIC", "M_VDDL%1ASIC", "V_VDDL%1_ASIC", ""},
    {"Sen_VDDH%1", "M_Sen_VDDH%1", "V_Sen_VDDH%1", ""},
    {"Sen_VDDL%1", "M_Sen_VDDL%1", "V_Sen_VDDL%1", ""},
    {"Sen_GND%1", "M_Sen_GND%1", "V_Sen_GND%1", ""},
    {"VREF%1_ASIC", "M_VREF%1_ASIC", "V_VRef1_ASIC/V_VREF2_ASIC", ""},
};
// Indexed by n - 1: ASIC 1's readings are in groupBox_10 and ASIC 2's in groupBox_9, in that order
// regardless of the numbering.
const char* const kAsicReadingBoxes[2] = {"groupBox_10", "groupBox_9"};

// Columns given for the Telemetry boxes, so that the padded titles stand over them.
struct ReadingColumns {
    // x positions of the label, the measure button, the voltage field and the current field, plus
    // the voltage field's width. The y position comes from the row index as 20 + 25 * i.
    int label, button, voltage, current, voltageWidth;
};
// Card box: in row 0 (ASIC_5V) the button must sit at (70, 20), the voltage field at (105, 20) and
// the current field at (150, 20).
const ReadingColumns kCardColumns{10, 70, 105, 150, 41};
const ReadingColumns kAsicLeftColumns{10, 60, 95, 140, 41};
// The current column of -1 is never read, because every kAsicSingleReadings entry has an empty
// current name.
const ReadingColumns kAsicRightColumns{195, 265, 300, -1, 45};

// The slots bound by name: control and signal.
const char* const kBoundSignals[][2] = {
    {"tabWidget", "currentChanged(int)"},    {"btnReadInI", "clicked()"},
    {"btnSaveInI", "clicked()"},             {"btnGetKAVRI_ASIC", "clicked()"},
    {"btnInterface", "clicked()"},           {"btnMoveUp", "clicked()"},
    {"btnRemove", "clicked()"},              {"btnMoveDown", "clicked()"},
    {"btnAddFile", "clicked()"},             {"btnKAVRIFirmware", "clicked()"},
    {"btMasterConfig", "clicked()"},         {"btnTLMConfig", "clicked()"},
    {"btnMeasureAll", "clicked()"},          {"btnClearErr", "clicked()"},
    {"btnASICBlkRead", "clicked()"},         {"btnKAVRIBlkRead", "clicked()"},
    {"chkACADIAAddrInc", "clicked(bool)"},   {"btnFIFO", "clicked()"},
    {"btnKAVRIBlkWrite", "clicked()"},       {"btnASICBlkWrite", "clicked()"},
    {"btnReadErrCnt", "clicked()"},          {"btnSetVolt", "clicked()"},
    {"btGetVolt", "clicked()"},              {"btnReset", "clicked()"},
    {"btnLoadManualReg", "clicked()"},       {"btnSaveManualReg", "clicked()"},
    {"txtImgHight", "editingFinished()"},    {"txtCLHight", "editingFinished()"},
    {"txtUSBBuf", "editingFinished()"},      {"chkGuide", "stateChanged(int)"},
    {"btnStopAcq", "clicked()"},             {"CloseImg", "clicked()"},
    {"txtCLWidth", "editingFinished()"},     {"Autosize_CLFrame", "clicked()"},
    {"txtImgWidth", "editingFinished()"},    {"AcqSelect", "currentIndexChanged(int)"},
    {"btnFresh", "clicked()"},               {"btnAcquire", "clicked()"},
};

// Compared character for character with each styled group box's styleSheet(), so newlines and
// indentation belong to the expected value. groupBoxStyle also pins the literal's length.
const char* const kGroupBoxStyle =
    "QGroupBox {\n    border: 1px solid white;\n    margin-top: 6px;\n}\n\n"
    "QGroupBox::title {\n    subcontrol-origin: margin;\n    left: 6px;\n    padding: 0px 0px 0px 0px;\n}";
// Fifteen names, one per styled box; groupBoxStyle requires every other QGroupBox in the window,
// such as grpGuide or groupBox_11, to have an empty style sheet.
const char* const kStyledGroupBoxes[] = {
    "grpInterface", "frnSlot1_2", "groupBox",                         // Load Files
    "groupBox_12", "groupBox_14",                                     // Power Control
    "groupBox_2", "grpCL", "grpUSB", "grpUSB_2", "groupBox_3",        // Data Acquisition
    "groupBox_4", "groupBox_5",                                       // Manual Command
    "groupBox_8", "groupBox_10", "groupBox_9",                        // Telemetry
};
// The only form controls whose font is bold; fonts() checks in both directions, so making another
// control bold fails as well.
const char* const kBoldButtons[] = {"btMasterConfig", "btnSetVolt", "btGetVolt", "btnTLMConfig", "btnMeasureAll"};
// A Qt resource path ("/:" prefix); it resolves only after initFormResources() has registered the
// resources, which initTestCase does first.
const char* const kIcon = ":/icons/Corvane_logo_only2_transparent_Windows.ico";

// Resolves a per-ASIC pattern in one of three ways. With '/', the (n-1)-th section is taken, so
// "a/b" with n = 2 gives "b". Otherwise "%1" is replaced by n, so "M_VDDAH%1" with n = 1 gives
// "M_VDDAH1". Otherwise the pattern is returned unchanged, which avoids calling arg() on a string
// without a placeholder.
QString forAsic(const char* pattern, int n)
{
    const QString p = QString::fromLatin1(pattern);
    // The '/' test comes first, so a pattern holding both '/' and "%1" would keep its "%1" in the
    // chosen section.
    if (p.contains('/'))
        return p.section('/', n - 1, n - 1);
    return p.contains("%1") ? p.arg(n) : p;
}

// One expected control with all patterns resolved; the fields mean the same as in Control, but
// state is held as text.
struct Row {
    QString name, cls, container, text, state;
};

// Every control of the form: the table above plus the grids expanded.
std::vector<Row> expandControls()
{
    // Order of the rows matters only for the row tags in controls_data and for which duplicate
    // gets a "#n" suffix.
    std::vector<Row> rows;
    // The state defaults to empty because only the Telemetry fields, marked "readonly", give one.
    auto add = [&rows](QString name, const char* cls, QString container, QString text, const char* state = "") {
        rows.push_back({name, cls, container, text, state});
    };
    // The hand-written table goes first, so its rows keep the same tags whatever the expanded
    // grids add.
    for (const Control& c : kControls)
        add(c.name, c.cls, c.container, QString::fromUtf8(c.text), c.state);
    // Power grid for ASIC 1 into groupBox_12, then for ASIC 2 into groupBox_14.
    for (int n = 1; n <= 2; ++n) {
        const QString box = kPowerBoxes[n - 1];
        // The four headings become unnamed labels, matched by caption in the box.
        for (const char* heading : kPowerHeadings[n - 1])
            add("", "QLabel", box, heading);
        for (const PowerRail& r : kPowerRails) {
            // Each rail contributes a caption label, an uncaptioned enable check box and one to
            // three line edits.
            add("", "QLabel", box, forAsic(r.label, n));
            add(forAsic(r.enable, n), "QCheckBox", box, "");
            // Iterates a brace list of the three patterns; the *field test drops empty ones. VREF
            // therefore adds one line edit, VSSIO two and the others three.
            for (const char* field : {r.voltage, r.voltLimit, r.currentLimit})
                if (*field)
                    add(forAsic(field, n), "QLineEdit", box, "");
        }
        // Sense check boxes are named and captioned. For ASIC 2, "chkSenseVDDH%1GND" gives
        // chkSenseVDDH2GND with caption SENSE_VDDHIGH2_GND.
        for (const auto& sense : kPowerSense)
            add(forAsic(sense[0], n), "QCheckBox", box, forAsic(sense[1], n));
    }
    // The fields show measurements only: read-only, so a typed number never
    // passes for one.
    auto addReadings = [&](const Reading& r, int n, const QString& box) {
        // The caption label is unnamed, so controls() counts it by text inside the box.
        add("", "QLabel", box, forAsic(r.label, n));
        // Every measure button is expected to read "M"; its name differs per row.
        add(forAsic(r.button, n), "QPushButton", box, "M");
        add(forAsic(r.voltage, n), "QLineEdit", box, "", "readonly");
        // Rows with an empty current name add no current field, as for AGND_Cln, AGND_Dirty and
        // DGND.
        if (*r.current)
            add(forAsic(r.current, n), "QLineEdit", box, "", "readonly");
    };
    // n = 0 passes card names through forAsic unchanged.
    for (const Reading& r : kCardReadings)
        addReadings(r, 0, "groupBox_8");
    // For each ASIC the pair rows come before the single rows, all into the same box.
    for (int n = 1; n <= 2; ++n) {
        for (const Reading& r : kAsicPairReadings)
            addReadings(r, n, kAsicReadingBoxes[n - 1]);
        for (const Reading& r : kAsicSingleReadings)
            addReadings(r, n, kAsicReadingBoxes[n - 1]);
    }
    return rows;
}

// Built once on first use and kept for the whole run. controls_data, controls and
// everyControlListed all see the same rows, and the returned reference stays valid.
const std::vector<Row>& allControls()
{
    static const std::vector<Row> rows = expandControls();
    return rows;
}

// The caption or initial text as the table writes it. Combo items and table header texts are
// joined with '|'. Any other widget, such as a QListWidget or QTabWidget, gives an empty string,
// which is why their rows carry "". The button test comes first, so check boxes, radio buttons and
// push buttons all report text().
QString shownText(QWidget* w)
{
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    if (auto* e = qobject_cast<QPlainTextEdit*>(w))
        return e->toPlainText();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        QStringList items;
        for (int i = 0; i < c->count(); ++i)
            items << c->itemText(i);
        return items.join('|');
    }
    if (auto* t = qobject_cast<QTableWidget*>(w)) {
        QStringList headers;
        for (int i = 0; i < t->columnCount(); ++i)
            headers << t->horizontalHeaderItem(i)->text();
        return headers.join('|');
    }
    return QString();
}

// Only buttons, labels and group boxes can be rewritten; any other widget is left untouched.
// laterCaptionsFit passes only these kinds.
void setShownText(QWidget* w, const QString& text)
{
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(text);
}

// Builds the state string in a fixed order: checked, checkable, disabled, readonly, editable.
// "checkable" is reported only for push buttons, because check boxes and radio buttons are
// checkable anyway and would otherwise all carry it. isEnabled() is false also when an ancestor is
// disabled, so a control inside a disabled container would read "disabled".
QString shownState(QWidget* w)
{
    QStringList state;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        if (b->isChecked())
            state << "checked";
        if (qobject_cast<QPushButton*>(w) && b->isCheckable())
            state << "checkable";
    }
    if (!w->isEnabled())
        state << "disabled";
    // The if-with-initializer casts once and tests the cast and the flag together; a widget of
    // another class adds nothing.
    if (auto* e = qobject_cast<QLineEdit*>(w); e && e->isReadOnly())
        state << "readonly";
    if (auto* e = qobject_cast<QPlainTextEdit*>(w); e && e->isReadOnly())
        state << "readonly";
    if (auto* c = qobject_cast<QComboBox*>(w); c && c->isEditable())
        state << "editable";
    return state.join(' ');
}

// A widget with no object name, or with Qt's "qt_" prefix, is treated as not belonging to the
// form.
bool isQtInternal(QWidget* w)
{
    return w->objectName().isEmpty() || w->objectName().startsWith("qt_");
}

// The controls a form member stands for (not the inner parts of Qt's own widgets).
bool isFormControl(QWidget* w)
{
    // Keeps a widget only if it and its parent both have form names and it is one of the listed
    // kinds. QAbstractItemView covers the list and both tables. Plain QWidget pages and
    // centralWidget are not kinds here, so they act only as containers and never as controls.
    return !isQtInternal(w) && w->parentWidget() && !isQtInternal(w->parentWidget())
           && (qobject_cast<QAbstractButton*>(w) || qobject_cast<QLabel*>(w) || qobject_cast<QLineEdit*>(w)
               || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QGroupBox*>(w) || qobject_cast<QComboBox*>(w)
               || qobject_cast<QAbstractItemView*>(w) || qobject_cast<QTabWidget*>(w));
}

// Whether the text of a widget fits the widget, with the fonts of this machine.
QString clippedText(QWidget* w)
{
    // A word-wrapping label fits if its height for the current width is within its height. Any
    // other label needs its size hint in both directions. The message gives the caption and the
    // size it needs.
    if (auto* l = qobject_cast<QLabel*>(w)) {
        const bool fits = l->wordWrap() ? l->heightForWidth(l->width()) <= l->height()
                                        : l->sizeHint().width() <= l->width() && l->sizeHint().height() <= l->height();
        return fits ? QString() : QString("%1 needs %2x%3").arg(l->text()).arg(l->sizeHint().width()).arg(l->sizeHint().height());
    }
    // For push buttons the style's contents rectangle is the room left after frame and margins,
    // which is smaller than the button.
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        QStyleOptionButton option;
        option.initFrom(b);
        option.text = b->text();
        const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &option, b);
        // Qt::TextShowMnemonic measures "&Browse" without the '&', and a caption such as
        // "ReLoad\nFirmware" is measured as two lines, so its height counts too.
        const QSize need = b->fontMetrics().size(Qt::TextShowMnemonic, b->text());
        return need.width() <= room.width() && need.height() <= room.height() ? QString() : b->text();
    }
    // Check boxes and radio buttons compare their size hint, which includes the indicator, with
    // their size.
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->sizeHint().width() <= b->width() && b->sizeHint().height() <= b->height() ? QString() : b->text();
    // The 12 pixels allow for the 6-pixel title indent on the left and the same amount at the
    // right end.
    if (auto* g = qobject_cast<QGroupBox*>(w)) // the title starts 6 pixels in
        return g->fontMetrics().horizontalAdvance(g->title()) + 12 <= g->width() ? QString() : g->title();
    // Only the width is checked for combo boxes; the message lists all items, since any one of
    // them may be the widest.
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->sizeHint().width() <= c->width() ? QString() : shownText(c);
    return QString();
}

// The form was laid out and its captions measured with the DejaVu faces
// (DejaVu Sans, and DejaVu Sans Condensed where the given geometry is narrow).
bool measuredFonts(QWidget* sample)
{
    // QFontInfo reports the family actually resolved, not the one requested. Both the widget's
    // font must resolve to DejaVu Sans and the condensed face must be installed, or the fit tests
    // skip rather than fail on other metrics.
    return QFontInfo(sample->font()).family() == "DejaVu Sans"
           && QFontInfo(QFont("DejaVu Sans Condensed")).family() == "DejaVu Sans Condensed";
}

} // namespace

// Binding by name, seen from a window with a few of the program's slots.
class BindingProbe : public QMainWindow {
    Q_OBJECT
public:
    // Each slot appends one entry, so the list records both which slots ran and in what order.
    QStringList calls;
private slots:
    // The on_<objectName>_<signal> names are what uic's setupUi binds through
    // QMetaObject::connectSlotsByName; a renamed control or slot would silently stop being called.
    void on_tabWidget_currentChanged(int index) { calls << QString("tab %1").arg(index); }
    void on_btMasterConfig_clicked() { calls << "btMasterConfig"; }
    // Receives the checked state after the click has toggled it, so a click on an unchecked box
    // records "addrinc on".
    void on_chkACADIAAddrInc_clicked(bool checked) { calls << (checked ? "addrinc on" : "addrinc off"); }
    // stateChanged carries the Qt::CheckState value, so checking the box records "guide 2"
    // (Qt::Checked).
    void on_chkGuide_stateChanged(int state) { calls << QString("guide %1").arg(state); }
    // Adding the first item to an empty combo makes index 0 current and emits
    // currentIndexChanged(0).
    void on_AcqSelect_currentIndexChanged(int index) { calls << QString("acq %1").arg(index); }
    void on_txtImgHight_editingFinished() { calls << "txtImgHight"; }
};

// A single window and Ui_MainWindow serve every test function, built once in initTestCase. A test
// that changes a widget must restore it before anything can fail, as laterCaptionsFit does.
class MainWindowFormTest : public QObject {
    Q_OBJECT

    QMainWindow window;
    // Holds pointers to widgets owned by window; they stay valid as long as window lives, which is
    // the lifetime of the test object.
    Ui_MainWindow ui;

    // Recursive search by object name under the window, returning null when absent. The form's
    // names are unique (everyControlListed checks the listed ones), so the first match is the
    // control.
    QWidget* child(const QString& name) { return window.findChild<QWidget*>(name); }

private slots:
    void initTestCase()
    {
        // Resources must be registered before setupUi, or the window icon loaded by setupUi would
        // come out null.
        initFormResources();
        ui.setupUi(&window);
        // Showing the window and waiting for exposure gives the widgets their final geometry,
        // which the geometry, placement and fit tests read.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    // One data row per expected control. Named controls are tagged by name, unnamed labels by
    // container and caption. A repeated tag gets a suffix, so the two "V" labels in tabPwrControl
    // become "tabPwrControl label V" and "tabPwrControl label V #2".
    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("state");
        std::map<QString, int> seen;
        for (const Row& r : allControls()) {
            const QString tag = r.name.isEmpty() ? r.container + " label " + r.text : r.name;
            // The map counts occurrences per tag, so the first keeps the plain tag and later ones
            // get #2, #3 and so on.
            const int n = ++seen[tag];
            QTest::newRow(qPrintable(n == 1 ? tag : tag + QString(" #%1").arg(n)))
                << r.name << r.cls << r.container << r.text << r.state;
        }
    }

    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, cls);
        QFETCH(QString, container);
        QFETCH(QString, text);
        QFETCH(QString, state);
        // The container must exist first; otherwise the message names the missing container rather
        // than the control.
        QWidget* parent = child(container);
        QVERIFY2(parent, qPrintable(container));
        // Each duplicate caption row repeats the same count, so with two "V" rows both compare 2
        // listed against the direct child labels found with that text.
        if (name.isEmpty()) {
            // A label known by its caption: as many in the container as the table lists.
            const auto& rows = allControls();
            const auto listed = std::count_if(rows.begin(), rows.end(), [&](const Row& r) {
                return r.name.isEmpty() && r.container == container && r.text == text;
            });
            // Only direct children count, so a label with the same caption in a nested group box
            // does not make up the number.
            const auto labels = parent->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
            const auto found = std::count_if(labels.begin(), labels.end(), [&](QLabel* l) { return l->text() == text; });
            QCOMPARE(int(found), int(listed));
            return;
        }
        QWidget* w = child(name);
        QVERIFY2(w, qPrintable(name));
        // The class check comes before the text check, because shownText interprets the widget by
        // its class.
        QCOMPARE(QString(w->metaObject()->className()), cls);
        QCOMPARE(w->parentWidget()->objectName(), container);
        QCOMPARE(shownText(w), text);
        QCOMPARE(shownState(w), state);
    }

    // Nothing stands in the form that the table does not list.
    void everyControlListed()
    {
        // Collects the names, and the (container, caption) pairs of unnamed labels, from the
        // expanded table; a name listed twice fails at once.
        std::set<QString> named;
        std::set<std::pair<QString, QString>> labels;
        for (const Row& r : allControls()) {
            if (r.name.isEmpty())
                labels.insert({r.container, r.text});
            else
                QVERIFY2(named.insert(r.name).second, qPrintable("listed twice: " + r.name));
        }
        // Walks every widget under the window and skips Qt's inner parts via isFormControl.
        for (QWidget* w : window.findChildren<QWidget*>()) {
            if (!isFormControl(w))
                continue;
            // A label whose name the table does not list must be found by its parent and caption.
            // A named label in the table, such as lblDrop, falls to the name check, as do all
            // other controls.
            if (auto* l = qobject_cast<QLabel*>(w); l && !named.count(l->objectName()))
                QVERIFY2(labels.count({l->parentWidget()->objectName(), l->text()}),
                         qPrintable("unlisted label: " + l->objectName() + " " + l->text()));
            else
                QVERIFY2(named.count(w->objectName()), qPrintable("unlisted control: " + w->objectName()));
        }
    }

    void windowFrame()
    {
        // setupUi sets both the object name and the title to "MainWindow".
        QCOMPARE(window.objectName(), QString("MainWindow"));
        QCOMPARE(window.windowTitle(), QString("MainWindow"));
        QCOMPARE(window.size(), QSize(939, 660));
        // Minimum and maximum equal to the size, with a Fixed policy, keep the window from being
        // resized at all.
        QCOMPARE(window.minimumSize(), QSize(939, 660));
        QCOMPARE(window.maximumSize(), QSize(939, 660));
        QCOMPARE(window.sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(window.sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
        QCOMPARE(window.font().pointSize(), 9);
        QCOMPARE(window.centralWidget(), child("centralWidget"));
        // The form has no menu bar, tool bar or status bar, so the central widget fills the
        // window.
        QVERIFY(!window.findChild<QMenuBar*>());
        QVERIFY(!window.findChild<QToolBar*>());
        QVERIFY(!window.findChild<QStatusBar*>());
        // The tab widget spans y 5 to 359 and the log starts at y 395. This leaves the strip that
        // the selection row must fit.
        QCOMPARE(ui.tabWidget->geometry(), QRect(5, 5, 931, 355));
        QCOMPARE(ui.txtLog->geometry(), QRect(5, 395, 929, 255));
        // Every other direct child of the central widget (labels, check boxes, the get button)
        // must lie within y 362 to 391, between the tabs and the log.
        for (QWidget* w : ui.centralWidget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (w != ui.tabWidget && w != ui.txtLog)
                QVERIFY2(w->y() >= 362 && w->geometry().bottom() < 392, qPrintable(w->objectName()));
        // Qt::CustomContextMenu makes the log emit customContextMenuRequested instead of showing
        // its default menu.
        QCOMPARE(ui.txtLog->contextMenuPolicy(), Qt::CustomContextMenu);
    }

    void windowIcon()
    {
        // The resource must exist and decode before comparing, so that a missing file fails here
        // rather than as an icon mismatch.
        QVERIFY(QFile::exists(kIcon));
        QIcon fromResource(kIcon);
        QVERIFY(!fromResource.isNull());
        QVERIFY(!window.windowIcon().isNull());
        // Equal sizes and an equal 32-pixel image show the window icon came from this resource.
        QCOMPARE(window.windowIcon().availableSizes(), fromResource.availableSizes());
        QCOMPARE(window.windowIcon().pixmap(32).toImage(), fromResource.pixmap(32).toImage());
    }

    // A window that already has a name keeps it, because uic's setupUi assigns "MainWindow" only
    // when the object name is empty.
    void keepsAGivenObjectName()
    {
        QMainWindow other;
        other.setObjectName("Named");
        Ui_MainWindow otherUi;
        otherUi.setupUi(&other);
        QCOMPARE(other.objectName(), QString("Named"));
    }

    void tabs()
    {
        // Pages in tab order, object name then tab caption; index i of this list must match index
        // i of the tab widget.
        const char* const pages[][2] = {{"tabInit", "Load Files"},
                                        {"tabPwrControl", "Power Control"},
                                        {"tabAcq", "Data Acquisition"},
                                        {"tabCmd", "Manual Command"},
                                        {"tabAnalysis", "Telemetry"}};
        QCOMPARE(ui.tabWidget->count(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(ui.tabWidget->widget(i)->objectName(), QString(pages[i][0]));
            QCOMPARE(ui.tabWidget->tabText(i), QString(pages[i][1]));
            // Each page fills its own background, which this checks per page.
            QVERIFY(ui.tabWidget->widget(i)->autoFillBackground());
        }
        // The form opens on the first page, which is also the only one laid out for the placement
        // test.
        QCOMPARE(ui.tabWidget->currentIndex(), 0);
    }

    void fonts()
    {
        // The tab widget and everything on its pages use 8 pt, except grpCL at 9 pt; its children
        // are still checked for 8.
        QCOMPARE(ui.tabWidget->font().pointSize(), 8);
        QCOMPARE(ui.grpCL->font().pointSize(), 9);
        for (int p = 0; p < ui.tabWidget->count(); ++p)
            for (QWidget* w : ui.tabWidget->widget(p)->findChildren<QWidget*>())
                if (isFormControl(w) && w != ui.grpCL)
                    QVERIFY2(w->font().pointSize() == 8, qPrintable(w->objectName()));
        for (QWidget* w : ui.centralWidget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (w == ui.tabWidget)
                continue;
            // Among the central widget's direct children, labels and the log use 9 pt and the
            // rest, such as check boxes and the button, use 8 pt.
            const int expected = qobject_cast<QLabel*>(w) || w == ui.txtLog ? 9 : 8;
            QVERIFY2(w->font().pointSize() == expected, qPrintable(w->objectName()));
        }
        // Bold exactly for the listed buttons: a listed button that is not bold fails, and so does
        // any other bold control.
        std::set<QString> bold(std::begin(kBoldButtons), std::end(kBoldButtons));
        for (QWidget* w : window.findChildren<QWidget*>())
            if (isFormControl(w))
                QVERIFY2(w->font().bold() == (bold.count(w->objectName()) == 1), qPrintable(w->objectName()));
    }

    void groupBoxStyle()
    {
        // Pins the literal's length, so an edit to kGroupBoxStyle shows up here as well as in the
        // comparison below.
        QCOMPARE(int(strlen(kGroupBoxStyle)), 161);
        std::set<QString> styled(std::begin(kStyledGroupBoxes), std::end(kStyledGroupBoxes));
        QCOMPARE(int(styled.size()), 15);
        // Every group box, styled or not, is checked. Those outside the set must have an empty
        // style sheet.
        for (QGroupBox* g : window.findChildren<QGroupBox*>())
            QCOMPARE(g->styleSheet(), styled.count(g->objectName()) ? QString(kGroupBoxStyle) : QString());
        // Only the horizontal bits are compared, so the vertical part of groupBox_4's alignment is
        // free.
        QCOMPARE(ui.groupBox_4->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    }

    void listsAndCombos()
    {
        // The file list and the acquisition combo start empty; the program fills them.
        QCOMPARE(ui.lstLoadFiles->count(), 0);
        QCOMPARE(ui.lstLoadFiles->selectionMode(), QAbstractItemView::ExtendedSelection);
        QCOMPARE(ui.lstLoadFiles->viewMode(), QListView::ListMode);
        QVERIFY(!ui.lstLoadFiles->isWrapping());
        QCOMPARE(ui.AcqSelect->count(), 0);
        // The Telemetry combos start at their first item, and no item carries an icon or user
        // data.
        for (QComboBox* c : {ui.sltVSampleRate, ui.sltISampleRate, ui.sltVAvg, ui.sltIAvg, ui.sltGndRef}) {
            QCOMPARE(c->currentIndex(), 0);
            for (int i = 0; i < c->count(); ++i) {
                QVERIFY(c->itemIcon(i).isNull());
                QVERIFY(!c->itemData(i).isValid());
            }
        }
    }

    // The settings checked in the loop are shared by both register tables; the differing header
    // settings follow per table.
    void registerTables()
    {
        for (QTableWidget* t : {ui.tblASIC, ui.tblKAVRI}) {
            QCOMPARE(t->rowCount(), 0);
            // The vertical bar is always shown and the horizontal one never, so the visible column
            // width does not change as rows are added.
            QCOMPARE(t->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            QCOMPARE(t->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            // The exact set of edit triggers; adding or dropping one, such as AnyKeyPressed, fails
            // the comparison.
            QCOMPARE(t->editTriggers(), QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                                            | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
            QCOMPARE(t->selectionBehavior(), QAbstractItemView::SelectRows);
            QCOMPARE(t->selectionMode(), QAbstractItemView::ExtendedSelection);
            QCOMPARE(t->textElideMode(), Qt::ElideRight);
            QCOMPARE(t->verticalScrollMode(), QAbstractItemView::ScrollPerPixel);
            QCOMPARE(t->verticalHeader()->defaultSectionSize(), 20);
            QCOMPARE(t->verticalHeader()->minimumSectionSize(), 20);
            QVERIFY(t->verticalHeader()->highlightSections());
        }
        QCOMPARE(ui.tblASIC->horizontalHeader()->defaultSectionSize(), 50);
        QCOMPARE(ui.tblASIC->horizontalHeader()->minimumSectionSize(), 10);
        QVERIFY(ui.tblASIC->horizontalHeader()->cascadingSectionResizes());
        for (int i = 0; i < ui.tblASIC->columnCount(); ++i) {
            QTableWidgetItem* h = ui.tblASIC->horizontalHeaderItem(i);
            QCOMPARE(h->font().pointSize(), 8);
            // Only the "R" header has leading and vertically centred alignment. Every other header
            // must keep the alignment a fresh QTableWidgetItem has.
            QCOMPARE(h->textAlignment(), h->text() == "R" ? int(Qt::AlignLeading | Qt::AlignVCenter)
                                                          : QTableWidgetItem().textAlignment());
        }
        QCOMPARE(ui.tblKAVRI->horizontalHeader()->defaultSectionSize(), 45);
        QCOMPARE(ui.tblKAVRI->horizontalHeader()->minimumSectionSize(), 45);
        QCOMPARE(ui.tblKAVRI->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(ui.tblKAVRI->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(ui.tblKAVRI->autoScrollMargin(), 0);
        QCOMPARE(ui.tblKAVRI->horizontalHeaderItem(0)->font().pointSize(), 8);
        for (int i = 1; i < ui.tblKAVRI->columnCount(); ++i)
            QCOMPARE(ui.tblKAVRI->horizontalHeaderItem(i)->font(), QFont());
    }

    void givenWidths()
    {
        // Widths set in the form for single fields; the limits in the power grids are checked
        // below as 50 pixels each.
        QCOMPARE(ui.txtGigETimeout->width(), 40);
        QCOMPARE(ui.txtVddAux1->width(), 41);
        QCOMPARE(ui.txtVddAux2->width(), 41);
        QCOMPARE(ui.txtLogMem->width(), 51);
        QCOMPARE(ui.txtLogBuf->width(), 51);
        // Every line edit in both power boxes (voltages and limits) is 50 pixels wide.
        for (QWidget* box : {child("groupBox_12"), child("groupBox_14")})
            for (QLineEdit* e : box->findChildren<QLineEdit*>())
                QCOMPARE(e->width(), 50);
        QCOMPARE(ui.sltVSampleRate->height(), 22);
        QCOMPARE(ui.sltGndRef->height(), 22);
    }

    void telemetryGeometry()
    {
        // The card box and the two ASIC boxes sit side by side. Their x origins 5, 215 and 570
        // leave gaps of 0, 4 and 4 pixels after the box to their left.
        QCOMPARE(ui.groupBox_8->geometry(), QRect(5, 5, 205, 320));
        QCOMPARE(ui.groupBox_10->geometry(), QRect(215, 5, 351, 271));
        QCOMPARE(ui.groupBox_9->geometry(), QRect(570, 5, 351, 271));
        // Checks one column of rows at y = 20 + 25 * i. For the card, DVDD_2p5 (i = 3) must have
        // its button at (70, 95, 30, 20), voltage at (105, 95) and current at (150, 95).
        auto checkRows = [this](const Reading* rows, int count, int n, const ReadingColumns& c) {
            for (int i = 0; i < count; ++i) {
                const int y = 20 + 25 * i;
                const QString button = forAsic(rows[i].button, n);
                QCOMPARE(child(button)->geometry(), QRect(c.button, y, 30, 20));
                QCOMPARE(child(forAsic(rows[i].voltage, n))->geometry().topLeft(), QPoint(c.voltage, y));
                QCOMPARE(child(forAsic(rows[i].voltage, n))->width(), c.voltageWidth);
                if (*rows[i].current) {
                    QCOMPARE(child(forAsic(rows[i].current, n))->geometry().topLeft(), QPoint(c.current, y));
                    QCOMPARE(child(forAsic(rows[i].current, n))->width(), 45);
                }
                // Labels are searched in the button's box, recursively, and must match both
                // caption and position.
                const auto labels = child(button)->parentWidget()->findChildren<QLabel*>();
                const QString caption = forAsic(rows[i].label, n);
                QVERIFY2(std::any_of(labels.begin(), labels.end(),
                                     [&](QLabel* l) { return l->text() == caption && l->pos() == QPoint(c.label, y); }),
                         qPrintable(caption));
            }
        };
        checkRows(kCardReadings, std::size(kCardReadings), 0, kCardColumns);
        for (int n = 1; n <= 2; ++n) {
            checkRows(kAsicPairReadings, std::size(kAsicPairReadings), n, kAsicLeftColumns);
            checkRows(kAsicSingleReadings, std::size(kAsicSingleReadings), n, kAsicRightColumns);
        }
        // Matches measure buttons by the "M_" name prefix. Only M_VDDAH1 has a tool tip; every
        // other one must have none.
        for (QPushButton* m : ui.tabAnalysis->findChildren<QPushButton*>(QRegularExpression("^M_")))
            QCOMPARE(m->toolTip(), m->objectName() == "M_VDDAH1" ? QString("0x0400") : QString());
    }

    // Widgets stay inside their containers and do not overlap their siblings.
    void placement()
    {
        // Only the current page is laid out; every page gets the same area.
        const QRect pageArea = ui.tabWidget->currentWidget()->rect();
        // Every widget is tried as a parent; only its direct children that are form controls take
        // part.
        for (QWidget* parent : window.findChildren<QWidget*>()) {
            QList<QWidget*> kids;
            for (QWidget* w : parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                if (isFormControl(w))
                    kids << w;
            // Pages are checked against the current page's rectangle, because hidden pages keep
            // the size they had before any layout.
            const bool page = ui.tabWidget->indexOf(parent) >= 0;
            for (int i = 0; i < kids.size(); ++i) {
                // Each control must lie wholly inside its parent, whether a page, a group box or
                // the central widget.
                QVERIFY2((page ? pageArea : parent->rect()).contains(kids[i]->geometry()),
                         qPrintable(kids[i]->objectName()));
                // Each pair of siblings is compared once (j > i), and touching is not enough; the
                // rectangles must not share any pixel.
                for (int j = i + 1; j < kids.size(); ++j)
                    QVERIFY2(!kids[i]->geometry().intersects(kids[j]->geometry()),
                             qPrintable(kids[i]->objectName() + " overlaps " + kids[j]->objectName()));
            }
        }
    }

    void captionsFit()
    {
        // Fit depends on font metrics, so without the DejaVu faces the test is skipped rather than
        // failed.
        if (!measuredFonts(ui.txtLog))
            QSKIP("captions were measured with the DejaVu fonts, which this machine lacks");
        for (QWidget* w : window.findChildren<QWidget*>())
            if (isFormControl(w))
                QVERIFY2(clippedText(w).isEmpty(), qPrintable(w->objectName() + ": " + clippedText(w)));
    }

    // Captions that the program writes later fit as well (longest serial
    // number and port name the card record can hold).
    void laterCaptionsFit()
    {
        // Skipped for the same reason as captionsFit: the widths are only meaningful with the
        // DejaVu metrics.
        if (!measuredFonts(ui.txtLog))
            QSKIP("captions were measured with the DejaVu fonts, which this machine lacks");
        // Pairs of widget and a caption the program may set later. A widget listed more than once
        // is tried with each caption in turn.
        const std::pair<QWidget*, const char*> later[] = {
            {ui.grpInterface, "KAVRI Communication Interfaces (KAVRI Serial Number 65535):"},
            {ui.rdGigE, "GigE (255.255.255.255,  1000 Mbit speed)"},
            {ui.rdGigE, "GigE (---.---.-.---, Unknown speed)"},
            {ui.rdUSB, "USB (FT601Q000123456,  USB 3.0 speed)"},
            {ui.rdUSB, "USB (FT601Q000123456,  Unknown speed)"},
            {ui.rdCamLink, "Camera Link Serial Port (ttyUSB10,  115.2 Kbaud)"},
            {ui.rdCamLink, "Camera Link Serial Port (----,  115.2 K baudrate)"},
            {ui.lblDrop, "Drop lines"},
            {ui.chkDMA, "mSPI\nBlk R/W"},
            {ui.lblLogBuf, "Number Of Allocated Buffers (GigE):"},
            {ui.lblLogBuf, "Number Of Allocated Buffers (USB):"},
            {ui.lblLogBuf, "Number Of Allocated Buffers (Camlink):"},
            {ui.lblLogMem, "PC Socket Receiving Buffer Size (MB):"},
            {ui.lblLogMem, "Allocated USB Buffer Memory (MB):"},
            {ui.lblLogMem, "Software Allocated Memory (MB):"},
        };
        // Each caption is set, measured and the old text put back before the check. A failing
        // QVERIFY2 returns from the test, and restoring first keeps the shared window unchanged
        // for later tests.
        for (auto [w, caption] : later) {
            const QString before = shownText(w);
            setShownText(w, caption);
            const QString clipped = clippedText(w);
            setShownText(w, before);
            QVERIFY2(clipped.isEmpty(), qPrintable(w->objectName() + ": " + clipped));
        }
    }

    // The blanks of the Telemetry titles place each heading over its column.
    void telemetryHeadingsAlign()
    {
        // Skipped without the DejaVu faces, since the heading positions were spaced for their
        // widths.
        if (!measuredFonts(ui.txtLog))
            QSKIP("headings were measured with the DejaVu fonts, which this machine lacks");
        // Each box's title is paired with the fields under its headings, left to right.
        const struct {
            QGroupBox* box;
            QStringList columns; // the field under each heading, left to right
        } boxes[] = {{ui.groupBox_8, {"V_ASIC_5V", "I_ASIC_5V"}},
                     {ui.groupBox_10, {"V_VDDAH1", "I_VDDAH1", "V_VDDAL1_ASIC"}},
                     {ui.groupBox_9, {"V_VDDAH2", "I_VDDAH2", "V_VDDAL2_ASIC"}}};
        for (const auto& b : boxes) {
            const QString title = b.box->title();
            const QFontMetrics fm = b.box->fontMetrics();
            // Headings are the blank-separated words after the colon. groupBox_8 gives "V" and
            // "mA"; the ASIC boxes give "V", "mA" and "V".
            int from = title.indexOf(':') + 1;
            const QStringList headings = title.mid(from).split(' ', Qt::SkipEmptyParts);
            QCOMPARE(headings.size(), b.columns.size());
            for (int i = 0; i < headings.size(); ++i) {
                // The search starts after the previous heading. In an ASIC title the second "V" is
                // therefore found at the end, not at the first "V".
                const int at = title.indexOf(headings[i], from);
                from = at + headings[i].size();
                // The heading's centre is the 6-pixel title indent, plus the advance of everything
                // before it, plus half its own width. It must fall between the field's left and
                // right edges.
                const int centre = 6 + fm.horizontalAdvance(title.left(at)) + fm.horizontalAdvance(headings[i]) / 2;
                const QRect field = child(b.columns[i])->geometry();
                QVERIFY2(centre >= field.left() && centre <= field.right(),
                         qPrintable(QString("%1 heading %2 at %3, field %4..%5")
                                        .arg(b.box->objectName(), headings[i]).arg(centre)
                                        .arg(field.left()).arg(field.right())));
            }
        }
    }

    void slotsBoundByName()
    {
        // The list is pinned at 38 bindings, so dropping or adding one without updating the count
        // fails here.
        QCOMPARE(int(std::size(kBoundSignals)), 38);
        for (const auto& bound : kBoundSignals) {
            QWidget* w = child(bound[0]);
            QVERIFY2(w, bound[0]);
            // indexOfSignal needs the normalized signature as written in kBoundSignals. It checks
            // that the control's class really has that signal, so the on_* slot of the same name
            // can bind.
            QVERIFY2(w->metaObject()->indexOfSignal(bound[1]) >= 0, qPrintable(QString(bound[0]) + " " + bound[1]));
        }
    }

    // setupUi binds on_* slots last: the tab widget's first index does not reach the slot.
    void bindingHappensLast()
    {
        // A fresh window with the probe's slots, kept apart from the shared window so no other
        // test sees its calls.
        BindingProbe probe;
        Ui_MainWindow probeUi;
        probeUi.setupUi(&probe);
        // setupUi makes index 0 current before it binds the slots, so nothing is recorded yet.
        QCOMPARE(probe.calls, QStringList());
        probeUi.tabWidget->setCurrentIndex(2);
        probeUi.btMasterConfig->click();
        // The check box starts unchecked, so this click checks it and sends clicked(true).
        probeUi.chkACADIAAddrInc->click();
        probeUi.chkGuide->setChecked(true);
        probeUi.AcqSelect->addItem("group");
        // The signal is emitted directly, since the field has no focus to lose in an offscreen
        // run.
        emit probeUi.txtImgHight->editingFinished();
        // The calls must arrive in the order the actions were made, one entry each.
        QCOMPARE(probe.calls, (QStringList{"tab 2", "btMasterConfig", "addrinc on", "guide 2", "acq 0", "txtImgHight"}));
    }

    void chooserForm()
    {
        QDialog dialog;
        Ui_InterfaceListDlg dui;
        dui.setupUi(&dialog);
        // The chooser dialog keeps its name, 400 by 209 size and the title "Dialog".
        QCOMPARE(dialog.objectName(), QString("InterfaceListDlg"));
        QCOMPARE(dialog.size(), QSize(400, 209));
        QCOMPARE(dialog.windowTitle(), QString("Dialog"));
        // Built in this order: button box, table, label.
        const auto kids = dialog.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        // Exactly three direct children, in the order compared here.
        QCOMPARE(kids.size(), 3);
        QCOMPARE(kids[0], dui.buttonBox);
        QCOMPARE(kids[1], dui.tblInterfaces);
        QCOMPARE(kids[2], dui.label);

        QCOMPARE(dui.label->objectName(), QString("label"));
        QCOMPARE(dui.label->geometry(), QRect(10, 10, 271, 16));
        QCOMPARE(dui.label->text(), QString("Select KAVR Card (several available cards found):"));

        QTableWidget* t = dui.tblInterfaces;
        QCOMPARE(t->objectName(), QString("tblInterfaces"));
        QCOMPARE(t->geometry(), QRect(10, 30, 381, 141));
        QCOMPARE(t->minimumSize(), QSize(381, 141));
        QCOMPARE(t->maximumSize(), QSize(381, 141));
        // The table uses 8 pt; a single selected row stands for one chosen card, and the grid and
        // row header are hidden.
        QCOMPARE(t->font().pointSize(), 8);
        QCOMPARE(t->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(t->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(t->selectionBehavior(), QAbstractItemView::SelectRows);
        QVERIFY(!t->showGrid());
        QCOMPARE(t->rowCount(), 0);
        QVERIFY(t->verticalHeader()->isHidden());
        QCOMPARE(shownText(t), QString("Serial #|GigE IP Address|USB|Serial Port"));
        // Every column header is leading-aligned and vertically centred.
        for (int i = 0; i < t->columnCount(); ++i)
            QCOMPARE(t->horizontalHeaderItem(i)->textAlignment(), int(Qt::AlignLeading | Qt::AlignVCenter));

        QCOMPARE(dui.buttonBox->objectName(), QString("buttonBox"));
        QCOMPARE(dui.buttonBox->geometry(), QRect(30, 170, 361, 32));
        QCOMPARE(dui.buttonBox->orientation(), Qt::Horizontal);
        // Only OK and Cancel are present.
        QCOMPARE(dui.buttonBox->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        for (auto [button, result] : {std::pair{QDialogButtonBox::Ok, QDialog::Accepted},
                                      std::pair{QDialogButtonBox::Cancel, QDialog::Rejected}}) {
            // The result is reset to -1 before each click, so a result left by the previous button
            // cannot pass the check. OK must give Accepted and Cancel must give Rejected.
            dialog.setResult(-1);
            dui.buttonBox->button(button)->click();
            QCOMPARE(dialog.result(), int(result));
        }
    }

    void chooserCaptionsFit()
    {
        if (!measuredFonts(ui.txtLog))
            QSKIP("captions were measured with the DejaVu fonts, which this machine lacks");
        // A separate dialog is shown so its label gets its final geometry for the fit check.
        QDialog dialog;
        Ui_InterfaceListDlg dui;
        dui.setupUi(&dialog);
        dialog.show();
        QVERIFY(clippedText(dui.label).isEmpty());
        // Header texts in the widths the chooser gives its columns, bold as when a row is selected.
        const int widths[] = {60, 110, 80, 120};
        for (int i = 0; i < 4; ++i) {
            // Header fonts are made bold, the wider case. The text advance plus 8 pixels must fit
            // the column, so "Serial #" may take at most 52 pixels in a 60-pixel column.
            QFont f = dui.tblInterfaces->horizontalHeaderItem(i)->font();
            f.setBold(true);
            QVERIFY(QFontMetrics(f).horizontalAdvance(dui.tblInterfaces->horizontalHeaderItem(i)->text()) + 8 <= widths[i]);
        }
    }
};

KAVRI_QTEST_MAIN(MainWindowFormTest)
#include "test_mainwindow_form.moc"
