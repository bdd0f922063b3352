// The IPC injection test of the engineering mode: its registers read into and
// written from the IPC group of the Manual Command tab.
#include "window/mainwindow.h"

#include "kavriinterface.h"
#include "mainwindowform.h"
#include "services/ipcconfig.h"

#include <QElapsedTimer>

namespace {
// Base of three consecutive ASIC registers. SetIPCConfig writes the base, base + 1 and base + 2.
constexpr unsigned short kIpcRegisters = 0x4057; // 0x4057 voltage and enable, 0x4058 offsets, 0x4059 spacings
constexpr int kIpcWords = 3;
// The two words read from here are multiplied together with the pixel time to size the wait
// timeout.
constexpr unsigned short kFrameGeometryWords = 0x4008;
constexpr unsigned short kSequenceControl = 0x6900;
// OR-ed into 0x6900 to start the sequence; waitForIpcConfiguration waits until the ASIC clears it
// again.
constexpr unsigned int kRunSequence = 0x0002;
constexpr unsigned int kIpcEnableBit = 0x1000;
// Number of frame times allowed for the configuration run.
constexpr float kIpcFrameTimes = 8.0f;

// Splits a register word into bytes: 0x0A05 gives "5" as low and "10" as high.
QString lowByte(unsigned int word) { return QString::number(word & 0xFF); }
QString highByte(unsigned int word) { return QString::number((word >> 8) & 0xFF); }
}

void MainWindow::on_chkIPC_clicked(bool checked) { m_pUi->gp_ipc->setVisible(checked); }

void MainWindow::on_btnGetIPC_clicked()
{
    // With the card pattern chosen, no ASIC read is done and nothing is logged.
    if (m_pUi->chkKAVRIPat->isChecked())
        return;
    Log(QStringLiteral("Get IPC configuration parameters..."), true);
    unsigned int words[kIpcWords] = {};
    // All three words come in one block read that follows the console's 24-bit and DMA choices.
    if (!m_pKavri->ReadASICBlock(kIpcRegisters, kIpcWords, words, m_asicMask, m_pUi->chk24bit->isChecked(),
                                 m_pUi->chkDMA->isChecked())) {
        Log(QStringLiteral("Reading IPC configurations at ASIC h4057-h4059 failed. ") + m_pKavri->ErrorString());
        return;
    }
    Log(QStringLiteral("Reading IPC configurations at ASIC h4057-h4059 succeeded"));
    m_pUi->spnIPCVReset->setValue(double(ipcVoltsFromRegister(static_cast<unsigned short>(words[0]))));
    m_pUi->chkEnIPC->setChecked(words[0] & kIpcEnableBit);
    // Word 0x4058 holds the horizontal offset in its low byte and the vertical offset in its high
    // byte; 0x4059 splits the spacings the same way.
    m_pUi->txtIPCHOffset->setText(lowByte(words[1]));
    m_pUi->txtIPCVOffset->setText(highByte(words[1]));
    m_pUi->txtIPCHSpace->setText(lowByte(words[2]));
    m_pUi->txtIPCVSpace->setText(highByte(words[2]));
}

void MainWindow::on_btnSetIPC_clicked() { SetIPCConfig(); }

bool MainWindow::SetIPCConfig()
{
    IpcInputs inputs;
    inputs.volts = m_pUi->spnIPCVReset->value();
    inputs.enable = m_pUi->chkEnIPC->isChecked();
    inputs.hOffset = m_pUi->txtIPCHOffset->text();
    inputs.vOffset = m_pUi->txtIPCVOffset->text();
    inputs.hSpacing = m_pUi->txtIPCHSpace->text();
    inputs.vSpacing = m_pUi->txtIPCVSpace->text();
    // The inputs are checked and packed into the three register words; a refusal is logged and
    // nothing is written.
    const IpcWords words = checkIpcInputs(inputs);
    if (!words.accepted()) {
        Log(words.refusal);
        return false;
    }
    // Each write goes alone with DMA off, and || stops at the first failure.
    if (!m_pKavri->WriteASICReg(kIpcRegisters, words.word4057, m_asicMask, false) ||
        !m_pKavri->WriteASICReg(kIpcRegisters + 1, words.word4058, m_asicMask, false) ||
        !m_pKavri->WriteASICReg(kIpcRegisters + 2, words.word4059, m_asicMask, false)) {
        Log(QStringLiteral("Writing ASIC h4057-h4059 with IPC parameters failed"));
        return false;
    }
    // The slow-mode pixel time, whatever the mode.
    const float pixelTime = m_pKavri->GetHxRGPixelTime(false, m_kavriMask, m_asicMask);
    // A pixel time of 0 is taken as a failed divider read.
    if (pixelTime == 0.0f) {
        Log(QStringLiteral("Reading ASIC clock divider for pixel time failed"));
        return false;
    }
    unsigned int frameWords[2] = {};
    if (!m_pKavri->ReadASICBlock(kFrameGeometryWords, 2, frameWords, m_asicMask, false, false)) {
        Log(QStringLiteral("Read ASIC block h4008 len 1 for frame time failed"));
        return false;
    }
    unsigned int control = 0;
    // Read-modify-write keeps the other bits of 0x6900 and only sets the run bit.
    if (!m_pKavri->ReadASICReg(kSequenceControl, control, m_asicMask, false, false) ||
        !m_pKavri->WriteASICReg(kSequenceControl, control | kRunSequence, m_asicMask, false)) {
        Log(QStringLiteral("Reading and writing ASIC h6900 to set up exposure configuration failed"));
        return false;
    }
    // The timeout is word1 × pixelTime × word0 × 8 × 1000. For example, words 100 and 200 with
    // pixelTime 1e-5 give 20000 × 1e-5 × 8 × 1000 = 1600 ms.
    const float timeoutMs = float(frameWords[1]) * pixelTime * float(frameWords[0]) * kIpcFrameTimes * 1000.0f;
    if (!waitForIpcConfiguration(control | kRunSequence, timeoutMs)) {
        Log(QStringLiteral("IPC configuration failed. Timeout!"));
        return false;
    }
    // An IPC capture is a ramp of two groups.
    m_pUi->txtGroup->setText(QStringLiteral("2"));
    m_pUi->txtReset->setText(QStringLiteral("1"));
    m_pUi->txtDrop->setText(QStringLiteral("0"));
    m_pUi->txtRamp->setText(QStringLiteral("1"));
    // The ramp mode is selected along with the two-group counts.
    m_pUi->AcqRamp->setChecked(true);
    Log(QStringLiteral("IPC configuration succeeded"));
    return true;
}

// Polls 0x6900 back to back until the ASIC clears the sequence bit or the
// time-out passes; a failed read keeps the last value.
bool MainWindow::waitForIpcConfiguration(unsigned int control, float timeoutMs)
{
    // Elapsed time is checked before each read, so even a zero timeout makes one read, while a
    // negative one fails at once.
    QElapsedTimer clock;
    clock.start();
    do {
        if (float(clock.elapsed()) > timeoutMs)
            return false;
        unsigned int read = 0;
        if (m_pKavri->ReadASICReg(kSequenceControl, read, m_asicMask, false, false))
            control = read;
    } while (control & kRunSequence);
    return true;
}
