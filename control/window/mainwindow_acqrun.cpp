// The acquisition run: Acquire, the exposures, the trigger, the frame fetch
// on each link, the stop check and the frame files. An acquisition holds the
// window busy: while it serves events only Stop and the log take input, and
// the window refuses to close. The group, the link and the file settings are
// taken once when Acquire is pressed.
#include "mainwindow.h"

#include "busyguard.h"
#include "dialogs.h"
#include "framefile.h"
#include "kavriinterface.h"
#include "science/gigeframegrabber.h"
#include "science/matroxsolios.h"
#include "services/acqrun.h"
#include "services/cameralinkimage.h"
#include "services/framefilewriter.h"
#include "services/framenames.h"
#include "services/kavriglobal.h"
#include "services/utility.h"
#include "ui_mainwindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <functional>

namespace {

constexpr uint16_t kCameraLinkConfig = 0x01C0;
constexpr uint16_t kGigePatternStart = 0x01D1;
constexpr uint16_t kUsbPatternStart = 0x01E1;
constexpr uint32_t kNotDefined = 0xFFFFFF;
constexpr int kUsbPollMs = 2;

QString hex4(uint32_t value) { return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')); }

uint16_t unsigned16(const QString& text) { return text.trimmed().toUShort(); }

} // namespace

void MainWindow::on_btnAcquire_clicked()
{
    Ui_MainWindow& ui = *m_pUi;
    // A click delivered while an acquisition serves events starts nothing.
    BusyGuard busy(*m_busy, {ui.btnStopAcq, ui.txtLog});
    if (!busy.active())
        return;
    runAcquisition();
}

void MainWindow::runAcquisition()
{
    Ui_MainWindow& ui = *m_pUi;
    const uint16_t extra = ui.txtExtraPixels->text().toUShort();
    if ((extra != 0 || ui.chkGuide->isChecked()) && ui.rdCamLink->isChecked()) {
        dialogs().information(this, QStringLiteral("Warning"),
                              QStringLiteral("It is not recommended to use CamLink interface for guide mode or "
                                             "extra pixels acquisition"));
        return;
    }
    if (!cardIsCurrent()) {
        Log(QStringLiteral("No communication interface available"), true);
        return;
    }
    const KAVRI_Global::AcqParam* group = chosenGroup();
    if (!group) { // an empty box, or a typed entry that names no group
        Log(QStringLiteral("Invalid acquisition code type. No entry available in the parameter list"), true);
        return;
    }
    m_acqGroup = *group;
    m_acqLink = checkedLink();
    const KAVRI_Global::AcqParam& g = m_acqGroup;
    if (!g.trgDest && !ui.chkKAVRI1->isChecked()) {
        Log(QStringLiteral("WARNING: KAVRI1 must be selected for KAVRI test pattern acquisition"));
        return;
    }
    Log(QStringLiteral("Code Type: ") + ui.AcqSelect->currentText(), true);
    ui.btnStopAcq->setProperty("bStopAcqFlag", false);

    const QString cardText = GetKAVRIString();
    const qint64 exposures = ui.txtRamp->text().trimmed().toLongLong();
    int triggerTimeoutMs = 0;
    int frameTimeoutMs = 0;
    int64_t frames = 0;
    if (!g.trgDest) {
        Log(QStringLiteral("Start test pattern acquisition from ") + cardText + QStringLiteral("..."));
        frames = uint16_t(ConfigKAVRITestPattern(triggerTimeoutMs, frameTimeoutMs));
    } else {
        Log(QStringLiteral("Start image acquisition from ASIC ") + QString::number(m_asicMask) +
            QStringLiteral("..."));
        frames = ConfigASICRamp(triggerTimeoutMs, frameTimeoutMs);
    }
    if (frames <= 0 || exposures <= 0) {
        Log(QStringLiteral("Invalid total number of read frames / exposures"));
        return;
    }
    if (!VerifyGuideModeParams())
        Log(QStringLiteral("Warning: Guide window configuration failed!"));

    GuideFields guide;
    guide.width = ui.txtGuideX->text();
    guide.height = ui.txtGuideY->text();
    guide.reads = ui.txtGuideReads->text();
    guide.start = ui.txtGuideStart->text();
    guide.between = ui.txtGuideRows->text();
    guide.endWindow = ui.chkGuideEnd->isChecked();
    FrameFileSettings fileSettings;
    fileSettings.sortMode = g.sortMode;
    fileSettings.sortChans = g.sortChans;
    fileSettings.sciHeaders = g.sciHeaders;
    fileSettings.guide = GuideLayout::FromFields(guide, m_guidePixels, ui.chkSaveGuide->isChecked());
    m_frameWriter = std::make_unique<FrameFileWriter>(fileSettings);

    // Both below 2^63: one frame of one exposure names the single-frame form.
    const QString prefix = frames * exposures == 1 ? QStringLiteral("SingleFrame") : ui.FileName_Prefix->text().trimmed();
    const QString base = Utility::CreateImageFileName(ui.txtDatapath->text().trimmed(), prefix);
    if (base.isEmpty()) {
        Log(QStringLiteral("Creating image file name failed ") + base + QStringLiteral(" failed"));
        return;
    }
    if (m_acqLink == ScienceLink::CameraLink) {
        QString err;
        if (!Utility::UpdateDCFFile(m_dcfFile, m_clWidth, m_clHeight, err)) {
            Log(err);
            return;
        }
    }
    QVector<unsigned int> before;
    if (!m_pKavri->GetKavriFIFOErrCounter(before, m_kavriMask)) {
        Log(QStringLiteral("Reading ") + cardText + QStringLiteral(" error counters failed.") +
            m_pKavri->ErrorString());
        return;
    }
    if (m_acqLink == ScienceLink::GigE && !m_pGigeGrabber)
        m_pGigeGrabber = new GigeFrameGrabber(false, nullptr);
    if (m_acqLink == ScienceLink::CameraLink && !m_pCLGrabber)
        m_pCLGrabber = new MatroxSolios();

    bool ok = AcquireRamp(base, triggerTimeoutMs, frameTimeoutMs);
    if (!RestoreKAVRIPatternFFO())
        ok = false;
    if (g.trgDest && g.trgDefVal != kNotDefined) {
        if (m_pKavri->WriteASICReg(g.trgAddr, g.trgDefVal, m_asicMask, false)) {
            Log(QStringLiteral("Setting ASIC to default operation mode succeeded"));
        } else {
            Log(QStringLiteral("Setting to default mode failed. ") + m_pKavri->ErrorString());
            ok = false;
        }
    }
    switch (m_acqLink) {
    case ScienceLink::GigE:
        m_pGigeGrabber->CloseScienceInterface(m_kavriMask);
        delete m_pGigeGrabber;
        m_pGigeGrabber = nullptr;
        break;
    case ScienceLink::Usb:
        m_pKavri->CloseUSBScienceInterface(m_kavriMask);
        break;
    case ScienceLink::CameraLink:
        m_pCLGrabber->StopAsyncCapture();
        m_pCLGrabber->CloseSoliosCard();
        delete m_pCLGrabber;
        m_pCLGrabber = nullptr;
        m_pKavri->WriteKAVRIReg(kCameraLinkConfig, 0, m_kavriMask); // the output off; nothing to do on failure
        break;
    case ScienceLink::None:
        break;
    }
    m_frameWriter.reset();
    m_usbFrame = {};
    m_clImage = {};

    QVector<unsigned int> after;
    if (!m_pKavri->GetKavriFIFOErrCounter(after, m_kavriMask)) {
        Log(QStringLiteral("Reading ") + cardText + QStringLiteral(" error counters failed.") +
            m_pKavri->ErrorString());
        if (!ok)
            Log(QStringLiteral("Exposure acquisition failed"));
        return;
    }
    const QStringList& counterNames = queryFirmwareKind() == KAVRI_ASIC_SIDECAR
                                          ? KAVRI_Global::SIDECAR_ERRCNT_NAMES
                                          : KAVRI_Global::ACADIA_ERR_NAMES;
    const CounterReport report = CompareErrorCounters(before, after, counterNames, cardText);
    for (const QString& line : report.log)
        Log(line);
    if (!report.changed && !ok)
        Log(QStringLiteral("Exposure acquisition failed"));
}

bool MainWindow::AcquireRamp(QString base, int triggerTimeoutMs, int frameTimeoutMs)
{
    QStringList asicNames;
    uint32_t blockSize = 0;
    if (!ConfigureScienceInterface(asicNames, blockSize))
        return false;
    Ui_MainWindow& ui = *m_pUi;
    const KAVRI_Global::AcqParam& g = m_acqGroup;
    const auto n = uint16_t(asicNames.size());
    const bool tiff = ui.rdTiff->isChecked();
    const bool view = ui.chkImgViewer->isChecked();
    const bool clView = ui.chkCLViewer->isChecked();
    const qint64 exposures = ui.txtRamp->text().toLongLong();
    const uint16_t resets = ui.Send_Reset_Data->isChecked() ? unsigned16(ui.txtReset->text()) : 0;
    const int64_t readFrames = int64_t(unsigned16(ui.txtGroup->text())) * unsigned16(ui.txtRead->text());
    const FrameNames names(base, exposures, readFrames);

    const QString script = ResolveSyncScript(g.syncScript, m_acquireConfigFile);
    const auto loadSyncScript = [&]() {
        if (!m_pKavri->DownloadSingleFile(script, m_kavriMask, m_asicMask, false)) {
            Log(QStringLiteral("Loading sync file ") + script + QStringLiteral(" failed. ") + m_pKavri->ErrorString());
            return false;
        }
        Log(QStringLiteral("Loading sync file ") + script + QStringLiteral(" succeeded"));
        return true;
    };
    const bool syncPerAcquisition = !script.isEmpty() && ui.rdSyncAcq->isChecked();
    const bool syncPerExposure = !script.isEmpty() && ui.rdSyncExp->isChecked();
    if (syncPerAcquisition && !loadSyncScript())
        return false;

    QElapsedTimer total;
    total.start();
    QElapsedTimer progress;
    progress.start();
    const int timeoutMs = qMax(triggerTimeoutMs, frameTimeoutMs);
    const auto logProgress = [&](const char* kind, int64_t k) {
        if (k == 1 || progress.elapsed() >= 1) {
            Log(QStringLiteral("Start to acquire ") + QLatin1String(kind) + QStringLiteral(" frame ") +
                QString::number(k - 1) + QStringLiteral("..."));
            progress.restart();
        }
    };
    for (qint64 e = 0; e < exposures; ++e) {
        if (syncPerExposure && !loadSyncScript())
            return false;
        Log(QStringLiteral("Acquire exposure ") + QString::number(e) + QStringLiteral(" .... "));
        if (TriggerImageAcquisition(triggerTimeoutMs, true) != 0)
            return false;
        for (int64_t k = 1; k <= resets; ++k) {
            logProgress("reset", k);
            if (!GetScienceData(timeoutMs, names.ResetFrame(e + 1, k), tiff, clView, n, uint16_t(blockSize)) ||
                GUI_IsAcquistionStopped() != 0)
                return false;
            if (k == 1 && view)
                showFirstFrame(names.ResetFrame(e + 1, 1), n);
        }
        for (int64_t j = 1; j <= readFrames; ++j) {
            logProgress("read", j);
            if (!GetScienceData(timeoutMs, names.ReadFrame(e + 1, j), tiff, clView, n, uint16_t(blockSize)) ||
                GUI_IsAcquistionStopped() != 0)
                return false;
            if (j == 1 && view && resets == 0)
                showFirstFrame(names.ReadFrame(e + 1, 1), n);
        }
    }
    Log(QStringLiteral("Exposure acquisition succeeded. Total time: ~") + QString::number(total.elapsed() / 1000) +
        QStringLiteral("s"));
    if (!g.trgDest && (n == 1 || ui.chkProcessMultiSciData->isChecked()))
        for (const QString& line : CheckPatternFiles(names, exposures, readFrames, asicNames))
            Log(line);
    return true;
}

int MainWindow::TriggerImageAcquisition(int timeoutMs, bool /*trigger*/)
{
    const KAVRI_Global::AcqParam& g = m_acqGroup;
    if (g.trgDest) {
        if (!m_pKavri->WriteASICReg(g.trgAddr, g.trgVal, m_asicMask, false)) {
            Log(QStringLiteral("Triggering image acquisition failed ") + m_pKavri->ErrorString());
            return 2;
        }
        Log(QStringLiteral("Triggering image acquisition succeeded"));
    } else {
        Log(QStringLiteral("Trigger KAVRI test pattern readout..."));
        unsigned int word = 1;
        if (m_acqLink == ScienceLink::CameraLink) {
            if (!m_pKavri->ReadKAVRIReg(kCameraLinkConfig, word, m_kavriMask)) {
                Log(QStringLiteral("Reading ") + GetKAVRIString() +
                    QStringLiteral(" h01c0 to get ready to send KAVRI dummy data failed"));
                return 2;
            }
            word |= 0x10;
        }
        if (g.testPatternMode() == KAVRI_Global::TestPattern::PortFifo) {
            const uint16_t reg = m_acqLink == ScienceLink::GigE ? kGigePatternStart
                                 : m_acqLink == ScienceLink::Usb ? kUsbPatternStart
                                                                 : kCameraLinkConfig;
            if (!m_pKavri->WriteKAVRIReg(reg, word, m_kavriMask)) {
                Log(QStringLiteral("Triggering ") + GetKAVRIString() +
                    QStringLiteral(" test pattern by writing KAVRI register failed"));
                return 2;
            }
        }
        if (m_acqLink == ScienceLink::Usb)
            return 0; // the frames' own waits follow
    }
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        switch (m_acqLink) {
        case ScienceLink::CameraLink:
            if (m_pCLGrabber->FramesAvailable() > 0)
                return 0;
            break;
        case ScienceLink::GigE:
            // The stop check serves events, and with them the grabber may take
            // in a frame or part of one; the socket wait sees only bytes still to come.
            if (m_pGigeGrabber->AvailableFrames() > 0 || m_pGigeGrabber->PartialFrameBytes() > 0 ||
                m_pGigeGrabber->IsScienceDataAvailable(1))
                return 0;
            break;
        case ScienceLink::Usb:
            if (m_pKavri->AvailableUSBScienceData() != 0)
                return 0;
            QThread::msleep(kUsbPollMs);
            break;
        case ScienceLink::None:
            return 0;
        }
        const int stopped = GUI_IsAcquistionStopped();
        if (stopped != 0)
            return stopped;
        if (clock.elapsed() > timeoutMs) {
            Log(QStringLiteral("After triggering, no available science data. Timeout!"));
            return 2;
        }
    }
}

int MainWindow::GUI_IsAcquistionStopped()
{
    QCoreApplication::processEvents();
    Ui_MainWindow& ui = *m_pUi;
    if (!ui.btnStopAcq->property("bStopAcqFlag").toBool())
        return 0;
    Log(QStringLiteral("Stop button pressed. Acquisition will stop after the current frame is completed, wait..."));
    const KAVRI_Global::AcqParam& g = m_acqGroup;
    const auto cannotStop = [&ui, this](const QString& line) {
        Log(line);
        ui.btnStopAcq->setProperty("bStopAcqFlag", false);
        return 2;
    };
    if (g.trgDest) {
        if (g.stopVal == kNotDefined)
            return cannotStop(QStringLiteral("The parameter (stopval) for stopping exposure is not defined in ") +
                              m_acquireConfigFile);
        if (!m_pKavri->WriteASICReg(g.trgAddr, g.stopVal, m_asicMask, false))
            return cannotStop(QStringLiteral("Stopping acquisition by writing ASIC 0x") + hex4(g.trgAddr) +
                              QStringLiteral(" with 0x") + hex4(g.stopVal) + QStringLiteral(" failed: ") +
                              m_pKavri->ErrorString());
    } else {
        const uint16_t reg = m_acqLink == ScienceLink::GigE ? kGigePatternStart
                             : m_acqLink == ScienceLink::Usb ? kUsbPatternStart
                                                             : kCameraLinkConfig;
        if (!m_pKavri->WriteKAVRIReg(reg, 0, m_kavriMask))
            return cannotStop(QStringLiteral("Stopping pattern by writing ") + GetKAVRIString() +
                              QStringLiteral(" 0x") + hex4(reg) + QStringLiteral(" with 0 failed: ") +
                              m_pKavri->ErrorString());
    }
    // The frame in flight finishes meanwhile; the window stays painted.
    BusyState::serveEventsFor(int(g.timeout) + 500);
    if (m_acqLink == ScienceLink::CameraLink && m_pCLGrabber && !m_pCLGrabber->StopAsyncCapture())
        return cannotStop(QStringLiteral("Stopping solios frame grabber Async Capture failed"));
    Log(QStringLiteral("Acquisition stopped"));
    return 1;
}

bool MainWindow::GetScienceData(long timeoutMs, QString name, bool tiff, bool clViewer, uint16_t nAsics,
                                uint16_t blockSize)
{
    if (GUI_IsAcquistionStopped() != 0)
        return false;
    // Waits until `ready` holds, with the stop check on every pass.
    const auto waitFor = [&](const std::function<bool()>& ready, int sleepMs, const char* timeoutText) {
        QElapsedTimer clock;
        clock.start();
        while (!ready()) {
            if (sleepMs > 0)
                QThread::msleep(sleepMs);
            if (GUI_IsAcquistionStopped() != 0)
                return false;
            if (clock.elapsed() > timeoutMs) {
                Log(QLatin1String(timeoutText));
                return false;
            }
        }
        return true;
    };
    switch (m_acqLink) {
    case ScienceLink::GigE: {
        if (!waitFor([this] { return m_pGigeGrabber->AvailableFrames() != 0; }, 0, "GigE timeout, no available frames"))
            return false;
        char* frame = m_pGigeGrabber->GetNextFrameAsync();
        if (!frame) {
            Log(QStringLiteral("Invalid image acquired from GigE interface. Null pointer!"));
            return false;
        }
        return writeFrame(name, reinterpret_cast<uint16_t*>(frame), m_framePixels, nAsics, blockSize);
    }
    case ScienceLink::CameraLink: {
        if (!waitFor([this] { return m_pCLGrabber->FramesAvailable() != 0; }, 0,
                     "Camera Link timeout, no available frames"))
            return false;
        const QString tiffFile = tiff ? name + QStringLiteral(".tif") : QString();
        // The grabber's save replaces a file of that name: ask first.
        const QString taken = tiff ? frameFileTakenLine(tiffFile) : QString();
        if (!taken.isEmpty()) {
            Log(taken);
            return false;
        }
        unsigned short* frame = m_pCLGrabber->GetNextFrameAsync(tiffFile, clViewer);
        if (!frame || (tiff && !m_pCLGrabber->LastFrameSaved())) {
            Log(QStringLiteral("Camera Link frame ") + name + QStringLiteral(" failed: ") +
                m_pCLGrabber->GetLastErrString());
            return false;
        }
        if (tiff)
            return true;
        QString problem;
        const CameraLinkFrame clFrame{m_clWidth, m_acqGroup.camLinkOverhead};
        if (!CopyCameraLinkImage(frame, m_pCLGrabber->FrameBufferBytes(), clFrame, m_imgWidth, m_imgHeight, m_clImage,
                                 problem))
            Log(QStringLiteral("Camera Link frame ") + name + QStringLiteral(": ") + problem);
        return WriteFitsFilePushort(name, m_imgWidth, m_imgHeight, m_clImage.data(), m_clImage.size()) &&
               problem.isEmpty();
    }
    case ScienceLink::Usb: {
        if (!waitFor([this] { return m_pKavri->AvailableUSBScienceData() != 0; }, kUsbPollMs,
                     "USB timeout, no available frames"))
            return false;
        m_usbFrame.resize(m_framePixels);
        const long got = m_pKavri->GetUSBScienceData(int(timeoutMs), long(m_framePixels), m_usbFrame.data());
        if (got != long(m_framePixels)) {
            Log(QStringLiteral("Invalid frame. Received number of pixels: ") + QString::number(got));
            return false;
        }
        return writeFrame(name, m_usbFrame.data(), m_framePixels, nAsics, blockSize);
    }
    case ScienceLink::None:
        break;
    }
    return true;
}

bool MainWindow::writeFrame(const QString& name, uint16_t* frame, size_t framePixels, uint16_t nAsics,
                            uint16_t blockSize)
{
    FrameShape shape;
    shape.imageWidth = m_imgWidth;
    shape.imageHeight = m_imgHeight;
    shape.nAsics = nAsics;
    shape.blockSize = blockSize;
    shape.splitAsics = m_pUi->chkProcessMultiSciData->isChecked();
    QStringList log;
    const bool ok = m_frameWriter->WriteFrame(name, frame, framePixels, shape, log);
    for (const QString& line : log)
        Log(line);
    return ok;
}

bool MainWindow::WriteFitsFilePushort(QString name, long width, long height, uint16_t* data, size_t dataPixels)
{
    QStringList log;
    const bool ok = m_frameWriter->Write(name, uint32_t(width), uint32_t(height), data, dataPixels, log);
    for (const QString& line : log)
        Log(line);
    return ok;
}
