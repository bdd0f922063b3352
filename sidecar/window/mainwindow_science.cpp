// The acquisition dispatcher and the science path: Acquire, Halt, the image
// viewer, the halt check and the frame counters of the Acquisition tab. The
// card steps are kavriapp's operations; these read the form for them.
#include "window/mainwindow.h"

#include "busyguard.h"
#include "kavriinterface.h"
#include "mainwindowform.h"
#include "operations/sciencedispatch.h"

#include <QCoreApplication>

// Checks the link radio buttons in the order Camera Link, GigE, USB, so the first checked one
// wins; with none checked the link is ScienceLink::None.
ScienceLink MainWindow::acquisitionLink() const
{
    if (m_pUi->rdCamLink->isChecked())
        return ScienceLink::CameraLink;
    if (m_pUi->rdGigE->isChecked())
        return ScienceLink::GigE;
    return m_pUi->rdUSB->isChecked() ? ScienceLink::Usb : ScienceLink::None;
}

// Each call builds a new sink that forwards every line and its gap flag to Log, so the dispatch
// and the session both write into the window's log.
AcquisitionLog MainWindow::acquisitionLog()
{
    return AcquisitionLog([this](const QString& line, bool gap) { Log(line, gap); });
}

void MainWindow::on_btnAcquire_clicked()
{
    // The waits serve events: while the acquisition runs only Halt and the
    // log's scrolling reach the window, and it refuses to close.
    BusyGuard busy(*m_busy, {m_pUi->btnHalt, m_pUi->txtLog});
    // When the guard does not take the window, the click does nothing.
    if (!busy.active())
        return;
    // Clears a Halt left from an earlier run; otherwise the first stop check would end this run at
    // once.
    m_bHalt = false;
    m_acqLink = acquisitionLink();
    GUI_ReportHxRGFrameCounter(0, 0);

    ScienceDispatch dispatch(*m_pKavri, m_kavriMask, acquisitionLog());
    // A failed begin returns before any session exists, so finish is not called for it.
    if (!dispatch.begin())
        return;
    ScienceCallbacks callbacks;
    // Each stop check during the run reports (true) when it hands over a requested halt.
    callbacks.stopCheck = [this] { return GUI_IsAcquistionStopped(true); };
    callbacks.reportCounter = [this](long acquired, long available) {
        GUI_ReportHxRGFrameCounter(acquired, available);
    };
    callbacks.showBuffers = [this](int buffers) { m_pUi->txtCLBuffer->setText(QString::number(buffers)); };
    callbacks.serveEvents = &BusyState::serveEventsFor;
    m_science = std::make_unique<ScienceSession>(*m_pKavri, m_acqLink, m_kavriMask, m_asicMask, acquisitionLog(),
                                                 callbacks);

    // The run blocks here, and the halt check serves window events meanwhile, so the Halt button
    // can still set m_bHalt.
    const bool acquired = runAcquisitionMode();
    // A failed mode, or no mode checked, counts as halted: the unreported halt check then hands
    // the stop to the session while it still exists.
    if (!acquired) {
        m_bHalt = true;
        GUI_IsAcquistionStopped(false);
    }
    // The session must be gone before finish, so the science path is closed before the dispatch
    // ends.
    m_science.reset(); // closes the science path
    dispatch.finish(acquired);
}

bool MainWindow::runAcquisitionMode()
{
    if (m_pUi->AcqSingle->isChecked())
        return AcquireSingleFrame(QStringLiteral("Reference"));
    if (m_pUi->AcqCDS->isChecked())
        return AcquireCDS(QStringLiteral("CDS"));
    if (m_pUi->AcqCDSNoise->isChecked())
        return AcquireCDSNoise(QStringLiteral("CDSNoise"));
    if (m_pUi->AcqRamp->isChecked())
        return AcquireRamp(); // names its folder once configured
    return false;
}

// Dereferences m_science, so it works only while an acquisition session exists. On success the
// buffer field is repainted at once, because the window does not serve events during the
// acquisition.
bool MainWindow::ConfigureScienceInterface()
{
    ScienceLinkInputs inputs;
    inputs.testPattern = m_pUi->chkKAVRIPat->isChecked();
    inputs.fastMode = m_pUi->rdFast->isChecked();
    inputs.dualPipe = m_pUi->chkDualPipe->isChecked();
    inputs.debugLog = m_pUi->chkSciDebug->isChecked();
    inputs.usbBuffers = m_pUi->txtUSBBuf->text();
    inputs.dcfFile = m_dcfFile;
    inputs.frameX = m_frameX;
    inputs.frameY = m_frameY;
    inputs.framePixels = m_framePixels;
    if (!m_science->configure(inputs))
        return false;
    m_pUi->txtCLBuffer->repaint();
    return true;
}

int MainWindow::TriggerImageAcquisition(int timeoutMs)
{
    TriggerInputs inputs;
    inputs.testPattern = m_pUi->chkKAVRIPat->isChecked();
    inputs.externalTrigger = m_pUi->chkExternalTrigger->isChecked();
    inputs.lineBoundary = m_pUi->chkLineBoundary->isChecked();
    inputs.overwrite = m_pUi->chkOverwriteAcq->isChecked();
    return m_science->trigger(inputs, timeoutMs);
}

bool MainWindow::GetScienceData(long timeoutMs, QString fileBase, FitsHeader& header, bool writeFits, bool showFrame)
{
    return m_science->fetch({timeoutMs, fileBase, writeFits, showFrame, m_pFrameBuffer}, header);
}

// Events are processed first so that a Halt click is seen here. Returns 0 while no halt is
// requested; otherwise it returns the session's halt result, or 1 when there is no session.
int MainWindow::GUI_IsAcquistionStopped(bool report)
{
    QCoreApplication::processEvents();
    if (!m_bHalt)
        return 0;
    return m_science ? m_science->halt(report, m_bTestPattern, m_rampConfig) : 1;
}

// A negative acquired count leaves its field unchanged. A negative available count is replaced by
// the session's count when a session exists, otherwise the negative number is shown; for example,
// (-1, -1) during a run shows only the session's available frames.
void MainWindow::GUI_ReportHxRGFrameCounter(long acquired, long available)
{
    if (acquired >= 0)
        m_pUi->txtAcqFrms->setText(QString::number(acquired));
    if (available < 0 && m_science)
        available = m_science->availableFrames();
    m_pUi->txtAvailableCLFrms->setText(QString::number(available));
}

void MainWindow::on_btnHalt_clicked()
{
    // Only sets the flag; the run stops at its next halt check.
    m_bHalt = true;
    Log(QStringLiteral("Stop Acquisition"), true);
}

void MainWindow::on_btnCloseImg_clicked()
{
    // Only the viewers this program started.
    m_viewer.closeAll();
}

void MainWindow::showInViewer(const QString& file)
{
    QString why;
    if (!m_viewer.show(file, &why))
        Log(QStringLiteral("Showing ") + file + QStringLiteral(" in ds9 failed: ") + why);
}

void MainWindow::on_CLData_Browse_clicked() {}

void MainWindow::on_CLData_Process_clicked() { Log(QStringLiteral("Start generating FITS files:")); }
