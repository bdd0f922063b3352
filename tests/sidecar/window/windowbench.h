#pragma once
// kavriapp's window against an emulated topology: the emulator in this
// process (KAVRISIM_DIR set, discovery handed its pseudo-terminals as the
// frame grabber's serial ports), the program's files, the settings file the
// window reads, and dialogs that answer from a script.
//
// Driving the window: find widgets by object name (widget<T>(w, "btnInitialize"))
// and click them; read the log pane with paneMessages() (time stamps removed);
// compare the card's traffic with framesSince() after a mark; read the
// window's members through MainWindowTestAccess.
#include "emulatedlinks.h"
#include "faultbuilder.h"
#include "framebrief.h"
#include "gigesciencepath.h"
#include "kavriinterface.h"
#include "mainwindowform.h"
#include "scripteddialogs.h"
#include "services/hxrgconfig.h"
#include "simulator.h"
#include "window/mainwindow.h"

#include <QAbstractButton>
#include <QPair>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

#include <memory>
#include <string>
#include <vector>

// What the window keeps to itself, for the tests.
class MainWindowTestAccess {
public:
    static KavriInterface& kavri(MainWindow& w) { return *w.m_pKavri; }
    // The GigE grabber of the acquisition that runs, if any.
    static GigeFrameGrabber* gigeGrabber(MainWindow& w)
    {
        auto* gige = w.m_science ? dynamic_cast<GigeSciencePath*>(w.m_science->path()) : nullptr;
        return gige ? gige->grabber() : nullptr;
    }
    static unsigned char kavriMask(const MainWindow& w) { return w.m_kavriMask; }
    static unsigned char asicMask(const MainWindow& w) { return w.m_asicMask; }
    static const ExposureConfig& exposure(const MainWindow& w) { return w.m_expConfig; }
    static const RampAcqConfig& ramp(const MainWindow& w) { return w.m_rampConfig; }
    static unsigned int phaseShift(const MainWindow& w) { return w.m_phaseShift; }
    static QString dcfFile(const MainWindow& w) { return w.m_dcfFile; }
    static void setDcfFile(MainWindow& w, const QString& dcf) { w.m_dcfFile = dcf; }
    static unsigned short cardHandle(const MainWindow& w) { return w.m_cardHandle; }
    static float kavriClock(const MainWindow& w) { return w.m_kavriClock; }
    struct Frame {
        unsigned short x;
        unsigned short y;
        unsigned int pixels;
    };
    static Frame frame(const MainWindow& w) { return {w.m_frameX, w.m_frameY, w.m_framePixels}; }
    // Everything closeEvent releases is gone and its pointer cleared.
    static bool released(const MainWindow& w)
    {
        return !w.m_pUi && !w.m_pKavri && !w.m_science && !w.m_logFile.isOpen();
    }
    static bool logFileOpen(const MainWindow& w) { return w.m_logFile.isOpen(); }
    static QString logFileName(const MainWindow& w) { return w.m_logFile.fileName(); }
    static void enableWorkingTabs(MainWindow& w, bool enable) { w.EnableDisableGUI(enable); }
    static void setFirmwareFlags(MainWindow& w, bool vertWindow) { w.m_expConfig.bVertWindowFirmware = vertWindow; }
    // What Set Config stores once the ASIC took the records.
    static void setStoredConfig(MainWindow& w, const RampAcqConfig& ramp, const ExposureConfig& exposure,
                                const FrameGeometry& frame)
    {
        w.m_rampConfig = ramp;
        w.m_expConfig = exposure;
        w.m_frameX = frame.frameX;
        w.m_frameY = frame.frameY;
        w.m_framePixels = frame.framePixels;
    }
    static void setFrame(MainWindow& w, unsigned short x, unsigned short y, unsigned int pixels)
    {
        w.m_frameX = x;
        w.m_frameY = y;
        w.m_framePixels = pixels;
    }
    static bool halted(const MainWindow& w) { return w.m_bHalt; }
    static const unsigned short* frameBuffer(const MainWindow& w) { return w.m_pFrameBuffer; }
    static bool writeRawFrame(MainWindow& w, const QString& name, long width, long height,
                              const unsigned short* pixels, const FitsHeader& header)
    {
        return w.WriteFitsFilePushort(name, width, height, pixels, header);
    }
    static FitsHeader rawFrameHeader(MainWindow& w) { return w.CreateFitsHeader(); }
    // Replaces the stored records and redraws the Configuration tab from them.
    static void showRecords(MainWindow& w, const ExposureConfig& exposure, const RampAcqConfig& ramp)
    {
        w.m_expConfig = exposure;
        w.m_rampConfig = ramp;
        w.UpdateGUIConfigParameters();
    }
};

// Topologies the window tests share. The bus's other slots hold cards that
// read as empty (emptyslots.h), so the start-up probe takes no reply
// time-out on any link, and the card's firmware loads at once, so the
// initialisation's first read of the firmware kind is answered.
namespace topology {
// Card 0x0101 with SIDECAR firmware in slot 1 and BaseMode in slot 2, ASICs
// 1 and 2, on serial port S1.
extern const std::string kSerialCard;
// The same card on serial port S1, USB device KV0101 and the module
// 127.1.1.1, which the card powers (not discoverable, so discovery does not
// take it: the module only shows whether the card powered it).
extern const std::string kSerialCardWithModule;
// The same card on a module only (127.1.1.1), on USB only (KV0101).
extern const std::string kGigeCard;
extern const std::string kUsbCard;
// Eight SIDECAR cards (ids 0x0101 ... 0x0808) on USB only: no slot is empty.
extern const std::string kUsbChain;
}

class WindowBench {
public:
    explicit WindowBench(const std::string& topologyText);
    ~WindowBench();
    WindowBench(const WindowBench&) = delete;
    WindowBench& operator=(const WindowBench&) = delete;

    // A file in the bench's own folder; the emulator's demo files.
    QString file(const QString& name) const;
    static QString demoFile(const QString& name);
    // Writes a file of the bench's folder (its folder made) and gives its path.
    QString writeFile(const QString& name, const QByteArray& content);

    // The settings file the window reads: next to the test program, named
    // after it. Removed when the bench is made and when it ends.
    static QString settingsPath();
    using Keys = QList<QPair<QString, QString>>;
    void writeSettings(const QString& group, const Keys& keys);
    // Both mode groups: the demo register file, slot 1, the mode's microcode
    // and DCF, images and log file in the bench's folder; the fast group has
    // phase shift 0x0010.
    void writeDemoSettings();
    QString logFile() const { return file(QStringLiteral("log/kavriapp.txt")); }

    std::unique_ptr<MainWindow> open();

    // The frames the card took in on links whose name starts so, after a
    // mark (briefs() shows them in short).
    size_t mark(MainWindow& w, const std::string& link);
    std::vector<kavrisim::Frame> framesSince(MainWindow& w, size_t mark, const std::string& link);
    void fault(const Fault& rule) { sim.addFault(rule); }
    void clearFaults() { sim.clearFaults(); }

    kavrisim::Simulator sim;
    ScriptedDialogs dialogs;

private:
    std::unique_ptr<EmulatedLinks> m_links;
    QTemporaryDir m_files;
    ScopedDialogs m_installed{dialogs};
};

template <class T>
T* widget(MainWindow& w, const char* name)
{
    return w.findChild<T*>(QLatin1String(name));
}

// Clicks a button as a user does: toggles a check box or radio, emits clicked.
void click(MainWindow& w, const char* name);

// The log pane's paragraphs without their time stamps; a probe report shows
// as "<time> : KAVRIs Available: KAVRI1". From paragraph `from` on.
QStringList paneMessages(MainWindow& w);
void clearPane(MainWindow& w);
// The messages of a log file, time stamps removed.
QStringList fileMessages(const QString& path);

// Frames in short, one blank between them.
QString joinedBriefs(const std::vector<std::string>& briefs);

// What one click did: the lines it logged (the pane cleared before) and the
// frames the card took in on `link`, in short as `brief` gives them.
struct ButtonOutcome {
    QStringList lines;
    QString frames;
};
using FrameBriefs = std::function<std::vector<std::string>(const std::vector<kavrisim::Frame>&)>;
ButtonOutcome runButton(WindowBench& bench, MainWindow& w, const char* button, const std::string& link,
                        const FrameBriefs& brief = briefs);
