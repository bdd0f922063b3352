// The Data Acquisition tab. The acquisition groups are read whenever ovt.ini
// is; the rest of the tab is not built yet: its members do nothing until it is.
#include "mainwindow.h"

#include "services/acqparamfile.h"
#include "ui_mainwindow.h"

void MainWindow::on_btnFresh_clicked()
{
    Ui_MainWindow& ui = *m_pUi;
    if (sender() == ui.btnFresh)
        Log(QStringLiteral("Read ") + m_acquireConfigFile + QStringLiteral(" and refresh the Acquisition list"), true);
    const AcqParamFileResult file = AcqParamFile::Read(m_acquireConfigFile);
    for (const QString& line : file.log)
        Log(line);
    if (!file.read) // the groups in use stay
        return;
    const QString shown = ui.AcqSelect->currentText();
    m_acqParams = file.groups;
    // Refilling the box selects its entries: on_AcqSelect_currentIndexChanged
    // runs, before the card-access object exists when this is start-up.
    ui.AcqSelect->clear();
    for (const KAVRI_Global::AcqParam& group : m_acqParams)
        ui.AcqSelect->addItem(group.name);
    ui.AcqSelect->setCurrentIndex(AcqParamFile::ChooseIndex(m_acqParams, shown));
}

void MainWindow::PreCalculateBufferSize() {}
void MainWindow::on_AcqSelect_currentIndexChanged(int /*index*/) {}
void MainWindow::on_btnAcquire_clicked() {}
void MainWindow::on_txtImgWidth_editingFinished() {}
void MainWindow::on_txtImgHight_editingFinished() {}
void MainWindow::on_txtCLHight_editingFinished() {}
void MainWindow::on_txtCLWidth_editingFinished() {}
void MainWindow::on_Autosize_CLFrame_clicked() {}
void MainWindow::on_txtUSBBuf_editingFinished() {}
void MainWindow::on_CloseImg_clicked() {}
void MainWindow::on_btnStopAcq_clicked() {}
void MainWindow::on_chkGuide_stateChanged(int /*state*/) {}
void MainWindow::Compute_CL_Frame() {}
