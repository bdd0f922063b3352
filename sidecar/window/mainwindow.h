#pragma once
// kavriapp's main window: one class whose methods are split over files by
// concern: mainwindow.cpp (start, close, log, settings, browse, tabs, and the
// helpers several tabs use), mainwindow_cards.cpp (discovery, selection, the switches, initialisation,
// ASIC reset and power), mainwindow_console.cpp (registers, blocks, clock,
// phase, test pattern), mainwindow_config.cpp (HxRG configuration),
// mainwindow_ipc.cpp (IPC test), mainwindow_science.cpp (acquisition and
// science path), mainwindow_modes.cpp (acquisition modes),
// mainwindow_fits.cpp (raw frame files).
#include "exposureconfig.h"
#include "fitsheader.h"
#include "kavri_types.h"
#include "logsink.h"
#include "operations/acquisitionmodes.h"
#include "operations/operationlog.h"
#include "operations/sciencesession.h"
#include "services/hxrgconfig.h"
#include "services/initialisationrecord.h"
#include "viewerlauncher.h"

#include <QFile>
#include <QMainWindow>
#include <QString>
#include <QTextStream>

#include <memory>
#include <vector>

class BusyState;
struct ConsoleTarget;
struct InitialisationInputs;
class KavriInterface;
struct LinkScanOutcome;
struct ProbeOutcome;
class QCloseEvent;
class QPushButton;
class Ui_MainWindow;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // One connection that InitActionsConnections makes: the sender's object
    // name, and the signal and slot as SIGNAL() and SLOT() spell them.
    struct ActionConnection {
        const char* sender;
        const char* signal;
        const char* slot;
    };
    // The 52 connections, in the order they are made.
    static std::vector<ActionConnection> actionConnections();

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    // Shell
    void OnBrowseLoadFile();
    void on_tabWidget_currentChanged(int index);
    void on_btnAbout_clicked();
    void on_btnClearLog_clicked();

    // Cards: discovery, selection, switches, initialisation
    void on_rdChkInterface_clicked();
    void on_btnGetKAVRI_ASIC_clicked();
    void OnSelectKAVRI();
    void OnSelectASIC();
    void OnKAVRIInterface();
    void on_chkKAVRIPat_clicked();
    void OnFastSlowMode(bool bSelected);
    void on_btnInitialize_clicked();
    void on_btnMCDLoad_clicked();
    void on_btnResetASIC_clicked();
    void on_btnPwDownASICs_clicked();
    void on_btnClearErr_clicked();

    // Console
    void onReadSingleRegister();
    void onWriteSingleRegister();
    void on_btnBlkRead_clicked();
    void on_btnBlkWrite_clicked();
    void on_btnSetKAVRIClk_clicked();
    void on_btnGetKAVRIClk_clicked();
    void on_btnSetClkPhase_clicked();
    void on_btnGetClkPhase_clicked();
    void on_btnSeTestPat_clicked();
    void on_btnGetTestPat_clicked();

    // HxRG configuration
    void on_btnSetConfig_clicked();
    void on_btnGetConfig_clicked();
    void on_sltOutput_currentIndexChanged(int index);
    void on_sltRefOut_currentIndexChanged(int index);
    void on_sltScan_currentIndexChanged(int index);
    void on_chkInterLeavingRef_clicked();
    void on_cmbDataMode_currentIndexChanged(int index);
    void OnRampMode(bool bChecked);
    void OnClickMuxType(bool bChecked);
    void OnPreampInputScheme(bool bChecked);
    void OnFrameMode(bool bChecked);
    void OnAcqMode(bool bChecked);

    // IPC injection test
    void on_btnGetIPC_clicked();
    void on_btnSetIPC_clicked();
    void on_chkIPC_clicked(bool checked);

    // Acquisition and science path
    void on_btnAcquire_clicked();
    void on_btnHalt_clicked();
    void on_btnCloseImg_clicked();
    void on_CLData_Browse_clicked();
    void on_CLData_Process_clicked();

private:
    friend class MainWindowTestAccess; // the window tests read the members

    // Shell
    void Log(const QString& message, bool gap = false);
    // Log, for the card operations.
    LogLineSink logSink();
    // The link of the checked link radio.
    KAVRI_InterfaceType checkedLink() const;
    // Card (ASIC) operations are refused while no card (ASIC) is selected:
    // a write to mask 0 reaches nothing and would still report success.
    bool refuseEmptyMask(bool card);
    void EnableDisableGUI(bool enable);
    void InitActionsConnections();
    bool OnBrowseLogFile();
    void ReadWriteINIConfigurations(bool read, bool slowMode);
    void placeWindow();
    void fillComboBoxes();
    QString settingsPath() const;

    // Cards
    bool GetAvailableKAVRIs();
    bool GetAvailableASICs();
    void UpdateGUIAvailableKavriAsic();
    void showLinkScan(const LinkScanOutcome& scan);
    // A probe's mask into the window's, its report into the log view, and
    // the selection boxes redrawn; true when a card (ASIC) answers.
    bool showProbe(const ProbeOutcome& probe);
    InitialisationInputs initialisationInputs() const;
    void finishInitialisation(Readiness reached);
    // The card set-up the window shows now; its card is 0 when the library's
    // current link is not the one the radios show.
    CardSetup shownSetup() const;
    // The enabled states of what the last initialisation reached, for the
    // set-up shown now.
    void applyReadiness();
    void rememberInitialisation(Readiness reached);
    // Console
    ConsoleTarget consoleTarget() const;
    // The row (1-5) of the single-register button that sent the signal; 0,
    // logged, for any other sender.
    int rowOfSender(const QString& buttonPrefix);

    // HxRG configuration
    void UpdateGUIConfigParameters();
    HxrgConfigInputs configInputs() const;
    void applyFrameGeometry();
    // The refresh in its groups of steps; the detector's returns false where
    // a read-back it cannot show ends the refresh.
    void refreshScienceAndRamp();
    bool refreshDetector();
    void refreshReadoutOptions();
    void refreshPreamp();
    void refreshFrameAndExposureModes();
    // sltRefOut usable, or at index 0 and disabled.
    void allowReferenceOutput(bool allowed);

    // IPC injection test
    bool SetIPCConfig();
    bool waitForIpcConfiguration(unsigned int control, float timeoutMs);

    // Raw frame files
    FitsHeader CreateFitsHeader();
    bool WriteFitsFilePushort(QString fileName, long width, long height, const unsigned short* pixels,
                              const FitsHeader& header);

    // Acquisition and science path
    bool ConfigureScienceInterface();
    int TriggerImageAcquisition(int timeoutMs);
    bool GetScienceData(long timeoutMs, QString fileBase, FitsHeader& header, bool writeFits, bool showFrame);
    int GUI_IsAcquistionStopped(bool report);
    void GUI_ReportHxRGFrameCounter(long acquired, long available);
    // The link radio checked at Acquire, or none.
    ScienceLink acquisitionLink() const;
    bool runAcquisitionMode();
    AcquisitionLog acquisitionLog();
    void showInViewer(const QString& file);

    // Acquisition modes
    bool AcquireSingleFrame(QString kind);
    bool AcquireCDS(QString kind);
    bool AcquireCDSNoise(QString kind);
    // "FSRamp" or "UpTheRamp" by the configuration it runs with.
    bool AcquireRamp();
    ModeInputs modeInputs() const;
    AcquisitionSteps acquisitionSteps();
    void presetCounts(const ShortMode& mode);
    // Test-pattern or configuration set-up through its button; `failedText`
    // empty logs nothing on failure.
    bool configureForAcquisition(const QString& patternFailedText, const QString& configFailedText);
    bool runSetup(void (MainWindow::*slot)(), QPushButton* button, const QString& failedText);

    // Members, in the order the window has always declared them.
    Ui_MainWindow* m_pUi = nullptr;
    KavriInterface* m_pKavri = nullptr;
    QTextStream m_logStream;
    QFile m_logFile;
    unsigned char m_kavriMask = 1;
    unsigned char m_asicMask = 1;
    RampAcqConfig m_rampConfig;
    ExposureConfig m_expConfig;
    QString m_dcfFile;
    unsigned int m_phaseShift = 0;
    float m_kavriClock = 0.0f;
    unsigned short m_frameX = 0;
    unsigned short m_frameY = 0;
    unsigned int m_framePixels = 0;
    bool m_bHalt = false;
    bool m_bTestPattern = false;
    unsigned short m_cardHandle = 0;
    unsigned short* m_pFrameBuffer = nullptr;

    // Our own: the log view and file, the busy state of long operations, and
    // what the last initialisation reached.
    LogSink m_log;
    BusyState* m_busy = nullptr;
    InitialisationRecord m_initialisation;
    // The acquisition's link, latched at Acquire: the radios can change
    // while its waits serve events.
    ScienceLink m_acqLink = ScienceLink::None;
    // The science path of the acquisition that runs, over m_pKavri; it owns
    // the link's frame grabber and is closed when the acquisition ends.
    std::unique_ptr<ScienceSession> m_science;
    ViewerLauncher m_viewer;
    QString m_lastLogged;    // the last line Log wrote: a set-up's own reason
};
