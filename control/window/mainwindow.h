#pragma once
// kavrictrl's main window: one class, its methods split over files by tab and
// concern (mainwindow.cpp: start, close, log, tabs, connections and the
// helpers of several tabs; _settings: ovt.ini; _cards: discovery, chooser,
// link and probes; _loadfiles: firmware, load-file list, master script;
// _console, _blocks, _manualreg, _counters: the Manual Command tab's register
// tables, register blocks, manual register files, error counters and FIFO;
// _power, _telemetry: the Power Control and Telemetry tabs; _acquisition,
// _acqsetup, _acqrun: the Data Acquisition tab, the acquisition set-up and
// run). A method reads widgets, calls a service, an operation or the card
// library, writes widgets and logs; the rules live in services/, card
// sequences without widgets in operations/:
//   carddiscovery, cardprobes: discovery and the card and ASIC probes;
//   masterconfigrun: the master configuration script;
//   powerapply: the Power Control tab's Apply on the card;
//   powerreadback: the Power Control tab's read-back;
//   acquisitionsetup: the ASIC ramp, the card test pattern and its FIFO routing;
//   acquisitionscience: the frame size, the multi-ASIC mode and the link's science set-up;
//   acquisitionrun: the counters, exposures, trigger, frames and files, the close;
//   acquisitionstop: what a Stop writes to the card.
#include "kavri_types.h"
#include "operations/acquisitionrun.h"
#include "services/acqparam.h"
#include "services/acqtabfigures.h"
#include "services/cardtexts.h"

#include <QFile>
#include <QMainWindow>
#include <QPoint>
#include <QString>
#include <QTextStream>
#include <QVector>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class BusyState;
class FrameNames;
class ViewerLauncher;
class QCheckBox;
class QLineEdit;
class KavriInterface;
class QCloseEvent;
class QTableWidget;
class Ui_MainWindow;
struct ManualRegisterRow;
struct ManualRegisterTab;
struct OperationLog;
struct OvtWindowValues;
struct PowerReading;

class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // One log line ("yyyy-MM-ddTHH:mm:ss:  message") in the view and the log
    // file; newlineFirst sets it off by an empty line.
    void Log(QString message, bool newlineFirst = false);
    // "KAVRI" and the numbers of the selected cards: the prefix of card messages.
    QString GetKAVRIString();
    // Opens the log file named in txtLogFile; true when it is open afterwards.
    bool ValidateLogFile();

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    // Start, log, tabs (mainwindow.cpp).
    void onLogCustomContextMenuRequested(QPoint pos);
    void on_tabWidget_currentChanged(int index);

    // ovt.ini (mainwindow_settings.cpp).
    void on_btnReadInI_clicked();
    void on_btnSaveInI_clicked();
    void OnBrowseLoadFile();

    // Cards (mainwindow_cards.cpp).
    void on_btnInterface_clicked();
    void on_btnGetKAVRI_ASIC_clicked();
    void OnChangeInterface(bool checked);
    void OnSelectKAVRI_ASIC();

    // Firmware, load files, master script (mainwindow_loadfiles.cpp).
    void on_btnKAVRIFirmware_clicked();
    void on_btnMoveUp_clicked();
    void on_btnAddFile_clicked();
    void on_btnRemove_clicked();
    void on_btnMoveDown_clicked();
    void OnClickLoadFile();
    void on_btMasterConfig_clicked();

    // Manual Command tab: register tables (mainwindow_console.cpp), register
    // blocks (mainwindow_blocks.cpp), manual register files
    // (mainwindow_manualreg.cpp).
    void on_btnLoadManualReg_clicked();
    void on_btnSaveManualReg_clicked();
    void on_btnReset_clicked();
    void on_btnASICBlkRead_clicked();
    void on_btnASICBlkWrite_clicked();
    void on_btnKAVRIBlkRead_clicked();
    void on_btnKAVRIBlkWrite_clicked();
    void on_chkACADIAAddrInc_clicked(bool checked);
    void OnSelectASIC(bool checked);
    void OnOperateRegisterTable();
    void OnReadSingleASIC();
    void OnWriteSingleASIC();
    void OnReadSingleKAVRI();
    void OnWriteSingleKAVRI();

    // Power Control tab (mainwindow_power.cpp).
    void on_btGetVolt_clicked();
    void on_btnSetVolt_clicked();

    // Telemetry tab (mainwindow_telemetry.cpp).
    void on_btnMeasureAll_clicked();
    void on_btnTLMConfig_clicked();
    void GetTwoTelemetries();
    void OnGetOneTelemetry();

    // Error counters and FIFO (mainwindow_counters.cpp).
    void on_btnClearErr_clicked();
    void on_btnReadErrCnt_clicked();
    void on_btnFIFO_clicked();

    // Data Acquisition tab (mainwindow_acquisition.cpp).
    void on_AcqSelect_currentIndexChanged(int index);
    void on_btnAcquire_clicked();
    void on_txtImgWidth_editingFinished();
    void on_txtImgHight_editingFinished();
    void on_btnFresh_clicked();
    void on_txtCLHight_editingFinished();
    void on_txtCLWidth_editingFinished();
    void on_Autosize_CLFrame_clicked();
    void on_txtUSBBuf_editingFinished();
    void on_CloseImg_clicked();
    void on_btnStopAcq_clicked();
    void on_chkGuide_stateChanged(int state);
    void Compute_CL_Frame();

private:
    // Start (mainwindow.cpp).
    void InitActionsConnections();
    void placeWindow();

    // Helpers of several tabs (mainwindow.cpp).
    // The link check of card operations: a link to the chosen card.
    bool cardIsCurrent();
    // The firmware kind of the selected cards, for the error-counter names;
    // a failed query keeps the kind the card-access object assumed.
    KAVRI_ASICType queryFirmwareKind();
    // The log of the card operations: lines through Log, probe reports to the view.
    OperationLog operationLog();
    // What a long operation leaves usable: the log, to scroll and read.
    QList<QWidget*> allowedWhileBusy();
    // Asks a yes/no question titled "OVT" (no default button).
    bool askYesNo(const QString& text);

    // ovt.ini (mainwindow_settings.cpp): mode 0 reads, 1 writes, 2 compares
    // (true: the window differs from the file).
    bool ReadWriteOvtConfigIniFile(unsigned char mode);
    OvtWindowValues ovtWindowValues();
    void showOvtValues(const OvtWindowValues& values);

    // Cards (mainwindow_cards.cpp).
    uint8_t GetAvailableKAVRIs(bool update);
    uint8_t GetAvailableASICs(bool update);
    void btnInterface_LocalCleanup(QString question);
    void discoverCards();
    // The chooser for two or more cards: the row taken on Ok, 0 on Cancel.
    int chooseCard(const QVector<KAVRI_Card>& cards);
    // The interface group shows the card; the radio of its link is checked.
    void showChosenCard(const KAVRI_Card& card, KAVRI_InterfaceType link);
    // Checks the ASIC-type radio of SIDECAR or ACADIA firmware when another
    // is checked and returns the question to ask about the register table.
    QString adoptAsicType(KAVRI_ASICType kind, QuestionSpelling spelling = QuestionSpelling::Usual);
    // Adapts the Manual Command tab, asks the question and loads the
    // register table on Yes.
    void askToLoadRegisterTable(const QString& question);

    // Firmware, load files, master script (mainwindow_loadfiles.cpp).
    void reloadFirmware(bool fromButton);
    void downloadLoadFiles(const QString& senderName);
    void runMasterConfig();

    // Manual Command tab: register tables (mainwindow_console.cpp).
    void UpdateManualCommandTab();
    // Reads (or writes) one row; `log` false is a bulk operation, which keeps
    // a failure in the table's property "Err" instead of logging it.
    bool ReadWriteASICTableRow(int row, bool read, QTableWidget* table, bool log);
    bool isAsicTable(const QTableWidget* table) const;
    // Whether ASIC writes from 0x7000 on carry 24 bits: the SIDECAR radio is
    // checked and the card-access object, which frames the writes from the
    // kind it holds, holds SIDECAR too. A failed kind query or BaseMode
    // firmware leaves it another kind while the radio still shows SIDECAR.
    bool sidecarWrites() const;
    int readButtonColumn(const QTableWidget* table) const;
    // Puts texts, the check item (ASIC table) and the R and W buttons into a row.
    void fillRegisterRow(QTableWidget* table, int row, const ManualRegisterRow& values);
    void onRowButton(QTableWidget* table, bool read);
    void readWriteAllRows(QTableWidget* table, bool read);
    void addRegisterRow(QTableWidget* table);
    // Moves the selected rows one up (step -1) or down (+1), keeping them selected.
    void moveSelectedRows(QTableWidget* table, int step);
    void setAsicTableHeaders();

    // Manual register files (mainwindow_manualreg.cpp): mode 0 loads the
    // file of the checked ASIC type, 1 saves and 2 compares (true: the tab
    // differs) with the file the tables came from.
    bool ReadWriteManualConfigRegIniFile(unsigned char mode);
    bool runManualRegisterFile(unsigned char mode, bool logFailure);
    QString manualRegisterFileOfType() const;
    QString manualRegisterFileInUse() const;
    ManualRegisterTab manualRegisterTab() const;
    void showManualRegisterTab(const ManualRegisterTab& tab);

    // Power Control tab (mainwindow_power.cpp).
    QLineEdit* powerField(int word, int asic) const;
    QCheckBox* checkBox(const char* name) const;
    uint32_t enableWord(uint16_t address) const;
    void showEnableWord(uint16_t address, uint32_t word);
    // Shows and caches the parts of a read-back that were read.
    void showPowerReading(const PowerReading& reading);

    // Telemetry tab (mainwindow_telemetry.cpp).
    void GetTelemetryConfig();
    QLineEdit* telemetryField(const QString& name) const;

    // Data Acquisition tab (mainwindow_acquisition.cpp).
    void PreCalculateBufferSize();
    bool VerifyGuideModeParams();
    GuideFields guideFields();
    ScienceLink checkedLink();
    const KAVRI_Global::AcqParam* chosenGroup();
    void showFirstFrame(const QString& frame, int nAsics);

    // Acquisition set-up (mainwindow_acqsetup.cpp).
    long ConfigASICRamp(int& triggerTimeoutMs, int& frameTimeoutMs);
    int ConfigKAVRITestPattern(int& triggerTimeoutMs, int& frameTimeoutMs);
    bool ConfigureKAVRIPatternFFO();
    bool RestoreKAVRIPatternFFO();
    bool ConfigureScienceInterface(QStringList& asicNames, uint32_t& blockSize);

    // Acquisition run (mainwindow_acqrun.cpp).
    void runAcquisition();
    bool acquisitionAllowed();
    FrameFileSettings frameFileSettings();
    AcquisitionTarget acquisitionTarget();
    AcquisitionLog acquisitionLog();
    AcquisitionEvents acquisitionEvents();
    bool AcquireRamp(QString base, int triggerTimeoutMs, int frameTimeoutMs);
    bool acquisitionRunning(const QString& step);
    int TriggerImageAcquisition(int timeoutMs, bool trigger);
    int GUI_IsAcquistionStopped();
    bool GetScienceData(long timeoutMs, QString name, bool tiff, bool clViewer, uint16_t nAsics, uint16_t blockSize);
    bool WriteFitsFilePushort(QString name, long width, long height, uint16_t* data, size_t dataPixels);

    // Members, in the order the program has always declared them.
    Ui_MainWindow* m_pUi = nullptr;
    KavriInterface* m_pKavri = nullptr;
    QTextStream m_logStream;
    QFile m_logFile;
    QString m_acquireConfigFile;
    QString m_manualRegSidecarFile;
    QString m_manualRegAcadiaFile;
    QVector<KAVRI_Global::AcqParam> m_acqParams;
    uint8_t m_kavriMask = 1;
    uint8_t m_asicMask = 1;
    // Given values before an acquisition group sets them: the form's sizes,
    // no pixels, no saved FIFO word (a tab switch may read them first).
    uint32_t m_savedPatternFFO = 0;
    uint16_t m_imgWidth = 2048;
    uint16_t m_imgHeight = 2048;
    uint16_t m_clWidth = 2048;
    uint16_t m_clHeight = 2048;
    uint32_t m_framePixels = 0;
    uint32_t m_guidePixels = 0;
    QString m_dcfFile;
    uint64_t m_clReservedMem = 0;
    QVector<uint32_t> m_powerSettings;
    uint16_t m_cardHandle = 0;

    // The manual register file the register tables were last loaded from.
    QString m_manualRegTablesFile;

    // Long operations hold the window busy (input and close refused).
    BusyState* m_busy = nullptr;

    // The running acquisition: the group and link taken once at Acquire, so
    // that nothing served during the run changes what it does.
    KAVRI_Global::AcqParam m_acqGroup;
    ScienceLink m_acqLink = ScienceLink::None;
    // The card's part of the running acquisition; it owns the science path.
    std::unique_ptr<AcquisitionRun> m_acqRun;
    // Each card routed to an ASIC-FIFO pattern with its own 0x01B0 as found.
    std::vector<std::pair<uint8_t, unsigned int>> m_savedFifoConfigs;
    std::unique_ptr<ViewerLauncher> m_viewer;

    friend class MainWindowInspector; // tests
};

// The folder of the program: where ovt.ini lies and the working folder it
// switches to. Tests give a folder of their own.
QString KavrictrlFolder();
void SetKavrictrlFolderForTest(const QString& folder);
