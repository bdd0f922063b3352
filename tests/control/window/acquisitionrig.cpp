/*
 * Builds the Data Acquisition test rig and gives tests helpers to drive the tab and check the FITS
 * files it writes. The constructor sets up a simulated card with two ASICs behind one chosen link.
 * It writes the acquisition-group file, a sync script and a digitizer description into the program
 * folder. It also sets the simulator's registers, all before bench.start() creates the window.
 * acquire() counts log lines before its one click, so it returns only lines added while that click
 * was handled. The FITS checks compare file contents with expected pixel vectors such as
 * patternFrame and return an empty string when they agree.
 */
#include "acquisitionrig.h"

#include "fitschecks.h"

#include <QDir>
#include <QtTest>

#include <fitsio.h>

// Groups are separated by blank lines, each starting with its NAME, which is the text chooseGroup
// searches for in AcqSelect. Every group uses 64 x 32, matching kWidth x kHeight and the 0x40 x
// 0x20 of the digitizer file the constructor writes. Synced refers to the sync.txt the constructor
// writes too.
const char* const kAcquisitionGroups = R"(# Groups of kavrictrl's acquisition tests
NAME: Pattern
XSIZE: 64
YSIZE: 32
TRGDEST: KAVRI
TESTPATTERN: PORT_FIFO
TIMEOUT: 100

NAME: Fifo1X
XSIZE: 64
YSIZE: 32
TRGDEST: KAVRI
TESTPATTERN: asic_fifo_1x
TIMEOUT: 100

NAME: Fifo2X
XSIZE: 64
YSIZE: 32
TRGDEST: KAVRI
TESTPATTERN: ASIC_FIFO_2X
TIMEOUT: 100

NAME: Ramp
XSIZE: 64
YSIZE: 32
RESET: 4000
READ: 4001
GROUP: 4004
DROP: 4005
SENDRST: 4002 0
TRGADDR: 6900
TRGVAL: 8001
STOPVAL: 8000
TIMEOUT: 100
DROPWAIT: 100
CAMLINKOVERHEAD: 6

NAME: RampNoStop
XSIZE: 64
YSIZE: 32
RESET: 4000
READ: 4001
GROUP: 4004
DROP: 4005
SENDRST: 4002 0
TRGADDR: 6900
TRGVAL: 8001
TIMEOUT: 100
CAMLINKOVERHEAD: 6

NAME: Synced
XSIZE: 64
YSIZE: 32
RESET: 4000
READ: 4001
GROUP: 4004
SENDRST: 4002 0
TRGADDR: 6900
TRGVAL: 8001
STOPVAL: 8000
TIMEOUT: 100
SYNCSCRIPT: ./sync.txt

NAME: Guide
XSIZE: 64
YSIZE: 32
RESET: 4000
READ: 4001
GROUP: 4004
SENDRST: 4002 0
TRGADDR: 6900
TRGVAL: 8001
STOPVAL: 8000
TIMEOUT: 100
EXTRAPIXELS: 5
GUIDEMODEEN: 1
GUIDEXSIZE: 8
GUIDEYSIZE: 4
GUIDENREADS: 2
GUIDESTARTROW: 3
GUIDENROWS: 10
GUIDEEND: 1

NAME: Sort
XSIZE: 64
YSIZE: 32
RESET: 4000
READ: 4001
GROUP: 4004
SENDRST: 4002 0
TRGADDR: 6900
TRGVAL: 8001
STOPVAL: 8000
TIMEOUT: 100
SORTMODE: 2
SORTCHANS: 6
SCIHEADERS: 4
CAMLINKOVERHEAD: 6
)";

namespace {

// Every link shares the same card bus and empty-slot lines; only the last line, which attaches bus
// A over GigE, USB or serial, differs. The final return is reached only for a value outside the
// three cases.
std::string topology(AcqLink link)
{
    std::string t = cardBus("A", "0x0101", "sidecar") + answeringEmptySlots("A");
    switch (link) {
    case AcqLink::GigE:
        return t + "module 127.1.1.1 A\n";
    case AcqLink::Usb:
        return t + "usb KV0101 A usb=3\n";
    case AcqLink::CamLink:
        return t + "serial S1 A\n";
    }
    return t;
}

} // namespace

AcquisitionRig::AcquisitionRig(AcqLink l)
    : link(l)
    , bench(topology(l))
{
    // These files must exist before start(). The ovt.ini written below points ACQUIRECONFIG and
    // DCF at them through %F, which writeOvtIni replaces with the bench folder.
    bench.writeFile(QStringLiteral("Config_Acquire.ini"), QString::fromLatin1(kAcquisitionGroups));
    bench.writeFile(QStringLiteral("sync.txt"), QStringLiteral("asic_mode\n6123 5\n"));
    bench.writeFile(QStringLiteral("solios.dcf"), QStringLiteral("; digitizer\nINFO_XSIZE 0x40\nINFO_YSIZE 0x20\n"
                                                                  "INFO_PIXEL_DEPTH 16\n"));
    bench.writeOvtIni(QString::fromLatin1(CtrlWindowBench::kOvtIni) +
                      "ACQUIRECONFIG=%F/Config_Acquire.ini\nDCF=%F/solios.dcf\n");
    bench.sim.setCardReg("A", 1, 0x0010, 0xFF); // the card clock at 100 MHz: pixel times in tenths of a us
    // Both ASICs get the same window and the default divider, so a test may select either or both.
    for (int asic : {1, 2})
        setAsicWindow(asic);
    window = bench.start();
}

void AcquisitionRig::setAsicWindow(int asic, uint16_t divider)
{
    // 0x4010-0x4023: H1RG, one output, window mode, the window kWidth x kHeight.
    const uint32_t words[] = {1, 1, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, kWidth - 1u, 0, kHeight - 1u};
    // words has 20 entries, one per register from 0x4010 to 0x4023. For example, index 17 (kWidth
    // - 1 = 63) lands at 0x4021 and index 19 (kHeight - 1 = 31) at 0x4023.
    for (uint16_t i = 0; i < 20; ++i)
        bench.sim.setAsicReg("A", asic, uint16_t(0x4010 + i), words[i]);
    bench.sim.setAsicReg("A", asic, 0x6905, divider);
    bench.sim.setAsicReg("A", asic, 0x4003, 1); // one ramp per start
}

// Switches to tab index 2 before selecting. If findText returns -1, QVERIFY2 fails the test with
// the missing name and returns, leaving the selection untouched.
void AcquisitionRig::chooseGroup(const QString& name)
{
    Ui_MainWindow& u = ui();
    u.tabWidget->setCurrentIndex(2);
    const int index = u.AcqSelect->findText(name);
    QVERIFY2(index >= 0, qPrintable(name));
    u.AcqSelect->setCurrentIndex(index);
}

// A box is clicked only when its state differs from the wanted one, so calling again with the same
// list changes nothing. Numbers other than 1 and 2 in asics are ignored.
void AcquisitionRig::selectAsics(std::initializer_list<int> asics)
{
    Ui_MainWindow& u = ui();
    QCheckBox* boxes[] = {u.chkASIC1, u.chkASIC2};
    for (int i = 0; i < 2; ++i) {
        const bool want = std::find(asics.begin(), asics.end(), i + 1) != asics.end();
        if (boxes[i]->isChecked() != want)
            QTest::mouseClick(boxes[i], Qt::LeftButton);
    }
}

// setText does not emit editingFinished, so the signal is invoked by name to run whatever the
// window has connected to it. QVERIFY2 returns early when no QLineEdit has that object name.
void AcquisitionRig::setField(const char* name, const QString& text)
{
    auto* field = window->findChild<QLineEdit*>(QLatin1String(name));
    QVERIFY2(field, name);
    field->setText(text);
    QMetaObject::invokeMethod(field, "editingFinished");
}

void AcquisitionRig::setChecked(const char* name, bool on)
{
    auto* box = window->findChild<QAbstractButton*>(QLatin1String(name));
    QVERIFY2(box, name);
    if (box->isChecked() != on)
        QTest::mouseClick(box, Qt::LeftButton);
}

// Only lines logged before mouseClick returns are in the result; anything the window logs later is
// not.
QStringList AcquisitionRig::acquire()
{
    const int before = log().size();
    QTest::mouseClick(ui().btnAcquire, Qt::LeftButton);
    return log().mid(before);
}

// SingleFrame images sit directly in data/SingleFrame. Other prefixes hold stamp subfolders, and
// the last one by name is returned, or an empty string when there is none.
QString AcquisitionRig::lastImageFolder(const QString& prefix) const
{
    QDir data(bench.path(QStringLiteral("data/") + prefix));
    if (prefix == QLatin1String("SingleFrame"))
        return data.path();
    const QStringList stamps = data.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    return stamps.isEmpty() ? QString() : data.filePath(stamps.last());
}

QStringList AcquisitionRig::files(const QString& folder) const
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// CFITSIO calls do nothing while status is nonzero, so the single status test below covers the
// open queries. The equivalent type is used, so 16-bit data stored with an offset still counts as
// USHORT_IMG. Pixels are read from the first one, expected.size() of them, and the first mismatch
// is reported by its flat index.
QString fitsDifference(const QString& file, const std::vector<uint16_t>& expected, uint32_t width, uint32_t height,
                       uint32_t depth)
{
    fitsfile* f = nullptr;
    int status = 0;
    if (fits_open_diskfile(&f, QFile::encodeName(file).constData(), READONLY, &status))
        return QStringLiteral("cannot open ") + file;
    int bitpix = 0, naxis = 0;
    long naxes[3] = {0, 0, 0};
    fits_get_img_equivtype(f, &bitpix, &status);
    fits_get_img_dim(f, &naxis, &status);
    fits_get_img_size(f, 3, naxes, &status);
    const long want[3] = {long(width), long(height), long(depth)};
    // For example, depth 1 expects a 2-axis 64 x 32 image, while depth 4 expects 64 x 32 x 4.
    const int wantAxes = depth > 1 ? 3 : 2;
    QString problem;
    if (status || bitpix != USHORT_IMG || naxis != wantAxes || naxes[0] != want[0] || naxes[1] != want[1] ||
        (wantAxes == 3 && naxes[2] != want[2])) {
        problem = QStringLiteral("%1: bitpix %2, %3 axes %4 x %5 x %6").arg(file).arg(bitpix).arg(naxis)
                      .arg(naxes[0]).arg(naxes[1]).arg(naxes[2]);
    } else {
        std::vector<uint16_t> pixels(expected.size());
        long first[3] = {1, 1, 1};
        fits_read_pix(f, TUSHORT, first, long(pixels.size()), nullptr, pixels.data(), nullptr, &status);
        if (status)
            problem = file + QStringLiteral(": read failed");
        for (size_t i = 0; problem.isEmpty() && i < pixels.size(); ++i)
            if (pixels[i] != expected[i])
                problem = QStringLiteral("%1: pixel %2 is %3, the emulator sent %4")
                              .arg(file).arg(i).arg(pixels[i]).arg(expected[i]);
    }
    // A separate status lets the file close even after an earlier error.
    int closing = 0;
    fits_close_file(f, &closing);
    return problem;
}

// An empty result when the report says fitsverify did not run, so the check passes then too.
QString fitsverifyProblem(const QString& file)
{
    const VerifyReport report = runFitsverify(file.toStdString());
    if (!report.ran || (report.errors == 0 && report.warnings == 0))
        return QString();
    return QString::fromStdString(report.output);
}

// An empty result when astropy did not run. Pixels come back as doubles and are compared with each
// expected value converted to double.
QString astropyProblem(const QString& file, const std::vector<uint16_t>& expected)
{
    const AstropyView view = readWithAstropy(file.toStdString());
    if (!view.ran)
        return QString();
    if (!view.failure.empty())
        return QString::fromStdString(view.failure);
    if (view.pixels.size() != expected.size())
        return QStringLiteral("astropy reads %1 pixels of %2").arg(view.pixels.size()).arg(file);
    for (size_t i = 0; i < expected.size(); ++i)
        if (view.pixels[i] != double(expected[i]))
            return QStringLiteral("astropy: pixel %1 of %2 is %3").arg(i).arg(file).arg(view.pixels[i]);
    return QString();
}

// The uint16_t conversion wraps. For example, frame 3, pixel 10 gives 10 + 768 = 778, and pixel
// 65536 of frame 0 gives 0.
std::vector<uint16_t> patternFrame(uint64_t frame, size_t pixels)
{
    std::vector<uint16_t> out(pixels);
    for (size_t p = 0; p < pixels; ++p)
        out[p] = uint16_t(p + 256 * frame);
    return out;
}
