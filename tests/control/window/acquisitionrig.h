#pragma once
// kavrictrl's Data Acquisition tab against the emulator: one card with two
// ASICs behind the link of the test (GigE, USB, or the serial port with the
// Camera Link cable), an acquisition-parameter file with the groups below,
// ASICs that read out a small window quickly, and the window on the tab.
// Tests set the tab's fields, press Acquire and read the files back.
#include "ctrlwindowbench.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

enum class AcqLink { GigE, Usb, CamLink };

class AcquisitionRig {
public:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 32;

    explicit AcquisitionRig(AcqLink link);

    // The ASICs' readout: a kWidth x kHeight window, one ramp per start, the
    // slow divider given (0x0101: 0.2 us a pixel, 0.4 ms a frame).
    void setAsicWindow(int asic, uint16_t divider = 0x0101);
    // Chooses the group and shows the tab, as a user does.
    void chooseGroup(const QString& name);
    // The ASIC boxes: those in `asics` checked.
    void selectAsics(std::initializer_list<int> asics);
    void setField(const char* name, const QString& text);
    void setChecked(const char* name, bool on);
    // Presses Acquire; returns the log lines it added.
    QStringList acquire();

    // The image folder of the last acquisition under data/PREFIX/ (the one
    // stamp folder there), or data/SingleFrame/.
    QString lastImageFolder(const QString& prefix) const;
    QStringList files(const QString& folder) const; // names, sorted

    Ui_MainWindow& ui() { return MainWindowInspector::ui(*window); }
    QStringList log() { return viewMessages(*window); }

    AcqLink link;
    CtrlWindowBench bench;
    std::unique_ptr<MainWindow> window;
};

// The groups of the parameter file every rig writes.
extern const char* const kAcquisitionGroups;

// Whether `file` holds width x height 16-bit pixels equal to `expected`;
// the difference in words otherwise (empty when equal).
QString fitsDifference(const QString& file, const std::vector<uint16_t>& expected, uint32_t width, uint32_t height,
                       uint32_t depth = 1);
// fitsverify reports no error and no warning; the report otherwise.
QString fitsverifyProblem(const QString& file);
// astropy reads the file with these pixels; the problem otherwise.
QString astropyProblem(const QString& file, const std::vector<uint16_t>& expected);
// The card's test pattern: pixel p of frame f is (p + 256 f) mod 65536.
std::vector<uint16_t> patternFrame(uint64_t frame, size_t pixels);
