// The card's error counters and FIFO status (Manual Command tab). Not built yet.
#include "mainwindow.h"

void MainWindow::on_btnClearErr_clicked() {}
void MainWindow::on_btnReadErrCnt_clicked() {}
void MainWindow::on_btnFIFO_clicked() {}
