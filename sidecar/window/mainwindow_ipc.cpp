// The IPC injection test of the engineering mode: its registers read into and
// written from the IPC group of the Manual Command tab.
#include "window/mainwindow.h"

void MainWindow::on_btnGetIPC_clicked() {}

void MainWindow::on_btnSetIPC_clicked() {}

void MainWindow::on_chkIPC_clicked(bool) {}
