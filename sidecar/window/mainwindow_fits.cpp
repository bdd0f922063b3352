// The raw frame files: the FITS header of the HxRG keyword set and the frame
// writes.
#include "window/mainwindow.h"

#include "fitspixelwriter.h"
#include "kavriinterface.h"
#include "mainwindowform.h"
#include "services/rawframeheader.h"

#include <QCoreApplication>

FitsHeader MainWindow::CreateFitsHeader()
{
    RawFrameFacts facts;
    facts.exposure = m_expConfig;
    facts.ramp = m_rampConfig;
    unsigned short card = 0;
    facts.connect = m_pKavri->GetCurrentInterfaceType(&card);
    facts.serialNumber = card;
    facts.cameraLink = m_pUi->rdCamLink->isChecked();
    facts.bufferedSourceCaption = m_pUi->sltBuffered->currentText();
    facts.version = QCoreApplication::applicationVersion();
    facts.acquisitionTime = QDateTime::currentDateTimeUtc();
    return rawFrameHeader(facts);
}

bool MainWindow::WriteFitsFilePushort(QString fileName, long width, long height, const unsigned short* pixels,
                                      const FitsHeader& header)
{
    // A plain disk file from the UTF-8 name, written straight from the
    // caller's buffer and never over an existing file. Without pixels the
    // image is made but no data written.
    m_fitsWriteError.clear();
    if (width < 0 || height < 0 || width > 0xFFFFFFFFL || height > 0xFFFFFFFFL) {
        m_fitsWriteError = QStringLiteral("Invalid frame size %1 x %2").arg(width).arg(height);
        return false;
    }
    const std::string file = fileName.toUtf8().toStdString();
    const std::vector<uint32_t> axes = {uint32_t(width), uint32_t(height)};
    const FitsWriteResult result =
        pixels ? WriteFitsPixels(file, pixels, axes, header) : WriteFitsImageWithoutPixels(file, axes, header);
    if (!result.ok)
        m_fitsWriteError = QString::fromStdString(result.error);
    return result.ok;
}
