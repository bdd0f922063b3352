#!/usr/bin/env python3
"""Generates the repetitive grids of kavrictrl's main window form.

The Power Control rail grids (group boxes groupBox_12 and groupBox_14) and the
Telemetry reading grids (groupBox_8, groupBox_10, groupBox_9) are written from
the tables below. Everything else in control/forms/mainwindow.ui is edited by
hand (or in Designer); this script replaces only the child widgets of those
five group boxes and keeps their own properties (geometry, title, style).

    tools/forms/mainwindow_grids.py            rewrite the grids in place
    tools/forms/mainwindow_grids.py --check    exit 1 if the file differs

Python standard library only. A test runs --check, so edit the tables here,
run the script and commit both files.
"""
import argparse
import os
import sys
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_FORM = os.path.join(HERE, '..', '..', 'control', 'forms', 'mainwindow.ui')


# --- Designer XML ---------------------------------------------------------

def _string(value):
    return '<string/>' if value == '' else '<string>%s</string>' % escape(value)


class Widget:
    """One widget element in Designer's layout: properties in order, one space per level."""

    def __init__(self, cls, name, geometry):
        self.cls, self.name = cls, name
        self.props = [('geometry', geometry)]

    def prop(self, name, value):
        self.props.append((name, value))
        return self

    def lines(self, indent):
        pad = ' ' * indent
        out = ['%s<widget class="%s" name="%s">' % (pad, self.cls, self.name)]
        for name, value in self.props:
            out.append('%s <property name="%s">' % (pad, name))
            out.extend(pad + '  ' + line for line in _value_lines(name, value))
            out.append('%s </property>' % pad)
        out.append('%s</widget>' % pad)
        return out


def _value_lines(name, value):
    if name == 'geometry':
        x, y, w, h = value
        return ['<rect>', ' <x>%d</x>' % x, ' <y>%d</y>' % y,
                ' <width>%d</width>' % w, ' <height>%d</height>' % h, '</rect>']
    if name == 'alignment':
        return ['<set>%s</set>' % value]
    if isinstance(value, bool):
        return ['<bool>%s</bool>' % ('true' if value else 'false')]
    return [_string(value)]


def label(name, geometry, text, alignment=None, word_wrap=False):
    w = Widget('QLabel', name, geometry).prop('text', text)
    if alignment:
        w.prop('alignment', alignment)
    if word_wrap:
        w.prop('wordWrap', True)
    return w


def check_box(name, geometry, text):
    return Widget('QCheckBox', name, geometry).prop('text', text)


def line_edit(name, geometry, read_only=False):
    w = Widget('QLineEdit', name, geometry)
    if read_only:
        w.prop('readOnly', True)
    return w


def push_button(name, geometry, text, tool_tip=None):
    w = Widget('QPushButton', name, geometry)
    if tool_tip:
        w.prop('toolTip', tool_tip)
    return w.prop('text', text)


# --- Power Control: one rail grid per ASIC ---------------------------------

# Row label, enable box, voltage, voltage limit, current limit. The VREF row has
# no limits: its sense box spans both limit columns instead.
POWER_RAILS = [
    ('VREF{n}', 'chkVRef{n}', 'txtVRef{n}', None, None),
    ('VDDAHIGH{n}', 'chkVDDAH{n}', 'txtVddaH{n}', 'txtVddaH{n}VL', 'txtVddaH{n}CL'),
    ('VDDALOW{n}', 'chkVDDAL{n}', 'txtVddaL{n}', 'txtVddaL{n}VL', 'txtVddaL{n}CL'),
    ('VDDHIGH{n}', 'chkVDDH{n}', 'txtVddH{n}', 'txtVddH{n}VL', 'txtVddH{n}CL'),
    ('VDDLOW{n}', 'chkVDDL{n}', 'txtVddL{n}', 'txtVddL{n}VL', 'txtVddL{n}CL'),
    ('VDDIO{n}', 'chkVDDIO{n}', 'txtVDDIO{n}', 'txtVDDIO{n}VL', 'txtVDDIO{n}CL'),
    ('VSSIO{n}', 'chkVSSIO{n}', 'txtVSSIO{n}', 'txtVSSIO{n}VL', None),
]
POWER_VREF_SENSE = ('chkSenseVRef{n}GND', 'SENSE_VREF{n}_GNDA')
# Below the grid, two columns of four sense boxes.
POWER_SENSE = [
    [('chkSenseVDDAH{n}', 'SENSE_VDDAHIGH{n}'), ('chkSenseVDDAH{n}GNDA', 'SENSE_VDDAHIGH{n}_GNDA'),
     ('chkSenseVDDAL{n}', 'SENSE_VDDALOW{n}'), ('chkSenseVDDAL{n}GNDA', 'SENSE_VDDALOW{n}_GNDA')],
    [('chkSenseVDDH{n}', 'SENSE_VDDHIGH{n}'), ('chkSenseVDDH{n}GND', 'SENSE_VDDHIGH{n}_GND'),
     ('chkSenseVDDL{n}', 'SENSE_VDDLOW{n}'), ('chkSenseVDDL{n}GND', 'SENSE_VDDLOW{n}_GND')],
]
# The two boxes word their headings differently.
POWER_HEADINGS = {
    1: ['Enable', ' Voltage(v)', 'Volt Limit(v)', 'Current Limit (mA)'],
    2: ['Enable', ' Voltage (V)', 'Volt Limit (V)', 'Current Limit (mA)'],
}
POWER_HEADING_NAMES = ['lblPwrEnable{n}', 'lblPwrVoltage{n}', 'lblPwrVoltLimit{n}', 'lblPwrCurrentLimit{n}']

# Columns inside the group box: row label, enable box, then three fields 50 wide
# whose headings are centred over them (two lines where a heading is wider).
PWR_LABEL_X, PWR_LABEL_W = 8, 72
PWR_ENABLE_X = 81
PWR_FIELD_X, PWR_FIELD_PITCH, PWR_FIELD_W = (121, 187, 253), 66, 50
PWR_HEADING_Y, PWR_HEADING_H = 18, 28
PWR_ROW_Y, PWR_ROW_PITCH, PWR_ROW_H = 50, 24, 20
PWR_SENSE_X, PWR_SENSE_W = (6, 180), (172, 158)
PWR_SENSE_Y, PWR_SENSE_PITCH = 222, 23
PWR_VREF_SENSE_W = 150


def power_grid(n):
    f = lambda s: s.format(n=n)
    widgets = []
    heading_boxes = [(PWR_ENABLE_X - 15, 40)] + [(x - (PWR_FIELD_PITCH - PWR_FIELD_W) // 2, PWR_FIELD_PITCH)
                                                 for x in PWR_FIELD_X]
    for name, text, (x, w) in zip(POWER_HEADING_NAMES, POWER_HEADINGS[n], heading_boxes):
        widgets.append(label(f(name), (x, PWR_HEADING_Y, w, PWR_HEADING_H), text,
                             'Qt::AlignBottom|Qt::AlignHCenter', word_wrap=True))
    for row, (caption, enable, *fields) in enumerate(POWER_RAILS):
        y = PWR_ROW_Y + row * PWR_ROW_PITCH
        widgets.append(label('lblPwr_' + f(caption), (PWR_LABEL_X, y, PWR_LABEL_W, PWR_ROW_H), f(caption)))
        widgets.append(check_box(f(enable), (PWR_ENABLE_X, y, 16, PWR_ROW_H), ''))
        for x, field in zip(PWR_FIELD_X, fields):
            if field:
                widgets.append(line_edit(f(field), (x, y, PWR_FIELD_W, PWR_ROW_H)))
        if fields[1] is None and fields[2] is None:
            name, text = POWER_VREF_SENSE
            widgets.append(check_box(f(name), (PWR_FIELD_X[1], y, PWR_VREF_SENSE_W, PWR_ROW_H), f(text)))
    for row in range(4):
        for column, boxes in enumerate(POWER_SENSE):
            name, text = boxes[row]
            widgets.append(check_box(f(name), (PWR_SENSE_X[column], PWR_SENSE_Y + row * PWR_SENSE_PITCH,
                                               PWR_SENSE_W[column], PWR_ROW_H), f(text)))
    return widgets


# --- Telemetry: one row per reading ----------------------------------------

# Label, measure button, voltage field, current field (None: a single reading).
# The field names do not always follow the button names; these are the names
# the console code uses.
TLM_CARD = [
    ('ASIC_5V', 'M_ASIC_5V', 'V_ASIC_5V', 'I_ASIC_5V'),
    ('FPGA_5V', 'M_FPGA', 'V_FPGA', 'I_FPGA'),
    ('DVDD_3p3', 'M_VDD_3p3', 'V_VDD_3p3', 'I_VDD_3p3'),
    ('DVDD_2p5', 'M_VDD_2p5', 'V_VDD_2p5', 'I_VDD_2p5'),
    ('DVDD_1p8', 'M_VDD_1p8', 'V_VDD_1p8', 'I_VDD_1p8'),
    ('DVDD_1p2', 'M_VDD_1p2', 'V_VDD_1p2', 'I_VDD_1p2'),
    ('GIGE_3p3', 'M_GIGE_3p3', 'V_GIGE_3p3', 'I_GIGE_3p3'),
    ('USB_5V', 'M_USB_5V', 'V_USB_5V', 'I_USB_5V'),
    ('USB_3p3', 'M_USB_3p3', 'V_USB_3p3', 'I_USB_3p3'),
    ('AGND_Cln', 'M_AGND_CLN', 'V_AGND_CLN', None),
    ('AGND_Dirty', 'M_AGND_Dirty', 'V_AGND_DIRTY', None),
    ('DGND', 'M_DGND', 'V_DGND', None),
]
TLM_ASIC_PAIRS = ['VDDAH{n}', 'VDDAL{n}', 'VREF{n}', 'VDDH{n}', 'VDDL{n}',
                  'VDDIO{n}', 'VSSIO{n}', 'VDDAux{n}', 'GNDA{n}', 'GND{n}']
TLM_ASIC_SINGLES = [
    ('VDDAL{n}_ASIC', 'M_VDDAL{n}ASIC', 'V_VDDAL{n}_ASIC'),
    ('Sen_VDDAH{n}', 'M_Sen_VDDAH{n}', 'V_Sen_VDDAH{n}'),
    ('Sen_VDDAL{n}', 'M_Sen_VDDAL{n}', 'V_Sen_VDDAL{n}'),
    ('Sen_GNDA{n}', 'M_Sen_GNDA{n}', 'V_Sen_GNDA{n}'),
    ('VDDL{n}_ASIC', 'M_VDDL{n}ASIC', 'V_VDDL{n}_ASIC'),
    ('Sen_VDDH{n}', 'M_Sen_VDDH{n}', 'V_Sen_VDDH{n}'),
    ('Sen_VDDL{n}', 'M_Sen_VDDL{n}', 'V_Sen_VDDL{n}'),
    ('Sen_GND{n}', 'M_Sen_GND{n}', 'V_Sen_GND{n}'),
    ('VREF{n}_ASIC', 'M_VREF{n}_ASIC', {1: 'V_VRef1_ASIC', 2: 'V_VREF2_ASIC'}),
]
TLM_TOOL_TIPS = {'M_VDDAH1': '0x0400'}

# The group-box titles are padded with blanks to stand over these columns.
TLM_ROW_Y, TLM_ROW_PITCH, TLM_ROW_H = 20, 25, 20
TLM_BUTTON_W, TLM_CURRENT_W = 30, 45
TLM_CARD_COLUMNS = (10, 70, 105, 150, 41)        # label, button, voltage, current x; voltage width
TLM_ASIC_LEFT_COLUMNS = (10, 60, 95, 140, 41)
TLM_ASIC_RIGHT_COLUMNS = (195, 265, 300, None, 45)


def tlm_rows(rows, columns):
    label_x, button_x, volt_x, current_x, volt_w = columns
    widgets = []
    for row, (caption, button, volt, current) in enumerate(rows):
        y = TLM_ROW_Y + row * TLM_ROW_PITCH
        widgets.append(label('lblTlm_' + button[2:], (label_x, y, button_x - label_x, TLM_ROW_H), caption))
        widgets.append(push_button(button, (button_x, y, TLM_BUTTON_W, TLM_ROW_H), 'M',
                                   TLM_TOOL_TIPS.get(button)))
        # Fields show measurements only; a typed number must never pass for one.
        widgets.append(line_edit(volt, (volt_x, y, volt_w, TLM_ROW_H), read_only=True))
        if current:
            widgets.append(line_edit(current, (current_x, y, TLM_CURRENT_W, TLM_ROW_H), read_only=True))
    return widgets


def tlm_card():
    return tlm_rows(TLM_CARD, TLM_CARD_COLUMNS)


def tlm_asic(n):
    f = lambda s: s.format(n=n)
    pairs = [(f(r), 'M_' + f(r), 'V_' + f(r), 'I_' + f(r)) for r in TLM_ASIC_PAIRS]
    singles = [(f(c), f(b), v[n] if isinstance(v, dict) else f(v), None) for c, b, v in TLM_ASIC_SINGLES]
    return tlm_rows(pairs, TLM_ASIC_LEFT_COLUMNS) + tlm_rows(singles, TLM_ASIC_RIGHT_COLUMNS)


GRIDS = {
    'groupBox_12': lambda: power_grid(1),
    'groupBox_14': lambda: power_grid(2),
    'groupBox_8': tlm_card,
    'groupBox_10': lambda: tlm_asic(1),
    'groupBox_9': lambda: tlm_asic(2),
}


# --- Splicing into the form --------------------------------------------------

def replace_children(lines, container, widgets):
    """Replaces the child widgets of one container; its properties stay."""
    opening = [i for i, line in enumerate(lines)
               if line.lstrip().startswith('<widget ') and 'name="%s"' % container in line]
    if len(opening) != 1:
        raise SystemExit('%s: expected one widget named %s, found %d' % (sys.argv[0], container, len(opening)))
    start = opening[0]
    indent = len(lines[start]) - len(lines[start].lstrip())
    end = next(i for i in range(start + 1, len(lines)) if lines[i] == ' ' * indent + '</widget>')
    child_prefix = ' ' * (indent + 1) + '<widget '
    first_child = next((i for i in range(start + 1, end) if lines[i].startswith(child_prefix)), end)
    generated = [line for w in widgets for line in w.lines(indent + 1)]
    return lines[:first_child] + generated + lines[end:]


def regenerate(text):
    lines = text.split('\n')
    for container, build in GRIDS.items():
        lines = replace_children(lines, container, build())
    return '\n'.join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--check', action='store_true', help='report whether the form is up to date')
    parser.add_argument('form', nargs='?', default=DEFAULT_FORM)
    args = parser.parse_args()
    with open(args.form, encoding='utf-8') as f:
        current = f.read()
    wanted = regenerate(current)
    if args.check:
        if wanted != current:
            print('%s: the generated grids are out of date; run %s' % (args.form, sys.argv[0]))
            return 1
        return 0
    if wanted != current:
        with open(args.form, 'w', encoding='utf-8') as f:
            f.write(wanted)
    return 0


if __name__ == '__main__':
    sys.exit(main())
