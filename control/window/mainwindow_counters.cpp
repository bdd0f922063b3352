// The card's error counters and FIFO status (Manual Command tab).
#include "mainwindow.h"

#include "kavriinterface.h"
#include "services/cardstatustexts.h"
#include "services/kavriglobal.h"

void MainWindow::on_btnReadErrCnt_clicked()
{
    QVector<unsigned int> counters;
    // The counters arrive as one vector, whose entries are named by the list chosen below.
    if (!m_pKavri->GetKavriFIFOErrCounter(counters, m_kavriMask)) {
        Log(QStringLiteral("Read ") + GetKAVRIString() + QStringLiteral(" error counters failed. ") +
            m_pKavri->ErrorString());
        return;
    }
    // The counter names depend on the firmware kind queried now, so the same counters read under
    // another firmware get other names.
    const QStringList& names = KAVRI_Global::ErrorCounterNames(queryFirmwareKind());
    Log(GetKAVRIString() + QStringLiteral(" Error Counters (with errors):"), true);
    for (const QString& line : ErrorCounterLines(counters, names))
        Log(line);
}

void MainWindow::on_btnClearErr_clicked()
{
    if (m_pKavri->ResetErrCounters(m_kavriMask))
        Log(QStringLiteral("Reset error counters succeeded"), true);
    else
        Log(QStringLiteral("Reset error counters failed. ") + m_pKavri->ErrorString(), true);
}

void MainWindow::on_btnFIFO_clicked()
{
    // The vector is zero-filled and sized to kFifoStatusWords before the read, which writes into
    // words.data().
    QVector<unsigned int> words(kFifoStatusWords, 0);
    if (!m_pKavri->ReadKAVRIBlock(kFifoStatusRegister, kFifoStatusWords, words.data(), m_kavriMask)) {
        Log(QStringLiteral("Reading ") + GetKAVRIString() + QStringLiteral(" block 0x01a0 for FIFO status failed: ") +
            m_pKavri->ErrorString());
        return;
    }
    unsigned int layout = 0;
    // A failed layout read is only a warning: the status is still reported, with layout 0.
    if (!m_pKavri->ReadKAVRIReg(kFifoLayoutRegister, layout, m_kavriMask)) {
        Log(QStringLiteral("WARNING: Reading ") + GetKAVRIString() +
            QStringLiteral(" 0xfffe for multi-KAVRI vs. single-KAVRI failed: ") + m_pKavri->ErrorString());
        layout = 0; // the two-FIFO layout
    }
    for (const QString& line : FifoStatusLines(words, layout))
        Log(line);
}
