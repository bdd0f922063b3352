// The Manual Command tab's block panels (ASIC and card, read and write) and
// the ACADIA address increment.
#include "mainwindow.h"

#include "kavriinterface.h"
#include "services/registertexts.h"
#include "ui_mainwindow.h"

// Parses the address and length fields first; on a parse failure the parser's own message is
// logged with its setOff flag and no read is made.
void MainWindow::on_btnASICBlkRead_clicked()
{
    Ui_MainWindow& ui = *m_pUi;
    const BlockRead block = ParseBlockRead(ui.txtASICBlkRdAddr->text(), ui.txtASICBlkLen->text());
    if (!block.ok) {
        Log(block.error.text, block.error.setOff);
        return;
    }
    // The 24-bit box counts only when the SIDECAR radio is checked, so a box left checked under
    // ACADIA still gives normal reads; the width handed to BlockReadLine follows it, 6 for 24-bit
    // reads and 4 otherwise.
    const bool bits24 = ui.rdSIDECAR->isChecked() && ui.chkASICRd24bit->isChecked();
    // The vector is sized to the parsed length before the call because the card writes straight
    // into values.data().
    QVector<uint32_t> values(block.length);
    if (!m_pKavri->ReadASICBlock(block.address, block.length, values.data(), m_asicMask, bits24,
                                 ui.chkDMA->isChecked())) {
        Log(QStringLiteral("ASIC block read failed"), true);
        return;
    }
    // The line is labelled with the address text as typed, not with the parsed number.
    Log(BlockReadLine(ui.txtASICBlkRdAddr->text(), values, bits24 ? 6 : 4), true);
}

void MainWindow::on_btnKAVRIBlkRead_clicked()
{
    Ui_MainWindow& ui = *m_pUi;
    const BlockRead block = ParseBlockRead(ui.txtKAVRIBlkRdAddr->text(), ui.txtKAVRIBlkLen->text());
    if (!block.ok) {
        Log(block.error.text, block.error.setOff);
        return;
    }
    QVector<uint32_t> values(block.length);
    if (!m_pKavri->ReadKAVRIBlock(block.address, block.length, values.data(), m_kavriMask)) {
        Log(GetKAVRIString() + QStringLiteral(" block read failed. ") + m_pKavri->ErrorString(), true);
        return;
    }
    Log(BlockReadLine(ui.txtKAVRIBlkRdAddr->text(), values, 4), true);
}

void MainWindow::on_btnASICBlkWrite_clicked()
{
    Ui_MainWindow& ui = *m_pUi;
    // sidecarWrites() is true only when the SIDECAR radio is checked and the loaded firmware is
    // SIDECAR; the card-block parser below takes no such flag.
    const BlockWrite block =
        ParseAsicBlockWrite(ui.txtASICBlkWrtAddr->text(), ui.txtASICBlockData->toPlainText(), sidecarWrites());
    if (!block.ok) {
        Log(block.error.text, block.error.setOff);
        return;
    }
    if (m_pKavri->WriteASICBlock(block.address, block.values.size(), block.values.constData(), m_asicMask,
                                 ui.chkDMA->isChecked()))
        Log(QStringLiteral("Writing ASIC block succeeded"), true);
    else
        Log(QStringLiteral("Writing ASIC block failed ") + m_pKavri->ErrorString(), true);
}

void MainWindow::on_btnKAVRIBlkWrite_clicked()
{
    Ui_MainWindow& ui = *m_pUi;
    const BlockWrite block = ParseCardBlockWrite(ui.txtKAVRIBlkWrtAddr->text(), ui.txtKAVRIBlockData->toPlainText());
    if (!block.ok) {
        Log(block.error.text, block.error.setOff);
        return;
    }
    if (m_pKavri->WriteKAVRIBlock(block.address, block.values.size(), block.values.constData(), m_kavriMask))
        Log(QStringLiteral("Writing ") + GetKAVRIString() + QStringLiteral(" block succeeded"), true);
    else
        Log(QStringLiteral("Writing ") + GetKAVRIString() + QStringLiteral(" block failed ") + m_pKavri->ErrorString(),
            true);
}

// Read-modify-write of bit 0 of the register, with the other bits written back as read: a read of
// 6 gives 7 when checked, and a read of 7 gives 6 when unchecked.
void MainWindow::on_chkACADIAAddrInc_clicked(bool checked)
{
    QCheckBox* box = m_pUi->chkACADIAAddrInc;
    unsigned int value = 0;
    if (!m_pKavri->ReadKAVRIReg(KAVRI_REG_ACADIA_ADDR_INC, value, m_kavriMask)) {
        Log(QStringLiteral("Reading ") + GetKAVRIString() +
            QStringLiteral(" h0102 for modification of ACADIA Address Increment failed"));
        box->setChecked(!checked); // the card was not changed: the box shows what it last knew
        return;
    }
    // The value as read is kept so that a failed write can set the box back to the card's bit.
    const unsigned int old = value;
    value = checked ? value | 1u : value & ~1u;
    // The new register value appears in decimal inside the parentheses, e.g. "(7) succeeded".
    const QString head = QStringLiteral("Configuration of ACADIA address increment (") + QString::number(value);
    if (m_pKavri->WriteKAVRIReg(KAVRI_REG_ACADIA_ADDR_INC, value, m_kavriMask)) {
        Log(head + QStringLiteral(") succeeded"));
    } else {
        Log(head + QStringLiteral(") failed. ") + m_pKavri->ErrorString(), true);
        box->setChecked(old & 1u); // the card keeps the mode it had
    }
}
