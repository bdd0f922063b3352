#include "acquisitionrig.h"

#include "ds9stub.h"
#include "fitschecks.h"
#include "fitsimage.h"
#include "services/hxrgconfig.h"
#include "stampclock.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QtTest>

namespace {
std::string topologyFor(const QString& link)
{
    std::string t = link == "gige" ? topology::kGigeCard : link == "usb" ? topology::kUsbCard : topology::kSerialCard;
    return t + "power A 1 on\n";
}

const char* radioFor(const QString& link)
{
    return link == "gige" ? "rdGigE" : link == "usb" ? "rdUSB" : "rdCamLink";
}
} // namespace

AcquisitionRig::AcquisitionRig(const QString& link)
    : m_bench(std::make_unique<WindowBench>(topologyFor(link)))
    , m_link(link)
{
    // Image folders are stamped to the second: the clock is held and each
    // acquisition moves it on, so no two share a folder and none waits.
    StampClock::hold();
    m_bench->writeDemoSettings();
    if (link == "camlink") {
        // The digitizer takes frames of the small window the tests read.
        const QString dcf = m_bench->writeFile("dcf/window.dcf", "INFO_XSIZE 64\nINFO_YSIZE 64\nINFO_PIXEL_DEPTH 16\n");
        m_bench->writeSettings("System.SlowMode", {{"CAMLINK_DCF", dcf}});
        // Fast mode: two 12-bit pixels a Camera Link clock, a frame of the
        // fast test pattern's size.
        const QString fast = m_bench->writeFile(
            "dcf/window12.dcf", "INFO_XSIZE 128\nINFO_YSIZE 64\nINFO_PIXEL_DEPTH 12\nVDC_VID_WIDTH_12 1\n");
        m_bench->writeSettings("System.FastMode", {{"CAMLINK_DCF", fast}});
    }
    qputenv("KAVRI_DS9_LOG", m_bench->file("ds9-started.txt").toLocal8Bit());
    installDs9Stub(QCoreApplication::applicationDirPath());
    m_window = m_bench->open();
    widget<QRadioButton>(w(), radioFor(link))->setChecked(true);
    clearPane(w());
    click(w(), "btnInitialize");
    m_initialised = paneMessages(w()).contains("Initialization succeeded");
    if (!m_initialised)
        qWarning("%s", qPrintable(paneMessages(w()).join('\n')));
    // The configuration sequence of a small window takes less than its
    // three frame times.
    control("sequence A 1 0");
    widget<QCheckBox>(w(), "chkAutoConfig")->setChecked(false);
    widget<QCheckBox>(w(), "chkFits")->setChecked(true);
    widget<QLineEdit>(w(), "txtUSBBuf")->setText("10");
}

AcquisitionRig::~AcquisitionRig()
{
    m_window.reset();
    qunsetenv("KAVRI_DS9_LOG");
    StampClock::useWallClock();
}

void AcquisitionRig::configure(const AcquisitionConfig& c, float storedFrameTime)
{
    // The configuration sequence of a small window takes less than its
    // three frame times (set again: an ASIC reset forgets it).
    control("sequence A 1 0");
    // One ASIC (an initialisation selects every ASIC it finds): the chain
    // sends each selected ASIC's frame in turn.
    if (widget<QCheckBox>(w(), "chkASIC2")->isChecked())
        click(w(), "chkASIC2");
    const unsigned char asics = MainWindowTestAccess::asicMask(w());
    const unsigned char cards = MainWindowTestAccess::kavriMask(w());
    KavriInterface& kavri = MainWindowTestAccess::kavri(w());
    RampAcqConfig ramp;
    ExposureConfig exp;
    QVERIFY2(programSmallWindow(kavri, c, cards, asics, ramp, exp), qPrintable(kavri.ErrorString()));
    if (storedFrameTime >= 0)
        ramp.frameTime = storedFrameTime;
    MainWindowTestAccess::setStoredConfig(w(), ramp, exp, frameGeometry(exp, ramp));
}

QStringList AcquisitionRig::acquire(const char* modeRadio, const std::function<void()>& atStart)
{
    widget<QRadioButton>(w(), modeRadio)->setChecked(true);
    clearPane(w());
    if (atStart)
        atStart();
    click(w(), "btnAcquire");
    StampClock::advance(1);
    return paneMessages(w());
}

QString AcquisitionRig::imagesRoot() const { return m_bench->file("images/H2RG_ASIC"); }

QStringList AcquisitionRig::acquisitionFolders(const QString& kind) const
{
    QDir dir(imagesRoot() + "/" + kind);
    QStringList folders;
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        folders << dir.filePath(name);
    return folders;
}

QStringList AcquisitionRig::viewerFiles() const
{
    QStringList files;
    for (const Ds9Start& start : readDs9Starts(m_bench->file("ds9-started.txt")))
        files << start.arguments.join('|');
    return files;
}

bool fitsverifyPasses(const QString& file, QString* report)
{
    const VerifyReport verified = runFitsverify(file.toStdString());
    *report = QString::fromStdString(verified.output);
    return !verified.ran || (verified.errors == 0 && verified.warnings == 0);
}

QStringList astropyView(const QString& file)
{
    const char* script = R"(
import sys
from astropy.io import fits
with fits.open(sys.argv[1]) as h:
    hdu = h[0]
    print(len(h), hdu.header['NAXIS1'], hdu.header['NAXIS2'], hdu.data.dtype)
    own = ('SIMPLE','BITPIX','NAXIS','NAXIS1','NAXIS2','EXTEND','BZERO','BSCALE','COMMENT')
    for card in hdu.header.cards:
        if card.keyword not in own:
            print('%s=%r/%s' % (card.keyword, card.value, card.comment))
    print('SUM=%d' % int(hdu.data.astype('int64').sum()))
)";
    QProcess p;
    p.start("/usr/bin/python3", {"-c", script, file});
    p.waitForFinished(60000);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (p.exitCode() != 0)
        return {"astropy failed: " + QString::fromUtf8(p.readAllStandardError())};
    return out.split('\n', Qt::SkipEmptyParts);
}

std::vector<uint16_t> framePixels(const QString& file)
{
    FitsImage<unsigned short> image;
    FitsHeader header;
    if (!image.ReadFitsFile(file.toStdString(), header))
        return {};
    return image.pixels;
}

std::vector<float> resultPixels(const QString& file)
{
    FitsImage<float> image;
    FitsHeader header;
    if (!image.ReadFitsFile(file.toStdString(), header))
        return {};
    return image.pixels;
}
