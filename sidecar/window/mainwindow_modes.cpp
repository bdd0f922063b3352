// The short acquisition modes: single frame, CDS and CDS noise, with the
// steps they share with the ramp (the image name and the set-up through the
// configuration or test-pattern button).
#include "window/mainwindow.h"

#include "fitsimage.h"
#include "kavriinterface.h"
#include "mainwindowform.h"
#include "services/acquisitiontimeouts.h"
#include "services/frameanalysis.h"
#include "services/patternrule.h"
#include "services/shortmodes.h"
#include "services/utility.h"

namespace {
const char* const kResultProperty = "uvalue";
} // namespace

bool MainWindow::runSetup(void (MainWindow::*slot)(), QPushButton* button, const QString& failedText)
{
    const QString errorBefore = m_pKavri->ErrorString();
    m_lastLogged.clear();
    (this->*slot)();
    if (button->property(kResultProperty).toInt() == 1)
        return true;
    if (!failedText.isEmpty()) {
        // A set-up that refused its own input leaves the library's text of
        // some earlier failure; its own last line says why.
        const QString libraryText = m_pKavri->ErrorString();
        const bool libraryFailed = libraryText != errorBefore || m_lastLogged.isEmpty();
        Log(failedText + (libraryFailed ? libraryText : m_lastLogged));
    }
    return false;
}

bool MainWindow::configureForAcquisition(const QString& patternFailedText, const QString& configFailedText)
{
    if (m_pUi->chkKAVRIPat->isChecked())
        return runSetup(&MainWindow::on_btnSeTestPat_clicked, m_pUi->btnSeTestPat, patternFailedText);
    if (m_pUi->chkAutoConfig->isChecked())
        return runSetup(&MainWindow::on_btnSetConfig_clicked, m_pUi->btnSetConfig, configFailedText);
    return true; // the ASIC keeps its present configuration
}

bool MainWindow::startShortMode(const ShortMode& mode, const QString& kind, ShortModeStart& start)
{
    Log(mode.opening, true);
    start.base = Utility::CreateImageFileName(m_pUi->txtImgPath->text().trimmed(), kind);
    if (start.base.isEmpty()) {
        Log(QStringLiteral("Creating fits file name failed"));
        return false;
    }
    Log(mode.preset);
    m_pUi->txtRamp->setText(QString::number(mode.ramps));
    m_pUi->txtReset->setText(QString::number(mode.resets));
    m_pUi->txtRead->setText(QString::number(mode.reads));
    m_pUi->txtGroup->setText(QString::number(mode.groups));
    m_pUi->txtDrop->setText(QString::number(mode.drops));
    if (m_pUi->chkKAVRIPat->isChecked())
        m_pUi->txtNumPat->setText(QString::number(mode.patternFrames));
    // The single frame logs nothing more when its set-up fails.
    const bool single = &mode == &singleFrameMode();
    if (!configureForAcquisition(single ? QString() : QStringLiteral("Set Test Pattern parameters failed: "),
                                 single ? QString() : QStringLiteral("Set CDS parameters failed: ")))
        return false;
    start.header = CreateFitsHeader();
    const ShortModeTimeouts timeouts = shortModeTimeouts(m_rampConfig, &mode == &cdsNoiseMode());
    start.trigger = timeouts.trigger;
    start.fifo = timeouts.fifo;
    if (m_pUi->chkSciDebug->isChecked())
        Log(QStringLiteral("TriggerTimeout=%1ms, fifoTimeout=%2ms").arg(start.trigger).arg(start.fifo));
    return ConfigureScienceInterface() && TriggerImageAcquisition(timeoutAsInt(start.trigger)) == 0;
}

bool MainWindow::AcquireSingleFrame(QString kind)
{
    ShortModeStart start;
    if (!startShortMode(singleFrameMode(), kind, start))
        return false;
    if (!GetScienceData(start.fifo, start.base, start.header, true, false))
        return false;
    Log(QStringLiteral("Reading single frame succeeded"));
    GUI_ReportHxRGFrameCounter(1, -1);
    const QString file = start.base + QStringLiteral(".fits");
    showInViewer(file);
    Log(QStringLiteral("Done"));
    if (!m_pUi->chkKAVRIPat->isChecked())
        return true;

    FitsImage<unsigned short> image;
    FitsHeader header;
    if (!image.ReadFitsFile(file.toUtf8().toStdString(), header)) {
        Log(QStringLiteral("Read KAVRI pattern image for verification failed "));
        return false;
    }
    // Frame 0 of the pattern, in the format the card sent.
    const int64_t differing =
        firstPatternMismatch(image.pixels.data(), image.pixels.size(), patternRule(m_pUi->rdFast->isChecked()));
    if (differing >= 0)
        Log(QStringLiteral("Pattern image verification failed: pixel ") + QString::number(differing));
    return true;
}

bool MainWindow::AcquireCDS(QString kind)
{
    const ShortMode& mode = cdsMode();
    ShortModeStart start;
    if (!startShortMode(mode, kind, start))
        return false;
    Log(QStringLiteral("Frame 1...."));
    if (!GetScienceData(start.trigger, start.base + mode.suffixes.at(0), start.header, true, false))
        return false;
    if (GUI_IsAcquistionStopped(true) != 0)
        return false;
    Log(QStringLiteral("Frame 2...."));
    if (!GetScienceData(start.fifo, start.base + mode.suffixes.at(1), start.header, true, false))
        return false;
    Log(QStringLiteral("Reading CDS frames succeeded"));
    GUI_ReportHxRGFrameCounter(2, -1);

    Log(QStringLiteral("Calculating CDS result..."));
    QString resultFile;
    QString err;
    const QString fits = QStringLiteral(".fits");
    if (!Analysis::GetHxrgCDS(start.base + mode.suffixes.at(0) + fits, start.base + mode.suffixes.at(1) + fits,
                              resultFile, err, QStringLiteral("CDSResult")) ||
        resultFile.isEmpty()) {
        Log(QStringLiteral("Calculating CDS failed: ") + err);
        return false;
    }
    Log(QStringLiteral("Dislay CDS result..."));
    showInViewer(resultFile);
    Log(QStringLiteral("Done"));
    return true;
}

bool MainWindow::AcquireCDSNoise(QString kind)
{
    const ShortMode& mode = cdsNoiseMode();
    ShortModeStart start;
    if (!startShortMode(mode, kind, start))
        return false;
    QStringList files;
    for (int frame = 0; frame < mode.suffixes.size(); ++frame) {
        Log(QStringLiteral("Frame %1....").arg(frame + 1));
        const QString base = start.base + mode.suffixes.at(frame);
        if (!GetScienceData(frame == 0 ? start.trigger : start.fifo, base, start.header, true, false))
            return false;
        if (GUI_IsAcquistionStopped(true) != 0)
            return false;
        files << base + QStringLiteral(".fits");
    }
    GUI_ReportHxRGFrameCounter(4, -1);
    Log(QStringLiteral("Acquiring CDS noise frames succeeded.  Calculate CDS nose, wait..."));

    QString resultFile;
    QString err;
    if (!Analysis::GetHxRGCDSNoise(files.at(0), files.at(1), files.at(2), files.at(3), resultFile, err) ||
        resultFile.isEmpty()) {
        Log(QStringLiteral("Calculating CDSNoise failed: ") + err);
        return false;
    }
    Log(QStringLiteral("Done. Display CDSNoise result ..."));
    showInViewer(resultFile);
    Log(QStringLiteral("CDSNoise acquisition is done"));
    return true;
}
