// The Power Control tab: the entries checked and written to the card's DAC
// words and enable registers, and read back from them.
#include "mainwindow.h"

#include "busyguard.h"
#include "kavriinterface.h"
#include "operations/powerapply.h"
#include "operations/powerreadback.h"
#include "services/powersettings.h"
#include "ui_mainwindow.h"

#include <algorithm>
#include <array>

using namespace PowerSettings;

namespace {

// ASICs are numbered 1 and 2; the arrays indexed by ASIC use asic - 1.
constexpr int kAsics = 2;

} // namespace

// The field's object name is looked up in kDacTable for DAC word `word` and the 1-based `asic`,
// and the widget with that name is found.
QLineEdit* MainWindow::powerField(int word, int asic) const
{
    return findChild<QLineEdit*>(QLatin1String(kDacTable[word].fields[asic - 1]));
}

QCheckBox* MainWindow::checkBox(const char* name) const { return findChild<QCheckBox*>(QLatin1String(name)); }

// Each checked box sets its bit. PWR_CTRL uses the board switches, PWR_ASIC1 uses the first ASIC's
// boxes, and any other address uses the second ASIC's boxes. For example, boxes checked at bits 0
// and 3 give 0x9.
uint32_t MainWindow::enableWord(uint16_t address) const
{
    uint32_t word = 0;
    if (address == KAVRI_REG_PWR_CTRL) {
        for (const Switch& s : kBoardSwitches)
            if (checkBox(s.box)->isChecked())
                word |= 1u << s.bit;
    } else {
        const int asic = address == KAVRI_REG_PWR_ASIC1 ? 1 : 2;
        for (const AsicSwitch& s : kAsicSwitches)
            if (checkBox(s.boxes[asic - 1])->isChecked())
                word |= 1u << s.bit;
    }
    return word;
}

// Inverse of enableWord: each box is checked when its bit is set in `word`.
void MainWindow::showEnableWord(uint16_t address, uint32_t word)
{
    if (address == KAVRI_REG_PWR_CTRL) {
        for (const Switch& s : kBoardSwitches)
            checkBox(s.box)->setChecked(word & (1u << s.bit));
    } else {
        const int asic = address == KAVRI_REG_PWR_ASIC1 ? 1 : 2;
        for (const AsicSwitch& s : kAsicSwitches)
            checkBox(s.boxes[asic - 1])->setChecked(word & (1u << s.bit));
    }
}

void MainWindow::on_btnSetVolt_clicked()
{
    if (!cardIsCurrent()) {
        Log(m_pKavri->ErrorString());
        return;
    }
    PowerCodes codes;
    // The enable words are stored in the order ASIC 1, ASIC 2, then the board control register.
    codes.enables[0] = enableWord(KAVRI_REG_PWR_ASIC1);
    codes.enables[1] = enableWord(KAVRI_REG_PWR_ASIC2);
    codes.enables[2] = enableWord(KAVRI_REG_PWR_CTRL);

    // Every entry of both ASICs is checked before anything is written: a
    // refused entry leaves the card as it was.
    for (int asic = 1; asic <= kAsics; ++asic) {
        for (int word = 0; word < kDacWords; ++word) {
            QLineEdit* field = powerField(word, asic);
            const Entry entry = CheckEntry(word, asic, field->text());
            if (!entry.accepted) {
                Log(entry.refusal);
                return;
            }
            // The accepted entry's display form is written back at once. A later refusal can
            // therefore leave earlier fields rewritten, while nothing has been sent to the card.
            field->setText(entry.shown);
            codes.dac[size_t(asic - 1)][size_t(word)] = entry.code;
        }
    }
    // The cached words in m_powerSettings are handed over together with the new codes.
    ApplyPowerSettings(*m_pKavri, m_kavriMask, GetKAVRIString(), codes, m_powerSettings, operationLog());
}

void MainWindow::on_btGetVolt_clicked()
{
    // True only when the button named btGetVolt sent the signal. A direct call, which has no
    // sender, takes the checks below.
    const bool fromButton = sender() && sender()->objectName() == QLatin1String("btGetVolt");
    // Returns at once when another operation holds the busy state and this one is not allowed
    // alongside it.
    BusyGuard busy(*m_busy, allowedWhileBusy());
    if (!busy.active())
        return;
    if (!cardIsCurrent()) {
        Log(QStringLiteral("Getting voltages failed - No interface available"));
        return;
    }

    const PowerReading reading = ReadPowerSettings(*m_pKavri, m_kavriMask, operationLog());
    if (!fromButton) {
        // A failed read says nothing of the card: no question, nothing shown.
        if (!reading.complete() || reading.words == m_powerSettings)
            return;
        // All-zero cached words mean nothing has been read yet, so the reading is shown without
        // asking first.
        const bool nothingCached = std::all_of(m_powerSettings.cbegin(), m_powerSettings.cend(),
                                               [](uint32_t w) { return w == 0; });
        if (!nothingCached && !askYesNo(QStringLiteral("Power settings are changed on KAVRI. Update GUI?\n")))
            return;
    }
    showPowerReading(reading);
    // A partial reading is still shown, but only a complete one logs success.
    if (reading.complete())
        Log(QStringLiteral("Reading ") + GetKAVRIString() +
            QStringLiteral(" voltage settings and power states succeeded"));
}

void MainWindow::showPowerReading(const PowerReading& reading)
{
    // Parts that could not be read are neither shown nor cached: zeros would
    // show as 4.089 V and the next Apply would write them.
    for (int asic = 1; asic <= kAsics; ++asic) {
        if (!reading.blockRead[asic - 1])
            continue;
        for (int word = 0; word < kDacWords; ++word) {
            // CachedSlot maps an ASIC and a DAC word to one index, shared by reading.words and
            // m_powerSettings.
            const int slot = CachedSlot(asic, word);
            m_powerSettings[slot] = reading.words[slot];
            powerField(word, asic)->setText(ShownText(word, reading.words[slot]));
        }
    }
    // Only the first enablesRead entries of kEnableReadOrder were read, in that order.
    for (int i = 0; i < reading.enablesRead; ++i) {
        const EnableRegister& e = kEnableReadOrder[i];
        m_powerSettings[e.slot] = reading.words[e.slot];
        showEnableWord(e.address, reading.words[e.slot]);
    }
}
