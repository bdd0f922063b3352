#!/usr/bin/env python3
"""Writes sidecar/forms/mainwindow.ui, the Designer form of kavriapp's main window.

The window is fixed at 1008 x 675 and uses no layouts, so every widget has a
hand-picked rectangle; many panels repeat one row (label, field, button) or one
box several times. Keeping the rows here as loops and row helpers puts each
coordinate in one place. Edit this script, run it, commit both files:

    tools/forms/sidecar_mainwindow.py           # writes the form
    tools/forms/sidecar_mainwindow.py --check   # fails when the form differs
"""
import pathlib
import sys
import xml.etree.ElementTree as ET

OUTPUT = pathlib.Path(__file__).resolve().parents[2] / "sidecar/forms/mainwindow.ui"
ICON = ":/icons/Corvane_Logo_only2_transparent.png"
# Line breaks in captions are written as character references: a literal line
# break after a blank ("Get \nConfiguration") would lose the blank to any editor
# that strips trailing white space.
LINE_BREAK = "\u2424"

EDIT_H = 22      # line edits, combo boxes, labels
CHECK_H = 20     # single-line check boxes and radio buttons
BUTTON_H = 24
TWO_LINE_H = 38  # buttons and boxes with a line break in the caption


def _sub(parent, tag, text=None, **attrs):
    el = ET.SubElement(parent, tag, attrs)
    if text is not None:
        el.text = text.replace("\n", LINE_BREAK)
    return el


def _prop(el, name):
    return _sub(el, "property", name=name)


def _string(el, name, value):
    _sub(_prop(el, name), "string", value)


def _set_property(el, name, value):
    """Adds one property; the Python type (or the name) picks the Designer type."""
    if name == "buddy":
        _sub(_prop(el, name), "cstring", value)
    elif name in ("frameShape", "frameShadow"):
        _sub(_prop(el, name), "enum", value)
    elif name == "alignment":
        _sub(_prop(el, name), "set", value)
    elif isinstance(value, bool):
        _sub(_prop(el, name), "bool", "true" if value else "false")
    elif isinstance(value, int):
        _sub(_prop(el, name), "number", str(value))
    elif isinstance(value, float):
        _sub(_prop(el, name), "double", repr(value))
    else:
        _string(el, name, value)


def _rect(el, x, y, w, h):
    r = _sub(_prop(el, "geometry"), "rect")
    for tag, v in (("x", x), ("y", y), ("width", w), ("height", h)):
        _sub(r, tag, str(v))


def widget(parent, cls, name, rect, **props):
    el = _sub(parent, "widget", **{"class": cls, "name": name})
    _rect(el, *rect)
    for key, value in props.items():
        _set_property(el, key, value)
    return el


def label(parent, name, text, rect, buddy=None, **props):
    if buddy:
        props["buddy"] = buddy
    return widget(parent, "QLabel", name, rect, text=text, **props)


def edit(parent, name, rect, text=None, **props):
    if text is not None:
        props = {"text": text, **props}
    return widget(parent, "QLineEdit", name, rect, **props)


def check(parent, name, text, rect, **props):
    return widget(parent, "QCheckBox", name, rect, text=text, **props)


def radio(parent, name, text, rect, **props):
    return widget(parent, "QRadioButton", name, rect, text=text, **props)


def button(parent, name, text, rect, **props):
    return widget(parent, "QPushButton", name, rect, text=text, **props)


def group(parent, name, title, rect, **props):
    return widget(parent, "QGroupBox", name, rect, title=title, **props)


def choice_frame(parent, name, rect):
    """A borderless frame that makes its radio buttons a choice group of their own."""
    return widget(parent, "QFrame", name, rect,
                  frameShape="QFrame::NoFrame", frameShadow="QFrame::Raised")


def combo(parent, name, rect, items=()):
    """A non-editable combo box; the ones without items are filled by the window."""
    el = widget(parent, "QComboBox", name, rect)
    _string(el, "currentText", items[0] if items else "")
    for text in items:
        _string(_sub(el, "item"), "text", text)
    return el


def labelled(parent, label_name, caption, label_rect, make, name, rect, label_props=None,
             **props):
    """A label and, right of it, the field it names (the label's buddy).

    A field whose rectangle has no y stands on the label's row."""
    label(parent, label_name, caption, label_rect, buddy=name, **(label_props or {}))
    x, y, w, h = rect
    return make(parent, name, (x, label_rect[1] if y is None else y, w, h), **props)


def spin(parent, name, rect, **props):
    return widget(parent, "QDoubleSpinBox", name, rect, **props)


def readout(parent, name, rect):
    """A framed label that shows a number."""
    return label(parent, name, "0", rect, frameShape="QFrame::Panel",
                 frameShadow="QFrame::Sunken")


def page(tabs, name, title):
    el = _sub(tabs, "widget", **{"class": "QWidget", "name": name})
    _set_property(el, "autoFillBackground", True)
    attr = _sub(el, "attribute", name="title")
    _sub(attr, "string", title)
    return el


# Pages are about 696 x 635; most are split into two columns of group boxes.
LEFT_X, LEFT_W = 8, 346
RIGHT_X, RIGHT_W = 360, 328
FULL_W = RIGHT_X + RIGHT_W - LEFT_X


# --- Tab 0: Initialization ------------------------------------------------------

def tab_init(tabs):
    p = page(tabs, "tabInit", "Initialization")
    right = FULL_W - 12  # right edge inside a full-width group box

    g = group(p, "grpInterface", "KAVRI Communication Interface (Serial Number: - - - - -):",
              (LEFT_X, 8, FULL_W, 118))
    radio(g, "rdGigE", "GigE (IP ---.---.-.---,  Unknown Speed)", (12, 24, 440, CHECK_H),
          checked=True)
    radio(g, "rdUSB", "USB (Unknown----,  Unknown speed)", (12, 52, 440, CHECK_H))
    radio(g, "rdCamLink", "Camera Link Serial Port (-----,  115.2 Kbaud)",
          (12, 80, 440, CHECK_H))
    button(g, "rdChkInterface", "Check Interfaces", (right - 200, 22, 200, 28))
    check(g, "chkGigEPwr", "Turn Off GigE Power when \nSelecting CamLink Interface",
          (right - 200, 64, 200, 36))

    g = group(p, "grSlot", "KAVRI Firmware Location:", (LEFT_X, 132, FULL_W, 74))
    radio(g, "rdSlot1", "Slot 1 (unknown KAVRI firmware version)", (12, 24, right - 12, CHECK_H),
          checked=True)
    radio(g, "rdSlot2", "Slot 2: (unknown KAVRI firmware version)",
          (12, 48, right - 12, CHECK_H))

    g = group(p, "groupBox", "Mode Of Operation:", (LEFT_X, 212, 210, 104))
    radio(g, "rdSlow", "ASIC Slow Mode", (12, 24, 186, CHECK_H), checked=True)
    radio(g, "rdFast", "ASIC Fast Mode", (12, 50, 186, CHECK_H))
    check(g, "chkKAVRIPat", "KAVRI Test Pattern", (12, 76, 186, CHECK_H))

    boxes_x = LEFT_X + 220
    for box, title, prefix, y in (("groupBox_3", "KAVRI Selection:", "chkKAVRI", 212),
                                  ("groupBox_5", "ASIC Selection:", "chkASIC", 266)):
        g = group(p, box, title, (boxes_x, y, FULL_W - 220, 50))
        for n in range(1, 9):
            props = {"checked": True} if n == 1 else {}
            check(g, f"{prefix}{n}", str(n), (14 + (n - 1) * 56, 24, 44, CHECK_H), **props)

    g = group(p, "groupBox_10", "Configuration Files:", (LEFT_X, 322, FULL_W, 168))
    rows = (("label_7", "CamLink .dcf", "txtDcf", "btn_dcfBrowse", "Browse", {}),
            ("label_8", "KAVRI Register .kvr", "txtKvr", "btn_kvrBrowse", "&Browse",
             {"text": ""}),
            ("label_6", "ASIC Firmware .mcd", "txtMcd", "btn_mcdBrowse", "&Browse",
             {"text": ""}),
            ("label", "Image Directory", "txtImgPath", "btn_imgDir", "&Browse", {}),
            ("label_14", "Event Log .txt", "txtLogFile", "btn_logFile", "&Browse",
             {"readOnly": True}))
    for i, (lbl, caption, field, browse, browse_text, props) in enumerate(rows):
        y = 26 + i * 27
        labelled(g, lbl, caption, (12, y, 130, EDIT_H), edit, field,
                 (148, y, right - 96 - 148, EDIT_H), **props)
        button(g, browse, browse_text, (right - 86, y - 1, 86, BUTTON_H))

    button(p, "btnInitialize", "Initialize", (LEFT_X, 502, 160, 32))
    button(p, "btnResetASIC", "Reset ASICs", (LEFT_X + 170, 502, 160, 32))
    button(p, "btnMCDLoad", "Reload ASIC Firmware", (LEFT_X + 340, 502, 180, 32))
    button(p, "btnAbout", "About", (LEFT_X + FULL_W - 110, 502, 110, 32))


# --- Tab 1: Configuration -------------------------------------------------------

def tab_config(tabs):
    p = page(tabs, "tabConfig", "Configuration")

    g = group(p, "groupBox_4", "Detector Configuration:", (LEFT_X, 6, LEFT_W, 380))
    rows = iter(range(22, 400, 25))
    f = choice_frame(g, "frame", (10, next(rows), 320, CHECK_H))
    for i, (name, text) in enumerate((("rdH1RG", "H1RG"), ("rdH2RG", "H2RG"),
                                      ("rdH4RG", "H4RG"))):
        radio(f, name, text, (i * 90, 0, 80, CHECK_H), **({"checked": True} if i == 1 else {}))
    labelled(g, "label_16", "H4RG Config:", (10, next(rows), 96, EDIT_H), combo,
             "sltH4RGConfig", (106, None, 230, EDIT_H),
             items=("H4RG-10", "H4RG-15 Column DeSelect Enabled",
                    "H4RG-15 Column DeSelect Disabled"))
    labelled(g, "label_9", "Num Outputs:", (10, next(rows), 96, EDIT_H), combo, "sltOutput",
             (106, None, 80, EDIT_H), items=("1", "4", "32"))
    labelled(g, "label_74", "Ref Output:", (10, next(rows), 96, EDIT_H), combo, "sltRefOut",
             (106, None, 230, EDIT_H),
             items=("Disabled (0)", "Row Of Reference Pixels (1)",
                    "Single Reference Pixle (3)"))
    check(g, "chkInterLeavingRef", "H4RG Interleaving Reference Pixel",
          (10, next(rows), 320, CHECK_H))
    labelled(g, "label_13", "Horizontal Scan:", (10, next(rows), 96, EDIT_H), combo, "sltScan",
             (106, None, 230, EDIT_H),
             items=("Overwrite with -> ->", "Overwrite with <- ->", "Overwrite with -> <-",
                    "Overwrite with <- <-", "Default (-><-  refout->->)"))
    f = choice_frame(g, "frame_4", (10, next(rows), 320, CHECK_H))
    radio(f, "rdNormal", "Normal Clocking", (0, 0, 150, CHECK_H))
    radio(f, "rdEnhanced", "Enhanced Clocking", (160, 0, 150, CHECK_H))
    check(g, "chkGlobalRst", "Glogal Reset (Pixel-by-Pixel Reset)",
          (10, next(rows), 320, CHECK_H))
    check(g, "chkTurnOffClk", "Turn Off Clocks", (10, next(rows), 320, CHECK_H))
    f = choice_frame(g, "frmWarm", (10, next(rows), 320, CHECK_H))
    radio(f, "rdCold", "Cold Test", (0, 0, 150, CHECK_H), checked=True)
    radio(f, "rdWarm", "Warm Test", (160, 0, 150, CHECK_H))
    check(g, "chkPwrDetector", "Power Down Detector", (10, next(rows), 320, CHECK_H))
    f = choice_frame(g, "frmWarm_2", (10, next(rows), 320, CHECK_H))
    radio(f, "rdFF", "Full Field", (0, 0, 150, CHECK_H), checked=True)
    # the window mode caption becomes "Vert. Window" with vertical-window firmware
    radio(f, "rdWin", "Window", (160, 0, 150, CHECK_H))
    y1 = next(rows) + 2
    y2 = y1 + 26
    for lbl, caption, field, text, x, y in (("label_41", "XStart:", "txtXStart", "0", 10, y1),
                                            ("label_42", "XStop:", "txtXStop", "511", 170, y1),
                                            ("label_43", "YStart:", "txtYStart", "0", 10, y2),
                                            ("label_44", "YStop:", "txtYStop", "511", 170, y2)):
        labelled(g, lbl, caption, (x, y, 54, EDIT_H), edit, field, (x + 56, y, 90, EDIT_H),
                 text=text)

    g = group(p, "groupBox_8", "ASIC  Preamp Configuration:", (RIGHT_X, 6, RIGHT_W, 300))
    labelled(g, "label_2", "Preamp Gain:", (10, 22, 86, EDIT_H), combo, "sltGain",
             (98, 22, 218, EDIT_H))
    labelled(g, "label_3", "Comp Cap:", (10, 47, 86, EDIT_H), combo, "sltCompCap",
             (98, 47, 110, EDIT_H))
    labelled(g, "label_4", "LPF (kHz):", (10, 72, 86, EDIT_H), combo, "sltLPF",
             (98, 72, 110, EDIT_H))
    f = choice_frame(g, "frame_5", (10, 98, 306, CHECK_H))
    radio(f, "rdResetPerFrm", "Reset Per Frame", (0, 0, 150, CHECK_H))
    radio(f, "rdResetPerRow", "Reset Per Row", (156, 0, 150, CHECK_H), checked=True)
    label(g, "label_12", "Preamp Input Scheme:", (10, 122, 200, EDIT_H),
          buddy="grpPreampScheme")
    f = choice_frame(g, "grpPreampScheme", (10, 146, 306, 44))
    for i, (name, text) in enumerate((("rdSingleEnded", "Single-Ended"),
                                      ("rdDifferential", "Differential"),
                                      ("rdShortPreamp", "Short Preamp"),
                                      ("rdOthers", "Overwritten"))):
        radio(f, name, text, ((i % 2) * 156, (i // 2) * 24, 150, CHECK_H))
    f = choice_frame(g, "frmPreampInput", (10, 194, 306, 48))
    for i in range(4):
        x, y = (i % 2) * 156, (i // 2) * 26
        labelled(f, f"label_{67 + i}", f"V{i + 1}:", (x, y, 26, EDIT_H), combo,
                 f"sltV{i + 1}", (x + 28, y, 118, EDIT_H))
    check(g, "chkKTC", " KTC Removal", (10, 246, 150, CHECK_H))
    combo(g, "sltBuffered", (10, 270, 306, EDIT_H),
          items=("Unbuffered - No Current Source", "Buffered - No Current Source",
                 "Buffered - With Current Source", "Buffered - Source (NMOS for H4RG)"))

    g = group(p, "groupBox_13", "Mode Configuration:", (LEFT_X, 392, LEFT_W, 156))
    radio(g, "rdSFI", "SFI", (10, 22, 70, CHECK_H), toolTip="Sub-Frame Integration Mode")
    radio(g, "rdRamp", "Ramp", (90, 22, 80, CHECK_H), toolTip="Up The Ramp", checked=True)
    radio(g, "rdFowler", "Fowler Sampling", (180, 22, 150, CHECK_H))
    labelled(g, "label_75", "Sub-Frm Integration Time (rows):", (10, 48, 210, EDIT_H), edit,
             "txtSFI", (222, 48, 90, EDIT_H), text="1", enabled=False)
    labelled(g, "label_45", "Idle Mode:", (10, 74, 96, EDIT_H), combo, "sltIdle",
             (106, 74, 206, EDIT_H),
             items=("Do nothing", "Clock Reset Frame", "Clock Reset - Read"))
    check(g, "chkOutRstFrm", "Output Reset  Frame", (10, 102, 160, CHECK_H))
    check(g, "chkClkSCAInDrop", "Clk SCA For Drop", (180, 102, 150, CHECK_H))
    check(g, "chkPulseLED", "Pulse LED at Group Boundary", (10, 127, 320, CHECK_H))

    g = group(p, "grpSciData", "Science Data Configuration:", (RIGHT_X, 312, RIGHT_W, 130))
    labelled(g, "label_11", "Data Mode:", (10, 22, 80, EDIT_H), combo, "cmbDataMode",
             (90, 22, 226, EDIT_H))
    labelled(g, "label_15", "Serial Chan:", (10, 47, 80, EDIT_H), combo, "cmbSerial",
             (90, 47, 226, EDIT_H),
             items=("No Serial Communication", "Single Channel (Channel 0)",
                    "Two Channels (Channel 0, 1)", "Four Channels (Channel 0, 1, 2, 3)"))
    labelled(g, "label_17", "Header Len:", (10, 72, 80, EDIT_H), combo, "cmbSciLen",
             (90, 72, 60, EDIT_H), items=("0", "1", "2", "3"))
    check(g, "chkEnSciHdr", "Enable Header", (170, 73, 146, CHECK_H), enabled=False)
    label(g, "label_18", "Output Level:", (10, 98, 80, EDIT_H), buddy="rdCMOS")
    radio(g, "rdCMOS", "CMOS", (90, 99, 70, CHECK_H))
    radio(g, "rdLVDS", "LVDS", (170, 99, 70, CHECK_H), checked=True)

    bold = {"pointsize": "8", "weight": "75", "bold": "true"}
    for name, text, x in (("btnGetConfig", "Get \nConfiguration", RIGHT_X),
                          ("btnSetConfig", "Set \nConfiguration", RIGHT_X + RIGHT_W - 158)):
        el = button(p, name, text, (x, 456, 158, 44))
        font = _sub(_prop(el, "font"), "font")
        for tag, value in bold.items():
            _sub(font, tag, value)


# --- Tab 2: Acquisition ---------------------------------------------------------

def tab_acq(tabs):
    p = page(tabs, "tabAcq", "Acquisition")

    g = group(p, "grpRamp", " Ramp Configuration:", (LEFT_X, 6, LEFT_W, 134))
    left = (("label_58", "Resets:", "txtReset", "0"), ("label_57", "Ramps:", "txtRamp", "1"),
            ("label_60", "Groups:", "txtGroup", "1"), ("label_59", "Reads:", "txtRead", "1"))
    right = (("label_61", "Drops:", "txtDrop", "0"),
             ("label_71", "FS ExpTime(s):", "txtFsExpTime", "0.1664"),
             ("label_72", "Extra Lines:", "txtExtraLine", "0"),
             ("label_73", "Extra Pixels:", "txtExtraPixel", "0"))
    for i, (lbl, caption, field, text) in enumerate(left):
        y = 24 + i * 26
        labelled(g, lbl, caption, (10, y, 60, EDIT_H), edit, field, (72, y, 80, EDIT_H),
                 text=text)
    widget(g, "QFrame", "frmWin", (164, 24, 4, 100), frameShape="QFrame::Panel",
           frameShadow="QFrame::Sunken")
    against_field = {"alignment": "Qt::AlignRight|Qt::AlignTrailing|Qt::AlignVCenter"}
    for i, (lbl, caption, field, text) in enumerate(right):
        y = 24 + i * 26
        labelled(g, lbl, caption, (172, y, 94, EDIT_H), edit, field, (270, y, 66, EDIT_H),
                 label_props=against_field, text=text)

    g = group(p, "grpKAVRIPat", "Test Pattern Configuration :", (LEFT_X, 146, LEFT_W, 106),
              enabled=False)
    for i, (lbl, caption, field, text) in enumerate(
            (("label_64", "Frame Width:", "txtPatX", "2048"),
             ("label_63", "Frame Height:", "txtPatY", "2048"),
             ("label_65", "Num of Frames:", "txtNumPat", "1"))):
        y = 24 + i * 26
        labelled(g, lbl, caption, (10, y, 100, EDIT_H), edit, field, (112, y, 90, EDIT_H),
                 text=text)
    button(g, "btnSeTestPat", "Set", (242, 23, 92, BUTTON_H))
    button(g, "btnGetTestPat", "Get", (242, 50, 92, BUTTON_H))

    for box, title, field, set_name, get_name, y in (
            ("groupBox_15", "KAVRI Clock Driver (MHz) Configuration:", "txtKAVRIClk",
             "btnSetKAVRIClk", "btnGetKAVRIClk", 258),
            ("grpClkPhase", "KAVRI Clock Phase Shift (Hex) Configuration:", "txtClkPhase",
             "btnSetClkPhase", "btnGetClkPhase", 316)):
        g = group(p, box, title, (LEFT_X, y, LEFT_W, 52))
        edit(g, field, (10, 24, 130, EDIT_H))
        button(g, set_name, "Set", (150, 23, 88, BUTTON_H))
        button(g, get_name, "Get", (246, 23, 88, BUTTON_H))

    g = group(p, "grpUSBBuf", "USB Image Buffer Configuration:", (LEFT_X, 374, LEFT_W, 78))
    edit(g, "txtUSBBuf", (10, 24, 60, EDIT_H), text="20")
    label(g, "label_66", "(Number Of Image Buffers)", (76, 24, 200, EDIT_H), buddy="txtUSBBuf")
    check(g, "chkDualPipe", "Dual Pipe Mode", (10, 52, 200, CHECK_H), checked=True)

    g = group(p, "groupBox_9", "Image Acquisition:", (RIGHT_X, 6, RIGHT_W, 328))
    for i, (name, text) in enumerate((("AcqSingle", "Single Frame"), ("AcqCDS", "CDS"),
                                      ("AcqCDSNoise", "CDS Noise"),
                                      ("AcqRamp", "Ramp Mode"))):
        radio(g, name, text, (10 + (i % 2) * 156, 24 + (i // 2) * 24, 146, CHECK_H),
              **({"checked": True} if i == 0 else {}))
    check(g, "chkFits", "Save .Fits File At Runtime", (10, 78, 306, CHECK_H), checked=True)
    check(g, "chkCLViewer", "Enable Camlink Image Viewer in Ramp Mode", (10, 102, 306, CHECK_H),
          enabled=False)
    check(g, "chkSciDebug", "Debug Mode (Log USB / GigE Acquisition History)",
          (10, 126, 306, CHECK_H))
    check(g, "chkExternalTrigger", "External Triggering", (10, 150, 306, CHECK_H))
    check(g, "chkLineBoundary",
          "Start/Stop Acquisition At Next Line Boundary\n"
          "(Even if prior acquisition is still ongoing)", (10, 174, 306, 36))
    check(g, "chkOverwriteAcq",
          "Start/Stop Acquisition At Next Frame Boundary\n"
          "(Even if prior acquisition is still ongoing)", (10, 212, 306, 36))
    check(g, "chkAutoConfig", "Auto HxRG Configuration", (10, 252, 306, CHECK_H),
          checked=True)
    button(g, "btnAcquire", "Acquire ", (10, 284, 86, 32))
    button(g, "btnHalt", "Halt", (104, 284, 86, 32))
    button(g, "btnCloseImg", "Close Image Viewer", (198, 284, 118, 32))

    g = group(p, "groupBox_17", "Statistics:", (RIGHT_X, 340, RIGHT_W, 128))
    for i, (lbl, caption, field) in enumerate(
            (("label_54", "Frame Time(s):", "txtFrmTime"),
             ("label_52", "Acquired Frames:", "txtAcqFrms"),
             # reads "Available Data:" on the USB link
             ("lblAvailable", "Available Frames:", "txtAvailableCLFrms"),
             ("lblBuf", "Allocated Buffers:", "txtCLBuffer"))):
        y = 24 + i * 25
        labelled(g, lbl, caption, (10, y, 130, EDIT_H), readout, field, (144, y, 110, EDIT_H))


# --- Tab 3: Manual Command ------------------------------------------------------

def tab_cmd(tabs):
    p = page(tabs, "tabCmd", "Manual Command")

    g = group(p, "groupBox_6", "Destination:", (LEFT_X, 6, 160, 52))
    radio(g, "SlctKAVRI", "KAVRI", (10, 24, 70, CHECK_H), checked=True)
    radio(g, "SlctASIC", "ASIC", (84, 24, 66, CHECK_H))

    g = group(p, "groupBox_7", "ASIC Control:", (LEFT_X + 168, 6, LEFT_W - 168, 52))
    check(g, "chkDMA", "DMA Enable", (10, 24, 100, CHECK_H), checked=True)
    check(g, "chk24bit", "24-bit", (112, 24, 62, CHECK_H))

    g = group(p, "groupBox_19", "Single Register Read - Write:", (LEFT_X, 64, LEFT_W, 188))
    columns = (("label_56", "Addr (h)", "Addr", 34), ("label_96", "Val (w)", "WrData", 108),
               ("label_62", "Val (R)", "RdData", 182))
    for lbl, caption, field, x in columns:
        label(g, lbl, caption, (x, 22, 68, EDIT_H), buddy=f"{field}1")
    for n, lbl in enumerate(("label_76", "label_78", "label_94", "label_49", "label_55"), 1):
        y = 46 + (n - 1) * 27
        label(g, lbl, f"{n}:", (10, y, 20, EDIT_H), buddy=f"Addr{n}")
        edit(g, f"Addr{n}", (34, y, 68, EDIT_H), text="0000")
        edit(g, f"WrData{n}", (108, y, 68, EDIT_H), text="0000")
        edit(g, f"RdData{n}", (182, y, 68, EDIT_H), text="0000", enabled=True, readOnly=True)
        button(g, f"button_w{n}", "W", (258, y - 1, 38, BUTTON_H))
        button(g, f"button_R{n}", "R", (298, y - 1, 38, BUTTON_H))

    g = group(p, "groupBox_16", "Block Read:", (LEFT_X, 258, LEFT_W, 56))
    labelled(g, "label_93", "Addr:", (10, 24, 36, EDIT_H), edit, "Addr_ReadBlock",
             (48, 24, 68, EDIT_H), text="0000")
    labelled(g, "label_47", " Length:", (122, 24, 52, EDIT_H), edit, "BlkLength",
             (176, 24, 50, EDIT_H), text="3")
    button(g, "btnBlkRead", "Read Block", (236, 23, 100, BUTTON_H))

    g = group(p, "groupBox_11", "Block Write:", (LEFT_X, 320, LEFT_W, 210))
    labelled(g, "label_97", "Addr(h):", (10, 24, 56, EDIT_H), edit, "Addr_BlockTransfer",
             (68, 24, 68, EDIT_H), text="0000")
    button(g, "btnBlkWrite", "Write Block", (236, 23, 100, BUTTON_H))
    widget(g, "QPlainTextEdit", "BlockData", (10, 54, 326, 146), plainText="0000")

    g = group(p, "groupBox_12", "Other Operations:", (RIGHT_X, 6, RIGHT_W, 162))
    check(g, "chkIPC", "Enable HxRG\nEngineering Mode", (10, 24, 150, 36))
    button(g, "btnClearErr", "Clear Error\nCounters", (166, 22, 150, TWO_LINE_H))
    button(g, "btnGetKAVRI_ASIC", "Get Available\nKAVRIs / ASICs", (10, 68, 150, TWO_LINE_H))
    button(g, "btnPwDownASICs", "Power Down\nASICs", (166, 68, 150, TWO_LINE_H))
    button(g, "btnClearLog", "Clear Log\nHistory", (10, 114, 150, TWO_LINE_H))

    g = group(p, "gp_ipc", "IPC Configuration:", (RIGHT_X, 174, RIGHT_W, 336))
    check(g, "chkEnIPC", "Enable IPC Injection", (10, 24, 200, CHECK_H))
    labelled(g, "label_114", "VReset Voltage for Single Pixel Reset:", (10, 50, 226, EDIT_H),
             spin, "spnIPCVReset", (238, 49, 78, BUTTON_H), decimals=4, maximum=2.0,
             singleStep=0.001955)
    for i, (lbl, caption, field, text) in enumerate(
            (("label_124", "Horizontal Offset (0-255):", "txtIPCHOffset", "0"),
             ("label_123", "Vertical Offset (0-255):", "txtIPCVOffset", "0"),
             ("label_125", "Horizontal Spacing (1-255):", "txtIPCHSpace", "1"),
             ("label_127", "Vertical Spacing (1-255):", "txtIPCVSpace", "1"))):
        y = 77 + i * 27
        labelled(g, lbl, caption, (10, y, 226, EDIT_H), edit, field, (238, y, 78, EDIT_H),
                 text=text, maxLength=5)
    button(g, "btnSetIPC", "Set IPC\nConfiguration", (10, 190, 150, TWO_LINE_H))
    button(g, "btnGetIPC", "Get IPC\nConfiguration", (166, 190, 150, TWO_LINE_H))
    label(g, "label_122",
          "To capture IPC data, set IPC configuration then switch to Acquisition tab,"
          "set ramp parameters (2 groups, n reads, no drop frame needed, 1 or more resets),"
          " and click Acquire",
          (10, 238, 306, 88), frameShape="QFrame::Box", wordWrap=True,
          alignment="Qt::AlignLeading|Qt::AlignLeft|Qt::AlignTop")


# --- Tab 4: Data Analysis -------------------------------------------------------

def tab_analysis(tabs):
    p = page(tabs, "tabAnalysis", "Data Analysis")
    label(p, "label_157", "Camlink data processing:", (LEFT_X, 10, 300, EDIT_H))
    edit(p, "CLProcessFile", (LEFT_X, 36, FULL_W - 220, EDIT_H))
    button(p, "CLData_Browse", "Browse", (LEFT_X + FULL_W - 210, 35, 100, BUTTON_H))
    button(p, "CLData_Process", "Process", (LEFT_X + FULL_W - 100, 35, 100, BUTTON_H))


def build():
    ui = ET.Element("ui", version="4.0")
    _sub(ui, "class", "MainWindow")
    win = widget(ui, "QMainWindow", "MainWindow", (0, 0, 1008, 675))
    policy = _sub(_prop(win, "sizePolicy"), "sizepolicy", hsizetype="Fixed", vsizetype="Fixed")
    _sub(policy, "horstretch", "0")
    _sub(policy, "verstretch", "0")
    for name in ("minimumSize", "maximumSize"):
        size = _sub(_prop(win, name), "size")
        _sub(size, "width", "1008")
        _sub(size, "height", "675")
    _sub(_sub(_prop(win, "font"), "font"), "pointsize", "8")
    _string(win, "windowTitle", "MainWindow")
    icon = _sub(_prop(win, "windowIcon"), "iconset", resource="kavriapp.qrc")
    _sub(icon, "normaloff", ICON).tail = ICON

    central = _sub(win, "widget", **{"class": "QWidget", "name": "centralWidget"})
    tabs = widget(central, "QTabWidget", "tabWidget", (6, 6, 700, 663), currentIndex=0)
    for make in (tab_init, tab_config, tab_acq, tab_cmd, tab_analysis):
        make(tabs)
    widget(central, "QPlainTextEdit", "txtLog", (712, 28, 290, 641))

    for name, text in (("actionConnect", "Connect"), ("actionDisconnect", "Disconnect"),
                       ("actionAbout", "About"), ("actionClear_Log", "Clear Log"),
                       ("actSciConfig", "Science Data Configuration")):
        _string(_sub(win, "action", name=name), "text", text)

    _sub(_sub(ui, "resources"), "include", location="kavriapp.qrc")
    _sub(ui, "connections")
    ET.indent(ui, space=" ")
    return ET.tostring(ui, encoding="unicode").replace(LINE_BREAK, "&#10;")


if __name__ == "__main__":
    text = '<?xml version="1.0" encoding="UTF-8"?>\n' + build() + "\n"
    if sys.argv[1:] == ["--check"]:
        if OUTPUT.read_text() != text:
            sys.exit(f"{OUTPUT} differs from what {sys.argv[0]} writes: edit the script, "
                     "run it, and commit both")
        print(f"{OUTPUT} is up to date")
    else:
        OUTPUT.write_text(text)
        print(f"wrote {OUTPUT}")
