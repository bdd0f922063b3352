// The Telemetry tab. Not built yet: the switch to the tab already reads the
// configuration through GetTelemetryConfig, which does nothing until the tab
// is built.
#include "mainwindow.h"

void MainWindow::GetTelemetryConfig() {}
void MainWindow::on_btnMeasureAll_clicked() {}
void MainWindow::on_btnTLMConfig_clicked() {}
void MainWindow::GetTwoTelemetries() {}
void MainWindow::OnGetOneTelemetry() {}
