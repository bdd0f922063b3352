// The acquisition set-up: the ASIC ramp or the card test pattern, the test
// pattern's FIFO routing, and the science path of the chosen link. The plans
// (what to write, the counts, the refusals) come from services/acqsetup; here
// they are carried out through the card library, in order, with their lines.
#include "mainwindow.h"

#include "busyguard.h"
#include "kavriinterface.h"
#include "science/gigeframegrabber.h"
#include "science/matroxsolios.h"
#include "services/acqsetup.h"
#include "ui_mainwindow.h"

#include <QElapsedTimer>

#include <cmath>

namespace {

constexpr uint16_t kMultiAsicMode = 0x01B5;
constexpr uint16_t kMultiAsicBlock = 0x01B6;
constexpr uint16_t kMultiAsicModeWord = 0x10FF;
constexpr unsigned short kGigeSciencePort = 42307;
constexpr unsigned short kCameraLinkLineWord = 1000;

QString megabytes(double bytes) { return QString::number(qint64(bytes * 0.001 * 0.001)); }

} // namespace

long MainWindow::ConfigASICRamp(int& triggerTimeoutMs, int& frameTimeoutMs)
{
    const Ui_MainWindow& ui = *m_pUi;
    RampFields fields;
    fields.reads = ui.txtRead->text();
    fields.exposures = ui.txtRamp->text();
    fields.groups = ui.txtGroup->text();
    fields.drops = ui.txtDrop->text();
    fields.resets = ui.txtReset->text();
    fields.sendResetFrames = ui.Send_Reset_Data->isChecked();
    fields.clockScaInDrops = ui.chkClkDrop->isChecked();
    const RampPlan plan = PlanAsicRamp(fields, m_acqGroup);
    const auto fail = [this](const QString& line) {
        Log(line);
        return 0L;
    };
    if (!plan.ok)
        return fail(plan.log.join(QLatin1Char('\n')));
    for (const AsicWrite& write : plan.writes)
        if (!m_pKavri->WriteASICReg(write.address, write.value, m_asicMask, false))
            return fail(write.failure);
    for (const AsicSwitch& sw : plan.switches) {
        unsigned int value = 0;
        if (!m_pKavri->ReadASICReg(sw.address, value, m_asicMask, false, false))
            return fail(sw.readFailure);
        if (!m_pKavri->WriteASICReg(sw.address, sw.Apply(value), m_asicMask, false))
            return fail(sw.writeFailure);
    }
    const KAVRI_Global::AcqParam& g = m_acqGroup;
    if (g.preTrgAddr != 0) {
        if (!m_pKavri->WriteASICReg(g.preTrgAddr, g.preTrgVal, m_asicMask, false))
            return fail(QStringLiteral("Writing ASIC pre-trigger register failed"));
        const int wait = g.preTrgWait;
        if (wait != 0) {
            Log(QStringLiteral("Wait for the pre-triggering ") + QString::number(wait) + QStringLiteral(" ms..."));
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < wait) {
                if (GUI_IsAcquistionStopped() != 0)
                    return 0;
                BusyState::serveEventsFor(wait / 10);
            }
        }
    }
    Log(plan.succeededLine);
    triggerTimeoutMs = plan.triggerTimeoutMs;
    frameTimeoutMs = plan.frameTimeoutMs;
    return long(plan.frames);
}

int MainWindow::ConfigKAVRITestPattern(int& triggerTimeoutMs, int& frameTimeoutMs)
{
    Ui_MainWindow& ui = *m_pUi;
    const QString width = ui.txtImgWidth->text();
    const QString height = ui.txtImgHight->text();
    const QString reads = ui.txtRead->text();
    // A pattern is one exposure of one group without reset frames.
    ui.txtRamp->setText(QStringLiteral("1"));
    ui.txtGroup->setText(QStringLiteral("1"));
    ui.txtReset->setText(QStringLiteral("0"));
    const TestPatternPlan plan = PlanTestPattern(width, height, reads, m_acqGroup, m_acqLink);
    if (!plan.ok) {
        Log(plan.log.join(QLatin1Char('\n')));
        return 0;
    }
    for (const CardWrite& write : plan.writes)
        if (!m_pKavri->WriteKAVRIReg(write.address, write.value, m_kavriMask)) {
            Log(GetKAVRIString() + TestPatternPlan::WriteFailureSuffix());
            return 0;
        }
    Log(GetKAVRIString() + TestPatternPlan::SucceededSuffix());
    triggerTimeoutMs = plan.triggerTimeoutMs;
    frameTimeoutMs = plan.frameTimeoutMs;
    return plan.frames;
}

bool MainWindow::ConfigureKAVRIPatternFFO()
{
    Ui_MainWindow& ui = *m_pUi;
    uint8_t asicChecks = 0;
    const QList<QCheckBox*> asicBoxes = {ui.chkASIC1, ui.chkASIC2, ui.chkASIC3, ui.chkASIC4,
                                         ui.chkASIC5, ui.chkASIC6, ui.chkASIC7, ui.chkASIC8};
    for (int i = 0; i < asicBoxes.size(); ++i)
        if (asicBoxes.at(i)->isChecked())
            asicChecks |= uint8_t(1u << i);
    const PatternFifoPlan plan = PlanPatternFifo(m_acqGroup, m_acqLink, asicChecks);
    m_savedFifoConfigs.clear();
    if (!plan.needed)
        return true;
    if (!plan.ok) {
        Log(plan.log.join(QLatin1Char('\n')));
        return false;
    }
    const QList<QCheckBox*> cardBoxes = {ui.chkKAVRI1, ui.chkKAVRI2, ui.chkKAVRI3, ui.chkKAVRI4,
                                         ui.chkKAVRI5, ui.chkKAVRI6, ui.chkKAVRI7, ui.chkKAVRI8};
    // Card by card: each keeps its own FIFO configuration to restore and its
    // own selection bits, whatever the other cards hold.
    for (const PatternFifoCard& card : plan.cards) {
        const uint8_t mask = uint8_t(1u << (card.card - 1));
        cardBoxes.at(card.card - 1)->setChecked(true);
        m_kavriMask |= mask;
        unsigned int saved = 0;
        if (!m_pKavri->ReadKAVRIReg(PatternFifoPlan::kFifoConfig, saved, mask)) {
            Log(QStringLiteral("Reading KAVRI register 0x1b0 for preparing KAVRI pattern configuration failed"));
            return false;
        }
        m_savedFifoConfigs.push_back({mask, saved});
        if (m_savedFifoConfigs.size() == 1)
            m_savedPatternFFO = saved;
        if (!m_pKavri->WriteKAVRIReg(PatternFifoPlan::kFifoConfig, saved | PatternFifoPlan::kFifoConfigBits, mask)) {
            Log(QStringLiteral("Configuration for FIFO mode of KAVRI test pattern failed (writing KAVRI 0x01b0)"));
            return false;
        }
        unsigned int selection = 0;
        if (!m_pKavri->ReadKAVRIReg(PatternFifoPlan::kFifoSelect, selection, mask)) {
            Log(QStringLiteral("Reading all KAVRIs 0x1b1 to prepare the pattern triggering failed"));
            return false;
        }
        const uint16_t routed = plan.RoutedWord(uint16_t(selection), card.bits);
        if (routed != selection && !m_pKavri->WriteKAVRIReg(PatternFifoPlan::kFifoSelect, routed, mask)) {
            Log(plan.CardFailure(card.card) + m_pKavri->ErrorString());
            return false;
        }
    }
    Log(plan.SucceededLine());
    return true;
}

bool MainWindow::RestoreKAVRIPatternFFO()
{
    bool ok = true;
    for (const auto& saved : m_savedFifoConfigs)
        if (!m_pKavri->WriteKAVRIReg(PatternFifoPlan::kFifoConfig, saved.second, saved.first)) {
            Log(QStringLiteral("Restoring default KAVRI FIFO configuration at register 0x1b0 failed. ") +
                m_pKavri->ErrorString());
            ok = false;
        }
    m_savedFifoConfigs.clear();
    return ok;
}

bool MainWindow::ConfigureScienceInterface(QStringList& asicNames, uint32_t& blockSize)
{
    if (!ConfigureKAVRIPatternFFO())
        return false;
    Ui_MainWindow& ui = *m_pUi;
    ScienceFields fields;
    fields.link = m_acqLink;
    fields.imageWidth = m_imgWidth;
    fields.imageHeight = m_imgHeight;
    fields.guidePixels = m_guidePixels;
    fields.extraPixels = ui.txtExtraPixels->text();
    fields.asicMask = m_asicMask;
    fields.multiFifo = ui.chkMultiFIFO->isChecked();
    fields.dualPipe = ui.chkDualPipe->isChecked();
    fields.usbBuffers = ui.txtUSBBuf->text();
    const SciencePlan plan = PlanScienceInterface(fields, m_acqGroup);
    asicNames = plan.asicNames;
    blockSize = 0;
    if (!plan.ok) {
        for (const QString& line : plan.log)
            Log(line);
        return false;
    }
    m_framePixels = plan.framePixels;

    if (plan.blockSize != 0) {
        const QString blockFailed = QStringLiteral("FIFO configuration for Multi_ASIC_BlockSize failed. ");
        if (!m_pKavri->WriteKAVRIReg(kMultiAsicBlock, plan.blockSize - 1u, m_kavriMask)) {
            Log(QStringLiteral("FIFO configuration for MultiFIFO_Mode failed. ") + m_pKavri->ErrorString());
            return false;
        }
        unsigned int readBack = 0;
        if (!m_pKavri->WriteKAVRIReg(kMultiAsicMode, kMultiAsicModeWord, m_kavriMask) ||
            !m_pKavri->ReadKAVRIReg(kMultiAsicBlock, readBack, m_kavriMask) || readBack + 1 != plan.blockSize) {
            Log(blockFailed + m_pKavri->ErrorString());
            return false;
        }
        blockSize = readBack + 1;
        Log(QStringLiteral("Configuration for Multi-ASIC FIFO Mode with BlockSize of ") + QString::number(blockSize) +
            QStringLiteral(" succeeded"));
    }

    switch (m_acqLink) {
    case ScienceLink::CameraLink: {
        short buffers = 0;
        if (!m_pCLGrabber->ConfigScienceInterface(m_pKavri, plan.modeWord, m_dcfFile, kCameraLinkLineWord, m_clWidth,
                                                  m_clHeight, &buffers, m_kavriMask)) {
            Log(QStringLiteral("Camlink interface configuration failed: ") + m_pCLGrabber->GetLastErrString());
            return false;
        }
        Log(QStringLiteral("Camlink interface configuration succeeded. Allocated camlink buffers: ") +
            QString::number(buffers));
        ui.txtLogBuf->setText(QString::number(buffers));
        m_clReservedMem = uint64_t(m_pCLGrabber->GetReservedMemory());
        ui.txtLogMem->setText(megabytes(double(m_clReservedMem)));
        break;
    }
    case ScienceLink::GigE: {
        int receiveKB = 0;
        if (!m_pGigeGrabber->ConfigScienceInterface(m_pKavri, plan.modeWord, m_framePixels, kGigeSciencePort,
                                                    receiveKB, m_kavriMask)) {
            Log(QStringLiteral("GigE science interface configuration failed: ") + m_pGigeGrabber->m_errorString);
            return false;
        }
        ui.txtLogBuf->setText(QString::number(m_pGigeGrabber->m_nRingFrames));
        ui.txtLogMem->setText(QString::number(receiveKB));
        Log(QStringLiteral("GigE science data interface configuration succeeded succeeded"));
        break;
    }
    case ScienceLink::Usb: {
        unsigned short count = 0;
        unsigned int bytes = 0;
        if (!m_pKavri->GetUSBBufferSize(plan.usbBuffers, m_framePixels, count, bytes)) {
            Log(QStringLiteral("Invalid image size or number of buffers"));
            return false;
        }
        if (!m_pKavri->ConfigureUSBScienceInterface(plan.modeWord, plan.usbBuffers, m_framePixels, m_kavriMask,
                                                    false)) {
            Log(QStringLiteral("Configuration for USB science interface failed: ") + m_pKavri->ErrorString());
            return false;
        }
        ui.txtLogBuf->setText(QString::number(plan.usbBuffers));
        ui.txtLogMem->setText(QString::number(std::ceil(double(bytes) * 0.001 * 0.001 * count)));
        Log(QStringLiteral("Configuration for USB science interface succeeded"));
        break;
    }
    case ScienceLink::None:
        break;
    }
    ui.txtLogBuf->repaint();
    ui.txtLogMem->repaint();
    return true;
}
