// Start, close, log, tab switch, card-mask text, the wiring of the window and
// the helpers of several tabs.
#include "mainwindow.h"

#include "busyguard.h"
#include "dialogs.h"
#include "formresources.h"
#include "kavriinterface.h"
#include "logsink.h"
#include "operations/operationlog.h"
#include "science/gigeframegrabber.h"
#include "science/matroxsolios.h"
#include "services/cardtexts.h"
#include "services/framefilewriter.h"
#include "viewerlauncher.h"
#include "ui_mainwindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QMenu>
#include <QScreen>

#include <cstdlib>
#include <memory>

namespace {

QString g_folderForTest;

// The buttons that share a slot, in the order they are connected; the slots
// tell them apart by object name.
const char* const kTwoReadingButtons[] = {
    "M_VDDAH1",  "M_VDDAL1",  "M_VREF1",   "M_VDDH1",    "M_VDDL1",    "M_VDDIO1",   "M_VSSIO1",  "M_VDDAux1",
    "M_VDDAH2",  "M_VDDAL2",  "M_VREF2",   "M_VDDH2",    "M_VDDL2",    "M_VDDIO2",   "M_VSSIO2",  "M_VDDAux2",
    "M_GNDA1",   "M_GND1",    "M_GNDA2",   "M_GND2",     "M_ASIC_5V",  "M_FPGA",     "M_VDD_3p3", "M_VDD_2p5",
    "M_VDD_1p8", "M_VDD_1p2", "M_GIGE_3p3", "M_USB_5V",  "M_USB_3p3",
};
const char* const kOneReadingButtons[] = {
    "M_VDDAL1ASIC", "M_Sen_VDDAH1", "M_Sen_VDDAL1", "M_Sen_GNDA1",   "M_VDDL1ASIC",   "M_Sen_VDDH1", "M_Sen_VDDL1",
    "M_Sen_GND1",   "M_VDDAL2ASIC", "M_Sen_VDDAH2", "M_Sen_VDDAL2",  "M_Sen_GNDA2",   "M_VDDL2ASIC", "M_Sen_VDDH2",
    "M_Sen_VDDL2",  "M_Sen_GND2",   "M_VREF1_ASIC", "M_VREF2_ASIC",  "M_AGND_CLN",    "M_AGND_Dirty", "M_DGND",
};
const char* const kRegisterTableButtons[] = {
    "btnWrtAllASICs",  "btnRdAllASICs",  "btnWrtSelASICs",    "btnRdSelASICs",    "btnAddASICReg",
    "btnRemoveASICReg", "btnMoveUpASICReg", "btnMoveDownASICReg", "btnWrtAllKAVRIs", "btnRdAllKAVRIs",
    "btnWrtSelKAVRIs", "btnRdSelKAVRIs", "btnAddKAVRIReg",    "btnRemoveKAVRIReg", "btnMoveUpKAVRIReg",
    "btnMoveDownKAVRIReg",
};

const LogFileTexts kLogFileTexts{
    QStringLiteral("Invalid log file name"),
    QStringLiteral("Creating log file dir failed. Please manually create: "),
    QStringLiteral("Opening log file: "),
    QStringLiteral(" failed"),
};

} // namespace

QString KavrictrlFolder()
{
    return g_folderForTest.isEmpty() ? QCoreApplication::applicationDirPath() : g_folderForTest;
}

void SetKavrictrlFolderForTest(const QString& folder) { g_folderForTest = folder; }

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_pUi(new Ui_MainWindow)
{
    initFormResources();
    m_pUi->setupUi(this);
    setWindowTitle(QStringLiteral("KAVRI Acquisition Control (OVT) V") + QCoreApplication::applicationVersion());
    m_pUi->txtLog->setMaximumBlockCount(256);
    m_pUi->tabWidget->setCurrentIndex(0);
    m_pUi->tblASIC->setColumnWidth(3, 35);
    m_pUi->tblASIC->setColumnWidth(4, 30);
    m_pUi->tblASIC->setColumnWidth(5, 30);
    m_pUi->tblKAVRI->setColumnWidth(3, 30);
    m_pUi->tblKAVRI->setColumnWidth(4, 30);
    m_powerSettings.fill(0, 41);
    placeWindow();

    // Relative paths (the viewer, names in ovt.ini) count from the program's folder.
    const QString folder = KavrictrlFolder();
    if (QDir(folder) != QDir::current())
        QDir::setCurrent(folder);

    m_busy = new BusyState(this);
    m_viewer = std::make_unique<ViewerLauncher>();
    InitActionsConnections();

    if (!ReadWriteOvtConfigIniFile(0) &&
        dialogs().question(this, QStringLiteral("Critical Error"), QStringLiteral("ovt.ini not found! Continue?"),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton) != QMessageBox::Yes)
        std::exit(-1); // nothing saved, nothing released, no card touched

    m_pKavri = new KavriInterface(this);
    on_btnInterface_clicked();
}

MainWindow::~MainWindow()
{
    // closeEvent releases these; a window destroyed without closing (a
    // refused start in a test, a parent going away) must not leak them.
    m_acqRun.reset(); // its science path borrows the card-access object
    delete m_pKavri;
    delete m_pUi;
}

void MainWindow::placeWindow()
{
    // Counted from the screen's origin, a quarter down, as the program always placed itself.
    const QRect available = screen()->availableGeometry();
    move((available.width() - width()) / 2, (available.height() - height()) / 4);
}

void MainWindow::InitActionsConnections()
{
    Ui_MainWindow& ui = *m_pUi;
    connect(ui.txtLog, &QWidget::customContextMenuRequested, this, &MainWindow::onLogCustomContextMenuRequested);
    for (QRadioButton* radio : {ui.rdGigE, ui.rdCamLink, ui.rdUSB})
        connect(radio, &QAbstractButton::clicked, this, &MainWindow::OnChangeInterface);
    for (QPushButton* browse : {ui.btn_browseMaster, ui.btn_datapath, ui.btn_browseLogFile})
        connect(browse, &QAbstractButton::clicked, this, &MainWindow::OnBrowseLoadFile);
    for (QPushButton* load : {ui.btnLoadSelect, ui.btnLoadHighlight, ui.btnLoadAll})
        connect(load, &QAbstractButton::clicked, this, &MainWindow::OnClickLoadFile);
    for (const char* name : kTwoReadingButtons)
        connect(findChild<QPushButton*>(QLatin1String(name)), &QAbstractButton::clicked, this,
                &MainWindow::GetTwoTelemetries);
    for (const char* name : kOneReadingButtons)
        connect(findChild<QPushButton*>(QLatin1String(name)), &QAbstractButton::clicked, this,
                &MainWindow::OnGetOneTelemetry);
    for (QCheckBox* box : {ui.chkKAVRI1, ui.chkKAVRI2, ui.chkKAVRI3, ui.chkKAVRI4, ui.chkKAVRI5, ui.chkKAVRI6,
                           ui.chkKAVRI7, ui.chkKAVRI8, ui.chkASIC1, ui.chkASIC2, ui.chkASIC3, ui.chkASIC4,
                           ui.chkASIC5, ui.chkASIC6, ui.chkASIC7, ui.chkASIC8})
        connect(box, &QAbstractButton::clicked, this, &MainWindow::OnSelectKAVRI_ASIC);
    for (QRadioButton* radio : {ui.rdSIDECAR, ui.rdACADIA})
        connect(radio, &QAbstractButton::clicked, this, &MainWindow::OnSelectASIC);
    for (const char* name : kRegisterTableButtons)
        connect(findChild<QPushButton*>(QLatin1String(name)), &QAbstractButton::clicked, this,
                &MainWindow::OnOperateRegisterTable);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (!m_pUi) { // closed before: everything is released
        event->accept();
        return;
    }
    // A long operation serves events (its waits, its questions): the window
    // stays until it has ended.
    if (m_busy->busy() || !askYesNo(tr("Are you sure to close the application?\n"))) {
        event->ignore();
        return;
    }
    if (ReadWriteOvtConfigIniFile(2) && askYesNo(QStringLiteral("Save ovt.ini file?")))
        ReadWriteOvtConfigIniFile(1);
    if (ReadWriteManualConfigRegIniFile(2) &&
        askYesNo(QStringLiteral("Save Manual Register config file ") + manualRegisterFileInUse() + QStringLiteral("?")))
        ReadWriteManualConfigRegIniFile(1);
    m_logFile.close();
    // An acquisition's science path borrows the card-access object: it goes first.
    m_acqRun.reset();
    delete m_pKavri;
    m_pKavri = nullptr;
    delete m_pUi;
    m_pUi = nullptr;
    event->accept();
}

void MainWindow::Log(QString message, bool newlineFirst)
{
    if (!m_pUi)
        return;
    QString line = logLine(QDateTime::currentDateTime(), message);
    if (newlineFirst)
        line.prepend(QLatin1Char('\n'));
    LogSink(m_pUi->txtLog, &m_logStream).write(line);
}

QString MainWindow::GetKAVRIString() { return CardMaskText(m_kavriMask); }

bool MainWindow::ValidateLogFile()
{
    return openLogFile(m_logFile, m_logStream, m_pUi->txtLogFile->text(), kLogFileTexts,
                       [this](const QString& line) { Log(line); });
}

bool MainWindow::cardIsCurrent()
{
    unsigned short id = 0;
    return m_pKavri->GetCurrentInterfaceType(&id) != KAVRI_IF_NONE && id == m_cardHandle;
}

KAVRI_ASICType MainWindow::queryFirmwareKind()
{
    // A failed query would clear the kind the card-access object assumes
    // (24-bit writes, the reset bit): the kind it had stays.
    const unsigned short stored = m_pKavri->m_firmwareType;
    const QString earlierError = m_pKavri->m_errorString;
    m_pKavri->m_errorString.clear();
    const KAVRI_ASICType kind = m_pKavri->GetAsicType(m_kavriMask);
    if (m_pKavri->m_errorString.isEmpty())
        m_pKavri->m_errorString = earlierError; // a success leaves the text as it was
    else
        m_pKavri->m_firmwareType = stored;
    return kind;
}

OperationLog MainWindow::operationLog()
{
    return {[this](const QString& line, bool setOff) { Log(line, setOff); },
            [this](const QString& html) {
                if (m_pUi)
                    LogSink(m_pUi->txtLog, nullptr).writeHtmlViewOnly(html);
            }};
}

QList<QWidget*> MainWindow::allowedWhileBusy() { return {m_pUi->txtLog}; }

bool MainWindow::askYesNo(const QString& text)
{
    return dialogs().question(this, QStringLiteral("OVT"), text, QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::NoButton) == QMessageBox::Yes;
}

void MainWindow::onLogCustomContextMenuRequested(QPoint pos)
{
    QPlainTextEdit* view = m_pUi->txtLog;
    std::unique_ptr<QMenu> menu(view->createStandardContextMenu());
    connect(menu->addAction(QStringLiteral("Clear")), &QAction::triggered, view, &QPlainTextEdit::clear);
    menu->exec(view->mapToGlobal(pos));
}

void MainWindow::on_tabWidget_currentChanged(int index)
{
    Ui_MainWindow& ui = *m_pUi;
    switch (index) {
    case 1:
        on_btGetVolt_clicked();
        break;
    case 4: {
        BusyGuard busy(*m_busy, allowedWhileBusy()); // not inside another operation
        if (busy.active())
            GetTelemetryConfig();
        break;
    }
    case 2: {
        const bool cameraLink = ui.rdCamLink->isChecked();
        ui.grpCL->setEnabled(cameraLink);
        if (cameraLink) {
            on_Autosize_CLFrame_clicked();
            ui.txtExtraPixels->setText(QStringLiteral("0"));
        }
        // Guide windows are not offered for Camera Link. Either way the
        // guide widgets are brought up to date once.
        const Qt::CheckState guide = cameraLink ? Qt::Unchecked : ui.chkGuide->checkState();
        if (guide == ui.chkGuide->checkState())
            on_chkGuide_stateChanged(guide);
        else
            ui.chkGuide->setCheckState(guide);
        ui.chkGuide->setEnabled(!cameraLink);
        ui.txtExtraPixels->setEnabled(!cameraLink);
        ui.lblExtraPixels->setEnabled(!cameraLink);
        ui.grpUSB->setEnabled(ui.rdUSB->isChecked());
        PreCalculateBufferSize();
        break;
    }
    default: // Load Files, Manual Command: nothing to read
        break;
    }
}
