// The Data Acquisition tab: the acquisition groups, the size fields, the
// buffer figures of the chosen link, the guide-window check, the viewer and
// Stop buttons. The set-up and the run are mainwindow_acqsetup.cpp and
// mainwindow_acqrun.cpp.
#include "mainwindow.h"

#include "kavriinterface.h"
#include "science/matroxsolios.h"
#include "services/acqparamfile.h"
#include "services/framenames.h"
#include "ui_mainwindow.h"
#include "viewerlauncher.h"

void MainWindow::on_btnFresh_clicked()
{
    Ui_MainWindow& ui = *m_pUi;
    // Only a press of the button logs the refresh. Calls from elsewhere, such as at start-up, do
    // not.
    if (sender() == ui.btnFresh)
        Log(QStringLiteral("Read ") + m_acquireConfigFile + QStringLiteral(" and refresh the Acquisition list"), true);
    const AcqParamFileResult file = AcqParamFile::Read(m_acquireConfigFile);
    for (const QString& line : file.log)
        Log(line);
    // When the file cannot be read, the groups and the box are left unchanged.
    if (!file.read) // the groups in use stay
        return;
    // The name shown before the refill is handed to ChooseIndex, to pick the entry that the
    // refilled box should show.
    const QString shown = ui.AcqSelect->currentText();
    m_acqParams = file.groups;
    // Refilling the box selects its entries: on_AcqSelect_currentIndexChanged
    // runs, before the card-access object exists when this is start-up.
    ui.AcqSelect->clear();
    for (const KAVRI_Global::AcqParam& group : m_acqParams)
        ui.AcqSelect->addItem(group.name);
    ui.AcqSelect->setCurrentIndex(AcqParamFile::ChooseIndex(m_acqParams, shown));
}

ScienceLink MainWindow::checkedLink()
{
    const Ui_MainWindow& ui = *m_pUi;
    // The radios are checked in this order. When none is checked, the link is None.
    if (ui.rdCamLink->isChecked())
        return ScienceLink::CameraLink;
    if (ui.rdUSB->isChecked())
        return ScienceLink::Usb;
    if (ui.rdGigE->isChecked())
        return ScienceLink::GigE;
    return ScienceLink::None;
}

const KAVRI_Global::AcqParam* MainWindow::chosenGroup()
{
    // An empty box gives index -1, and GroupAt then yields no group.
    return KAVRI_Global::GroupAt(m_acqParams, m_pUi->AcqSelect->currentIndex());
}

void MainWindow::on_AcqSelect_currentIndexChanged(int index)
{
    const KAVRI_Global::AcqParam* group = KAVRI_Global::GroupAt(m_acqParams, index);
    if (!group)
        return;
    const KAVRI_Global::AcqParam& g = *group;
    Ui_MainWindow& ui = *m_pUi;
    ui.txtImgWidth->setText(QString::number(g.xSize));
    ui.txtImgHight->setText(QString::number(g.ySize));
    ui.lblDrop->setText(g.drop2Addr != 0 ? QStringLiteral("Drop lines") : QStringLiteral("Drop Frames"));
    ui.chkClkDrop->setChecked(g.clkDrpAddr != 0);
    // The CameraLink sizes are written first. The two image handlers below may overwrite them from
    // the image size when autosize is checked.
    ui.txtCLWidth->setText(QString::number(g.clWidth));
    ui.txtCLHight->setText(QString::number(g.clHeight));
    on_txtImgWidth_editingFinished();
    on_txtImgHight_editingFinished();
    // The buffer figures come after the size handlers, so they are worked out from the sizes just
    // settled.
    PreCalculateBufferSize();
    ui.txtExtraPixels->setText(QString::number(g.extraPixels));
    ui.chkGuide->setChecked(g.guideModeEn);
    ui.txtGuideX->setText(QString::number(g.guideXSize));
    ui.txtGuideY->setText(QString::number(g.guideYSize));
    ui.txtGuideStart->setText(QString::number(g.guideStartRow));
    ui.txtGuideReads->setText(QString::number(g.guideNReads));
    ui.txtGuideRows->setText(QString::number(g.guideNRows));
    ui.chkGuideEnd->setChecked(g.guideEnd != 0);
    const bool sync = !g.syncScript.isEmpty();
    // The sync choices can only be changed when the group names a sync script.
    for (QRadioButton* radio : {ui.rdSyncAcq, ui.rdSyncExp, ui.rdNoSync})
        radio->setEnabled(sync);
}

void MainWindow::on_txtImgWidth_editingFinished()
{
    Ui_MainWindow& ui = *m_pUi;
    m_imgWidth = ImageSideFromField(ui.txtImgWidth->text());
    if (ui.Autosize_CLFrame->isChecked())
        m_clWidth = AutoCameraLinkWidth(m_imgWidth, chosenGroup(), ui.rdCamLink->isChecked());
    // Both fields are rewritten from the stored values. With autosize off, the CameraLink field
    // shows m_clWidth as it stood.
    ui.txtCLWidth->setText(QString::number(m_clWidth));
    ui.txtImgWidth->setText(QString::number(m_imgWidth));
}

void MainWindow::on_txtImgHight_editingFinished()
{
    Ui_MainWindow& ui = *m_pUi;
    m_imgHeight = ImageSideFromField(ui.txtImgHight->text());
    if (ui.Autosize_CLFrame->isChecked())
        m_clHeight = m_imgHeight;
    ui.txtImgHight->setText(QString::number(m_imgHeight));
    ui.txtCLHight->setText(QString::number(m_clHeight));
}

void MainWindow::on_txtCLWidth_editingFinished()
{
    const CameraLinkSide side = CameraLinkSideFromField(m_pUi->txtCLWidth->text());
    // The field shows the normalised text, and the value is kept as parsed. The width is
    // recomputed at once when autosize is on.
    m_pUi->txtCLWidth->setText(side.shown);
    m_clWidth = side.value;
    Compute_CL_Frame();
}

void MainWindow::on_txtCLHight_editingFinished()
{
    const CameraLinkSide side = CameraLinkSideFromField(m_pUi->txtCLHight->text());
    m_pUi->txtCLHight->setText(side.shown);
    m_clHeight = side.value;
}

void MainWindow::Compute_CL_Frame()
{
    Ui_MainWindow& ui = *m_pUi;
    if (!ui.Autosize_CLFrame->isChecked())
        return;
    m_clWidth = AutoCameraLinkWidth(m_imgWidth, chosenGroup(), ui.rdCamLink->isChecked());
    ui.txtCLWidth->setText(QString::number(m_clWidth));
}

void MainWindow::on_Autosize_CLFrame_clicked()
{
    Ui_MainWindow& ui = *m_pUi;
    const bool manual = !ui.Autosize_CLFrame->isChecked();
    // Only in manual mode can the CameraLink sizes and their labels be edited.
    for (QWidget* widget : {static_cast<QWidget*>(ui.txtCLWidth), static_cast<QWidget*>(ui.txtCLHight),
                            static_cast<QWidget*>(ui.label_framewidth), static_cast<QWidget*>(ui.label_frameheight)})
        widget->setEnabled(manual);
    if (manual)
        return;
    Compute_CL_Frame();
    // Autosize makes the CameraLink height field show the image height.
    ui.txtCLHight->setText(QString::number(m_imgHeight));
}

void MainWindow::on_txtUSBBuf_editingFinished()
{
    // The field is rewritten with the normalised count before the figures are redone.
    m_pUi->txtUSBBuf->setText(QString::number(UsbBufferCountFromField(m_pUi->txtUSBBuf->text())));
    PreCalculateBufferSize();
}

void MainWindow::on_chkGuide_stateChanged(int state)
{
    const bool on = state == Qt::Checked;
    m_pUi->grpGuide->setEnabled(on);
    m_pUi->chkSaveGuide->setEnabled(on);
}

void MainWindow::PreCalculateBufferSize()
{
    Ui_MainWindow& ui = *m_pUi;
    BufferFigureInputs in;
    in.link = checkedLink();
    const bool cameraLink = in.link == ScienceLink::CameraLink;
    // On CameraLink, the figures use the frame-grabber sizes. On the other links they use the
    // image sizes.
    in.width = cameraLink ? ui.txtCLWidth->text() : ui.txtImgWidth->text();
    in.height = cameraLink ? ui.txtCLHight->text() : ui.txtImgHight->text();
    in.usbBuffers = ui.txtUSBBuf->text();
    // After a failed open the value stays 0, so the next call tries the grabber again.
    if (cameraLink && m_clReservedMem == 0) {
        // Learned once from the frame grabber, which is opened only for this.
        const auto grabber = std::make_unique<MatroxSolios>();
        if (grabber->OpenSoliosCard(m_dcfFile)) {
            m_clReservedMem = uint64_t(grabber->GetReservedMemory());
            grabber->CloseSoliosCard();
        } else {
            Log(QStringLiteral("Opening solios frame grabber for allocated memory failed: ") +
                grabber->GetLastErrString());
        }
    }
    in.clReservedMem = m_clReservedMem;
    KavriInterface* kavri = m_pKavri;
    const BufferFigures figures = ComputeBufferFigures(
        in, [kavri](short n, unsigned int pixels, unsigned short& count, unsigned int& bytes) {
            // The card-access pointer is copied into the lambda. While it is still null, as at
            // start-up, every buffer query fails.
            return kavri && kavri->GetUSBBufferSize(n, pixels, count, bytes);
        });
    for (const QString& line : figures.log)
        Log(line);
    ui.txtLogBuf->setText(figures.buffers);
    ui.txtLogMem->setText(figures.memory);
    // When no new label comes back, the labels from the previous figures stay.
    if (!figures.bufferLabel.isEmpty()) {
        ui.lblLogBuf->setText(figures.bufferLabel);
        ui.lblLogMem->setText(figures.memoryLabel);
    }
}

GuideFields MainWindow::guideFields()
{
    const Ui_MainWindow& ui = *m_pUi;
    GuideFields fields;
    fields.enabled = ui.chkGuide->isChecked();
    fields.width = ui.txtGuideX->text();
    fields.height = ui.txtGuideY->text();
    fields.reads = ui.txtGuideReads->text();
    fields.start = ui.txtGuideStart->text();
    fields.between = ui.txtGuideRows->text();
    fields.endWindow = ui.chkGuideEnd->isChecked();
    return fields;
}

bool MainWindow::VerifyGuideModeParams()
{
    const GuideCheck check = VerifyGuideFields(guideFields(), m_imgWidth, m_imgHeight);
    for (const QString& line : check.log)
        Log(line);
    // The pixel count is stored even when the check fails. The frame settings and the science
    // set-up read it later.
    m_guidePixels = check.guidePixels;
    return check.ok;
}

void MainWindow::showFirstFrame(const QString& frame, int nAsics)
{
    QStringList files;
    // For processed multi-ASIC data there is one file per ASIC, so two ASICs give two names from
    // FrameNames::AsicFrame.
    if (nAsics > 1 && m_pUi->chkProcessMultiSciData->isChecked()) {
        for (int i = 1; i <= nAsics; ++i)
            files << FrameNames::AsicFrame(frame, i) + QStringLiteral(".fits");
    } else {
        files << frame + QStringLiteral(".fits");
    }
    for (const QString& file : files) {
        QString error;
        // A viewer that fails to start is logged, and the remaining files are still tried.
        if (!m_viewer->show(file, &error))
            Log(QStringLiteral("Starting image viewer on ") + file + QStringLiteral(" failed: ") + error);
    }
}

void MainWindow::on_CloseImg_clicked()
{
    // Only the viewers this program started; others (another program's, a
    // colleague's) stay.
    m_viewer->closeAll();
}

// This only raises the flag. The run's checks read it, and the busy guard leaves this button
// enabled during the run.
void MainWindow::on_btnStopAcq_clicked() { m_pUi->btnStopAcq->setProperty("bStopAcqFlag", true); }
