// The ramp mode: up the ramp or Fowler sampling with reset frames, groups and
// reads, or a series of card test-pattern frames, and the Fowler CDS.
#include "window/mainwindow.h"

#include "fitsimage.h"
#include "kavriinterface.h"
#include "mainwindowform.h"
#include "services/acquisitiontimeouts.h"
#include "services/frameanalysis.h"
#include "services/patternrule.h"
#include "services/rampnames.h"
#include "services/utility.h"

#include <QElapsedTimer>

#include <algorithm>
#include <new>

namespace {
// The frame buffer of a ramp without FITS files lives for that ramp only,
// whichever way it ends.
class RampFrameBuffer {
public:
    explicit RampFrameBuffer(unsigned short*& buffer)
        : m_buffer(buffer)
    {
    }
    ~RampFrameBuffer() { release(); }
    RampFrameBuffer(const RampFrameBuffer&) = delete;
    RampFrameBuffer& operator=(const RampFrameBuffer&) = delete;

    bool allocate(unsigned int pixels)
    {
        release();
        m_buffer = new (std::nothrow) unsigned short[pixels == 0 ? 1 : pixels];
        return m_buffer != nullptr;
    }
    void release()
    {
        delete[] m_buffer;
        m_buffer = nullptr;
    }

private:
    unsigned short*& m_buffer;
};
} // namespace

bool MainWindow::AcquireRamp()
{
    Log(QStringLiteral("Acquire Ramps ..."), true);
    if (!configureForAcquisition(QStringLiteral("Set Test Pattern parameters failed: "),
                                 QStringLiteral("Set Ramp parameters failed: ")))
        return false;
    // The folder is named for the readout the ramp runs with, which the
    // automatic configuration above may just have changed.
    const bool fowler = m_expConfig.bFowler;
    const QString base = Utility::CreateImageFileName(m_pUi->txtImgPath->text().trimmed(),
                                                      fowler ? QStringLiteral("FSRamp") : QStringLiteral("UpTheRamp"));
    if (base.isEmpty()) {
        Log(QStringLiteral("Creating fits file name failed"));
        return false;
    }
    FitsHeader header = CreateFitsHeader();

    const bool patternSeries = m_pUi->chkKAVRIPat->isChecked();
    uint32_t ramps = 1;
    uint32_t groups = 1;
    uint32_t reads = 0;
    RampTimeouts timeouts = patternSeriesTimeouts();
    if (patternSeries) {
        // The pattern set-up has accepted only 1 to 65535.
        reads = m_pUi->txtNumPat->text().toUInt();
    } else {
        ramps = m_rampConfig.nRamps;
        groups = fowler ? 2 : m_rampConfig.nGroups;
        reads = m_rampConfig.nReads;
        timeouts = rampTimeouts(m_rampConfig, fowler, m_expConfig.idleMode);
        Log(QStringLiteral("Reset=%1 Read=%2 Group=%3 Drop=%4 Ramp=%5")
                .arg(m_rampConfig.nResets)
                .arg(reads)
                .arg(groups)
                .arg(m_rampConfig.nDrops)
                .arg(ramps));
    }
    const uint32_t resetFrames = m_expConfig.bOutputResetFrames ? m_rampConfig.nResets : 0;
    const RampNames names(base, ramps, groups, reads, patternSeries);
    if (m_pUi->chkSciDebug->isChecked())
        Log(QStringLiteral("TriggerTimeout=%1ms, grpTimeout=%2ms, frmTimeout=%3ms\n")
                .arg(timeouts.trigger)
                .arg(timeouts.group)
                .arg(timeouts.frame));

    const bool writeFits = m_pUi->chkFits->isChecked();
    const bool showFrame = m_pUi->chkCLViewer->isChecked();
    RampFrameBuffer frameBuffer(m_pFrameBuffer);
    if (!writeFits && !frameBuffer.allocate(m_framePixels)) {
        Log(QStringLiteral("Allocating a frame buffer of %1 pixels failed").arg(m_framePixels));
        return false;
    }
    if (!ConfigureScienceInterface())
        return false;
    QElapsedTimer total;
    total.start();
    if (TriggerImageAcquisition(timeoutAsInt(timeouts.trigger)) != 0)
        return false;

    uint64_t counted = 0;
    bool halted = false;
    for (uint32_t r = 1; r <= ramps; ++r) {
        Log(QStringLiteral("Read Ramp %1...").arg(r));
        if (resetFrames > 0) {
            Log(QStringLiteral("Read reset frames..."));
            for (uint32_t i = 1; i <= resetFrames; ++i) {
                Log(QStringLiteral("Reset frame %1...").arg(i));
                if (!GetScienceData(timeouts.frame, names.resetName(r, i), header, writeFits, showFrame))
                    return false;
            }
        }
        for (uint32_t g = 1; g <= groups; ++g) {
            Log(QStringLiteral("Read group %1...").arg(g));
            for (uint32_t k = 1; k <= reads; ++k) {
                if ((k - 1) % 10 == 0)
                    Log(QStringLiteral("Acquiring frame %1 - %2 ...").arg(k).arg(std::min(k + 9, reads)));
                int64_t timeout = timeouts.frame;
                if (k == 1)
                    timeout = g > 1 ? timeouts.group : (resetFrames > 0 ? timeouts.frame : timeouts.trigger);
                if (!GetScienceData(timeout, names.readName(counted), header, writeFits, showFrame))
                    return false;
                // A halt skips the rest of the group; the next frame request
                // sees it again and fails, and after the last group the check
                // below fails the ramp.
                if (GUI_IsAcquistionStopped(true) != 0) {
                    halted = true;
                    break;
                }
                ++counted;
                if (counted == 1)
                    header.ClearHeader(); // only the first frames carry the keywords
            }
        }
    }
    // A halt in the last group leaves no frame request to fail, yet the set
    // is partial: no analysis or pattern check of it, and the dispatcher
    // stops the ASIC or pattern again, as after any halt.
    if (halted)
        return false;

    Log(QStringLiteral("Total time (ms) = ") + QString::number(total.elapsed()));
    if (fowler) {
        Log(QStringLiteral("Calculate CDS in fowler sampling mode..."));
        QString resultFile;
        QString err;
        const Analysis::FileNameAt nameAt = [&names](quint64 position) { return names.readName(position); };
        if (!Analysis::HxrgFowlerSamplingCDS(nameAt, names.count(), quint16(ramps), quint16(reads), resultFile,
                                             err)) {
            Log(QStringLiteral("CDS Calculation in FS mode failed: ") + err);
        } else {
            Log(QStringLiteral("Done. Display CDS result ..."));
            showInViewer(resultFile);
        }
    }
    if (!writeFits)
        frameBuffer.release();
    else if (patternSeries)
        verifyPatternSeries(names, counted);
    GUI_ReportHxRGFrameCounter(long(counted), -1);
    Log(QStringLiteral("Ramp acquisition is done"));
    return true;
}

void MainWindow::verifyPatternSeries(const RampNames& names, uint64_t frames)
{
    Log(QStringLiteral("KAVRI pattern verification...."));
    const PatternRule rule = patternRule(m_pUi->rdFast->isChecked());
    for (uint64_t j = 0; j < frames; ++j) {
        FitsImage<unsigned short> image;
        FitsHeader header;
        const QString file = names.readName(j) + QStringLiteral(".fits");
        if (!image.ReadFitsFile(file.toUtf8().toStdString(), header)) {
            Log(QStringLiteral("Read KAVRI pattern image for verification failed: frame ") + QString::number(j));
            break;
        }
        for (const QString& line : patternMismatchLines(image.pixels.data(), image.pixels.size(), rule, j))
            Log(line);
    }
    Log(QStringLiteral("Pattern verification is done"));
}
