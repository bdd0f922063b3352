// HxRG readout configuration of the Configuration tab: Set and Get Config,
// the configuration refresh and the handlers that keep the tab consistent.
#include "window/mainwindow.h"

void MainWindow::on_btnSetConfig_clicked() {}

void MainWindow::on_btnGetConfig_clicked() {}

void MainWindow::on_sltOutput_currentIndexChanged(int) {}

void MainWindow::on_sltRefOut_currentIndexChanged(int) {}

void MainWindow::on_sltScan_currentIndexChanged(int) {}

void MainWindow::on_chkInterLeavingRef_clicked() {}

void MainWindow::on_cmbDataMode_currentIndexChanged(int) {}

void MainWindow::OnRampMode(bool) {}

void MainWindow::OnClickMuxType(bool) {}

void MainWindow::OnPreampInputScheme(bool) {}

void MainWindow::OnFrameMode(bool) {}

void MainWindow::OnAcqMode(bool) {}
