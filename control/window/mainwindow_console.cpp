// The Manual Command tab's register tables: their rows and row buttons, the
// sixteen table buttons, the ASIC-type radios with the tab's adaptation to
// them, and the ASIC reset.
#include "mainwindow.h"

#include "busyguard.h"
#include "dialogs.h"
#include "kavriinterface.h"
#include "services/manualregisterfile.h"
#include "services/registertexts.h"
#include "ui_mainwindow.h"

#include <QHeaderView>

#include <algorithm>

namespace {

// Column of the per-row flag, present only in the ASIC table; its header reads mSPI under ACADIA
// and 24Bit otherwise.
constexpr int kAsicFlagColumn = 3;
constexpr const char* kErr = "Err"; // dynamic property: the last failure of a bulk operation
// Background of the read-value cells, which fillRegisterRow also makes non-editable.
const QColor kReadValueBackground(242, 242, 242);
const QString kHeaderStyle = QStringLiteral("QHeaderView { font-size: 8pt; }");

enum class TableOp { ReadAll, WriteAll, ReadSelected, WriteSelected, Add, Remove, Up, Down };

// Links a button's objectName to its table and operation. OnOperateRegisterTable finds its sender
// here by name, so a button whose form name differs from its entry does nothing.
struct TableButton {
    const char* name;
    bool asic;
    TableOp op;
};

// Eight entries per table, with the ASIC table's eight first.
const TableButton kTableButtons[] = {
    {"btnRdAllASICs", true, TableOp::ReadAll},          {"btnWrtAllASICs", true, TableOp::WriteAll},
    {"btnRdSelASICs", true, TableOp::ReadSelected},     {"btnWrtSelASICs", true, TableOp::WriteSelected},
    {"btnAddASICReg", true, TableOp::Add},              {"btnRemoveASICReg", true, TableOp::Remove},
    {"btnMoveUpASICReg", true, TableOp::Up},            {"btnMoveDownASICReg", true, TableOp::Down},
    {"btnRdAllKAVRIs", false, TableOp::ReadAll},        {"btnWrtAllKAVRIs", false, TableOp::WriteAll},
    {"btnRdSelKAVRIs", false, TableOp::ReadSelected},   {"btnWrtSelKAVRIs", false, TableOp::WriteSelected},
    {"btnAddKAVRIReg", false, TableOp::Add},            {"btnRemoveKAVRIReg", false, TableOp::Remove},
    {"btnMoveUpKAVRIReg", false, TableOp::Up},          {"btnMoveDownKAVRIReg", false, TableOp::Down},
};

// A cell with no item yet reads as an empty string.
QString cellText(const QTableWidget* table, int row, int column)
{
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

// Reuses an existing item so that its flags and background stay; otherwise a new item is created
// and handed to the table.
void setCellText(QTableWidget* table, int row, int column, const QString& text)
{
    if (QTableWidgetItem* item = table->item(row, column))
        item->setText(text);
    else
        table->setItem(row, column, new QTableWidgetItem(text));
}

// A missing flag item reads as unchecked, which is how every KAVRI-table row answers, since that
// table has no flag items.
Qt::CheckState flagState(const QTableWidget* table, int row)
{
    const QTableWidgetItem* item = table->item(row, kAsicFlagColumn);
    return item ? item->checkState() : Qt::Unchecked;
}

// Returns one entry per fully selected row, in the selection model's order and unsorted;
// moveSelectedRows sorts its copy.
QList<int> selectedRows(const QTableWidget* table)
{
    QList<int> rows;
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        rows << index.row();
    return rows;
}

} // namespace

bool MainWindow::isAsicTable(const QTableWidget* table) const { return table == m_pUi->tblASIC; }

bool MainWindow::sidecarWrites() const
{
    return m_pUi->rdSIDECAR->isChecked() && m_pKavri->m_firmwareType == KAVRI_FW_SIDECAR;
}

// The ASIC table's flag column pushes its R and W buttons one column right: they sit in columns 4
// and 5 there, and in 3 and 4 in the KAVRI table.
int MainWindow::readButtonColumn(const QTableWidget* table) const { return isAsicTable(table) ? 4 : 3; }

// The address and write cells keep existing items, while the read cell and the flag are replaced
// by new items on every call. The R and W buttons hold no row number: their slots find the row by
// looking for the sender among the cell widgets, so rows can be inserted, removed or swapped
// without rewiring.
void MainWindow::fillRegisterRow(QTableWidget* table, int row, const ManualRegisterRow& values)
{
    const bool asic = isAsicTable(table);
    setCellText(table, row, 0, values.address);
    setCellText(table, row, 1, values.writeValue);
    auto* read = new QTableWidgetItem(values.readValue);
    read->setFlags(read->flags() & ~Qt::ItemIsEditable);
    read->setBackground(kReadValueBackground);
    table->setItem(row, 2, read);
    if (asic) {
        auto* flag = new QTableWidgetItem(QString());
        flag->setCheckState(values.flag ? Qt::Checked : Qt::Unchecked);
        table->setItem(row, kAsicFlagColumn, flag);
    }
    const int column = readButtonColumn(table);
    for (const bool isRead : {true, false}) {
        auto* button = new QPushButton(isRead ? QStringLiteral("R") : QStringLiteral("W"));
        QFont font = button->font();
        font.setPointSize(8);
        button->setFont(font);
        if (asic)
            connect(button, &QPushButton::clicked, this,
                    isRead ? &MainWindow::OnReadSingleASIC : &MainWindow::OnWriteSingleASIC);
        else
            connect(button, &QPushButton::clicked, this,
                    isRead ? &MainWindow::OnReadSingleKAVRI : &MainWindow::OnWriteSingleKAVRI);
        // Setting a cell widget deletes any widget the cell held before, so refilling a row leaves
        // no stale buttons.
        table->setCellWidget(row, isRead ? column : column + 1, button);
    }
}

// Serves both tables. With log true every outcome is logged; with log false successes stay silent,
// and a failure only overwrites the table's kErr property, which readWriteAllRows reports
// afterwards.
bool MainWindow::ReadWriteASICTableRow(int row, bool read, QTableWidget* table, bool log)
{
    const bool asic = isAsicTable(table);
    uint16_t address = 0;
    if (!ParseRegisterAddress(cellText(table, row, 0), address)) {
        if (log)
            Log(QStringLiteral("Invalid register"));
        else
            table->setProperty(kErr, QStringLiteral("Invalid register ") + QString::number(address, 16));
        return false;
    }
    const bool sidecar = m_pUi->rdSIDECAR->isChecked();
    // Under SIDECAR the access flag is the DMA box for every row; otherwise it is the row's own
    // flag, the mSPI column.
    const bool accessFlag = sidecar ? m_pUi->chkDMA->isChecked() : flagState(table, row) == Qt::Checked;
    const QString prefix = asic ? QStringLiteral("ASIC 0x") : GetKAVRIString() + QStringLiteral(" 0x");
    const auto verdict = [this](bool ok) {
        return ok ? QStringLiteral(" succeeded") : QStringLiteral(" failed ") + m_pKavri->ErrorString();
    };

    if (read) {
        unsigned int value = 0;
        // For SIDECAR ASIC reads the row flag goes in as the 24-bit argument and DMA as the access
        // flag; under ACADIA the 24-bit argument is false and the row flag is the access flag.
        const bool ok = !asic ? m_pKavri->ReadKAVRIReg(address, value, m_kavriMask)
                              : m_pKavri->ReadASICReg(address, value, m_asicMask,
                                                      sidecar && flagState(table, row) == Qt::Checked,
                                                      accessFlag);
        const QString message = QStringLiteral("Reading ") + prefix + RegisterHex(address) + verdict(ok);
        if (log)
            Log(message);
        else if (!ok)
            table->setProperty(kErr, QStringLiteral("r") + message.mid(1)); // "reading ..."
        setCellText(table, row, 2, RegisterHex(value));
        return ok;
    }

    uint32_t value = 0;
    // The limit depends on the table, on sidecarWrites() and on the address; a value above it is
    // rejected before anything is sent.
    const uint32_t limit =
        RegisterWriteLimit(asic ? RegisterTable::Asic : RegisterTable::Card, sidecarWrites(), address);
    if (!ParseRegisterValue(cellText(table, row, 1), value) || value > limit) {
        if (log)
            Log(QStringLiteral("Invalid written value"));
        else
            table->setProperty(kErr, QStringLiteral("Invalid written value"));
        return false;
    }
    const bool ok = asic ? m_pKavri->WriteASICReg(address, value, m_asicMask, accessFlag)
                         : m_pKavri->WriteKAVRIReg(address, value, m_kavriMask);
    const QString message = QStringLiteral("Writing ") + prefix + RegisterHex(address) +
                            QStringLiteral(" with val 0x") + RegisterHex(value) + verdict(ok);
    if (log)
        Log(message);
    else if (!ok)
        table->setProperty(kErr, message);
    return ok;
}

void MainWindow::onRowButton(QTableWidget* table, bool read)
{
    // The write button sits one column right of the read button.
    const int column = readButtonColumn(table) + (read ? 0 : 1);
    // A sender not found in that column, as with a direct call, leaves the table untouched.
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->cellWidget(row, column) == sender()) {
            ReadWriteASICTableRow(row, read, table, true);
            return;
        }
}

void MainWindow::OnReadSingleASIC() { onRowButton(m_pUi->tblASIC, true); }
void MainWindow::OnWriteSingleASIC() { onRowButton(m_pUi->tblASIC, false); }
void MainWindow::OnReadSingleKAVRI() { onRowButton(m_pUi->tblKAVRI, true); }
void MainWindow::OnWriteSingleKAVRI() { onRowButton(m_pUi->tblKAVRI, false); }

void MainWindow::OnOperateRegisterTable()
{
    // Dispatch goes by the sender's objectName, looked up in kTableButtons; an unknown or missing
    // sender is ignored.
    const QString name = sender() ? sender()->objectName() : QString();
    const auto button = std::find_if(std::begin(kTableButtons), std::end(kTableButtons),
                                     [&](const TableButton& b) { return name == QLatin1String(b.name); });
    if (button == std::end(kTableButtons))
        return;
    QTableWidget* table = button->asic ? m_pUi->tblASIC : m_pUi->tblKAVRI;
    switch (button->op) {
    case TableOp::ReadAll:
    case TableOp::WriteAll: {
        // Only the bulk read and write take the busy guard; selected rows and row edits run
        // without it.
        BusyGuard busy(*m_busy, allowedWhileBusy());
        if (busy.active())
            readWriteAllRows(table, button->op == TableOp::ReadAll);
        break;
    }
    case TableOp::ReadSelected:
    case TableOp::WriteSelected:
        // Selected rows are processed one at a time, and each result is logged.
        for (int row : selectedRows(table))
            ReadWriteASICTableRow(row, button->op == TableOp::ReadSelected, table, true);
        break;
    case TableOp::Add:
        addRegisterRow(table);
        break;
    case TableOp::Remove:
        // The selection is queried afresh after every removal, because removing a row shifts the
        // rows below it and stored indices would be stale.
        for (QList<int> rows = selectedRows(table); !rows.isEmpty(); rows = selectedRows(table))
            table->removeRow(rows.first());
        // The address column width follows the row count, here and when rows are added.
        table->setColumnWidth(0, AddressColumnWidth(table->rowCount()));
        break;
    case TableOp::Up:
        moveSelectedRows(table, -1);
        break;
    case TableOp::Down:
        moveSelectedRows(table, +1);
        break;
    }
}

void MainWindow::readWriteAllRows(QTableWidget* table, bool read)
{
    // Cleared first so that a failure from an earlier run is not reported again.
    table->setProperty(kErr, QString());
    const int rows = table->rowCount();
    for (int row = 0; row < rows; ++row) // every row is tried, whatever fails
        ReadWriteASICTableRow(row, read, table, false);
    // Only the last failing row is logged; when nothing failed, the count is reported, e.g.
    // "Reading 5 registers succeeded" for five rows.
    const QString failure = table->property(kErr).toString();
    if (!failure.isEmpty())
        Log(failure);
    else if (read)
        Log(QStringLiteral("Reading %1 registers succeeded").arg(rows));
    else
        Log(QStringLiteral("%1 registers written successfully").arg(rows));
}

void MainWindow::addRegisterRow(QTableWidget* table)
{
    const QList<int> selected = selectedRows(table);
    // The new row goes after the last entry of the selection, or at the end when nothing is
    // selected; in an empty table the anchor is -1, the new row is row 0, and NextRowAddress gets
    // nullptr.
    const int anchor = selected.isEmpty() ? table->rowCount() - 1 : selected.last();
    const int row = anchor + 1;
    table->insertRow(row);
    table->setColumnWidth(0, AddressColumnWidth(table->rowCount()));

    const QString anchorAddress = anchor >= 0 ? cellText(table, anchor, 0) : QString();
    ManualRegisterRow values;
    values.address = NextRowAddress(anchor >= 0 ? &anchorAddress : nullptr);
    // An ASIC row inherits the flag of its anchor row; the KAVRI table never sets one.
    values.flag = isAsicTable(table) && anchor >= 0 && flagState(table, anchor) == Qt::Checked;
    const bool wide = isAsicTable(table) && m_pUi->rdSIDECAR->isChecked() && values.flag;
    // Both value cells get six zeros for a flagged ASIC row under SIDECAR, where the flag is the
    // 24-bit column, and four zeros otherwise.
    values.writeValue = values.readValue = wide ? QStringLiteral("000000") : QStringLiteral("0000");
    fillRegisterRow(table, row, values);
    table->clearSelection();
    table->selectRow(row);
}

// Rows move by swapping the contents of the address, write and read cells and the flag with the
// neighbouring row, so the R and W buttons stay where they are. The whole move is refused if any
// selected row is at the edge it would cross.
void MainWindow::moveSelectedRows(QTableWidget* table, int step)
{
    QList<int> rows = selectedRows(table);
    if (rows.isEmpty()) // nothing selected: nothing to move
        return;
    std::sort(rows.begin(), rows.end());
    if ((step < 0 && rows.first() == 0) || (step > 0 && rows.last() == table->rowCount() - 1))
        return;
    // Moving down, the lowest row goes first so that adjacent rows do not trade back: for rows 2
    // and 3, row 3 swaps with 4 and then row 2 with 3, leaving the block at rows 3 and 4.
    if (step > 0)
        std::reverse(rows.begin(), rows.end());
    const bool asic = isAsicTable(table);
    table->clearSelection();
    QItemSelection moved;
    for (int row : rows) {
        const int other = row + step;
        for (int column = 0; column < 3; ++column) {
            const QString text = cellText(table, row, column);
            setCellText(table, row, column, cellText(table, other, column));
            setCellText(table, other, column, text);
        }
        if (asic) {
            const Qt::CheckState state = flagState(table, row);
            // fillRegisterRow creates a flag item for every ASIC row, so both items exist here.
            table->item(row, kAsicFlagColumn)->setCheckState(flagState(table, other));
            table->item(other, kAsicFlagColumn)->setCheckState(state);
        }
        moved.select(table->model()->index(other, 0), table->model()->index(other, table->columnCount() - 1));
    }
    // The moved rows are selected again, so repeated clicks keep moving the same block.
    table->selectionModel()->select(moved, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void MainWindow::setAsicTableHeaders()
{
    Ui_MainWindow& ui = *m_pUi;
    ui.tblASIC->setHorizontalHeaderLabels({QStringLiteral("Addr"), QStringLiteral("Val (W)"),
                                           QStringLiteral("Val (R)"),
                                           ui.rdACADIA->isChecked() ? QStringLiteral("mSPI") : QStringLiteral("24Bit"),
                                           QStringLiteral("R"), QStringLiteral("W")});
    ui.tblASIC->horizontalHeader()->setStyleSheet(kHeaderStyle);
    ui.tblASIC->verticalHeader()->setStyleSheet(kHeaderStyle);
}

// Matches the tab to the ASIC radios: the 24-bit box shows only under SIDECAR, and the DMA box is
// relabelled for ACADIA.
void MainWindow::UpdateManualCommandTab()
{
    Ui_MainWindow& ui = *m_pUi;
    const bool sidecar = ui.rdSIDECAR->isChecked();
    const bool acadia = ui.rdACADIA->isChecked();
    ui.chkASICRd24bit->setVisible(sidecar);
    ui.chkDMA->setText(sidecar ? QStringLiteral("DMA") : QStringLiteral("mSPI\nBlk R/W"));
    setAsicTableHeaders();

    bool increment = false;
    // The card is asked for the increment mode only under ACADIA and once some link radio is
    // enabled, that is, after a card offered its links; otherwise, and when the read fails, the
    // box is cleared.
    if (acadia && (ui.rdCamLink->isEnabled() || ui.rdGigE->isEnabled() || ui.rdUSB->isEnabled())) {
        unsigned int value = 0;
        if (m_pKavri->ReadKAVRIReg(KAVRI_REG_ACADIA_ADDR_INC, value, m_kavriMask))
            increment = value & 1;
        else
            Log(QStringLiteral("Reading ") + GetKAVRIString() +
                QStringLiteral(" 0x0102 for ACADIA Address Increment mode failed: ") + m_pKavri->ErrorString());
    }
    // setChecked emits no clicked signal, so showing the card's mode does not write it back
    // through on_chkACADIAAddrInc_clicked.
    ui.chkACADIAAddrInc->setChecked(increment);
    ui.chkACADIAAddrInc->setVisible(acadia);
}

void MainWindow::OnSelectASIC(bool checked)
{
    // A call with checked false does nothing.
    if (!checked)
        return;
    Ui_MainWindow& ui = *m_pUi;
    UpdateManualCommandTab();
    // Only a click on one of the two radios passes the type on to the interface; other callers
    // just refresh the tab before the question.
    if (sender() == ui.rdSIDECAR || sender() == ui.rdACADIA)
        m_pKavri->SetAsicType(ui.rdSIDECAR->isChecked() ? KAVRI_ASIC_SIDECAR : KAVRI_ASIC_ACADIA);
    if (dialogs().question(this, QStringLiteral("Select ASIC "), QStringLiteral("Update register table registers?"),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton) == QMessageBox::Yes)
        ReadWriteManualConfigRegIniFile(0);
}

void MainWindow::on_btnReset_clicked()
{
    Log(QStringLiteral("Reset ASICs, wait...."), true);
    // The box is editable: its index may name no group, and a pulse of the
    // wrong polarity is no reset.
    const int group = m_pUi->AcqSelect->currentIndex();
    // The polarity comes from the acquisition group at the box's index, so an index outside
    // m_acqParams aborts before any reset.
    if (group < 0 || group >= m_acqParams.size()) {
        Log(QStringLiteral("Failed: No acquisition group selected for the reset polarity"), true);
        return;
    }
    if (m_pKavri->ResetASICs(m_acqParams[group].resetPolarity, m_kavriMask))
        Log(QStringLiteral("Succeeded. Please reload ASIC firmware for operation"));
    else
        Log(QStringLiteral("Failed: ") + m_pKavri->ErrorString(), true);
}
