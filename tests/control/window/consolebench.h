#pragma once
// The device console's window tests: one card (SIDECAR or ACADIA firmware,
// two powered ASICs) reached over one link, kavrictrl started on it with its
// manual register files and acquisition groups in the program folder, and
// the log lines and register frames of what a test does after start-up.
#include "ctrlwindowbench.h"

#include <QPushButton>
#include <QTableWidget>

#include <memory>
#include <string>

// A link to the card: its topology line and the journal's name for it.
struct ConsoleLink {
    const char* name;
    const char* topology;
    const char* journal;
};
extern const ConsoleLink kConsoleLinks[3]; // GigE, USB, UART
// Indexes of kConsoleLinks. Cases that are not about one link run over USB:
// the serial link gives a card 20 ms to answer, which a busy machine can miss.
enum ConsoleLinkIndex { kConsoleGigE, kConsoleUsb, kConsoleUart };

class ConsoleBench {
public:
    // `link` indexes kConsoleLinks; firmware "sidecar" or "acadia".
    explicit ConsoleBench(int link = kConsoleUsb, const std::string& firmware = "sidecar");

    // Writes a file into the program folder before start().
    void writeFile(const QString& name, const QString& text) { bench.writeFile(name, text); }
    // Starts the window; afterwards the journal is empty and lines() new.
    void start();
    // Log lines since start() or the last mark().
    QStringList lines();
    void mark();
    // Register frames since start() or the last mark(), as the bench writes
    // them; a read over the same link proves that none is still on its way
    // (writes are not answered).
    QStringList frames(bool flags = false);
    void control(const std::string& line) { bench.control(line); }
    std::string reply(const std::string& line) { return bench.sim.control(line); }

    Ui_MainWindow& ui() { return MainWindowInspector::ui(*window); }
    QString path(const QString& name) const { return bench.path(name); }

    // Table rows: address, write value, and the check of column 3 (ASIC table).
    struct Row {
        QString address;
        QString value;
        bool flag = false;
    };
    void setRows(QTableWidget* table, const QList<Row>& rows);
    QStringList column(QTableWidget* table, int column);
    QPushButton* rowButton(QTableWidget* table, int row, bool read);

    CtrlWindowBench bench;
    std::unique_ptr<MainWindow> window;
    const ConsoleLink& link;

private:
    int m_mark = 0;
};
