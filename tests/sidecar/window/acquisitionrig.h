#pragma once
// kavriapp's window set up for acquisitions against the emulator: the card
// initialised over one link, the ASIC configured for a small window, the
// ds9 stand-in in the program's folder, and checks of the frame files by
// tools other than the program (fitsverify, astropy).
#include "emulatedframes.h"
#include "smallwindowreadout.h"
#include "windowbench.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class AcquisitionRig {
public:
    // Link: "gige", "usb" or "camlink".
    explicit AcquisitionRig(const QString& link);
    ~AcquisitionRig();

    MainWindow& w() { return *m_window; }
    WindowBench& bench() { return *m_bench; }
    QString link() const { return m_link; }
    bool initialised() const { return m_initialised; }

    // Programs the ASIC and the window's stored records as Set Config does.
    // A stored frame time other than the ASIC's (>= 0) makes the window
    // expect frames at another pace.
    void configure(const AcquisitionConfig& config, float storedFrameTime = -1);
    // Chooses the mode radio and runs Acquire; the log lines it wrote. The
    // rig holds the image folders' stamp clock and moves it on a second
    // after each acquisition.
    // `atStart` runs right before the click (timers set there fire inside
    // the acquisition).
    QStringList acquire(const char* modeRadio, const std::function<void()>& atStart = {});
    // The ramp the emulator runs for the next start.
    EmulatedRamp expectedRamp() { return EmulatedRamp(m_bench->sim, "A", {1}); }
    // Folders below images/H2RG_ASIC/KIND, newest last.
    QStringList acquisitionFolders(const QString& kind) const;
    QString imagesRoot() const;
    // The viewer starts recorded by the ds9 stand-in.
    QStringList viewerFiles() const;
    QString control(const std::string& line) { return QString::fromStdString(m_bench->sim.control(line)); }

private:
    std::unique_ptr<WindowBench> m_bench;
    std::unique_ptr<MainWindow> m_window;
    QString m_link;
    bool m_initialised = false;
};

// fitsverify finds no error or warning.
bool fitsverifyPasses(const QString& file, QString* report);
// What astropy reads: "NAXIS1 NAXIS2", then "KEY=value/comment" of every
// keyword after the image's own, then "SUM=" the pixel sum.
QStringList astropyView(const QString& file);
// The pixels of a raw frame as kavriapp's reader gives them.
std::vector<uint16_t> framePixels(const QString& file);
std::vector<float> resultPixels(const QString& file);
