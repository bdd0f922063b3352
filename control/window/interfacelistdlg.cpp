/*
 * Fills the card chooser table from a card list and reports which row the user picked, the row
 * number standing for the card's index.
 */
#include "interfacelistdlg.h"

#include "services/cardtexts.h"
#include "ui_interfacelistdlg.h"

#include <QItemSelectionModel>

InterfaceListDlg::InterfaceListDlg(QWidget* parent)
    : QDialog(parent)
    , m_pUi(new Ui_InterfaceListDlg)
{
    m_pUi->setupUi(this);
    setWindowTitle(QStringLiteral("KAVRI Interface List"));
    const int widths[] = {60, 110, 80, 120};
    for (int column = 0; column < 4; ++column)
        m_pUi->tblInterfaces->setColumnWidth(column, widths[column]);
}

InterfaceListDlg::~InterfaceListDlg() { delete m_pUi; }

void InterfaceListDlg::SetInterfaceList(QVector<KAVRI_Card> cards, int count)
{
    QTableWidget* table = m_pUi->tblInterfaces;
    // count is held to the list size: count 5 with 3 cards gives 3 rows, and a negative count
    // gives none.
    const int n = qBound(0, count, cards.size());
    for (int i = 0; i < n; ++i) {
        const QStringList cells = ChooserRow(cards[i]);
        // New rows go after any rows already in the table, so a second call adds to the rows of
        // the first.
        const int row = table->rowCount();
        table->insertRow(row);
        for (int column = 0; column < cells.size(); ++column)
            table->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    table->selectRow(0);
    table->insertRow(table->rowCount());
}

int InterfaceListDlg::SelectedInterface()
{
    const QModelIndexList rows = m_pUi->tblInterfaces->selectionModel()->selectedRows(0);
    return rows.isEmpty() ? 0 : rows.first().row();
}
