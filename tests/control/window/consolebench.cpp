/*
 * Sets up a card on one of three links and starts the main window over it, then tracks where a
 * test's own activity begins. mark() records the log length and empties the simulator journal, so
 * lines() and frames() return only what came after. start() must run before lines(), frames() and
 * the table helpers, since they use window. The table helpers fill the register tables by clicking
 * the add buttons and read them back by column.
 */
#include "consolebench.h"

#include <QtTest>

// The order matches ConsoleLinkIndex; the third string is the journal's link prefix that frames()
// passes on.
const ConsoleLink kConsoleLinks[3] = {
    {"GigE", "module 127.1.1.1 A\n", "gige"},
    {"USB", "usb KV0101 A usb=3\n", "usb"},
    {"UART", "serial S1 A\n", "uart"},
};

// linkIndex must be 0, 1 or 2; it indexes kConsoleLinks both for the topology line and for link.
ConsoleBench::ConsoleBench(int linkIndex, const std::string& firmware)
    : bench(cardBus("A", "0x0101", firmware) + answeringEmptySlots("A") + kConsoleLinks[linkIndex].topology)
    , link(kConsoleLinks[linkIndex])
{
    bench.writeOvtIni(QString(CtrlWindowBench::kOvtIni) + "MANUALREG_SIDECAR=%F/sidecar.ini\n"
                                                          "MANUALREG_ACADIA=%F/acadia.ini\n"
                                                          "ACQUIRECONFIG=%F/acquire.ini\n");
}

void ConsoleBench::start()
{
    window = bench.start();
    // Start-up must have reached card 0x0101 before the start-up traffic is cleared from the
    // journal.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(MainWindowInspector::cardHandle(*window), 0x0101);
    bench.clearJournal();
    mark();
}

void ConsoleBench::mark()
{
    m_mark = viewMessages(*window).size();
    bench.clearJournal();
}

QStringList ConsoleBench::lines() { return viewMessages(*window).mid(m_mark); }

QStringList ConsoleBench::frames(bool flags)
{
    return bench.framesBeforeRead(*window, link.journal, flags);
}

// The table is emptied first, and the selection is cleared before each add. Each new row is taken
// to be the last one; only the ASIC table gets the flag, in column 3.
void ConsoleBench::setRows(QTableWidget* table, const QList<Row>& rows)
{
    Ui_MainWindow& u = ui();
    QPushButton* add = table == u.tblASIC ? u.btnAddASICReg : u.btnAddKAVRIReg;
    table->setRowCount(0);
    for (const Row& r : rows) {
        table->clearSelection();
        add->click();
        const int row = table->rowCount() - 1;
        table->item(row, 0)->setText(r.address);
        table->item(row, 1)->setText(r.value);
        if (table == u.tblASIC)
            table->item(row, 3)->setCheckState(r.flag ? Qt::Checked : Qt::Unchecked);
    }
    table->clearSelection();
}

QStringList ConsoleBench::column(QTableWidget* table, int column)
{
    QStringList out;
    for (int r = 0; r < table->rowCount(); ++r)
        out << (table->item(r, column) ? table->item(r, column)->text() : QString());
    return out;
}

// Read and write buttons sit in columns 4 and 5 of the ASIC table and in 3 and 4 of the other.
// Returns null when that cell holds no QPushButton.
QPushButton* ConsoleBench::rowButton(QTableWidget* table, int row, bool read)
{
    const int column = (table == ui().tblASIC ? 4 : 3) + (read ? 0 : 1);
    return qobject_cast<QPushButton*>(table->cellWidget(row, column));
}
