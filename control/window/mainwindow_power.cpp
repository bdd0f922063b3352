// The Power Control tab. Not built yet: the switch to the tab already reads
// the settings through on_btGetVolt_clicked, which does nothing until the
// tab is built.
#include "mainwindow.h"

void MainWindow::on_btGetVolt_clicked() {}
void MainWindow::on_btnSetVolt_clicked() {}
