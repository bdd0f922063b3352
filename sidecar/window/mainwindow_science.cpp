// The acquisition dispatcher and the science path: Acquire, Halt, the image
// viewer, the halt check and the frame counters of the Acquisition tab.
#include "window/mainwindow.h"

#include "busyguard.h"
#include "framefile.h"
#include "kavriinterface.h"
#include "mainwindowform.h"
#include "science/gigeframegrabber.h"
#include "science/matroxsolios.h"
#include "services/acquisitiontimeouts.h"
#include "services/hextext.h"
#include "services/sciencewords.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstring>
#include <memory>
#include <new>

namespace {
constexpr unsigned short kAsicControl = 0x6900;
constexpr unsigned short kCameraLinkScience = 0x01C0;
constexpr unsigned short kTriggerArm = 0x01F0;
constexpr unsigned short kTriggerAddress = 0x01F1;
constexpr unsigned short kTriggerWord = 0x01F2;
constexpr unsigned short kSciencePort = 42307;
constexpr unsigned short kCameraLinkLineWord = 1000;
} // namespace

KAVRI_InterfaceType MainWindow::acquisitionLink() const
{
    if (m_pUi->rdCamLink->isChecked())
        return KAVRI_IF_UART;
    if (m_pUi->rdGigE->isChecked())
        return KAVRI_IF_GIGE;
    return m_pUi->rdUSB->isChecked() ? KAVRI_IF_USB : KAVRI_IF_NONE;
}

void MainWindow::on_btnAcquire_clicked()
{
    // The waits serve events: while the acquisition runs only Halt and the
    // log's scrolling reach the window, and it refuses to close.
    BusyGuard busy(*m_busy, {m_pUi->btnHalt, m_pUi->txtLog});
    if (!busy.active())
        return;
    m_bHalt = false;
    m_acqLink = acquisitionLink();
    GUI_ReportHxRGFrameCounter(0, 0);

    QVector<uint32_t> before;
    if (!m_pKavri->GetKavriFIFOErrCounter(before, m_kavriMask)) {
        Log(QStringLiteral("Read KAVRI error counters (0x002b~0x002f, 0x0118~0x11f,0x0128~0x12, 0x184~0x18ff) failed"));
        return;
    }
    if (m_acqLink == KAVRI_IF_GIGE) {
        delete m_pGigeGrabber;
        m_pGigeGrabber = new GigeFrameGrabber(m_pUi->chkSciDebug->isChecked(), nullptr);
    } else if (m_acqLink == KAVRI_IF_UART) {
        delete m_pCLGrabber;
        m_pCLGrabber = new MatroxSolios;
    }

    const bool acquired = runAcquisitionMode();
    if (!acquired) {
        m_bHalt = true;
        GUI_IsAcquistionStopped(false);
    }
    closeSciencePath();
    if (!m_pKavri->WriteKAVRIReg(kTriggerArm, 0, m_kavriMask))
        Log(QStringLiteral("Disabling external triggering failed"));

    QVector<uint32_t> after;
    if (!m_pKavri->GetKavriFIFOErrCounter(after, m_kavriMask)) {
        Log(QStringLiteral("Read KAVRI error counters (0x002b~0x002f,0x0118~0x11f,0x0128~0x12,0x184~0x18ff) failed"));
    } else if (countersChanged(before, after)) {
        Log(QStringLiteral("Checking FIFO error counters (h0184, h0188-h018f):"));
        Log(counterListText(after));
        Log(QStringLiteral("ERROR: KAVRI error counter increased. FIFO overflow may occur"), true);
    }
    // Also after a failed second counter read: the failure is the news.
    if (!acquired)
        Log(QStringLiteral("Image acquisition failed"), true);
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

void MainWindow::closeSciencePath()
{
    // The latched link: its grabber is the one this acquisition made.
    switch (m_acqLink) {
    case KAVRI_IF_GIGE:
        if (m_pGigeGrabber) {
            m_pGigeGrabber->CloseScienceInterface(m_kavriMask);
            delete m_pGigeGrabber;
            m_pGigeGrabber = nullptr;
        }
        break;
    case KAVRI_IF_USB:
        m_pKavri->CloseUSBScienceInterface(m_kavriMask);
        break;
    case KAVRI_IF_UART:
        if (m_pCLGrabber) {
            m_pCLGrabber->StopAsyncCapture();
            m_pCLGrabber->CloseSoliosCard();
            delete m_pCLGrabber;
            m_pCLGrabber = nullptr;
        }
        m_pKavri->WriteKAVRIReg(kCameraLinkScience, 0, m_kavriMask);
        break;
    default:
        break;
    }
}

bool MainWindow::ConfigureScienceInterface()
{
    Log(QStringLiteral("Configure KAVRI science data interface..."));
    // A frame the set-up would size buffers for, and that the files can be
    // written from without reading past it.
    if (m_framePixels == 0 || uint64_t(m_frameX) * m_frameY > m_framePixels) {
        Log(QStringLiteral("Invalid frame size %1 x %2 (%3 pixels): set or read the configuration first")
                .arg(m_frameX)
                .arg(m_frameY)
                .arg(m_framePixels));
        return false;
    }
    const bool pattern = m_pUi->chkKAVRIPat->isChecked();
    if (!pattern) {
        unsigned int control = 0;
        if (!m_pKavri->ReadASICReg(kAsicControl, control, m_asicMask, false, false)) {
            Log(QStringLiteral("Checking for ASIC idle mode by reading h6900 failed"));
            return false;
        }
        if (control & 1) {
            if (!m_pKavri->WriteASICReg(kAsicControl, control & ~1u, m_asicMask, false)) {
                Log(QStringLiteral("ASIC was not in idle mode. Set ASIC back to idle failed"));
                return false;
            }
            Log(QStringLiteral("Set ASIC to idle mode succeeded"));
        }
    }
    const unsigned short mode = scienceModeWord(m_acqLink, m_pUi->rdFast->isChecked(), pattern,
                                                m_pUi->chkDualPipe->isChecked());
    switch (m_acqLink) {
    case KAVRI_IF_UART: {
        short buffers = 0;
        if (!m_pCLGrabber->ConfigScienceInterface(m_pKavri, mode, m_dcfFile, kCameraLinkLineWord, m_frameX,
                                                  m_frameY, &buffers, m_kavriMask)) {
            Log(QStringLiteral("Configuring camlink science interface failed: ") + m_pCLGrabber->GetLastErrString());
            return false;
        }
        Log(QStringLiteral("Allocated camera link frame buffers: ") + QString::number(buffers));
        m_pUi->txtCLBuffer->setText(QString::number(buffers));
        break;
    }
    case KAVRI_IF_GIGE: {
        int receiveKB = 0;
        if (!m_pGigeGrabber->ConfigScienceInterface(m_pKavri, mode, m_framePixels, kSciencePort, receiveKB,
                                                    m_kavriMask)) {
            Log(m_pGigeGrabber->m_errorString);
            return false;
        }
        m_pUi->txtCLBuffer->setText(QString::number(m_pGigeGrabber->m_nRingFrames));
        Log(QStringLiteral("Configure GigE science data interface succeeded"));
        break;
    }
    case KAVRI_IF_USB: {
        const short buffers = m_pUi->txtUSBBuf->text().toShort();
        if (buffers == 0) {
            Log(QStringLiteral("Invalid USB buffer size"));
            return false;
        }
        if (!m_pKavri->ConfigureUSBScienceInterface(mode, buffers, m_framePixels, m_kavriMask,
                                                    m_pUi->chkSciDebug->isChecked())) {
            Log(QStringLiteral("Configure USB science interface failed: ") + m_pKavri->ErrorString());
            return false;
        }
        m_pUi->txtCLBuffer->setText(QString::number(buffers));
        Log(QStringLiteral("Configure USB science interface succeeded"));
        break;
    }
    default:
        break;
    }
    m_pUi->txtCLBuffer->repaint();
    return true;
}

int MainWindow::TriggerImageAcquisition(int timeoutMs)
{
    Log(QStringLiteral("Trigger image acquisition and wait for science data..."));
    if (m_pUi->chkKAVRIPat->isChecked()) {
        unsigned int trigger = 1;
        if (m_acqLink != KAVRI_IF_GIGE && m_acqLink != KAVRI_IF_USB) {
            if (!m_pKavri->ReadKAVRIReg(kCameraLinkScience, trigger, m_kavriMask)) {
                Log(QStringLiteral("Reading KAVRI h01c0 to get ready to send KAVRI dummy data failed"));
                return 2;
            }
            trigger |= 0x10;
        }
        if (!m_pKavri->WriteKAVRIReg(patternTriggerRegister(m_acqLink), trigger, m_kavriMask)) {
            Log(QStringLiteral("Triggering KAVRI test pattern frames failed"));
            return 2;
        }
        if (m_acqLink == KAVRI_IF_USB)
            return 0; // the first frame is awaited by the fetch alone
    } else {
        const unsigned short start =
            asicStartWord(m_pUi->chkLineBoundary->isChecked(), m_pUi->chkOverwriteAcq->isChecked());
        if (m_pUi->chkExternalTrigger->isChecked()) {
            if (!m_pKavri->WriteKAVRIReg(kTriggerArm, 1, m_kavriMask)) {
                Log(QStringLiteral("Writing KAVRI 0x01f0 with value 1 failed"));
                return 2;
            }
            if (!m_pKavri->WriteKAVRIReg(kTriggerAddress, kAsicControl, m_kavriMask)) {
                Log(QStringLiteral("Writing ASIC register address 0x6900 to KAVRI 0x01f1 failed"));
                return 2;
            }
            if (!m_pKavri->WriteKAVRIReg(kTriggerWord, start, m_kavriMask)) {
                Log(QStringLiteral("Writing KAVRI 0x01f2 failed"));
                return 2;
            }
        } else if (!m_pKavri->WriteASICReg(kAsicControl, start, m_asicMask, false)) {
            Log(QStringLiteral("Writing ASIC address h6900 with value 0x8001 failed"));
            return 2;
        }
    }

    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (m_acqLink == KAVRI_IF_UART) {
            if (m_pCLGrabber->FramesAvailable() > 0)
                return 0;
        } else if (m_acqLink == KAVRI_IF_GIGE) {
            // The stop check serves events, and with them the grabber may take
            // in a frame or part of one; the socket wait sees only bytes still to come.
            if (m_pGigeGrabber->AvailableFrames() > 0 || m_pGigeGrabber->PartialFrameBytes() > 0 ||
                m_pGigeGrabber->IsScienceDataAvailable(1))
                return 0;
        } else if (m_acqLink == KAVRI_IF_USB) {
            if (m_pKavri->AvailableUSBScienceData() != 0)
                return 0;
            BusyState::serveEventsFor(2);
        }
        const int stopped = GUI_IsAcquistionStopped(true);
        if (stopped != 0)
            return stopped;
        if (waited.elapsed() > timeoutMs) {
            Log(QStringLiteral("Waiting for available science data timeout!"));
            return 2;
        }
    }
}

bool MainWindow::storeFrame(const unsigned short* pixels, const QString& fileBase, const FitsHeader& header,
                            bool writeFits)
{
    if (writeFits) {
        if (!WriteFitsFilePushort(fileBase + QStringLiteral(".fits"), m_frameX, m_frameY, pixels, header)) {
            Log(QStringLiteral("Write fits file failed"));
            Log(m_fitsWriteError);
            return false;
        }
        return true;
    }
    if (!m_pFrameBuffer) {
        Log(QStringLiteral("No frame buffer for the frame"));
        return false;
    }
    std::memcpy(m_pFrameBuffer, pixels, size_t(m_framePixels) * sizeof(unsigned short));
    return true;
}

bool MainWindow::GetScienceData(long timeoutMs, QString fileBase, FitsHeader& header, bool writeFits, bool showFrame)
{
    if (GUI_IsAcquistionStopped(true) != 0)
        return false;
    QElapsedTimer waited;
    waited.start();
    switch (m_acqLink) {
    case KAVRI_IF_GIGE: {
        while (m_pGigeGrabber->AvailableFrames() == 0) {
            if (GUI_IsAcquistionStopped(true) != 0)
                return false;
            if (waited.elapsed() > timeoutMs) {
                Log(QStringLiteral("GigE timeout, no available frames"));
                return false;
            }
            GUI_ReportHxRGFrameCounter(-1, 0);
            m_pGigeGrabber->IsScienceDataAvailable(1); // takes in what arrived
        }
        // The ring slot is written straight into the file.
        const auto* frame = reinterpret_cast<const unsigned short*>(m_pGigeGrabber->GetNextFrameAsync());
        if (!frame) {
            Log(QStringLiteral("Invalid pointer for image frame"));
            return false;
        }
        return storeFrame(frame, fileBase, header, writeFits);
    }
    case KAVRI_IF_UART: {
        int available = m_pCLGrabber->FramesAvailable();
        if (available == 0) {
            available = m_pCLGrabber->FramesAvailable();
            waited.restart();
            Log(QStringLiteral("Get Science data wait...."));
        }
        while (available == 0) {
            if (GUI_IsAcquistionStopped(true) != 0)
                return false;
            if (waited.elapsed() > timeoutMs) {
                Log(QStringLiteral("Camera Link timeout, no available frames"));
                return false;
            }
            available = m_pCLGrabber->FramesAvailable();
            GUI_ReportHxRGFrameCounter(-1, available);
        }
        // The grabber's save replaces a file of that name: ask first.
        const QString tiffFile = fileBase + QStringLiteral(".tif");
        const QString taken = frameFileTakenLine(tiffFile);
        if (!taken.isEmpty()) {
            Log(taken);
            return false;
        }
        // The grabber's answer when frames were overwritten is no frame, and
        // its buffer is sized by the DCF, not by the configured frame.
        const unsigned short* frame = m_pCLGrabber->GetNextFrameAsync(tiffFile, showFrame);
        if (!frame) {
            Log(QStringLiteral("Invalid pointer for image frame"));
            const QString why = m_pCLGrabber->GetLastErrString();
            if (!why.isEmpty())
                Log(why);
            return false;
        }
        const int64_t needed = int64_t(m_framePixels) * int64_t(sizeof(unsigned short));
        if (m_pCLGrabber->FrameBufferBytes() < needed) {
            Log(QStringLiteral("Invalid frame: the Camera Link buffer holds %1 bytes, the frame needs %2")
                    .arg(m_pCLGrabber->FrameBufferBytes())
                    .arg(needed));
            return false;
        }
        if (!m_pCLGrabber->LastFrameSaved()) {
            Log(QStringLiteral("Saving ") + fileBase + QStringLiteral(".tif failed: ") +
                m_pCLGrabber->GetLastErrString());
            return false;
        }
        return storeFrame(frame, fileBase, header, writeFits);
    }
    case KAVRI_IF_USB: {
        while (m_pKavri->AvailableUSBScienceData() == 0) {
            if (GUI_IsAcquistionStopped(true) != 0)
                return false;
            if (waited.elapsed() > timeoutMs) {
                Log(QStringLiteral("USB timeout, no available frames"));
                return false;
            }
            BusyState::serveEventsFor(2);
            GUI_ReportHxRGFrameCounter(-1, 0);
        }
        std::unique_ptr<unsigned short[]> frame(new (std::nothrow) unsigned short[m_framePixels]);
        if (!frame) {
            Log(QStringLiteral("Allocating a buffer of %1 pixels for the frame failed").arg(m_framePixels));
            return false;
        }
        const long read = m_pKavri->GetUSBScienceData(timeoutAsInt(timeoutMs), long(m_framePixels), frame.get());
        if (read != long(m_framePixels)) {
            Log(QStringLiteral("Invalid frame: Recevied ") + QString::number(read) + QStringLiteral(" pixels. ") +
                m_pKavri->ErrorString());
            return false;
        }
        return storeFrame(frame.get(), fileBase, header, writeFits);
    }
    default:
        return true;
    }
}

int MainWindow::GUI_IsAcquistionStopped(bool report)
{
    QCoreApplication::processEvents();
    if (!m_bHalt)
        return 0;
    if (report)
        Log(QStringLiteral("Halt button pressed. Acquisition will stop after the current frame is completed, wait..."));
    if (m_bTestPattern) {
        const unsigned short reg = patternTriggerRegister(m_acqLink);
        if (!m_pKavri->WriteKAVRIReg(reg, 0, m_kavriMask)) {
            Log(QStringLiteral("Stop pattern by writing ") + hexDisplay(reg) + QStringLiteral(" with 0 failed: ") +
                m_pKavri->ErrorString());
            return 2;
        }
    } else if (!m_pKavri->WriteASICReg(kAsicControl, 0x8000, m_asicMask, false)) {
        Log(QStringLiteral("Stop acquisition by writing h6900 with value 0x8000 failed: ") + m_pKavri->ErrorString());
        return 2;
    }
    // The frame in progress finishes meanwhile.
    BusyState::serveEventsFor(timeoutAsInt(stopWaitMs(m_rampConfig)));
    if (m_acqLink == KAVRI_IF_UART && m_pCLGrabber && !m_pCLGrabber->StopAsyncCapture()) {
        Log(QStringLiteral("Stop Async Capture failed"));
        return 2;
    }
    if (report)
        Log(QStringLiteral("Acquisition stopped"));
    return 1;
}

void MainWindow::GUI_ReportHxRGFrameCounter(long acquired, long available)
{
    if (acquired >= 0)
        m_pUi->txtAcqFrms->setText(QString::number(acquired));
    if (available < 0) {
        if (m_acqLink == KAVRI_IF_UART && m_pCLGrabber)
            available = m_pCLGrabber->FramesAvailable();
        else if (m_acqLink == KAVRI_IF_GIGE && m_pGigeGrabber)
            available = m_pGigeGrabber->AvailableFrames();
        else if (m_acqLink == KAVRI_IF_USB)
            available = m_pKavri->AvailableUSBImages();
    }
    m_pUi->txtAvailableCLFrms->setText(QString::number(available));
}

void MainWindow::on_btnHalt_clicked()
{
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
