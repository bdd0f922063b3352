// The Telemetry tab: the configuration in its five choices, the readings of
// the "M" buttons and the complete set.
#include "mainwindow.h"

#include "busyguard.h"
#include "kavriinterface.h"
#include "services/telemetryreadings.h"
#include "ui_mainwindow.h"

void MainWindow::on_btnTLMConfig_clicked()
{
    Ui_MainWindow& ui = *m_pUi;
    // The combo box indices are sent as the codes, in the order voltage rate, voltage average,
    // current rate, current average, ground reference.
    if (m_pKavri->SetTLMConfig(ui.sltVSampleRate->currentIndex(), ui.sltVAvg->currentIndex(),
                               ui.sltISampleRate->currentIndex(), ui.sltIAvg->currentIndex(),
                               ui.sltGndRef->currentIndex(), m_kavriMask))
        Log(QStringLiteral("Telemetry confiugraiton succeeded"));
    else
        Log(QStringLiteral("Telemetry confiugraiton failed: ") + m_pKavri->ErrorString());
}

// Reads the configuration back into the five combo boxes; on failure the boxes keep their choices.
void MainWindow::GetTelemetryConfig()
{
    Ui_MainWindow& ui = *m_pUi;
    unsigned short vRate = 0, vAvg = 0, iRate = 0, iAvg = 0, ground = 0;
    if (!m_pKavri->GetTLMConfig(vRate, vAvg, iRate, iAvg, ground, m_kavriMask)) {
        Log(m_pKavri->ErrorString());
        return;
    }
    ui.sltGndRef->setCurrentIndex(ground);
    ui.sltVSampleRate->setCurrentIndex(vRate);
    ui.sltVAvg->setCurrentIndex(vAvg);
    ui.sltISampleRate->setCurrentIndex(iRate);
    ui.sltIAvg->setCurrentIndex(iAvg);
}

QLineEdit* MainWindow::telemetryField(const QString& name) const { return findChild<QLineEdit*>(name); }

// Serves the M buttons whose reading has a current field; OnGetOneTelemetry serves the rest. Each
// looks up the sender's reading and returns for the other kind.
void MainWindow::GetTwoTelemetries()
{
    if (!cardIsCurrent()) {
        Log(QStringLiteral("Reading voltages failed - No interface available"));
        return;
    }
    GetTelemetryConfig();
    const Telemetry::Reading* reading = Telemetry::ReadingOfButton(sender() ? sender()->objectName() : QString());
    if (!reading || !reading->currentField)
        return;
    float voltage = 0, current = 0;
    const bool ok = m_pKavri->GetTwoTelemetries(reading->item, voltage, current, m_kavriMask);
    // Both fields are written even when the call fails, showing whatever voltage and current hold,
    // which start at 0.
    telemetryField(QLatin1String(reading->voltageField))->setText(Telemetry::VoltageText(voltage));
    telemetryField(QLatin1String(reading->currentField))->setText(Telemetry::CurrentText(current));
    if (!ok)
        Log(QStringLiteral("Reading two telemetry items failed: ") + m_pKavri->ErrorString());
}

void MainWindow::OnGetOneTelemetry()
{
    if (!cardIsCurrent()) {
        Log(QStringLiteral("Getting voltages failed - No interface available"));
        return;
    }
    GetTelemetryConfig();
    const Telemetry::Reading* reading = Telemetry::ReadingOfButton(sender() ? sender()->objectName() : QString());
    if (!reading || reading->currentField)
        return;
    float value = 0;
    const bool ok = m_pKavri->GetOneTelemetry(reading->item, value, m_kavriMask);
    // As above, the field is written before the result is checked.
    telemetryField(QLatin1String(reading->voltageField))->setText(Telemetry::VoltageText(value));
    if (!ok)
        Log(QStringLiteral("Reading telemetry item failed: ") + m_pKavri->ErrorString());
}

// Reads every item of the complete set in one call, then shows each value in the field FieldOfItem
// names. Nothing is shown when the call fails.
void MainWindow::on_btnMeasureAll_clicked()
{
    BusyGuard busy(*m_busy, allowedWhileBusy());
    if (!busy.active())
        return;
    if (!cardIsCurrent()) {
        Log(QStringLiteral("Reading voltages failed - No interface available"));
        return;
    }
    Log(QStringLiteral("Wait....."), true);
    QVector<uint16_t> items = Telemetry::CompleteSetItems();
    GetTelemetryConfig();
    // One value per item, in item order, for the call to fill.
    QVector<float> values(items.size(), 0.0f);
    if (!m_pKavri->GetTelemetrySet(items.data(), uint16_t(items.size()), values.data(), m_kavriMask)) {
        Log(QStringLiteral("Reading telemetries failed. ") + m_pKavri->ErrorString());
        return;
    }
    Log(QStringLiteral("Done"));
    for (int i = 0; i < items.size(); ++i)
        telemetryField(Telemetry::FieldOfItem(items[i]))->setText(Telemetry::ResultText(items[i], values[i]));
}
