// The acquisition dispatcher and the science path: Acquire, Halt, the image
// viewer, the halt check and the frame counters of the Acquisition tab.
#include "window/mainwindow.h"

void MainWindow::on_btnAcquire_clicked() {}

void MainWindow::on_btnHalt_clicked() {}

void MainWindow::on_btnCloseImg_clicked() {}

void MainWindow::on_CLData_Browse_clicked() {}

void MainWindow::on_CLData_Process_clicked() {}
