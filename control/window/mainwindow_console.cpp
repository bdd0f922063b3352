// The Manual Command tab: register tables, blocks, manual register files,
// ASIC type and reset. Not built yet: the members below are the places the
// rest of the window already calls; they do nothing until the tab is built.
#include "mainwindow.h"

void MainWindow::UpdateManualCommandTab() {}

// 0 loads, 1 saves, 2 compares (true: the tab differs). Without a manual
// register file there is nothing to load, save or compare.
bool MainWindow::ReadWriteManualConfigRegIniFile(unsigned char /*mode*/) { return false; }

bool MainWindow::ReadWriteASICTableRow(int /*row*/, bool /*write*/, QTableWidget* /*table*/, bool /*quiet*/)
{
    return false;
}

void MainWindow::on_btnLoadManualReg_clicked() {}
void MainWindow::on_btnSaveManualReg_clicked() {}
void MainWindow::on_btnReset_clicked() {}
void MainWindow::on_btnASICBlkRead_clicked() {}
void MainWindow::on_btnASICBlkWrite_clicked() {}
void MainWindow::on_btnKAVRIBlkRead_clicked() {}
void MainWindow::on_btnKAVRIBlkWrite_clicked() {}
void MainWindow::on_chkACADIAAddrInc_clicked(bool /*checked*/) {}
void MainWindow::OnSelectASIC(bool /*checked*/) {}
void MainWindow::OnOperateRegisterTable() {}
void MainWindow::OnReadSingleASIC() {}
void MainWindow::OnWriteSingleASIC() {}
void MainWindow::OnReadSingleKAVRI() {}
void MainWindow::OnWriteSingleKAVRI() {}
