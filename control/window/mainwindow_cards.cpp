// Card discovery, the card chooser, the link radios, the selection boxes and
// the probe reports.
#include "mainwindow.h"

#include "busyguard.h"
#include "interfacelistdlg.h"
#include "kavriinterface.h"
#include "operations/carddiscovery.h"
#include "operations/cardprobes.h"
#include "services/cardtexts.h"
#include "ui_mainwindow.h"

namespace {

// The list order is the bit order: chkKAVRI1 is bit 0 and chkKAVRI8 is bit 7, and both maskOf and
// checkBoxes rely on it.
QVector<QCheckBox*> cardBoxes(Ui_MainWindow& ui)
{
    return {ui.chkKAVRI1, ui.chkKAVRI2, ui.chkKAVRI3, ui.chkKAVRI4,
            ui.chkKAVRI5, ui.chkKAVRI6, ui.chkKAVRI7, ui.chkKAVRI8};
}

QVector<QCheckBox*> asicBoxes(Ui_MainWindow& ui)
{
    return {ui.chkASIC1, ui.chkASIC2, ui.chkASIC3, ui.chkASIC4, ui.chkASIC5, ui.chkASIC6, ui.chkASIC7, ui.chkASIC8};
}

// Bit n is set when box n is checked, so with only the first and third boxes checked the mask is 1
// | 4 = 5; a list longer than eight boxes would not fit the uint8_t.
uint8_t maskOf(const QVector<QCheckBox*>& boxes)
{
    uint8_t mask = 0;
    for (int n = 0; n < boxes.size(); ++n)
        if (boxes[n]->isChecked())
            mask |= uint8_t(1u << n);
    return mask;
}

// The reverse of maskOf: every box is set or cleared, so mask 5 checks the first and third boxes
// and unchecks the other six.
void checkBoxes(const QVector<QCheckBox*>& boxes, uint8_t mask)
{
    for (int n = 0; n < boxes.size(); ++n)
        boxes[n]->setChecked(mask & (1u << n));
}

} // namespace

void MainWindow::on_btnInterface_clicked()
{
    // When the guard is not active, the click does nothing.
    BusyGuard busy(*m_busy, allowedWhileBusy());
    if (!busy.active())
        return;
    discoverCards();
}

void MainWindow::discoverCards()
{
    Ui_MainWindow& ui = *m_pUi;
    for (QRadioButton* radio : {ui.rdCamLink, ui.rdGigE, ui.rdUSB})
        radio->setEnabled(false); // until a chosen card offers its links
    CardDiscovery discovery(*m_pKavri, operationLog(),
                            [this](const QVector<KAVRI_Card>& cards) { return chooseCard(cards); });
    // The GigE timeout is passed as the raw field text, together with the current card mask.
    const DiscoveryOutcome found = discovery.run({ui.txtGigETimeout->text(), m_kavriMask});
    // The handle and captions are taken only when a card was chosen; the cleanup below runs in
    // every case, but gets a question only when discovery ended with Done.
    if (found.cardChosen()) {
        m_cardHandle = found.cardHandle;
        showChosenCard(found.cards[found.chosen], found.link);
    }
    btnInterface_LocalCleanup(found.end == DiscoveryEnd::Done ? adoptAsicType(found.kind) : QString());
}

// Returns the dialog's selected entry when it is accepted and 0 when it is cancelled;
// CardDiscovery receives this through the callback built in discoverCards.
int MainWindow::chooseCard(const QVector<KAVRI_Card>& cards)
{
    InterfaceListDlg chooser(this);
    chooser.setModal(true);
    chooser.SetInterfaceList(cards, cards.size());
    return chooser.exec() == QDialog::Accepted ? chooser.SelectedInterface() : 0;
}

void MainWindow::showChosenCard(const KAVRI_Card& card, KAVRI_InterfaceType link)
{
    Ui_MainWindow& ui = *m_pUi;
    // Each link radio, and the GigE timeout label and field, is enabled only if the card reports
    // that link, so radios for links it lacks stay disabled.
    const InterfaceCaptions captions = CardInterfaceCaptions(card);
    ui.rdGigE->setEnabled(card.bGigE);
    ui.rdGigE->setText(captions.gige);
    ui.lblGigETimeout->setEnabled(card.bGigE);
    ui.txtGigETimeout->setEnabled(card.bGigE);
    ui.rdCamLink->setEnabled(card.bUart);
    ui.rdCamLink->setText(captions.camLink);
    ui.rdUSB->setEnabled(card.bUsb);
    ui.rdUSB->setText(captions.usb);
    ui.grpInterface->setTitle(captions.group);
    ui.rdSlot1->setText(captions.slot1);
    ui.rdSlot2->setText(captions.slot2);

    // Checked by program: no clicked signal, so the link is not set again.
    switch (link) {
    case KAVRI_IF_GIGE:
        ui.rdGigE->setChecked(true);
        break;
    case KAVRI_IF_UART:
        ui.rdCamLink->setChecked(true);
        break;
    case KAVRI_IF_USB:
        ui.rdUSB->setChecked(true);
        break;
    // For any other link no radio is checked here, so whichever radio was checked before stays
    // checked.
    default:
        break;
    }
}

// Returns an empty string, and changes nothing, when the kind is neither ACADIA nor SIDECAR or
// when its radio is already checked; callers treat an empty result as nothing to ask.
QString MainWindow::adoptAsicType(KAVRI_ASICType kind, QuestionSpelling spelling)
{
    Ui_MainWindow& ui = *m_pUi;
    QRadioButton* radio = kind == KAVRI_ASIC_ACADIA   ? ui.rdACADIA
                          : kind == KAVRI_ASIC_SIDECAR ? ui.rdSIDECAR
                                                       : nullptr;
    if (!radio || radio->isChecked())
        return QString();
    radio->setChecked(true); // no clicked signal: the caller adapts the Manual Command tab
    return AsicTypeQuestion(kind, spelling);
}

void MainWindow::askToLoadRegisterTable(const QString& question)
{
    // The tab is refreshed first so that its headers and boxes match the radio just checked before
    // the user decides.
    UpdateManualCommandTab();
    if (askYesNo(question))
        ReadWriteManualConfigRegIniFile(0);
}

void MainWindow::btnInterface_LocalCleanup(QString question)
{
    // Any caller other than the Interface button, including a direct call where sender() is null,
    // loads the register table without a question.
    if (sender() != m_pUi->btnInterface) {
        // At start-up the tab follows the firmware without asking.
        UpdateManualCommandTab();
        ReadWriteManualConfigRegIniFile(0);
    } else if (!question.isEmpty()) {
        askToLoadRegisterTable(question);
    }
}

void MainWindow::OnChangeInterface(bool checked)
{
    if (!checked) // the radio that loses its check
        return;
    const Ui_MainWindow& ui = *m_pUi;
    // USB is the fallback when neither CamLink nor GigE is checked.
    const KAVRI_InterfaceType link = ui.rdCamLink->isChecked() ? KAVRI_IF_UART
                                     : ui.rdGigE->isChecked()  ? KAVRI_IF_GIGE
                                                               : KAVRI_IF_USB;
    // SetCurrentInterfaceType reports success with a non-zero result.
    if (m_pKavri->SetCurrentInterfaceType(m_cardHandle, link) != 0)
        Log(QStringLiteral("Changing KAVRI interface succeeded"));
    else
        Log(QStringLiteral("Changing KAVRI interface failed: ") + m_pKavri->ErrorString());
}

void MainWindow::OnSelectKAVRI_ASIC()
{
    // Both masks are rebuilt from all sixteen boxes, whichever box changed.
    m_asicMask = maskOf(asicBoxes(*m_pUi));
    m_kavriMask = maskOf(cardBoxes(*m_pUi));
}

uint8_t MainWindow::GetAvailableKAVRIs(bool update)
{
    // The probe always runs; with update false only the mask is returned, and neither the boxes
    // nor m_kavriMask change.
    const uint8_t mask = ProbeCards(*m_pKavri, operationLog());
    if (update) {
        checkBoxes(cardBoxes(*m_pUi), mask);
        m_kavriMask = mask;
    }
    return mask;
}

uint8_t MainWindow::GetAvailableASICs(bool update)
{
    const uint8_t mask = ProbeAsics(*m_pKavri, operationLog());
    if (update) {
        checkBoxes(asicBoxes(*m_pUi), mask);
        m_asicMask = mask;
    }
    return mask;
}

void MainWindow::on_btnGetKAVRI_ASIC_clicked()
{
    BusyGuard busy(*m_busy, allowedWhileBusy());
    if (!busy.active())
        return;
    Log(QStringLiteral("Get Available KAVRIs and ASICs..."), true);
    // With update true the probed mask replaces m_kavriMask, so the kind query just after
    // addresses the cards found now.
    GetAvailableKAVRIs(true);
    // The kind comes first: the ASIC probe asks for the kind it stores.
    const KAVRI_ASICType kind = m_pKavri->GetAsicType(m_kavriMask);
    GetAvailableASICs(true);
    if (kind != KAVRI_ASIC_SIDECAR && kind != KAVRI_ASIC_ACADIA)
        Log(QStringLiteral("WARNING: No operational KAVRI firmware (for SIDECAR or ACADIA) detected!"));
}
