// kavriapp's acquisitions against the emulated card over one link (the link
// is the test's argument: gige, usb or camlink): every mode writes its files,
// which fitsverify and astropy read and whose pixels are what the emulator
// sent; the analysis gives the known signal; Halt and the failures end the
// acquisition as they should.
#include "acquisitionrig.h"
#include "ds9stub.h"
#include "filesizelimit.h"
#include "framebrief.h"
#include "qtestmain.h"
#include "services/acquisitiontimeouts.h"
#include "services/hxrgconfig.h"
#include "services/sciencewords.h"
#include "stopcheckintake.h"
#include "takennames.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {
QString linkUnderTest()
{
    const QByteArray link = qgetenv("KAVRI_TEST_LINK");
    return link.isEmpty() ? QStringLiteral("gige") : QString::fromLatin1(link);
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList({"*.fits"}, QDir::Files, QDir::Name);
}

// The frames the emulator will send for the next start.
std::vector<std::vector<uint16_t>> expectedFrames(EmulatedRamp ramp)
{
    std::vector<std::vector<uint16_t>> frames;
    std::vector<uint16_t> frame;
    while (ramp.next(frame))
        frames.push_back(frame);
    return frames;
}

// The mean of a 64 x 64 result without its 8 rows and columns of reference
// pixels; NaN for an image of another size, so every comparison fails.
double meanAwayFromReferencePixels(const std::vector<float>& image)
{
    if (image.size() != size_t(64 * 64))
        return std::nan("");
    double sum = 0;
    int n = 0;
    for (int y = 8; y < 64; ++y)
        for (int x = 8; x < 64; ++x, ++n)
            sum += image[size_t(y * 64 + x)];
    return sum / n;
}

bool contains(const QStringList& lines, const QString& line) { return lines.contains(line); }

int count(const QStringList& lines, const QString& line) { return lines.count(line); }

std::string commandLink(const QString& link)
{
    return link == "gige" ? "gige:" : link == "usb" ? "usb:" : "uart:";
}

const QString kHaltLine = "Halt button pressed. Acquisition will stop after the current frame is completed, wait...";
const QString kFailed = "Image acquisition failed";

// Presses Halt once `condition` holds, asked every `intervalMs` (0: on every
// pass of the events) while the acquisition's waits serve events.
std::function<void()> haltWhen(MainWindow& w, const std::function<bool()>& condition, int intervalMs)
{
    return [&w, condition, intervalMs] {
        auto* poll = new QTimer(&w);
        QObject::connect(poll, &QTimer::timeout, &w, [&w, condition, poll] {
            if (condition()) {
                poll->stop();
                poll->deleteLater();
                click(w, "btnHalt");
            }
        });
        poll->start(intervalMs);
    };
}

// Presses Halt once the log shows `line`.
std::function<void()> haltAtLine(MainWindow& w, const QString& line)
{
    return haltWhen(w, [&w, line] { return paneMessages(w).contains(line); }, 5);
}

// Presses Halt `ms` into the acquisition, while its waits serve events.
std::function<void()> haltAfter(MainWindow& w, int ms)
{
    return [&w, ms] { QTimer::singleShot(ms, &w, [&w] { click(w, "btnHalt"); }); };
}
} // namespace

class AppWindowAcquisition : public QObject {
    Q_OBJECT

    std::unique_ptr<AcquisitionRig> m_rig;
    AcquisitionRig& rig() { return *m_rig; }
    MainWindow& w() { return m_rig->w(); }

    void expectSoundRawFrame(const QString& file, bool withHeader)
    {
        QString report;
        QVERIFY2(fitsverifyPasses(file, &report), qPrintable(file + "\n" + report));
        const QStringList view = astropyView(file);
        QVERIFY2(!view.isEmpty() && view.first().startsWith("1 64 64 uint16"), qPrintable(view.join('\n')));
        // The keyword set as astropy reads it: 26 keywords in key order.
        QStringList keys;
        for (const QString& line : view.mid(1))
            if (!line.startsWith("SUM="))
                keys << line.section('=', 0, 0);
        if (!withHeader) {
            QCOMPARE(keys, QStringList());
            return;
        }
        QCOMPARE(keys, (QStringList{"ACQTIME", "ACQTYPE", "AMPINPUT", "AMPRESET", "ASICGAIN", "CAMLINK", "CLOCKING",
                                    "CONNECT", "EXPMODE", "EXPTIME", "FASTMODE", "FRMMODE", "FRMTIME", "GLBRESET",
                                    "KTCREMOV", "MUXTYPE", "NEXTRAL", "NEXTRAP", "NOUTPUTS", "NRESETS", "REFOUT",
                                    "REFPIXEL", "SERIALN", "SRCCUR", "SWVER", "WARM", "XSTART", "XSTOP", "YSTART",
                                    "YSTOP"}));
        const int connect = rig().link() == "gige" ? 2 : rig().link() == "usb" ? 1 : 3;
        QVERIFY(view.contains(QString("CONNECT=%1/0: NONE, 1: USB, 2: GigE, 3: UART").arg(connect)));
        QVERIFY(view.contains("SERIALN=257/KAVRI serial number"));
        QVERIFY(view.contains("MUXTYPE=2/1:H1RG, 2:H2RG"));
        // CFITSIO cuts the comment at the end of the card.
        QVERIFY(view.contains("ACQTYPE=2/1=Opt, 2=Dark, 4=Lat, 0=Sys Gain, 9=MUXGain 8=G"));
        QVERIFY(view.contains("GLBRESET=0/0- pixel-by-pixel or line-by-line rest; 1- glob"));
        QVERIFY(view.contains("AMPINPUT='0x4a0a'/Preamp input"));
        QVERIFY(view.contains("XSTOP=63/Window stop x"));
        QVERIFY(view.contains(QString("CAMLINK=%1/Camlink enabled").arg(rig().link() == "camlink" ? 1 : 0)));
    }

    // Presses Halt on the first pass of events after the frame `name` of a
    // new acquisition folder of `kind` is written: the check after that read
    // sees it, not a frame request.
    std::function<void()> haltAfterFrame(const QString& kind, const QString& name)
    {
        const int folders = rig().acquisitionFolders(kind).size();
        return haltWhen(
            w(),
            [this, kind, name, folders] {
                const QStringList now = rig().acquisitionFolders(kind);
                return now.size() > folders && QFileInfo::exists(now.last() + "/" + name + ".fits");
            },
            0);
    }

    void expectSoundFastFrame(const QString& file, int width = 128, int height = 64)
    {
        QString report;
        QVERIFY2(fitsverifyPasses(file, &report), qPrintable(file + "\n" + report));
        const QStringList view = astropyView(file);
        QVERIFY2(!view.isEmpty() && view.first().startsWith(QString("1 %1 %2 uint16").arg(width).arg(height)), qPrintable(view.join('\n')));
    }

    void expectExactPixels(const QString& file, const std::vector<uint16_t>& expected)
    {
        const std::vector<uint16_t> pixels = framePixels(file);
        QCOMPARE(pixels.size(), expected.size());
        if (pixels != expected) {
            QString d;
            for (int i : {0, 1, 500, 1000, 4000})
                d += QString(" %1:%2/%3").arg(i).arg(pixels[size_t(i)]).arg(expected[size_t(i)]);
            qWarning("%s", qPrintable(d));
        }
        QVERIFY2(pixels == expected, qPrintable(file));
    }

private slots:
    void initTestCase()
    {
        m_rig = std::make_unique<AcquisitionRig>(linkUnderTest());
        QVERIFY(rig().initialised());
        QVERIFY(!widget<QCheckBox>(w(), "chkKAVRIPat")->isChecked());
        // A signal that a CDS shows well above the noise.
        rig().control("scene A 1 flux=200000 sigma=2");
    }
    void cleanupTestCase()
    {
        // Close Image Viewer ends the viewers this window started.
        click(w(), "btnCloseImg");
        m_rig.reset();
    }

    void singleFrame()
    {
        rig().configure({});
        const auto expected = expectedFrames(rig().expectedRamp());
        QCOMPARE(expected.size(), size_t(1));
        const QStringList lines = rig().acquire("AcqSingle");
        QVERIFY2(contains(lines, "Reading single frame succeeded"), qPrintable(lines.join('\n')));
        QVERIFY2(contains(lines, "Done"), qPrintable(lines.join(QLatin1Char(10))));
        QVERIFY(!contains(lines, "Image acquisition failed"));
        const QStringList files = filesIn(rig().imagesRoot() + "/Reference");
        QCOMPARE(files.size(), 1);
        QVERIFY(QRegularExpression("^Frame_\\d{14}\\.fits$").match(files.first()).hasMatch());
        const QString file = rig().imagesRoot() + "/Reference/" + files.first();
        expectSoundRawFrame(file, true);
        expectExactPixels(file, expected.front());
        QCOMPARE(widget<QLabel>(w(), "txtAcqFrms")->text(), QString("1"));
        // Every Camera Link frame has its TIFF twin.
        const QString tif = file.chopped(5) + ".tif";
        QCOMPARE(QFileInfo::exists(tif), rig().link() == "camlink");
        // The viewer got the path as its one argument.
        QTRY_VERIFY(rig().viewerFiles().contains(file));
    }

    // The stop check of the trigger wait serves events, and the grabber may
    // take the frame in there, whole or only in part, with no byte after it:
    // the wait must still see it, so that a whole frame is read and a short
    // one ends in the fetch's own time-out. The event loop is held in the
    // stop check until the card's 64 x 64 frame is in the socket.
    void frameTakenInWhileEventsAreServed_data()
    {
        QTest::addColumn<int>("rows"); // of the frame the window expects
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole frame") << 64 << "Reading single frame succeeded";
        QTest::newRow("short frame") << 65 << "GigE timeout, no available frames";
    }
    void frameTakenInWhileEventsAreServed()
    {
        if (rig().link() != "gige")
            QSKIP("the GigE grabber takes frames in while events are served");
        QFETCH(int, rows);
        QFETCH(QString, expected);
        AcquisitionConfig config;
        config.extraPixels = 154; // 100 ms a frame: the frame comes well after the trigger wait began
        rig().configure(config);
        MainWindowTestAccess::setFrame(w(), 64, ushort(rows), 64u * unsigned(rows));
        StopCheckIntake intake(
            [this] { return contains(paneMessages(w()), "Trigger image acquisition and wait for science data..."); },
            [this] { return MainWindowTestAccess::gigeGrabber(w()); }, 64 * 64 * 2);
        const QStringList lines = rig().acquire("AcqSingle");
        if (intake.cameEarly())
            QSKIP("the machine was too slow: the frame came before the event loop was held");
        QVERIFY2(intake.takenIn(), qPrintable(lines.join('\n')));
        QVERIFY2(contains(lines, expected), qPrintable(lines.join('\n')));
    }

    void cdsShowsTheKnownSignal()
    {
        AcquisitionConfig config;
        config.reads = 2;
        rig().configure(config);
        EmulatedRamp ramp = rig().expectedRamp();
        const double frameTime = ramp.frameTime();
        const auto expected = expectedFrames(ramp);
        QCOMPARE(expected.size(), size_t(2));
        const QStringList lines = rig().acquire("AcqCDS");
        QVERIFY2(contains(lines, "Reading CDS frames succeeded"), qPrintable(lines.join('\n')));
        const QStringList folders = rig().acquisitionFolders("CDS");
        QCOMPARE(folders.size(), 1);
        QCOMPARE(filesIn(folders.last()), (QStringList{"Frame_R01_M01_N01.fits", "Frame_R01_M01_N02.fits"}));
        for (int i = 0; i < 2; ++i) {
            const QString file = folders.last() + QString("/Frame_R01_M01_N0%1.fits").arg(i + 1);
            expectSoundRawFrame(file, true);
            expectExactPixels(file, expected[size_t(i)]);
        }
        const QString result = folders.last() + "/Result/CDSResult.fits";
        QVERIFY2(contains(lines, "Dislay CDS result..."), qPrintable(lines.join('\n')));
        QTRY_VERIFY(rig().viewerFiles().contains(result));
        // Away from the reference pixels the CDS holds flux x frame time.
        const double mean = meanAwayFromReferencePixels(resultPixels(result));
        const double signal = 200000 * frameTime;
        QVERIFY2(std::fabs(mean - signal) < 0.05 * signal + 2,
                 qPrintable(QString("mean %1, signal %2").arg(mean).arg(signal)));
    }

    void cdsNoiseFourFrames()
    {
        AcquisitionConfig config;
        config.reads = 2;
        config.ramps = 2;
        rig().configure(config);
        const auto expected = expectedFrames(rig().expectedRamp());
        QCOMPARE(expected.size(), size_t(4));
        const QStringList lines = rig().acquire("AcqCDSNoise");
        QVERIFY2(contains(lines, "CDSNoise acquisition is done"), qPrintable(lines.join('\n')));
        QVERIFY(contains(lines, "Acquiring CDS noise frames succeeded.  Calculate CDS nose, wait..."));
        const QString folder = rig().acquisitionFolders("CDSNoise").last();
        const QStringList names = {"Frame_R01_M01_N01.fits", "Frame_R01_M01_N02.fits", "Frame_R02_M01_N01.fits",
                                   "Frame_R02_M01_N02.fits"};
        QCOMPARE(filesIn(folder), names);
        for (int i = 0; i < 4; ++i)
            expectExactPixels(folder + "/" + names[i], expected[size_t(i)]);
        QVERIFY(QFileInfo::exists(folder + "/Result/CDSNoise.fits"));
        QCOMPARE(widget<QLabel>(w(), "txtAcqFrms")->text(), QString("4"));
    }

    // With Auto HxRG Configuration the CDS programs its counts through Set
    // Config before it starts. Over Camera Link Set Config offers no window:
    // the grabber then takes the full frame.
    void cdsWithAutoConfiguration()
    {
        const bool camlink = rig().link() == "camlink";
        const QString dcf = MainWindowTestAccess::dcfFile(w());
        struct Back {
            AppWindowAcquisition* t;
            QString dcf;
            ~Back() { MainWindowTestAccess::setDcfFile(t->w(), dcf); }
        } back{this, dcf};
        if (camlink)
            MainWindowTestAccess::setDcfFile(
                w(), rig().bench().writeFile("dcf/full.dcf", "INFO_XSIZE 2048\nINFO_YSIZE 2048\nINFO_PIXEL_DEPTH 16\n"));
        rig().configure({}); // one read: Set Config must make it two
        click(w(), "rdWin");
        const QList<QPair<const char*, const char*>> fields = {
            {"txtXStart", "0"}, {"txtXStop", "63"}, {"txtYStart", "0"}, {"txtYStop", "63"}};
        for (const auto& f : fields)
            widget<QLineEdit>(w(), f.first)->setText(f.second);
        widget<QCheckBox>(w(), "chkAutoConfig")->setChecked(true);
        const QStringList lines = rig().acquire("AcqCDS");
        widget<QCheckBox>(w(), "chkAutoConfig")->setChecked(false);
        QVERIFY2(contains(lines, "Setting configuration parameters succeeded"), qPrintable(lines.join('\n')));
        QVERIFY2(contains(lines, "Reading CDS frames succeeded"), qPrintable(lines.join('\n')));
        QCOMPARE(MainWindowTestAccess::ramp(w()).nReads, uint16_t(2));
        const QString folder = rig().acquisitionFolders("CDS").last();
        QCOMPARE(filesIn(folder).size(), 2);
        const size_t side = camlink ? 2048 : 64;
        QCOMPARE(framePixels(folder + "/Frame_R01_M01_N01.fits").size(), side * side);
    }

    // Two ramps of three groups of four reads, each ramp with its two reset
    // frames: names, exact pixels, the header in the first frames only.
    void upTheRampWithResetFrames()
    {
        AcquisitionConfig config;
        config.ramps = 2;
        config.groups = 3;
        config.reads = 4;
        config.resets = 2;
        config.resetFrames = true;
        rig().configure(config);
        const auto expected = expectedFrames(rig().expectedRamp());
        QCOMPARE(expected.size(), size_t(28));
        // The trigger waits for the stored idle mode's frames, not for what
        // the idle combo shows now.
        widget<QComboBox>(w(), "sltIdle")->setCurrentIndex(2);
        widget<QCheckBox>(w(), "chkSciDebug")->setChecked(true);
        const QStringList lines = rig().acquire("AcqRamp");
        widget<QCheckBox>(w(), "chkSciDebug")->setChecked(false);
        widget<QComboBox>(w(), "sltIdle")->setCurrentIndex(0);
        const RampTimeouts stored = rampTimeouts(MainWindowTestAccess::ramp(w()), false, 0);
        const QString timeouts = QString("TriggerTimeout=%1ms, grpTimeout=%2ms, frmTimeout=%3ms")
                                     .arg(stored.trigger)
                                     .arg(stored.group)
                                     .arg(stored.frame);
        QVERIFY2(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(timeouts); }),
                 qPrintable(lines.join('|')));
        QVERIFY(stored.trigger != rampTimeouts(MainWindowTestAccess::ramp(w()), false, 2).trigger);
        QVERIFY2(contains(lines, "Ramp acquisition is done"), qPrintable(lines.join('\n')));
        QVERIFY(contains(lines, "Reset=2 Read=4 Group=3 Drop=0 Ramp=2"));
        QVERIFY(contains(lines, "Acquiring frame 1 - 4 ..."));
        const QString folder = rig().acquisitionFolders("UpTheRamp").last();
        QStringList order; // acquisition order
        for (int r = 1; r <= 2; ++r) {
            for (int i = 1; i <= 2; ++i)
                order << QString("Frame_R%1_R%2.fits").arg(r, 4, 10, QChar('0')).arg(i, 4, 10, QChar('0'));
            for (int g = 1; g <= 3; ++g)
                for (int k = 1; k <= 4; ++k)
                    order << QString("Frame_R%1_M%2_N%3.fits")
                                 .arg(r, 4, 10, QChar('0'))
                                 .arg(g, 4, 10, QChar('0'))
                                 .arg(k, 4, 10, QChar('0'));
        }
        QStringList sorted = order;
        sorted.sort();
        QCOMPARE(filesIn(folder), sorted);
        for (int i = 0; i < order.size(); ++i)
            expectExactPixels(folder + "/" + order[i], expected[size_t(i)]);
        // The reset frames of the first ramp and its first read carry the keywords.
        for (const QString& name : order) {
            const bool header = name == "Frame_R0001_R0001.fits" || name == "Frame_R0001_R0002.fits" ||
                                name == "Frame_R0001_M0001_N0001.fits";
            if (header || name == "Frame_R0002_M0003_N0004.fits" || name == "Frame_R0002_R0001.fits")
                expectSoundRawFrame(folder + "/" + name, header);
        }
        QCOMPARE(widget<QLabel>(w(), "txtAcqFrms")->text(), QString("24"));
    }

    void fowlerRampGivesItsResult()
    {
        AcquisitionConfig config;
        config.fowler = true;
        config.reads = 3;
        config.groups = 7; // two groups in Fowler sampling, whatever this says
        config.fowlerSeconds = 0.05f;
        rig().configure(config);
        EmulatedRamp ramp = rig().expectedRamp();
        const double frameTime = ramp.frameTime();
        QCOMPARE(expectedFrames(ramp).size(), size_t(6));
        const QStringList lines = rig().acquire("AcqRamp");
        QVERIFY2(contains(lines, "Done. Display CDS result ..."), qPrintable(lines.join('\n')));
        QVERIFY(contains(lines, "Reset=1 Read=3 Group=2 Drop=0 Ramp=1"));
        const QString folder = rig().acquisitionFolders("FSRamp").last();
        QCOMPARE(filesIn(folder).size(), 6);
        const QString result = folder + "/Result/CDSResult.fits";
        QTRY_VERIFY(rig().viewerFiles().contains(result));
        const double mean = meanAwayFromReferencePixels(resultPixels(result));
        // Each read of the second group lies the first group and the wait later.
        const double signal = 200000 * (3 * frameTime + 0.05);
        QVERIFY2(std::fabs(mean - signal) < 0.1 * signal,
                 qPrintable(QString("mean %1, signal %2").arg(mean).arg(signal)));
    }

    // Set Config stores up the ramp; with Fowler sampling checked since and
    // Auto HxRG Configuration on, the ramp is a Fowler ramp, filed as one.
    // Over Camera Link Set Config offers no window: the grabber then takes
    // the full frame.
    void autoConfiguredFowlerRampIsFiledAsFowler()
    {
        const bool camlink = rig().link() == "camlink";
        struct Back {
            AppWindowAcquisition* t;
            QString dcf;
            ~Back()
            {
                MainWindowTestAccess::setDcfFile(t->w(), dcf);
                widget<QCheckBox>(t->w(), "chkAutoConfig")->setChecked(false);
                click(t->w(), "rdRamp");
            }
        } back{this, MainWindowTestAccess::dcfFile(w())};
        if (camlink)
            MainWindowTestAccess::setDcfFile(
                w(), rig().bench().writeFile("dcf/full.dcf", "INFO_XSIZE 2048\nINFO_YSIZE 2048\nINFO_PIXEL_DEPTH 16\n"));
        rig().configure({});
        click(w(), "rdWin");
        const QList<QPair<const char*, const char*>> fields = {
            {"txtXStart", "0"}, {"txtXStop", "63"}, {"txtYStart", "0"}, {"txtYStop", "63"}, {"txtRamp", "1"},
            {"txtReset", "1"},  {"txtRead", "1"},   {"txtGroup", "1"},  {"txtDrop", "0"},   {"txtFsExpTime", "0"}};
        for (const auto& f : fields)
            widget<QLineEdit>(w(), f.first)->setText(f.second);
        click(w(), "rdRamp");
        clearPane(w());
        click(w(), "btnSetConfig");
        QVERIFY2(paneMessages(w()).contains("Setting configuration parameters succeeded"),
                 qPrintable(paneMessages(w()).join('\n')));
        QVERIFY(!MainWindowTestAccess::exposure(w()).bFowler);

        click(w(), "rdFowler");
        widget<QCheckBox>(w(), "chkAutoConfig")->setChecked(true);
        const int upTheRamp = rig().acquisitionFolders("UpTheRamp").size();
        const int fowler = rig().acquisitionFolders("FSRamp").size();
        const QStringList lines = rig().acquire("AcqRamp");
        QVERIFY2(contains(lines, "Done. Display CDS result ..."), qPrintable(lines.join('\n')));
        QVERIFY(contains(lines, "Reset=1 Read=1 Group=2 Drop=0 Ramp=1"));
        QCOMPARE(rig().acquisitionFolders("UpTheRamp").size(), upTheRamp);
        QCOMPARE(rig().acquisitionFolders("FSRamp").size(), fowler + 1);
        const QString folder = rig().acquisitionFolders("FSRamp").last();
        QCOMPARE(filesIn(folder), (QStringList{"Frame_R0001_M0001_N0001.fits", "Frame_R0001_M0002_N0001.fits"}));
        QVERIFY(QFileInfo::exists(folder + "/Result/CDSResult.fits"));
    }

    // Without FITS files the frames pass through one buffer, which is gone
    // afterwards; the Fowler CDS finds no files and says why.
    void rampWithoutFitsFiles()
    {
        AcquisitionConfig config;
        config.fowler = true;
        config.reads = 2;
        rig().configure(config);
        widget<QCheckBox>(w(), "chkFits")->setChecked(false);
        const QStringList lines = rig().acquire("AcqRamp");
        widget<QCheckBox>(w(), "chkFits")->setChecked(true);
        QVERIFY2(contains(lines, "Ramp acquisition is done"), qPrintable(lines.join('\n')));
        bool fowlerFailed = false;
        for (const QString& line : lines)
            fowlerFailed |= line.startsWith("CDS Calculation in FS mode failed: ") && line.size() > 35;
        QVERIFY2(fowlerFailed, qPrintable(lines.join('\n')));
        const QString folder = rig().acquisitionFolders("FSRamp").last();
        QCOMPARE(filesIn(folder), QStringList());
        QCOMPARE(MainWindowTestAccess::frameBuffer(w()), nullptr);
        const int tifs = QDir(folder).entryList({"*.tif"}, QDir::Files).size();
        QCOMPARE(tifs, rig().link() == "camlink" ? 4 : 0);
        QCOMPARE(widget<QLabel>(w(), "txtAcqFrms")->text(), QString("4"));
    }

    // ---- Halt ----------------------------------------------------------------

    // A hung ASIC sends nothing: Halt in the trigger wait stops it, and the
    // dispatcher's own stop repeats the stop word without the halt lines.
    void haltInTheTriggerWait()
    {
        rig().configure({});
        rig().control("ramp A stuck 1 on");
        const size_t mark = rig().bench().mark(w(), commandLink(rig().link()));
        const QStringList lines = rig().acquire("AcqSingle", haltAfter(w(), 400));
        const auto frames = briefs(rig().bench().framesSince(w(), mark, commandLink(rig().link())));
        rig().control("ramp A stuck 1 off");
        QVERIFY2(contains(lines, "Set ASIC to idle mode succeeded"), qPrintable(lines.join('\n')));
        QCOMPARE(count(lines, "Stop Acquisition"), 1);
        QCOMPARE(count(lines, kHaltLine), 1);
        QCOMPARE(count(lines, "Acquisition stopped"), 1);
        QCOMPARE(lines.last(), kFailed);
        QCOMPARE(std::count(frames.begin(), frames.end(), std::string("wa6900=8000")), 2);
        QCOMPARE(std::count(frames.begin(), frames.end(), std::string("wc01f0=0")), 1);
    }

    // Halt in the first of two groups: the rest of the group is skipped and
    // the next frame request sees the halt again and fails.
    void haltMidRamp()
    {
        AcquisitionConfig config;
        config.reads = 3000;
        config.groups = 2;
        rig().configure(config);
        widget<QCheckBox>(w(), "chkFits")->setChecked(false);
        // Halt once the reads flow: at the progress line of read 11.
        const QStringList lines = rig().acquire("AcqRamp", haltAtLine(w(), "Acquiring frame 11 - 20 ..."));
        widget<QCheckBox>(w(), "chkFits")->setChecked(true);
        // Seen by the check after a read, then again at the next frame
        // request; or at once by the request of the read it fell into.
        const int halts = count(lines, kHaltLine);
        QVERIFY2(halts == 1 || halts == 2, qPrintable(lines.join('\n')));
        QCOMPARE(count(lines, "Acquisition stopped"), halts);
        QVERIFY(!contains(lines, "Read group 2...") || lines.indexOf("Read group 2...") > lines.indexOf(kHaltLine));
        QVERIFY(!contains(lines, "Ramp acquisition is done"));
        QCOMPARE(lines.last(), kFailed);
        QCOMPARE(MainWindowTestAccess::frameBuffer(w()), nullptr); // released on the failed path too
    }

    // Halt seen by the check after a read of the last group (pressed once
    // that read's file is written): no frame request follows to fail, yet
    // the set is partial. The ramp or series fails, its Fowler CDS or
    // pattern check does not run, and the dispatcher stops the ASIC or the
    // pattern once more; also when the halt's own stop write was refused.
    void haltInTheLastGroupFails()
    {
        if (rig().link() != "gige")
            QSKIP("runs over GigE only; the link's share is tested over each link in tests/sidecar/operations "
                  "(AppAcquisitionOperations.HaltInTheLastGroupFails)");
        struct Row {
            const char* name;
            AcquisitionConfig config;
            int patternFrames; // 0: the ASIC's ramp
            const char* kind;
            const char* haltAfter;  // the frame whose file brings the Halt
            const char* notReached; // (the start of) a line of the closing steps
            bool stopRefused;       // the halt's stop write is refused (over USB)
        };
        AcquisitionConfig oneGroup;
        oneGroup.reads = 3;
        AcquisitionConfig fowler;
        fowler.fowler = true;
        fowler.reads = 2;
        const std::vector<Row> rows = {
            {"one-group ramp", oneGroup, 0, "UpTheRamp", "Frame_R0001_M0001_N0002", "Total time", false},
            {"one-group ramp, stop write refused", oneGroup, 0, "UpTheRamp", "Frame_R0001_M0001_N0002", "Total time",
             true},
            {"Fowler ramp, second group", fowler, 0, "FSRamp", "Frame_R0001_M0002_N0001",
             "Calculate CDS in fowler sampling mode...", false},
            {"pattern series", {}, 3, "UpTheRamp", "Frame_N00001", "KAVRI pattern verification....", false},
        };
        const std::string link = commandLink(rig().link());
        const ScienceLink linkType = rig().link() == "gige"  ? ScienceLink::GigE
                                     : rig().link() == "usb" ? ScienceLink::Usb
                                                             : ScienceLink::CameraLink;
        struct Back {
            AppWindowAcquisition* t;
            ~Back()
            {
                t->rig().bench().clearFaults();
                widget<QLineEdit>(t->w(), "txtNumPat")->setText("1");
                if (widget<QCheckBox>(t->w(), "chkKAVRIPat")->isChecked())
                    t->switchPatternMode(false);
            }
        } back{this};
        for (const Row& row : rows) {
            if (row.stopRefused && rig().link() != "usb")
                continue; // only the USB bridge refuses a posted write
            rig().configure(row.config);
            if (row.patternFrames) {
                if (!widget<QCheckBox>(w(), "chkKAVRIPat")->isChecked())
                    switchPatternMode(true);
                widget<QLineEdit>(w(), "txtPatX")->setText("64");
                widget<QLineEdit>(w(), "txtPatY")->setText("64");
                widget<QLineEdit>(w(), "txtNumPat")->setText(QString::number(row.patternFrames));
            }
            // The idle check's read and the start come first.
            if (row.stopRefused)
                rig().bench().fault(
                    Fault(kavrisim::FaultKind::UsbWriteFail).on(link).at(0x6900).after(2).times(1));
            const int folders = rig().acquisitionFolders(row.kind).size();
            const size_t mark = rig().bench().mark(w(), link);
            const QStringList lines = rig().acquire("AcqRamp", haltAfterFrame(row.kind, row.haltAfter));
            const auto frames = briefs(rig().bench().framesSince(w(), mark, link));
            rig().bench().clearFaults();
            const QString trace = QString(row.name) + ":\n" + lines.join('\n');
            QCOMPARE(rig().acquisitionFolders(row.kind).size(), folders + 1);
            QVERIFY2(count(lines, kHaltLine) == 1, qPrintable(trace));
            QVERIFY2(count(lines, "Acquisition stopped") == (row.stopRefused ? 0 : 1), qPrintable(trace));
            QVERIFY2(!contains(lines, "Ramp acquisition is done"), qPrintable(trace));
            QVERIFY2(std::none_of(lines.begin(), lines.end(),
                                  [&row](const QString& l) { return l.startsWith(row.notReached); }),
                     qPrintable(trace));
            QVERIFY2(lines.last() == kFailed, qPrintable(trace));
            // The halt's stop (unless refused: a refused write never reaches
            // the card) and the dispatcher's; Camera Link's close also turns
            // the pattern off.
            char stop[16];
            if (row.patternFrames)
                std::snprintf(stop, sizeof stop, "wc%04x=0", patternTriggerRegister(linkType));
            else
                std::snprintf(stop, sizeof stop, "wa6900=8000");
            const int closes = row.patternFrames && linkType == ScienceLink::CameraLink ? 1 : 0;
            QVERIFY2(std::count(frames.begin(), frames.end(), std::string(stop)) ==
                         (row.stopRefused ? 1 : 2) + closes,
                     qPrintable(trace));
        }
    }

    // Frames far apart (extra pixels are clocked, not sent): Halt while the
    // second CDS frame is awaited; a frame that does not come times out.
    void haltMidFrameAndLateFrame()
    {
        if (rig().link() != "gige")
            QSKIP("runs over GigE only; the link's share is tested over each link in "
                  "tests/common/science (SciencePathTest.StopCheckEndsTheWaitMidFrame) and "
                  "tests/sidecar/operations (AppAcquisitionOperations.HaltMidRamp, .TimeOuts)");
        AcquisitionConfig config;
        config.reads = 2;
        config.extraPixels = 1500; // 0.95 s a frame: more than a sanitizer build takes to store frame 1
        rig().configure(config);
        QVERIFY(MainWindowTestAccess::ramp(w()).frameTime > 0.9f);
        QStringList lines = rig().acquire("AcqCDS", haltAtLine(w(), "Frame 2...."));
        QVERIFY2(count(lines, kHaltLine) == 1, qPrintable(lines.join('\n')));
        QVERIFY2(contains(lines, "Frame 2...."), qPrintable(lines.join(QLatin1Char(10))));
        QVERIFY(!contains(lines, "Reading CDS frames succeeded"));
        QCOMPARE(lines.last(), kFailed);

        // The ASIC sends one read where the CDS awaits two: the second frame
        // never comes and its wait ends.
        config.extraPixels = 0;
        config.reads = 1;
        rig().configure(config);
        lines = rig().acquire("AcqCDS");
        const QString late = rig().link() == "gige"  ? "GigE timeout, no available frames"
                             : rig().link() == "usb" ? "USB timeout, no available frames"
                                                     : "Camera Link timeout, no available frames";
        QVERIFY2(contains(lines, late), qPrintable(lines.join('\n')));
        QVERIFY(!contains(lines, kHaltLine));
        QCOMPARE(lines.last(), kFailed);
    }

    // The card starts the ASIC on its external trigger: armed with the
    // start word, fired from outside, disarmed after the acquisition.
    void externalTrigger()
    {
        rig().configure({});
        auto* external = widget<QCheckBox>(w(), "chkExternalTrigger");
        external->setChecked(true);
        const std::string link = commandLink(rig().link());
        const size_t mark = rig().bench().mark(w(), link);
        const QStringList lines = rig().acquire("AcqSingle", [this] {
            auto* poll = new QTimer(&w());
            QObject::connect(poll, &QTimer::timeout, &w(), [this, poll] {
                // Fired once the card holds the armed start word.
                kavrisim::Simulator& sim = rig().bench().sim;
                if (sim.cardReg("A", 1, 0x01F0) != 1 || sim.cardReg("A", 1, 0x01F2) != 0x8001)
                    return;
                poll->stop();
                poll->deleteLater();
                rig().control("trigger A");
            });
            poll->start(5);
        });
        external->setChecked(false);
        const auto frames = briefs(rig().bench().framesSince(w(), mark, link));
        QVERIFY2(contains(lines, "Reading single frame succeeded"), qPrintable(lines.join('\n')));
        const auto at = [&frames](const std::string& f) { return std::find(frames.begin(), frames.end(), f); };
        QVERIFY(at("wc01f0=1") < at("wc01f1=6900") && at("wc01f1=6900") < at("wc01f2=8001"));
        QVERIFY(at("wc01f2=8001") != frames.end());
        QVERIFY(at("wa6900=8001") == frames.end()); // the card wrote it, not the PC
        QCOMPARE(std::count(frames.begin(), frames.end(), std::string("wc01f0=0")), 1);
    }

    // ---- Failures --------------------------------------------------------------

    void usbBufferCountRefused()
    {
        if (rig().link() != "usb")
            QSKIP("the USB buffer count is read over USB only");
        rig().configure({});
        auto* buffers = widget<QLineEdit>(w(), "txtUSBBuf");
        for (const char* text : {"0", "", "many"}) {
            buffers->setText(text);
            const QStringList lines = rig().acquire("AcqSingle");
            QVERIFY2(contains(lines, "Invalid USB buffer size"), qPrintable(lines.join('\n')));
            QCOMPARE(lines.last(), kFailed);
        }
        buffers->setText("10");
    }

    void silentAsicTimesOut()
    {
        if (rig().link() != "gige")
            QSKIP("runs over GigE only; the link's share is tested over each link in "
                  "tests/sidecar/operations (AppAcquisitionOperations.TimeOuts)");
        rig().configure({});
        rig().control("ramp A stuck 1 on");
        const QStringList lines = rig().acquire("AcqSingle");
        rig().control("ramp A stuck 1 off");
        QVERIFY2(contains(lines, "Waiting for available science data timeout!"), qPrintable(lines.join('\n')));
        QVERIFY(!contains(lines, kHaltLine));
        QCOMPARE(lines.last(), kFailed);
    }

    // The window holds more pixels than the card sends; on Camera Link the
    // frame grabber's buffers (sized by the DCF) are smaller than the frame.
    void shortFrames()
    {
        rig().configure({});
        const QString dcf = MainWindowTestAccess::dcfFile(w());
        if (rig().link() == "camlink")
            MainWindowTestAccess::setDcfFile(
                w(), rig().bench().writeFile("dcf/half.dcf", "INFO_XSIZE 64\nINFO_YSIZE 32\nINFO_PIXEL_DEPTH 16\n"));
        else
            MainWindowTestAccess::setFrame(w(), 64, 65, 64 * 65);
        const QStringList lines = rig().acquire("AcqSingle");
        const QString expected = rig().link() == "gige"  ? "GigE timeout, no available frames"
                                 : rig().link() == "usb" ? "Invalid frame: Recevied 4096 pixels. "
                                                         : "Invalid frame: the Camera Link buffer holds 4096 bytes, "
                                                           "the frame needs 8192";
        MainWindowTestAccess::setDcfFile(w(), dcf);
        QVERIFY2(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(expected); }),
                 qPrintable(lines.join('\n')));
        QCOMPARE(lines.last(), kFailed);
    }

    // One write of the acquisition fails (over USB: the bridge refuses the
    // pipe write; writes have no reply, so other links show a failed write
    // only when the port refuses it), or the disk is full: each failure is
    // named and the acquisition fails, except the disarm after a good run.
    void failedWritesAndFullDisk()
    {
        using kavrisim::FaultKind;
        struct Row {
            const char* name;
            int address; // refused once, after `after` frames to it (reads too); 0: the disk is full
            int after;
            bool external;
            const char* preset; // a control line before the acquisition
            int haltMs;         // Halt this long after the click; 0: no Halt
            QString expected;   // the line, or its start
            bool fails;
        };
        const QString stop = "Stop acquisition by writing h6900 with value 0x8000 failed: ";
        const std::vector<Row> rows = {
            {"arm", 0x01F0, 0, true, nullptr, 0, "Writing KAVRI 0x01f0 with value 1 failed", true},
            {"address", 0x01F1, 0, true, nullptr, 0, "Writing ASIC register address 0x6900 to KAVRI 0x01f1 failed",
             true},
            {"start word", 0x01F2, 0, true, nullptr, 0, "Writing KAVRI 0x01f2 failed", true},
            {"disarm", 0x01F0, 0, false, nullptr, 0, "Disabling external triggering failed", false},
            {"start", 0x6900, 1, false, nullptr, 0, "Writing ASIC address h6900 with value 0x8001 failed", true},
            {"idle", 0x6900, 1, false, "asic A 1 set 0x6900 0x0001", 0,
             "ASIC was not in idle mode. Set ASIC back to idle failed", true},
            // A stuck ASIC is busy: the read, the idle write, the start, then the stop.
            {"stop", 0x6900, 3, false, "ramp A stuck 1 on", 400, stop, true},
            {"full disk", 0, 0, false, nullptr, 0, "Write fits file failed", true},
        };
        const std::string link = commandLink(rig().link());
        auto* external = widget<QCheckBox>(w(), "chkExternalTrigger");
        for (const Row& row : rows) {
            if (row.address && rig().link() != "usb")
                continue;
            rig().configure({});
            if (row.preset)
                rig().control(row.preset);
            external->setChecked(row.external);
            if (row.address)
                rig().bench().fault(
                    Fault(FaultKind::UsbWriteFail).on(link).at(row.address).after(row.after).times(1));
            QStringList lines;
            {
                // Room for the FITS header, none for the pixels.
                std::unique_ptr<FileSizeLimit> full;
                if (!row.address)
                    full = std::make_unique<FileSizeLimit>(2 * 2880);
                lines = rig().acquire("AcqSingle", row.haltMs ? haltAfter(w(), row.haltMs) : std::function<void()>());
            }
            rig().bench().clearFaults();
            external->setChecked(false);
            rig().control("ramp A stuck 1 off");
            rig().control("asic A 1 set 0x6900 0");
            QVERIFY2(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(row.expected); }),
                     qPrintable(QString(row.name) + ":\n" + lines.join('\n')));
            QVERIFY2((lines.last() == kFailed) == row.fails, qPrintable(QString(row.name) + ":\n" + lines.join('\n')));
        }
    }

    // A single frame whose name is taken (as by a single frame of the same
    // second) is refused, and the file there stays as it was.
    void existingFileIsNotWrittenOver()
    {
        rig().configure({});
        const QStringList taken = takeStampedNames(rig().imagesRoot() + "/Reference/Frame_%1.fits", 1);
        const QStringList lines = rig().acquire("AcqSingle");
        QCOMPARE(changedAndRemoved(taken), QStringList());
        QVERIFY2(contains(lines, "Write fits file failed"), qPrintable(lines.join('\n')));
        QCOMPARE(lines.last(), kFailed);
    }

    // The grabber saves a Camera Link frame's TIFF twin before the FITS file
    // is written, and its save replaces a file of that name: a TIFF name that
    // is taken fails the frame, and the file stays as it was.
    void existingTiffIsNotWrittenOver()
    {
        if (rig().link() != "camlink")
            QSKIP("only Camera Link frames have TIFF twins");
        rig().configure({});
        const QStringList taken = takeStampedNames(rig().imagesRoot() + "/Reference/Frame_%1.tif", 1);
        const QStringList lines = rig().acquire("AcqSingle");
        QCOMPARE(changedAndRemoved(taken), QStringList());
        const QStringList refused = refusedFrameFiles(lines);
        QVERIFY2(refused.size() == 1 && taken.contains(refused.first()), qPrintable(lines.join('\n')));
        QVERIFY(!QFileInfo::exists(refused.first().chopped(4) + ".fits"));
        QCOMPARE(lines.last(), kFailed);
    }

    void countersRaisedMidRun()
    {
        rig().configure({});
        const QStringList lines = rig().acquire("AcqSingle", [this] {
            QTimer::singleShot(0, &w(), [this] { rig().control("errcount A 1 21 5"); });
        });
        rig().control("errcount A 1 21 0");
        QVERIFY2(contains(lines, "Reading single frame succeeded"), qPrintable(lines.join('\n')));
        const int at = lines.indexOf("Checking FIFO error counters (h0184, h0188-h018f):");
        QVERIFY2(at >= 0, qPrintable(lines.join('\n')));
        QStringList words = lines.value(at + 1).split(' ', Qt::SkipEmptyParts);
        QCOMPARE(words.size(), 33);
        QCOMPARE(words.at(21), QString("0005"));
        QCOMPARE(lines.value(at + 3), QString("ERROR: KAVRI error counter increased. FIFO overflow may occur"));
        QVERIFY(!contains(lines, kFailed));
    }

    void counterReadsFail()
    {
        const std::string link = commandLink(rig().link());
        // The first read: nothing else happens.
        rig().bench().fault(Fault(kavrisim::FaultKind::Silence).on(link).at(0x002B).times(1));
        size_t mark = rig().bench().mark(w(), link);
        QStringList lines = rig().acquire("AcqSingle");
        auto frames = briefs(rig().bench().framesSince(w(), mark, link));
        rig().bench().clearFaults();
        QCOMPARE(lines, QStringList{"Read KAVRI error counters (0x002b~0x002f, 0x0118~0x11f,0x0128~0x12, "
                                    "0x184~0x18ff) failed"});
        QCOMPARE(frames, std::vector<std::string>{"rc002b[5]"});

        // The second read after a failed mode (none chosen): the failure
        // is still reported.
        auto* single = widget<QRadioButton>(w(), "AcqSingle");
        for (const char* name : {"AcqSingle", "AcqCDS", "AcqCDSNoise", "AcqRamp"}) {
            auto* radio = widget<QRadioButton>(w(), name);
            radio->setAutoExclusive(false);
            radio->setChecked(false);
        }
        rig().bench().fault(Fault(kavrisim::FaultKind::Silence).on(link).at(0x002B).after(1).times(1));
        clearPane(w());
        click(w(), "btnAcquire");
        lines = paneMessages(w());
        rig().bench().clearFaults();
        for (const char* name : {"AcqSingle", "AcqCDS", "AcqCDSNoise", "AcqRamp"})
            widget<QRadioButton>(w(), name)->setAutoExclusive(true);
        single->setChecked(true);
        QVERIFY(!contains(lines, kHaltLine));
        QCOMPARE(lines.value(lines.size() - 3),
                 QString("Read KAVRI error counters (0x002b~0x002f,0x0118~0x11f,0x0128~0x12,0x184~0x18ff) failed"));
        QCOMPARE(lines.last(), kFailed);
    }

    // A set-up that refuses its own input says why, not the library's text
    // of some earlier failure.
    void setupRefusalGivesItsReason()
    {
        rig().configure({});
        auto* pattern = widget<QCheckBox>(w(), "chkKAVRIPat");
        pattern->setChecked(true);
        const QString width = widget<QLineEdit>(w(), "txtPatX")->text();
        widget<QLineEdit>(w(), "txtPatX")->setText("0");
        const QStringList lines = rig().acquire("AcqCDS");
        widget<QLineEdit>(w(), "txtPatX")->setText(width);
        pattern->setChecked(false);
        QVERIFY2(contains(lines, "Set Test Pattern parameters failed: Invalid pattern parameters. Frame [x, y] should "
                                 "be in the range of [1, 4096], number of frames should be [1, 65535]"),
                 qPrintable(lines.join('\n')));
        QCOMPARE(lines.last(), kFailed);
    }

    // While an acquisition runs, the window refuses a second one and its close.
    void busyWhileAcquiring()
    {
        AcquisitionConfig config;
        config.reads = 100;
        rig().configure(config);
        widget<QCheckBox>(w(), "chkFits")->setChecked(false);
        bool closed = true;
        const QStringList lines = rig().acquire("AcqRamp", [this, &closed] {
            auto* poll = new QTimer(&w());
            QObject::connect(poll, &QTimer::timeout, &w(), [this, &closed, poll] {
                if (!paneMessages(w()).contains("Read group 1..."))
                    return;
                poll->stop();
                poll->deleteLater();
                click(w(), "btnAcquire"); // refused: returns at once
                closed = w().close();
                // Another link's radio: the run keeps the link it started on.
                widget<QRadioButton>(w(), rig().link() == "camlink" ? "rdGigE" : "rdCamLink")->setChecked(true);
            });
            poll->start(5);
        });
        widget<QCheckBox>(w(), "chkFits")->setChecked(true);
        const char* radio = rig().link() == "gige" ? "rdGigE" : rig().link() == "usb" ? "rdUSB" : "rdCamLink";
        widget<QRadioButton>(w(), radio)->setChecked(true);
        QVERIFY(!closed);
        QVERIFY2(count(lines, "Acquire Ramps ...") == 1, qPrintable(lines.join('\n')));
        QVERIFY2(contains(lines, "Ramp acquisition is done"), qPrintable(lines.join('\n')));
        QCOMPARE(widget<QLabel>(w(), "txtAcqFrms")->text(), QString("100"));
    }

    // ---- Card test pattern and IPC ------------------------------------------

    // Pattern mode is a set-up of its own: the card is initialised for it,
    // and for the ASIC again afterwards, whatever the test's outcome.
    void switchPatternMode(bool on)
    {
        if (widget<QCheckBox>(w(), "chkKAVRIPat")->isChecked() != on)
            click(w(), "chkKAVRIPat");
        clearPane(w());
        click(w(), "btnInitialize");
    }

    void testPatternSingleAndSeries()
    {
        if (rig().link() != "gige")
            QSKIP("runs over GigE only; the link's share is tested over each link in tests/sidecar/operations "
                  "(AppAcquisitionOperations.TestPatternInBothFormats); the window switches to the pattern over "
                  "USB in patternStopWriteFails, over Camera Link in cameraLinkOverrunGivesNoFrame");
        rig().configure({});
        switchPatternMode(true);
        struct Back {
            AppWindowAcquisition* t;
            ~Back() { t->switchPatternMode(false); }
        } back{this};
        widget<QLineEdit>(w(), "txtPatX")->setText("64");
        widget<QLineEdit>(w(), "txtPatY")->setText("64");
        QStringList single = rig().acquire("AcqSingle");
        QVERIFY2(contains(single, "Reading single frame succeeded"), qPrintable(single.join('\n')));
        bool mismatch = false;
        for (const QString& line : single)
            mismatch |= line.startsWith("Pattern image verification failed");
        QVERIFY2(!mismatch, qPrintable(single.join('\n')));
        QCOMPARE(widget<QLineEdit>(w(), "txtNumPat")->text(), QString("1"));

        widget<QLineEdit>(w(), "txtNumPat")->setText("3");
        const QStringList lines = rig().acquire("AcqRamp");
        QVERIFY2(contains(lines, "Pattern verification is done"), qPrintable(lines.join('\n')));
        for (const QString& line : lines)
            QVERIFY2(!line.startsWith("Pattern image verification failed") && !line.startsWith("Read KAVRI pattern"),
                     qPrintable(line));
        const QString folder = rig().acquisitionFolders("UpTheRamp").last();
        QCOMPARE(filesIn(folder), (QStringList{"Frame_N00000.fits", "Frame_N00001.fits", "Frame_N00002.fits"}));
        for (int f = 0; f < 3; ++f) {
            std::vector<uint16_t> expected(64 * 64);
            for (size_t p = 0; p < expected.size(); ++p)
                expected[p] = uint16_t((p + 256 * f) % 65536);
            expectExactPixels(folder + QString("/Frame_N0000%1.fits").arg(f), expected);
        }
        QVERIFY(contains(lines, "Ramp acquisition is done"));
        QCOMPARE(widget<QLabel>(w(), "txtAcqFrms")->text(), QString("3"));

        // Under a stored Fowler configuration the Fowler CDS refuses the
        // series' one group of frames, reading none; the series succeeds.
        const RampAcqConfig ramp = MainWindowTestAccess::ramp(w());
        ExposureConfig fowler = MainWindowTestAccess::exposure(w());
        fowler.bFowler = 1;
        MainWindowTestAccess::setStoredConfig(w(), ramp, fowler, frameGeometry(fowler, ramp));
        const QStringList underFowler = rig().acquire("AcqRamp");
        QVERIFY2(contains(underFowler, "CDS Calculation in FS mode failed: Invalid input parameters: in correct "
                                       "number of file names/nRamps/nReads"),
                 qPrintable(underFowler.join('\n')));
        QVERIFY(contains(underFowler, "Pattern verification is done"));
        QVERIFY(contains(underFowler, "Ramp acquisition is done"));
        QCOMPARE(filesIn(rig().acquisitionFolders("FSRamp").last()),
                 (QStringList{"Frame_N00000.fits", "Frame_N00001.fits", "Frame_N00002.fits"}));
    }

    // The pattern in the fast format: two 12-bit pixels a width word,
    // counting (p + 512 f) mod 4096. The single frame holds more than 4096
    // pixels, so its check shows whether it counts mod 4096.
    void fastTestPatternSingleAndSeries()
    {
        if (rig().link() != "gige")
            QSKIP("runs over GigE only; the link's share is tested over each link in tests/sidecar/operations "
                  "(AppAcquisitionOperations.TestPatternInBothFormats), the fast DCF over Camera Link in "
                  "fastModeSingleAndCds");
        rig().configure({});
        click(w(), "rdFast");
        switchPatternMode(true);
        struct Back {
            AppWindowAcquisition* t;
            ~Back()
            {
                click(t->w(), "rdSlow");
                t->switchPatternMode(false);
            }
        } back{this};
        widget<QLineEdit>(w(), "txtPatX")->setText("128");
        widget<QLineEdit>(w(), "txtPatY")->setText("64");
        const auto pattern = [](int f) {
            std::vector<uint16_t> frame(128 * 64);
            for (size_t p = 0; p < frame.size(); ++p)
                frame[p] = uint16_t((p + 512 * size_t(f)) % 4096);
            return frame;
        };
        const QStringList single = rig().acquire("AcqSingle");
        QVERIFY2(contains(single, "Reading single frame succeeded"), qPrintable(single.join('\n')));
        for (const QString& line : single)
            QVERIFY2(!line.startsWith("Pattern image verification failed"), qPrintable(line));
        const QString reference = rig().imagesRoot() + "/Reference/";
        const QString file = reference + filesIn(reference).last();
        expectSoundFastFrame(file);
        expectExactPixels(file, pattern(0));

        widget<QLineEdit>(w(), "txtNumPat")->setText("2");
        const QStringList lines = rig().acquire("AcqRamp");
        QVERIFY2(contains(lines, "Pattern verification is done"), qPrintable(lines.join('\n')));
        for (const QString& line : lines)
            QVERIFY2(!line.startsWith("Pattern image verification failed"), qPrintable(line));
        const QString folder = rig().acquisitionFolders("UpTheRamp").last();
        QCOMPARE(filesIn(folder), (QStringList{"Frame_N00000.fits", "Frame_N00001.fits"}));
        for (int f = 0; f < 2; ++f) {
            expectSoundFastFrame(folder + QString("/Frame_N0000%1.fits").arg(f));
            expectExactPixels(folder + QString("/Frame_N0000%1.fits").arg(f), pattern(f));
        }
    }

    // Fast mode with the ASIC's frames: a vertical-window build sends whole
    // rows of 2048 12-bit pixels (two a clock over Camera Link); a single
    // frame and a CDS, every pixel.
    void fastModeSingleAndCds()
    {
        const WindowBench::Keys fastSettings = {
            {"ASIC_MCD", KAVRI_TEST_MICROCODE "/h2rg_5mhz_ramp_vertwindow_12bit_32output.mcd"},
            {"CAMLINK_DCF", rig().bench().writeFile("dcf/rows12_fastmode.dcf", "INFO_XSIZE 2048\nINFO_YSIZE 16\n"
                                                                      "INFO_PIXEL_DEPTH 12\nVDC_VID_WIDTH_12 1\n")}};
        rig().bench().writeSettings("System.FastMode", fastSettings);
        click(w(), "rdFast");
        clearPane(w());
        click(w(), "btnInitialize");
        struct Back {
            AppWindowAcquisition* t;
            ~Back()
            {
                t->rig().bench().writeSettings(
                    "System.FastMode", {{"ASIC_MCD", WindowBench::demoFile("H2RG_12bit_32output_fast_demo.mcd")},
                                        {"CAMLINK_DCF", t->rig().bench().file("dcf/window12.dcf")}});
                click(t->w(), "rdSlow");
                clearPane(t->w());
                click(t->w(), "btnInitialize");
            }
        } back{this};
        QVERIFY2(paneMessages(w()).contains("Initialization succeeded"), qPrintable(paneMessages(w()).join('\n')));
        AcquisitionConfig config;
        config.fast = true;
        config.width = 2048;
        config.height = 16;
        rig().configure(config);
        auto expected = expectedFrames(rig().expectedRamp());
        QCOMPARE(expected.size(), size_t(1));
        QCOMPARE(expected.front().size(), size_t(2048 * 16));
        QStringList lines = rig().acquire("AcqSingle");
        QVERIFY2(contains(lines, "Reading single frame succeeded"), qPrintable(lines.join('\n')));
        const QString reference = rig().imagesRoot() + "/Reference/";
        const QString file = reference + filesIn(reference).last();
        expectSoundFastFrame(file, 2048, 16);
        expectExactPixels(file, expected.front());

        config.reads = 2;
        rig().configure(config);
        expected = expectedFrames(rig().expectedRamp());
        QCOMPARE(expected.size(), size_t(2));
        lines = rig().acquire("AcqCDS");
        QVERIFY2(contains(lines, "Reading CDS frames succeeded"), qPrintable(lines.join('\n')));
        const QString folder = rig().acquisitionFolders("CDS").last();
        for (int i = 0; i < 2; ++i) {
            const QString read = folder + QString("/Frame_R01_M01_N0%1.fits").arg(i + 1);
            expectSoundFastFrame(read, 2048, 16);
            expectExactPixels(read, expected[size_t(i)]);
        }
        QVERIFY(QFileInfo::exists(folder + "/Result/CDSResult.fits"));
    }

    // The card's unpaced pattern overruns the grabber's two buffers: the
    // fetch gets no frame and says so, with the grabber's reason.
    void cameraLinkOverrunGivesNoFrame()
    {
        if (rig().link() != "camlink")
            QSKIP("the frame grabber's buffers are Camera Link's");
        rig().configure({});
        switchPatternMode(true);
        struct Back {
            AppWindowAcquisition* t;
            ~Back()
            {
                t->rig().control("camlink grabber buffers=0");
                t->rig().control("camlink rate 200");
                widget<QLineEdit>(t->w(), "txtNumPat")->setText("1");
                t->switchPatternMode(false);
            }
        } back{this};
        widget<QLineEdit>(w(), "txtPatX")->setText("64");
        widget<QLineEdit>(w(), "txtPatY")->setText("64");
        widget<QLineEdit>(w(), "txtNumPat")->setText("200");
        rig().control("camlink grabber buffers=2");
        rig().control("camlink rate 0");
        const QStringList lines = rig().acquire("AcqRamp");
        QVERIFY2(contains(lines, "Invalid pointer for image frame"), qPrintable(lines.join('\n')));
        QVERIFY2(std::any_of(lines.begin(), lines.end(),
                             [](const QString& l) { return l.startsWith("Camlink buffer overrun: "); }),
                 qPrintable(lines.join('\n')));
        QCOMPARE(lines.last(), kFailed);
    }

    // Halt in a pattern series whose stop write fails (over USB, where the
    // bridge can refuse it): the failure is named, the series fails and the
    // dispatcher writes the stop again.
    void patternStopWriteFails()
    {
        if (rig().link() != "usb")
            QSKIP("only the USB bridge refuses a posted write");
        rig().configure({});
        switchPatternMode(true);
        struct Back {
            AppWindowAcquisition* t;
            ~Back()
            {
                t->rig().bench().clearFaults();
                widget<QLineEdit>(t->w(), "txtNumPat")->setText("1");
                t->switchPatternMode(false);
            }
        } back{this};
        widget<QLineEdit>(w(), "txtPatX")->setText("64");
        widget<QLineEdit>(w(), "txtPatY")->setText("64");
        widget<QLineEdit>(w(), "txtNumPat")->setText("60000");
        // The trigger write passes, the stop write fails.
        const int reg = patternTriggerRegister(ScienceLink::Usb);
        rig().bench().fault(Fault(kavrisim::FaultKind::UsbWriteFail).on("usb:").at(reg).after(1).times(1));
        const size_t mark = rig().bench().mark(w(), "usb:");
        const QStringList lines = rig().acquire("AcqRamp", haltAfterFrame("UpTheRamp", "Frame_N00010"));
        const auto frames = briefs(rig().bench().framesSince(w(), mark, "usb:"));
        const QString failed = QString("Stop pattern by writing %1 with 0 failed: ").arg(reg, 4, 16, QChar('0'));
        QVERIFY2(std::any_of(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(failed); }),
                 qPrintable(lines.join('\n')));
        QVERIFY(!contains(lines, "Ramp acquisition is done"));
        QVERIFY(!contains(lines, "Acquisition stopped"));
        QVERIFY(!contains(lines, "KAVRI pattern verification...."));
        QCOMPARE(lines.last(), kFailed);
        // The refused write never reached the card; the dispatcher's did.
        const std::string stop = QString("wc%1=0").arg(reg, 4, 16, QChar('0')).toStdString();
        QCOMPARE(std::count(frames.begin(), frames.end(), stop), std::ptrdiff_t(1));
    }

    // The IPC grid shows in the reads of the second group.
    void ipcRampShowsTheGrid()
    {
        AcquisitionConfig config;
        config.groups = 2;
        rig().configure(config);
        rig().control("asic A 1 set 0x4057 0x1200"); // on, 1 V
        rig().control("asic A 1 set 0x4058 0x0a0a"); // offsets 10, 10
        rig().control("asic A 1 set 0x4059 0x1010"); // spacings 16, 16
        const auto expected = expectedFrames(rig().expectedRamp());
        QCOMPARE(expected.size(), size_t(2));
        const QStringList lines = rig().acquire("AcqRamp");
        rig().control("asic A 1 set 0x4057 0");
        QVERIFY2(contains(lines, "Ramp acquisition is done"), qPrintable(lines.join('\n')));
        const QString folder = rig().acquisitionFolders("UpTheRamp").last();
        const QString first = folder + "/Frame_R0001_M0001_N0001.fits";
        const QString second = folder + "/Frame_R0001_M0002_N0001.fits";
        expectExactPixels(first, expected[0]);
        expectExactPixels(second, expected[1]);
        const std::vector<uint16_t> a = framePixels(first);
        const std::vector<uint16_t> b = framePixels(second);
        const double level = 65535.0 / 3.3; // 1 V of 3.3 V full scale
        for (int y : {10, 26, 42, 58}) {
            for (int x : {10, 26, 42, 58}) {
                QVERIFY(std::fabs(b[size_t(y * 64 + x)] - level) < 0.05 * level);
                QVERIFY(b[size_t(y * 64 + x + 1)] - a[size_t(y * 64 + x + 1)] > 0.01 * level); // its neighbour
            }
        }
        QVERIFY(b[size_t(12 * 64 + 12)] < level / 2); // off the grid
    }

    // ---- The window's own refusals --------------------------------------------

    void noImageFolderOrNoFrame()
    {
        rig().configure({});
        auto* path = widget<QLineEdit>(w(), "txtImgPath");
        const QString images = path->text();
        path->setText("  ");
        QStringList lines = rig().acquire("AcqCDS");
        path->setText(images);
        QVERIFY2(contains(lines, "Creating fits file name failed"), qPrintable(lines.join('\n')));

        QVERIFY(!QDir("/H2RG_ASIC").exists());
        QCOMPARE(lines.last(), kFailed);

        MainWindowTestAccess::setFrame(w(), 0, 0, 0);
        const size_t mark = rig().bench().mark(w(), commandLink(rig().link()));
        lines = rig().acquire("AcqSingle");
        const auto frames = briefs(rig().bench().framesSince(w(), mark, commandLink(rig().link())));
        QVERIFY2(contains(lines, "Invalid frame size 0 x 0 (0 pixels): set or read the configuration first"),
                 qPrintable(lines.join('\n')));
        // No science set-up reached the card (no FIFO reset, no frame size).
        for (const char* reg : {"wc01a1", "wc01c1"})
            QVERIFY(std::none_of(frames.begin(), frames.end(),
                                 [reg](const std::string& f) { return f.rfind(reg, 0) == 0; }));
        QCOMPARE(lines.last(), kFailed);
    }

    // Names reach the disk as they stand: CFITSIO's "!" and "[...]" mean
    // nothing, and an existing file stays.
    void rawFrameNamesAsTheyStand()
    {
        const QString folder = rig().bench().file("names");
        QDir().mkpath(folder);
        const std::vector<unsigned short> pixels(6, 7);
        const FitsHeader header = MainWindowTestAccess::rawFrameHeader(w());
        for (const QString& name : {QString("!bang.fits"), QString("frame[1].fits"), QString("é blank.fits")}) {
            const QString file = folder + "/" + name;
            QVERIFY2(MainWindowTestAccess::writeRawFrame(w(), file, 3, 2, pixels.data(), header), qPrintable(name));
            QVERIFY2(QFileInfo::exists(file), qPrintable(name));
            QCOMPARE(framePixels(file), std::vector<uint16_t>(6, 7));
            QVERIFY(!MainWindowTestAccess::writeRawFrame(w(), file, 3, 2, pixels.data(), FitsHeader()));
            QCOMPARE(framePixels(file), std::vector<uint16_t>(6, 7));
        }
        QVERIFY(!QFileInfo::exists(folder + "/bang.fits"));
        // No pixels: the image and its keywords, without data.
        const QString empty = folder + "/nopixels.fits";
        QVERIFY(MainWindowTestAccess::writeRawFrame(w(), empty, 3, 2, nullptr, header));
        QString report;
        QVERIFY2(fitsverifyPasses(empty, &report), qPrintable(report));
    }

    // The viewer gets a path with blanks as one argument; Close Image
    // Viewer ends the viewers this window started and no other.
    void viewerStartsAndEndsItsOwn()
    {
        rig().configure({});
        auto* path = widget<QLineEdit>(w(), "txtImgPath");
        const QString images = path->text();
        path->setText(rig().bench().file("images with blanks"));
        const QStringList lines = rig().acquire("AcqSingle");
        path->setText(images);
        QVERIFY2(contains(lines, "Done"), qPrintable(lines.join(QLatin1Char(10))));
        const QString folder = rig().bench().file("images with blanks/H2RG_ASIC/Reference/");
        const QString file = folder + filesIn(folder).last();
        QTRY_VERIFY(rig().viewerFiles().contains(file));

        QProcess foreign; // a viewer of some other program
        foreign.start(QCoreApplication::applicationDirPath() + "/ds9", {"other.fits"});
        QVERIFY(foreign.waitForStarted());
        QList<qint64> ours;
        QTRY_VERIFY(!(ours = [&] {
                          QList<qint64> pids;
                          for (const Ds9Start& s : readDs9Starts(rig().bench().file("ds9-started.txt")))
                              if (s.arguments != QStringList{"other.fits"} && processRunning(s.pid))
                                  pids << s.pid;
                          return pids;
                      }()).isEmpty());
        click(w(), "btnCloseImg");
        for (const qint64 pid : ours)
            QTRY_VERIFY(!processRunning(pid));
        QVERIFY(processRunning(foreign.processId()));
        foreign.kill();
        foreign.waitForFinished();
    }

    // The Acquisition tab while a ramp runs, for a person to look at
    // (KAVRI_SCREENSHOT names the PNG file).
    void screenshotDuringRamp()
    {
        const QString png = qEnvironmentVariable("KAVRI_SCREENSHOT");
        if (png.isEmpty())
            QSKIP("KAVRI_SCREENSHOT names no file");
        AcquisitionConfig config;
        config.reads = 40;
        config.groups = 3;
        config.extraPixels = 100;
        rig().configure(config);
        widget<QTabWidget>(w(), "tabWidget")->setCurrentIndex(2);
        w().show();
        bool saved = false;
        const QStringList lines = rig().acquire("AcqRamp", [this, &saved, png] {
            auto* poll = new QTimer(&w());
            QObject::connect(poll, &QTimer::timeout, &w(), [this, &saved, png, poll] {
                if (!paneMessages(w()).contains("Read group 2..."))
                    return;
                poll->stop();
                poll->deleteLater();
                saved = w().grab().save(png);
            });
            poll->start(5);
        });
        QVERIFY(saved);
        QVERIFY2(contains(lines, "Ramp acquisition is done"), qPrintable(lines.join('\n')));
    }
};

KAVRI_QTEST_MAIN(AppWindowAcquisition)
#include "test_app_window_acquisition.moc"
