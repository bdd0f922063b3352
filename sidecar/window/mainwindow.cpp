// The window's frame: start, close, log, settings file, the browse buttons of
// the Initialization tab, the tab handler and the switch of the working tabs;
// and the helpers several tabs use.
#include "window/mainwindow.h"

#include "busyguard.h"
#include "dialogs.h"
#include "kavriinterface.h"
#include "mainwindowform.h"
#include "science/gigeframegrabber.h"
#include "science/matroxsolios.h"
#include "services/filenamerules.h"
#include "services/kavriglobal.h"
#include "services/phaseshift.h"
#include "services/registerconsole.h"
#include "settingsfile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QSettings>

namespace {
// The log view keeps at most this many blocks and drops the oldest from the top.
constexpr int kLogBlocks = 256;
// Index of the Data Analysis tab that EnableDisableGUI removes; the two lower indices below are
// unaffected by its removal.
constexpr int kAnalysisTab = 4;
constexpr int kConfigurationTab = 1;
constexpr int kAcquisitionTab = 2;

// The Slow/Fast radio picks which of these two groups the settings read and write use.
const char* const kSlowModeGroup = "System.SlowMode";
const char* const kFastModeGroup = "System.FastMode";

const LogFileTexts kLogFileTexts = {
    QStringLiteral("Warning: Invalid log file name, unable to save log information to file"),
    QStringLiteral("Creating log directory failed. Please manually create: "),
    QStringLiteral("Cannot open log file: "),
    QString(),
};

// What a browse button asks for and where the answer goes.
enum class BrowseKind { OpenFile, Folder, SaveFile };
// sender is compared with the clicked button's object name. filter is not used for folder dialogs.
struct BrowseButton {
    const char* sender;
    BrowseKind kind;
    const char* caption;
    const char* filter;
};
// actionConnections connects these same five names to OnBrowseLoadFile, so a new browse button
// must be added to both lists.
constexpr BrowseButton kBrowseButtons[] = {
    {"btn_kvrBrowse", BrowseKind::OpenFile, "Select KAVRI register file .kvr", "kvr file (*.kvr);;All files (*.*)"},
    {"btn_mcdBrowse", BrowseKind::OpenFile, "Select ASIC firmware file .mcd", "mcd file (*.mcd);;All files (*.*)"},
    {"btn_dcfBrowse", BrowseKind::OpenFile, "Select Camlink configuration file .dcf",
     "dcf file (*.dcf);;All files (*.*)"},
    {"btn_imgDir", BrowseKind::Folder, "Open Directory for Science Data", ""},
    {"btn_logFile", BrowseKind::SaveFile, "Select log file .txt", "log file (*.txt);;All files (*.*)"},
};

// Runs both on the settings read and after a microcode browse, so the two flags follow the current
// microcode file name.
void applyFirmwareFlags(ExposureConfig& exposure, const QString& microcodePath)
{
    const FirmwareFlags flags = firmwareFlagsFromMicrocodeName(microcodePath);
    exposure.bVertWindowFirmware = flags.vertWindowFirmware;
    exposure.bSubFrame = flags.subFrame;
}
}

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
    , m_pUi(new Ui_MainWindow)
    , m_log(nullptr, &m_logStream)
{
    // These ramp and exposure defaults are set before the form exists; the settings read below
    // changes only the firmware flags of m_expConfig.
    m_rampConfig.nRamps = m_rampConfig.nResets = m_rampConfig.nReads = m_rampConfig.nGroups = 1;
    m_rampConfig.xStop = m_rampConfig.yStop = 1023;
    m_expConfig.muxType = 2;
    m_expConfig.nOutputs = 32;
    m_expConfig.scanDirection = 4;
    m_expConfig.gain = 1;
    m_expConfig.compCap = 1;
    m_expConfig.sfiRows = 2046;

    initMainWindowFormResources();
    m_pUi->setupUi(this);
    // m_log was built without a view because the form did not exist yet; it is rebuilt here now
    // that txtLog exists.
    m_log = LogSink(m_pUi->txtLog, &m_logStream);
    m_busy = new BusyState(this);
    setWindowTitle(QStringLiteral("KAVRI SIDECAR Acquisition Control (SOVT) ") +
                   QCoreApplication::applicationVersion());
    m_pUi->txtLog->setMaximumBlockCount(kLogBlocks);
    m_pUi->tabWidget->setCurrentIndex(0);

    // The viewer is started relative to the program's folder.
    const QString programFolder = QCoreApplication::applicationDirPath();
    if (QDir::currentPath() != programFolder)
        QDir::setCurrent(programFolder);

    placeWindow();
    fillComboBoxes();
    // The configuration and acquisition tabs and the ASIC buttons start disabled, and the Data
    // Analysis tab is removed.
    EnableDisableGUI(false);
    InitActionsConnections();
    // The settings fill txtLogFile before OnBrowseLogFile opens the file it names. In the other
    // order, the log would open from the form's default text.
    ReadWriteINIConfigurations(true, m_pUi->rdSlow->isChecked());
    OnBrowseLogFile();

    // The card-access object is created only after the settings are read. The two calls that
    // follow rely on it existing.
    m_pKavri = new KavriInterface(this);
    on_rdChkInterface_clicked();
    GetAvailableKAVRIs();
    m_pUi->gp_ipc->setVisible(m_pUi->chkIPC->isChecked());
}

// After closeEvent, m_pKavri and m_pUi are null, so deleting them here does nothing.
// m_pFrameBuffer is an array, hence delete[].
MainWindow::~MainWindow()
{
    // closeEvent releases these when the user closes the window; a window
    // destroyed without closing releases them here.
    m_science.reset();
    delete[] m_pFrameBuffer;
    delete m_pKavri;
    delete m_pUi;
}

void MainWindow::placeWindow()
{
    // Centres the window horizontally and places it a quarter of the spare height from the top.
    // For example, a 1920x1080 area and a 1000x600 window give (460, 120).
    const QRect area = screen()->availableGeometry();
    move((area.width() - width()) / 2, (area.height() - height()) / 4);
}

void MainWindow::fillComboBoxes()
{
    m_pUi->sltGain->addItems(KAVRI_Global::ASIC_GAINS);
    m_pUi->sltCompCap->addItems(compensationCapacitorCaptions());
    // The four preamp input combos share one item list.
    for (QComboBox* inputs : {m_pUi->sltV1, m_pUi->sltV2, m_pUi->sltV3, m_pUi->sltV4})
        inputs->addItems(KAVRI_Global::PREAMP_INPUT);
    m_pUi->cmbDataMode->addItems(KAVRI_Global::SCIENCEDATA_MODE);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // A long operation serves the event queue while it waits; it ends first.
    if (m_busy->busy()) {
        // Ignoring the event keeps the window open while the busy operation runs on; the user has
        // to close again afterwards.
        event->ignore();
        return;
    }
    const QMessageBox::StandardButton answer =
        dialogs().question(this, QCoreApplication::applicationName(),
                           QStringLiteral("Are you sure to close the application?\n"),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer != QMessageBox::Yes) {
        event->ignore();
        return;
    }
    // The teardown order is: log file, science link, card-access object, then form. Each pointer
    // is nulled so that the destructor does not free it a second time.
    m_logFile.close();
    m_science.reset(); // closes what an acquisition left open
    delete m_pKavri;
    m_pKavri = nullptr;
    delete m_pUi;
    m_pUi = nullptr;
    event->accept();
}

void MainWindow::Log(const QString& message, bool gap)
{
    // With gap set, a single blank line goes to the view only, before the timestamped line.
    // m_lastLogged keeps the bare message without the timestamp.
    if (gap)
        m_log.writeViewOnly(QStringLiteral(" "));
    m_log.write(logLine(QDateTime::currentDateTime(), message));
    m_lastLogged = message;
}

bool MainWindow::OnBrowseLogFile()
{
    // Opens the file named in txtLogFile into m_logFile and m_logStream, sending any failure
    // message through Log.
    return openLogFile(m_logFile, m_logStream, m_pUi->txtLogFile->text(), kLogFileTexts,
                       [this](const QString& line) { Log(line); });
}

QString MainWindow::settingsPath() const
{
    // Built from the program's folder, not the current one. For example, a program named app in
    // /opt/app gives /opt/app/app.ini.
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QCoreApplication::applicationName() +
           QStringLiteral(".ini");
}

void MainWindow::ReadWriteINIConfigurations(bool read, bool slowMode)
{
    const QString path = settingsPath();
    // A missing file is logged but does not stop the call. Reading then yields empty values and
    // slot 1; writing creates the file.
    if (!QFileInfo::exists(path))
        Log(QStringLiteral("Critical Error: Default ") + path + QStringLiteral(" not found"));

    QSettings settings(path, QSettings::IniFormat);
    settings.beginGroup(QLatin1String(slowMode ? kSlowModeGroup : kFastModeGroup));
    if (read) {
        // Any value other than 2 selects slot 1, including a missing or non-numeric one.
        if (settings.value(QStringLiteral("KAVRI_FIRMWARE_SLOT")).toString().toInt() == 2)
            m_pUi->rdSlot2->setChecked(true);
        else
            m_pUi->rdSlot1->setChecked(true);
        m_pUi->txtKvr->setText(settings.value(QStringLiteral("KAVRI_KVR")).toString());
        const QString microcode = settings.value(QStringLiteral("ASIC_MCD")).toString();
        m_pUi->txtMcd->setText(microcode);
        m_dcfFile = settings.value(QStringLiteral("CAMLINK_DCF")).toString();
        m_pUi->txtDcf->setText(m_dcfFile);
        m_pUi->txtImgPath->setText(settings.value(QStringLiteral("IMGDATA_PATH")).toString());
        m_pUi->txtLogFile->setText(settings.value(QStringLiteral("LOG_FILE")).toString());
        m_phaseShift = phaseShiftFromSetting(settings.value(QStringLiteral("PHASE_SHIFT")).toString());
        applyFirmwareFlags(m_expConfig, microcode);
        // The read path closes the group before returning; the write path closes it before
        // syncing.
        settings.endGroup();
        return;
    }
    settings.setValue(QStringLiteral("KAVRI_FIRMWARE_SLOT"),
                      m_pUi->rdSlot2->isChecked() ? QStringLiteral("2") : QStringLiteral("1"));
    settings.setValue(QStringLiteral("KAVRI_KVR"), m_pUi->txtKvr->text().trimmed());
    settings.setValue(QStringLiteral("ASIC_MCD"), m_pUi->txtMcd->text().trimmed());
    // The Camera Link file is written from m_dcfFile, not from txtDcf.
    settings.setValue(QStringLiteral("CAMLINK_DCF"), m_dcfFile);
    settings.setValue(QStringLiteral("IMGDATA_PATH"), m_pUi->txtImgPath->text().trimmed());
    settings.setValue(QStringLiteral("LOG_FILE"), m_pUi->txtLogFile->text().trimmed());
    settings.setValue(QStringLiteral("PHASE_SHIFT"), phaseShiftSetting(m_phaseShift));
    settings.endGroup();
    QString why;
    if (!syncSettings(settings, &why))
        Log(QStringLiteral("Writing settings file ") + path + QStringLiteral(" failed: ") + why);
}

void MainWindow::OnBrowseLoadFile()
{
    // An unknown or absent sender matches no row, so the only effect is the settings write at the
    // end.
    const QString name = sender() ? sender()->objectName() : QString();
    for (const BrowseButton& button : kBrowseButtons) {
        if (name != QLatin1String(button.sender))
            continue;
        const QString caption = QString::fromLatin1(button.caption);
        const QString filter = QString::fromLatin1(button.filter);
        QString path;
        switch (button.kind) {
        case BrowseKind::OpenFile:
            // File dialogs start in the current folder; the folder dialog starts in the home
            // folder.
            path = dialogs().openFileName(this, caption, QDir::currentPath(), filter, false);
            break;
        case BrowseKind::Folder:
            path = dialogs().existingFolder(this, caption, QDir::homePath(), false);
            break;
        case BrowseKind::SaveFile:
            path = dialogs().saveFileName(this, caption, QDir::currentPath(), filter, false);
            break;
        }
        // A cancelled dialog gives an empty path and leaves every field unchanged.
        if (path.isEmpty())
            break;
        if (name == QLatin1String("btn_kvrBrowse")) {
            m_pUi->txtKvr->setText(path);
        } else if (name == QLatin1String("btn_mcdBrowse")) {
            m_pUi->txtMcd->setText(path);
            applyFirmwareFlags(m_expConfig, path);
        } else if (name == QLatin1String("btn_dcfBrowse")) {
            m_pUi->txtDcf->setText(path);
            m_dcfFile = path;
        } else if (name == QLatin1String("btn_imgDir")) {
            m_pUi->txtImgPath->setText(path);
        } else if (path != m_pUi->txtLogFile->text().trimmed()) {
            m_pUi->txtLogFile->setText(path);
            OnBrowseLogFile();
        }
        break;
    }
    // Written after every browse, also a cancelled one.
    ReadWriteINIConfigurations(false, m_pUi->rdSlow->isChecked());
}

void MainWindow::on_tabWidget_currentChanged(int)
{
    // The index argument is ignored; nothing happens unless the Acquisition tab is the current
    // one.
    if (m_pUi->tabWidget->currentIndex() != kAcquisitionTab)
        return;
    m_pUi->grpUSBBuf->setVisible(m_pUi->rdUSB->isChecked());
    m_pUi->chkCLViewer->setEnabled(m_pUi->rdCamLink->isChecked());
    const bool pattern = m_pUi->chkKAVRIPat->isChecked();
    m_pUi->grpRamp->setEnabled(!pattern);
    m_pUi->grpKAVRIPat->setEnabled(pattern);
    if (m_pUi->rdCamLink->isChecked() && pattern) {
        // The Camera Link pattern has the frame grabber's fixed frame size.
        for (QLineEdit* side : {m_pUi->txtPatX, m_pUi->txtPatY}) {
            side->setText(QStringLiteral("2048"));
            side->setReadOnly(true);
        }
    }
    // Without vertical-window firmware the three trigger boxes are cleared and disabled. With it
    // they are enabled and keep their state.
    const bool vertWindow = m_expConfig.bVertWindowFirmware;
    for (QCheckBox* trigger : {m_pUi->chkExternalTrigger, m_pUi->chkLineBoundary, m_pUi->chkOverwriteAcq}) {
        if (!vertWindow)
            trigger->setChecked(false);
        trigger->setEnabled(vertWindow);
    }
}

void MainWindow::EnableDisableGUI(bool enable)
{
    // The Data Analysis tab is never shown.
    if (m_pUi->tabWidget->count() > kAnalysisTab)
        m_pUi->tabWidget->removeTab(kAnalysisTab);
    m_pUi->tabWidget->setTabEnabled(kConfigurationTab, enable);
    m_pUi->tabWidget->setTabEnabled(kAcquisitionTab, enable);
    for (QWidget* w : std::initializer_list<QWidget*>{m_pUi->btnResetASIC, m_pUi->btnMCDLoad, m_pUi->btnPwDownASICs,
                                                     m_pUi->btnGetKAVRI_ASIC, m_pUi->gp_ipc})
        w->setEnabled(enable);
}

// Flattens the groups into one sender, signal and slot row per widget, 52 rows in all; the first
// group alone yields five rows bound to OnBrowseLoadFile.
std::vector<MainWindow::ActionConnection> MainWindow::actionConnections()
{
    struct Group {
        std::vector<const char*> senders;
        const char* signal;
        const char* slot;
    };
    // SIGNAL and SLOT produce string signatures that QObject::connect matches only at run time, so
    // a misspelt signature is found only when connect runs.
    const Group groups[] = {
        {{"btn_kvrBrowse", "btn_mcdBrowse", "btn_dcfBrowse", "btn_imgDir", "btn_logFile"},
         SIGNAL(clicked()),
         SLOT(OnBrowseLoadFile())},
        {{"button_w1", "button_w2", "button_w3", "button_w4", "button_w5"},
         SIGNAL(clicked()),
         SLOT(onWriteSingleRegister())},
        {{"button_R1", "button_R2", "button_R3", "button_R4", "button_R5"},
         SIGNAL(clicked()),
         SLOT(onReadSingleRegister())},
        {{"rdRamp", "rdFowler", "rdSFI"}, SIGNAL(clicked(bool)), SLOT(OnRampMode(bool))},
        {{"rdFast", "rdSlow"}, SIGNAL(clicked(bool)), SLOT(OnFastSlowMode(bool))},
        {{"rdCamLink", "rdGigE", "rdUSB"}, SIGNAL(clicked()), SLOT(OnKAVRIInterface())},
        {{"rdH1RG", "rdH2RG", "rdH4RG"}, SIGNAL(clicked(bool)), SLOT(OnClickMuxType(bool))},
        {{"rdSingleEnded", "rdDifferential", "rdShortPreamp", "rdOthers"},
         SIGNAL(clicked(bool)),
         SLOT(OnPreampInputScheme(bool))},
        {{"rdFF", "rdWin"}, SIGNAL(clicked(bool)), SLOT(OnFrameMode(bool))},
        {{"chkKAVRI1", "chkKAVRI2", "chkKAVRI3", "chkKAVRI4", "chkKAVRI5", "chkKAVRI6", "chkKAVRI7", "chkKAVRI8"},
         SIGNAL(clicked()),
         SLOT(OnSelectKAVRI())},
        {{"chkASIC1", "chkASIC2", "chkASIC3", "chkASIC4", "chkASIC5", "chkASIC6", "chkASIC7", "chkASIC8"},
         SIGNAL(clicked()),
         SLOT(OnSelectASIC())},
        {{"AcqSingle", "AcqCDS", "AcqCDSNoise", "AcqRamp"}, SIGNAL(clicked(bool)), SLOT(OnAcqMode(bool))},
    };
    std::vector<ActionConnection> connections;
    for (const Group& group : groups)
        for (const char* sender : group.senders)
            connections.push_back({sender, group.signal, group.slot});
    return connections;
}

void MainWindow::InitActionsConnections()
{
    // findChild looks the sender up by object name among this window's descendants. A name that
    // matches no widget gives a null sender, and no connection is made.
    for (const ActionConnection& c : actionConnections())
        connect(findChild<QObject*>(QLatin1String(c.sender)), c.signal, this, c.slot);
}

void MainWindow::on_btnAbout_clicked()
{
    dialogs().about(nullptr, QString(),
                    QStringLiteral("The KAVRI Acqusition Control (OVT) Software) supports configuration of the KAVRI "
                                   "card with connected ASICs, and acquisition of science data through the GigE and "
                                   "Camera Link interfaces"));
}

void MainWindow::on_btnClearLog_clicked()
{
    // Clearing by select-all and cut also places the log text on the clipboard; the repaint shows
    // the empty view at once.
    m_pUi->txtLog->selectAll();
    m_pUi->txtLog->cut();
    m_pUi->txtLog->viewport()->repaint();
}

// ---- Helpers of several tabs ---------------------------------------------------

LogLineSink MainWindow::logSink()
{
    // The returned callable captures this, so it must not outlive the window. setOff is passed on
    // as Log's gap.
    return [this](const QString& line, bool setOff) { Log(line, setOff); };
}

KAVRI_InterfaceType MainWindow::checkedLink() const
{
    // Camera Link maps to the UART interface value. With neither Camera Link nor GigE checked, the
    // result is USB.
    if (m_pUi->rdCamLink->isChecked())
        return KAVRI_IF_UART;
    return m_pUi->rdGigE->isChecked() ? KAVRI_IF_GIGE : KAVRI_IF_USB;
}

bool MainWindow::refuseEmptyMask(bool card)
{
    // Returns true after logging the refusal when the selected mask is zero: the card mask when
    // card is true, otherwise the ASIC mask.
    const QString refusal = emptyMaskRefusal(card, card ? m_kavriMask : m_asicMask);
    if (refusal.isEmpty())
        return false;
    Log(refusal);
    return true;
}
