// The raw frame files: the FITS header of the HxRG keyword set and the frame
// writes.
#include "window/mainwindow.h"

#include "kavriinterface.h"
#include "mainwindowform.h"
#include "services/rawframefile.h"
#include "services/rawframeheader.h"

#include <QCoreApplication>

FitsHeader MainWindow::CreateFitsHeader()
{
    // The header facts are the exposure and ramp settings, the interface type and card number, the
    // link choice, the buffered source caption, the application version and the UTC acquisition
    // time; rawFrameHeader turns them into keywords.
    RawFrameFacts facts;
    facts.exposure = m_expConfig;
    facts.ramp = m_rampConfig;
    unsigned short card = 0;
    // The card number is written through the pointer, and card starts at 0.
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
    // Only the ok flag of the write result is returned.
    return writeRawFrame(fileName, width, height, pixels, header).ok;
}
