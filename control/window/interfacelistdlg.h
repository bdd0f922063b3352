#pragma once
// The card chooser: one row per discovered card (serial number, GigE
// address, USB, serial port) and one empty row after them; the row number of
// a card row is the card's index in the list.
#include "kavricard.h"

#include <QDialog>
#include <QVector>

class Ui_InterfaceListDlg;

class InterfaceListDlg : public QDialog {
    Q_OBJECT

public:
    explicit InterfaceListDlg(QWidget* parent = nullptr);
    ~InterfaceListDlg() override;

    void SetInterfaceList(QVector<KAVRI_Card> cards, int count);
    // The row of the first selected row; 0 when none is selected.
    int SelectedInterface();

private:
    Ui_InterfaceListDlg* m_pUi;
};
