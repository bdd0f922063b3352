#pragma once
// What the window tests see of kavrictrl's main window beyond its widgets:
// its members, its form object, and its private methods and slots (the class
// names this one its friend).
#include "busyguard.h"
#include "gigesciencepath.h"
#include "kavriinterface.h"
#include "ui_mainwindow.h"
#include "window/mainwindow.h"

class MainWindowInspector {
public:
    static Ui_MainWindow& ui(MainWindow& w) { return *w.m_pUi; }
    static KavriInterface* kavri(MainWindow& w) { return w.m_pKavri; }
    // The GigE grabber of the running acquisition's science path, once it is set up.
    static GigeFrameGrabber* gigeGrabber(MainWindow& w)
    {
        const auto* gige = dynamic_cast<GigeSciencePath*>(w.m_acqRun ? w.m_acqRun->sciencePath() : nullptr);
        return gige ? gige->grabber() : nullptr;
    }
    static uint8_t kavriMask(const MainWindow& w) { return w.m_kavriMask; }
    static uint8_t asicMask(const MainWindow& w) { return w.m_asicMask; }
    static uint16_t cardHandle(const MainWindow& w) { return w.m_cardHandle; }
    static bool busy(const MainWindow& w) { return w.m_busy->busy(); }
    static const QVector<KAVRI_Global::AcqParam>& acqParams(const MainWindow& w) { return w.m_acqParams; }
    static QString dcfFile(const MainWindow& w) { return w.m_dcfFile; }
    static QString acquireConfigFile(const MainWindow& w) { return w.m_acquireConfigFile; }
    static QString manualRegSidecarFile(const MainWindow& w) { return w.m_manualRegSidecarFile; }
    static QString manualRegAcadiaFile(const MainWindow& w) { return w.m_manualRegAcadiaFile; }
    static const QVector<uint32_t>& powerSettings(const MainWindow& w) { return w.m_powerSettings; }
    static bool logFileOpen(const MainWindow& w) { return w.m_logFile.isOpen(); }
    static QString logFileName(const MainWindow& w) { return w.m_logFile.fileName(); }
    // The members an acquisition group sets later: image and Camera Link
    // sizes, frame and guide pixels, the saved FIFO word, reserved memory.
    static QVector<qulonglong> acquisitionMembers(const MainWindow& w)
    {
        return {w.m_savedPatternFFO, w.m_imgWidth,     w.m_imgHeight,   w.m_clWidth,
                w.m_clHeight,        w.m_framePixels,  w.m_guidePixels, w.m_clReservedMem};
    }
    // After an accepted close: nothing is left to use.
    static bool released(const MainWindow& w)
    {
        return !w.m_pUi && !w.m_pKavri && !w.m_acqRun &&
               !w.m_logFile.isOpen();
    }

    static void setKavriMask(MainWindow& w, uint8_t mask) { w.m_kavriMask = mask; }
    static bool ovtIni(MainWindow& w, unsigned char mode) { return w.ReadWriteOvtConfigIniFile(mode); }
    static bool manualRegFile(MainWindow& w, unsigned char mode) { return w.ReadWriteManualConfigRegIniFile(mode); }
    static bool validateLogFile(MainWindow& w) { return w.ValidateLogFile(); }
    static void log(MainWindow& w, const QString& message, bool newlineFirst) { w.Log(message, newlineFirst); }
    static QString kavriString(MainWindow& w) { return w.GetKAVRIString(); }
    static uint8_t availableKavris(MainWindow& w, bool update) { return w.GetAvailableKAVRIs(update); }
    static uint8_t availableAsics(MainWindow& w, bool update) { return w.GetAvailableASICs(update); }
    static void changeInterface(MainWindow& w, bool checked) { w.OnChangeInterface(checked); }
    // Slots called directly, as other parts of the program call them (no sender).
    static void discover(MainWindow& w) { w.on_btnInterface_clicked(); }
    static void reloadFirmware(MainWindow& w) { w.on_btnKAVRIFirmware_clicked(); }
    static void showLogMenu(MainWindow& w, QPoint at) { w.onLogCustomContextMenuRequested(at); }
    // The acquisition's steps by the names the program's parts call them by.
    static int triggerImageAcquisition(MainWindow& w, int timeoutMs)
    {
        return w.TriggerImageAcquisition(timeoutMs, true);
    }
    static bool getScienceData(MainWindow& w, long timeoutMs, const QString& name)
    {
        return w.GetScienceData(timeoutMs, name, false, false, 1, 0);
    }
    static bool writeFitsFilePushort(MainWindow& w, const QString& name, long width, long height, uint16_t* data,
                                     size_t dataPixels)
    {
        return w.WriteFitsFilePushort(name, width, height, data, dataPixels);
    }

    // Takes every connection of the window's wiring apart again; returns
    // how many there were, and the ones missing in `missing`.
    static int disconnectWiring(MainWindow& w, QStringList& missing);
};
