// The acquisition set-up: the ASIC ramp or the card test pattern, the test
// pattern's FIFO routing, and the science path of the chosen link. The card
// operations are in operations/; here the tab's fields are read for them and
// what they reached is shown.
#include "mainwindow.h"

#include "busyguard.h"
#include "kavriinterface.h"
#include "operations/acquisitionrun.h"
#include "operations/acquisitionscience.h"
#include "operations/acquisitionsetup.h"
#include "ui_mainwindow.h"

long MainWindow::ConfigASICRamp(int& triggerTimeoutMs, int& frameTimeoutMs)
{
    const Ui_MainWindow& ui = *m_pUi;
    RampFields fields;
    // The fields go over as raw text. The ramp set-up parses them, and Stop and event serving are
    // handed over so it can be interrupted.
    fields.reads = ui.txtRead->text();
    fields.exposures = ui.txtRamp->text();
    fields.groups = ui.txtGroup->text();
    fields.drops = ui.txtDrop->text();
    fields.resets = ui.txtReset->text();
    fields.sendResetFrames = ui.Send_Reset_Data->isChecked();
    fields.clockScaInDrops = ui.chkClkDrop->isChecked();
    const AcquisitionCounts counts = AcquisitionSetUp(*m_pKavri, acquisitionLog())
                                         .asicRamp(fields, acquisitionTarget(), [this] { return GUI_IsAcquistionStopped(); },
                                                   [](int ms) { BusyState::serveEventsFor(ms); });
    // On a failure, the caller's timeouts stay as they were: runAcquisition starts them at 0.
    if (counts.frames == 0)
        return 0;
    triggerTimeoutMs = counts.triggerTimeoutMs;
    frameTimeoutMs = counts.frameTimeoutMs;
    return long(counts.frames);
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
    const AcquisitionCounts counts =
        AcquisitionSetUp(*m_pKavri, acquisitionLog()).testPattern(width, height, reads, acquisitionTarget());
    if (counts.frames == 0)
        return 0;
    triggerTimeoutMs = counts.triggerTimeoutMs;
    frameTimeoutMs = counts.frameTimeoutMs;
    return int(counts.frames);
}

bool MainWindow::ConfigureKAVRIPatternFFO()
{
    Ui_MainWindow& ui = *m_pUi;
    const QList<QCheckBox*> asicBoxes = {ui.chkASIC1, ui.chkASIC2, ui.chkASIC3, ui.chkASIC4,
                                         ui.chkASIC5, ui.chkASIC6, ui.chkASIC7, ui.chkASIC8};
    const QList<QCheckBox*> cardBoxes = {ui.chkKAVRI1, ui.chkKAVRI2, ui.chkKAVRI3, ui.chkKAVRI4,
                                         ui.chkKAVRI5, ui.chkKAVRI6, ui.chkKAVRI7, ui.chkKAVRI8};
    uint8_t asicChecks = 0;
    // Box i sets bit i. For example, ASIC1 and ASIC3 checked give 0b101 = 5.
    for (int i = 0; i < asicBoxes.size(); ++i)
        if (asicBoxes.at(i)->isChecked())
            asicChecks |= uint8_t(1u << i);
    const PatternFifoRouting routing =
        AcquisitionSetUp(*m_pKavri, acquisitionLog()).routePatternFifo(acquisitionTarget(), asicChecks);
    // The cards that took part stay selected, also after a failure.
    for (int i = 0; i < cardBoxes.size(); ++i)
        if (routing.joinedCards & (1u << i))
            cardBoxes.at(i)->setChecked(true);
    // Joined cards are only ever added to the mask, never removed here. The running acquisition
    // copied the mask at its start, so it has to be told the new one.
    m_kavriMask |= routing.joinedCards;
    if (m_acqRun)
        m_acqRun->setKavriMask(m_kavriMask);
    // The list from the previous run is replaced. m_savedPatternFFO keeps the first card's word,
    // or its old value when no card was routed.
    m_savedFifoConfigs = routing.saved;
    if (!routing.saved.empty())
        m_savedPatternFFO = routing.saved.front().second;
    return routing.ok;
}

bool MainWindow::RestoreKAVRIPatternFFO()
{
    const bool ok = AcquisitionSetUp(*m_pKavri, acquisitionLog()).restorePatternFifo(m_savedFifoConfigs);
    // The list is emptied after each restore, so a later restore has nothing left to write back.
    m_savedFifoConfigs.clear();
    return ok;
}

bool MainWindow::ConfigureScienceInterface(QStringList& asicNames, uint32_t& blockSize)
{
    // A failed routing stops before the science set-up. runAcquisition still restores whatever
    // routing was saved.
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
    const ScienceLinkInputs link{m_dcfFile, m_clWidth, m_clHeight};
    const ScienceInterfaceResult result = AcquisitionScienceSetUp(*m_pKavri, acquisitionLog())
                                              .run(fields, acquisitionTarget(), link, m_acqRun->sciencePath());
    // The names and block size are passed back even when the set-up fails.
    asicNames = result.asicNames;
    blockSize = result.blockSize;
    if (result.planned)
        m_framePixels = result.framePixels;
    if (result.figuresShown) {
        ui.txtLogBuf->setText(result.buffers);
        ui.txtLogMem->setText(result.memory);
    }
    // Remembering the grabber's reserved memory spares PreCalculateBufferSize from opening the
    // grabber again.
    if (m_acqLink == ScienceLink::CameraLink && result.figuresShown)
        m_clReservedMem = result.reservedMemory;
    if (!result.ok)
        return false;
    // Forces the new figures onto the screen now, since events are served only at the run's own
    // checks.
    ui.txtLogBuf->repaint();
    ui.txtLogMem->repaint();
    return true;
}
