// The register console of the Manual Command tab (single registers, blocks)
// and the card clock, clock phase and test pattern of the Acquisition tab.
#include "window/mainwindow.h"

#include "kavriinterface.h"
#include "mainwindowform.h"
#include "services/hextext.h"
#include "services/phaseshift.h"
#include "services/registerconsole.h"
#include "services/testpattern.h"

#include <QVector>

namespace {
// Property the test-pattern set-up uses to report its result: it is cleared to 0 first and set to
// 1 only after all three register writes succeed. runSetup in mainwindow_modes.cpp reads the same
// name back.
const char* const kResultProperty = "uvalue";

// The three line edits of one console row: the address typed, the value to write and the field
// that shows the value read.
struct ConsoleRow {
    QLineEdit* address;
    QLineEdit* written;
    QLineEdit* read;
};

// Maps a 1-based console row to its widgets through rows[row - 1], so row must lie in 1..5; the
// callers first return on the row 0 that rowOfSender logs.
ConsoleRow consoleRowWidgets(const Ui_MainWindow& ui, int row)
{
    // The table is built on each call from the form's pointers, so it always names the current
    // widgets.
    const ConsoleRow rows[] = {
        {ui.Addr1, ui.WrData1, ui.RdData1}, {ui.Addr2, ui.WrData2, ui.RdData2}, {ui.Addr3, ui.WrData3, ui.RdData3},
        {ui.Addr4, ui.WrData4, ui.RdData4}, {ui.Addr5, ui.WrData5, ui.RdData5},
    };
    return rows[row - 1];
}
}

// Gathers what the console checks and calls need: card or ASIC from SlctKAVRI, the 24-bit choice,
// whether the card runs the sidecar firmware, and the mask of the chosen target. With SlctKAVRI
// checked, for example, the mask is m_kavriMask.
ConsoleTarget MainWindow::consoleTarget() const
{
    ConsoleTarget target;
    target.card = m_pUi->SlctKAVRI->isChecked();
    target.bits24 = m_pUi->chk24bit->isChecked();
    target.sidecarFirmware = m_pKavri->m_firmwareType == KAVRI_FW_SIDECAR;
    target.mask = target.card ? m_kavriMask : m_asicMask;
    return target;
}

// ---- Single registers --------------------------------------------------------

int MainWindow::rowOfSender(const QString& buttonPrefix)
{
    // A call without a signal has no sender and passes an empty name. Row 0 means no row was
    // recognised and is logged here once, so callers only return.
    const int row = consoleRow(sender() ? sender()->objectName() : QString(), buttonPrefix);
    if (row == 0)
        Log(QStringLiteral("Failed: Unknow button event"));
    return row;
}

void MainWindow::onReadSingleRegister()
{
    // Read buttons carry the prefix "button_R"; write buttons use the lowercase "button_w".
    const int row = rowOfSender(QStringLiteral("button_R"));
    if (row == 0)
        return;
    const ConsoleRow widgets = consoleRowWidgets(*m_pUi, row);
    const ConsoleTarget target = consoleTarget();
    // The address text is parsed and checked against the target. A refusal is logged as given, and
    // no register is touched.
    const RegisterAccess read = checkSingleRead(widgets.address->text(), target);
    if (!read.accepted()) {
        Log(read.refusal);
        return;
    }
    unsigned int value = 0;
    // A card read uses the card mask only, while an ASIC read also passes the 24-bit choice and
    // the DMA checkbox.
    const bool ok = target.card ? m_pKavri->ReadKAVRIReg(read.address, value, m_kavriMask)
                                : m_pKavri->ReadASICReg(read.address, value, m_asicMask, target.bits24,
                                                        m_pUi->chkDMA->isChecked());
    if (!ok) {
        Log(m_pKavri->ErrorString());
        return;
    }
    // repaint() redraws the field at once rather than waiting for the event loop.
    widgets.read->setText(hexDisplay(value));
    widgets.read->repaint();
}

void MainWindow::onWriteSingleRegister()
{
    const int row = rowOfSender(QStringLiteral("button_w"));
    if (row == 0)
        return;
    const ConsoleRow widgets = consoleRowWidgets(*m_pUi, row);
    const ConsoleTarget target = consoleTarget();
    // Both the address and the value text are checked; only the parsed write.value reaches the
    // register.
    const RegisterAccess write = checkSingleWrite(widgets.address->text(), widgets.written->text(), target);
    if (!write.accepted()) {
        Log(write.refusal);
        return;
    }
    // Unlike the read, the ASIC write takes no 24-bit flag, only the DMA choice.
    const bool ok = target.card
                        ? m_pKavri->WriteKAVRIReg(write.address, write.value, m_kavriMask)
                        : m_pKavri->WriteASICReg(write.address, write.value, m_asicMask, m_pUi->chkDMA->isChecked());
    if (!ok)
        Log(m_pKavri->ErrorString());
}

// ---- Blocks ------------------------------------------------------------------

void MainWindow::on_btnBlkRead_clicked()
{
    const ConsoleTarget target = consoleTarget();
    const ConsoleBlockRead block = checkBlockRead(m_pUi->Addr_ReadBlock->text(), m_pUi->BlkLength->text(), target);
    if (!block.accepted()) {
        Log(block.refusal, true);
        return;
    }
    // The buffer holds block.words zeroed values; the library fills it through data().
    QVector<unsigned int> values(block.words);
    const bool ok = target.card
                        ? m_pKavri->ReadKAVRIBlock(block.address, block.words, values.data(), m_kavriMask)
                        : m_pKavri->ReadASICBlock(block.address, block.words, values.data(), m_asicMask,
                                                  target.bits24, m_pUi->chkDMA->isChecked());
    // A failed block read logs a fixed text, not the library's error string.
    if (!ok) {
        Log(QStringLiteral("Block read failed"), true);
        return;
    }
    Log(blockReadLine(block, values.constData()), true);
}

void MainWindow::on_btnBlkWrite_clicked()
{
    const ConsoleTarget target = consoleTarget();
    // The words to write are parsed from the block text, so their count n comes from the parsed
    // values and not from a length field.
    const ConsoleBlockWrite block =
        checkBlockWrite(m_pUi->Addr_BlockTransfer->text(), m_pUi->BlockData->toPlainText(), target);
    if (!block.accepted()) {
        Log(block.refusal, true);
        return;
    }
    const int n = block.values.size();
    const bool ok = target.card ? m_pKavri->WriteKAVRIBlock(block.address, n, block.values.constData(), m_kavriMask)
                                : m_pKavri->WriteASICBlock(block.address, n, block.values.constData(), m_asicMask,
                                                           m_pUi->chkDMA->isChecked());
    Log(ok ? QStringLiteral("Block write succeeded") : QStringLiteral("Block write failed"), true);
}

// ---- Card clock and clock phase ------------------------------------------------

void MainWindow::on_btnSetKAVRIClk_clicked()
{
    bool number = false;
    // The trimmed text is parsed as a float, so " 50.5 " gives 50.5. A non-number is refused
    // before the mask is checked.
    const float mhz = m_pUi->txtKAVRIClk->text().trimmed().toFloat(&number);
    if (!number) {
        Log(QStringLiteral("Invalid KAVRI clock rate."));
        return;
    }
    // A true return stops the action before any card access.
    if (refuseEmptyMask(true))
        return;
    if (!m_pKavri->SetKavriClock(mhz, m_kavriMask)) {
        Log(QStringLiteral("Set KAVRI clock rate failed: ") + m_pKavri->ErrorString());
        return;
    }
    // The clock is read back so the field shows the rate the card reports.
    // ReadWriteINIConfigurations is then called with false and the inverse of the fast-mode flag,
    // as after a phase set.
    on_btnGetKAVRIClk_clicked();
    ReadWriteINIConfigurations(false, !m_expConfig.bFastMode);
}

void MainWindow::on_btnGetKAVRIClk_clicked()
{
    if (refuseEmptyMask(true))
        return;
    if (m_pKavri->GetKavriClock(m_kavriClock, m_kavriMask))
        Log(QStringLiteral("Get KAVRI clock rate succeeded"));
    else
        Log(QStringLiteral("Get KAVRI clock rate failed"));
    // The field is rewritten even after a failed get, from whatever m_kavriClock holds, with two
    // decimals: 50 shows as "50.00".
    m_pUi->txtKAVRIClk->setText(QString::number(double(m_kavriClock), 'f', 2));
}

void MainWindow::on_btnSetClkPhase_clicked()
{
    // In slow mode this only warns; the phase is still set.
    if (!m_expConfig.bFastMode)
        Log(QStringLiteral("Warning: No need to change the clock phase for slow mode operation"));
    const PhaseShiftInput input = checkPhaseShift(m_pUi->txtClkPhase->text());
    if (!input.accepted()) {
        Log(input.refusal);
        return;
    }
    if (refuseEmptyMask(true))
        return;
    if (!m_pKavri->SetCamlinkParamters(input.phase, m_kavriMask)) {
        Log(QStringLiteral("Set clock phase parameters failed: ") + m_pKavri->ErrorString());
        return;
    }
    // The phase is stored only after the card accepted it. The field is then rewritten in hex
    // display form, which normalises what was typed.
    m_phaseShift = input.phase;
    m_pUi->txtClkPhase->setText(hexDisplay(m_phaseShift));
    ReadWriteINIConfigurations(false, !m_expConfig.bFastMode);
    Log(QStringLiteral("Set clock phase parameters succeeded"));
}

void MainWindow::on_btnGetClkPhase_clicked()
{
    Log(QStringLiteral("Get KAVRI clock phase parameters..."), true);
    if (refuseEmptyMask(true))
        return;
    if (m_pKavri->GetCamlinkParamters(m_phaseShift, m_kavriMask))
        Log(QStringLiteral("Succeeded"));
    else
        Log(QStringLiteral("Get kavri clock phase parameters failed: ") + m_pKavri->ErrorString());
    // As with the clock, the field is refreshed even after a failed get.
    m_pUi->txtClkPhase->setText(hexDisplay(m_phaseShift));
}

// ---- Test pattern --------------------------------------------------------------

void MainWindow::on_btnSeTestPat_clicked()
{
    // Clearing the flag first makes every early return read as a failure to runSetup.
    m_pUi->btnSeTestPat->setProperty(kResultProperty, 0);
    // The fast-mode choice is passed so the check can apply the limits of that mode. It yields the
    // three register words and the frame geometry.
    const TestPatternSet set = checkTestPatternSet(m_pUi->txtPatX->text(), m_pUi->txtPatY->text(),
                                                   m_pUi->txtNumPat->text(), m_pUi->rdFast->isChecked());
    if (!set.accepted()) {
        Log(set.refusal);
        return;
    }
    if (refuseEmptyMask(true))
        return;
    // The register addresses depend on the link checkedLink() returns.
    const TestPatternRegisters registers = testPatternRegisters(checkedLink());
    // && stops at the first failed write, so the registers can be left partly written.
    const bool written = m_pKavri->WriteKAVRIReg(registers.width, set.widthWord, m_kavriMask) &&
                         m_pKavri->WriteKAVRIReg(registers.height, set.heightWord, m_kavriMask) &&
                         m_pKavri->WriteKAVRIReg(registers.frames, set.framesWord, m_kavriMask);
    if (!written) {
        Log(QStringLiteral("Set KAVRI pattern configuration (frameX, frameY or number of frames) failed"));
        return;
    }
    // The geometry members change only after all three writes succeed; m_framePixels later reaches
    // the acquisition steps through readoutState.
    m_frameX = set.frameX;
    m_frameY = set.frameY;
    m_framePixels = set.framePixels;
    m_pUi->btnSeTestPat->setProperty(kResultProperty, 1);
    Log(QStringLiteral("KAVRI pattern configuration (frameX, frameY and number of frames) succeeded"));
}

void MainWindow::on_btnGetTestPat_clicked()
{
    if (refuseEmptyMask(true))
        return;
    const TestPatternRegisters registers = testPatternRegisters(checkedLink());
    unsigned int width = 0, height = 0, frames = 0;
    // The reads stop at the first failure, and the members and fields are left unchanged.
    const bool read = m_pKavri->ReadKAVRIReg(registers.width, width, m_kavriMask) &&
                      m_pKavri->ReadKAVRIReg(registers.height, height, m_kavriMask) &&
                      m_pKavri->ReadKAVRIReg(registers.frames, frames, m_kavriMask);
    if (!read) {
        Log(QStringLiteral("Read pattern configuration (frameX, frameY or number of frames) failed"));
        return;
    }
    // A frame the Set could not have written is refused like a failed read.
    const TestPatternGet get = testPatternFromRegisters(width, height, frames, m_pUi->rdFast->isChecked());
    if (!get.accepted()) {
        Log(get.refusal);
        return;
    }
    m_frameX = get.frameX;
    m_frameY = get.frameY;
    m_framePixels = get.framePixels;
    m_pUi->txtPatX->setText(QString::number(m_frameX));
    m_pUi->txtPatY->setText(QString::number(m_frameY));
    // The frame count goes only to the text field; only the geometry is kept in members.
    m_pUi->txtNumPat->setText(QString::number(get.frames));
}
