// Whole acquisitions from kavrictrl's Data Acquisition tab against the
// emulator: one table of link x frame source. Each case presses Acquire and
// checks the log, the names of the files written and every pixel of every
// file against what the emulator sent (worked out by the emulator's own
// generators); fitsverify passes every FITS file and astropy reads the first
// and the last of each case.
#include "acquisitionrig.h"

#include "emulatedframes.h"
#include "qtestmain.h"
#include "tiffreadback.h"

#include <QtTest>

namespace {

enum class Source {
    PortPattern,     // the card's port-FIFO pattern
    Fifo1X,          // the ASIC-FIFO pattern, one ASIC per card (TESTPATTERN in lower case)
    Fifo2X,          // two ASIC FIFOs of one card, split per ASIC
    RampResets,      // SIDECAR ramp, reset frames sent
    RampNoResets,    // the same ramp without its reset frames
    MultiSplit,      // two ASICs in the multi-ASIC block mode, one file per ASIC
    MultiSideBySide, // the same, one file with the ASICs side by side
    Guide,           // guide windows between the rows, an end window and extra pixels
    Sort,            // channels interleaved behind header words, odd samples mirrored
    Tiff,            // Camera Link frames saved by the grabber as TIFF
    ManualFrame,     // Auto-Size off: a Camera Link frame of two image rows a line, half the lines
};

struct ExpectedFile {
    QString name;
    std::vector<uint16_t> pixels;
    uint32_t width = AcquisitionRig::kWidth;
    uint32_t height = AcquisitionRig::kHeight;
    uint32_t depth = 1;
};

const char* linkName(AcqLink l)
{
    return l == AcqLink::GigE ? "GigE" : l == AcqLink::Usb ? "USB" : "UART+CameraLink";
}

QAbstractButton* linkRadio(Ui_MainWindow& ui, AcqLink l)
{
    return l == AcqLink::GigE ? static_cast<QAbstractButton*>(ui.rdGigE)
           : l == AcqLink::Usb ? static_cast<QAbstractButton*>(ui.rdUSB)
                               : static_cast<QAbstractButton*>(ui.rdCamLink);
}

// The ramp's frames as each ASIC (or the chain, for `asics` of two side by
// side) rendered them, before the layout: the layout is switched off for this.
std::vector<std::vector<uint16_t>> plainRamp(AcquisitionRig& rig, const std::vector<int>& asics,
                                             std::vector<uint64_t>* indices = nullptr)
{
    const kavrisim::FrameLayout saved = emulatedLayout(rig.bench.sim, "A");
    rig.bench.control("layout A off");
    EmulatedRamp ramp(rig.bench.sim, "A", asics);
    std::vector<std::vector<uint16_t>> frames;
    std::vector<uint16_t> frame;
    while (ramp.next(frame)) {
        frames.push_back(frame);
        if (indices)
            indices->push_back(ramp.planned().index);
    }
    (void)saved;
    return frames;
}

} // namespace

class CtrlWindowAcquisitionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<AcquisitionRig> m_rig;

private slots:
    void initTestCase() { QCoreApplication::setApplicationVersion(QStringLiteral("5.3")); }
    void cleanupTestCase() { m_rig.reset(); }

    // One function per link: each is a test of its own, within its time
    // bound on a loaded machine, and only the Camera Link one holds the
    // serial link.
    void acquisitionsOverGigE_data() { casesOver(AcqLink::GigE); }
    void acquisitionsOverGigE() { runCase(); }
    void acquisitionsOverUsb_data() { casesOver(AcqLink::Usb); }
    void acquisitionsOverUsb() { runCase(); }
    void acquisitionsOverCameraLink_data() { casesOver(AcqLink::CamLink); }
    void acquisitionsOverCameraLink() { runCase(); }

private:
    static void casesOver(AcqLink l)
    {
        QTest::addColumn<int>("link");
        QTest::addColumn<int>("source");
        const struct {
            Source source;
            const char* name;
            std::vector<AcqLink> links;
        } table[] = {
            {Source::PortPattern, "port pattern", {AcqLink::GigE, AcqLink::Usb, AcqLink::CamLink}},
            {Source::Fifo1X, "ASIC_FIFO_1X", {AcqLink::GigE, AcqLink::Usb}},
            {Source::Fifo2X, "ASIC_FIFO_2X split", {AcqLink::GigE, AcqLink::Usb}},
            {Source::RampResets, "ramp with resets", {AcqLink::GigE, AcqLink::Usb, AcqLink::CamLink}},
            {Source::RampNoResets, "ramp without resets", {AcqLink::GigE, AcqLink::Usb, AcqLink::CamLink}},
            {Source::MultiSplit, "two ASICs split", {AcqLink::GigE, AcqLink::Usb}},
            {Source::MultiSideBySide, "two ASICs side by side", {AcqLink::GigE, AcqLink::Usb}},
            {Source::Guide, "guide windows", {AcqLink::GigE, AcqLink::Usb}},
            {Source::Sort, "sort", {AcqLink::GigE, AcqLink::Usb, AcqLink::CamLink}},
            {Source::Tiff, "TIFF", {AcqLink::CamLink}},
            {Source::ManualFrame, "manual frame size", {AcqLink::CamLink}},
        };
        for (const auto& row : table)
            if (std::find(row.links.begin(), row.links.end(), l) != row.links.end())
                QTest::newRow(qPrintable(QString("%1 %2").arg(linkName(l), row.name))) << int(l) << int(row.source);
    }

    void runCase()
    {
        QFETCH(int, link);
        QFETCH(int, source);
        const auto l = AcqLink(link);
        const auto s = Source(source);
        // One window per link (discovery takes a while); each case its own
        // prefix, so that two cases in one second do not meet.
        if (!m_rig || m_rig->link != l) {
            m_rig.reset();
            m_rig = std::make_unique<AcquisitionRig>(l);
        }
        AcquisitionRig& rig = *m_rig;
        rig.bench.control("layout A off");
        const QString prefix = QString("Case%1").arg(source);
        Ui_MainWindow& ui = rig.ui();
        QVERIFY(linkRadio(ui, l)->isChecked());

        const bool pattern = s == Source::PortPattern || s == Source::Fifo1X || s == Source::Fifo2X;
        const bool twoAsics = s == Source::Fifo2X || s == Source::MultiSplit || s == Source::MultiSideBySide;
        const bool split = s == Source::Fifo2X || s == Source::MultiSplit;
        const QString group = s == Source::PortPattern ? "Pattern"
                              : s == Source::Fifo1X    ? "Fifo1X"
                              : s == Source::Fifo2X    ? "Fifo2X"
                              : s == Source::Guide     ? "Guide"
                              : s == Source::Sort      ? "Sort"
                                                       : "Ramp";
        if (s == Source::Guide)
            rig.bench.control("layout A guide=8,4,2,3,10,end extra=5");
        if (s == Source::Sort)
            rig.bench.control("layout A sort=2,6,4");
        if (l == AcqLink::CamLink && !pattern && s != Source::ManualFrame)
            rig.bench.control(s == Source::Sort ? "layout A sort=2,6,4 clrow=6,0xBEEF" : "layout A clrow=6,0xBEEF");
        rig.chooseGroup(group);
        rig.selectAsics(twoAsics ? std::initializer_list<int>{1, 2} : std::initializer_list<int>{1});
        rig.setChecked("chkMultiFIFO", twoAsics);
        rig.setChecked("chkProcessMultiSciData", split);
        rig.setChecked("rdTiff", s == Source::Tiff);
        rig.setChecked("rdFits", s != Source::Tiff);
        rig.setChecked("chkImgViewer", false);
        rig.setField("FileName_Prefix", prefix);
        rig.setField("txtRamp", pattern ? "1" : "2");
        rig.setField("txtRead", "3");
        rig.setField("txtGroup", pattern ? "1" : "2");
        rig.setField("txtDrop", "1");
        rig.setField("txtReset", "2");
        rig.setChecked("Send_Reset_Data", s == Source::RampResets);
        const bool manual = s == Source::ManualFrame;
        if (manual) { // the cable sends the rows without overhead
            rig.setChecked("Autosize_CLFrame", false);
            rig.setField("txtCLWidth", QString::number(2 * AcquisitionRig::kWidth));
            rig.setField("txtCLHight", QString::number(AcquisitionRig::kHeight / 2));
        }
        if (l == AcqLink::CamLink)
            QCOMPARE(ui.txtCLWidth->text(), pattern ? QString("64") : manual ? QString("128") : QString("70"));

        const QStringList lines = rig.acquire();
        const QString all = lines.join('\n');
        for (const QString& line : lines)
            QVERIFY2(!line.contains("failed") && !line.contains("WARING") && !line.contains("Invalid"),
                     qPrintable(all));
        QVERIFY2(lines.filter("Exposure acquisition succeeded. Total time: ~").size() == 1, qPrintable(all));
        QVERIFY(!MainWindowInspector::busy(*rig.window));
        if (l == AcqLink::CamLink) { // the DCF took the frame size, the first content kept beside it
            QFile dcf(rig.bench.path("solios.dcf"));
            QVERIFY(dcf.open(QIODevice::ReadOnly));
            const QString frameWidth = QString("INFO_XSIZE%1%2").arg(QString(47, ' ')).arg(pattern  ? "0x00000040"
                                                                                         : manual ? "0x00000080"
                                                                                                  : "0x00000046");
            const QString frameHeight = "INFO_YSIZE" + QString(47, ' ') + (manual ? "0x00000010" : "0x00000020");
            QCOMPARE(QString::fromLatin1(dcf.readAll()).split('\n').mid(1, 2), QStringList({frameWidth, frameHeight}));
            QVERIFY(QFile::exists(rig.bench.path("solios_Master.dcf")));
        }

        // What the files must hold.
        const QString folder = rig.lastImageFolder(prefix);
        QVERIFY2(!folder.isEmpty(), qPrintable(all));
        std::vector<ExpectedFile> expected;
        const size_t imagePixels = size_t(AcquisitionRig::kWidth) * AcquisitionRig::kHeight;
        if (pattern) {
            for (int f = 0; f < 3; ++f) {
                const QString frame = QString("Frame_E1_N%1").arg(f + 1);
                if (s == Source::Fifo2X) {
                    for (int a = 1; a <= 2; ++a)
                        expected.push_back({frame + QString("_ASIC%1.fits").arg(a), patternFrame(f, imagePixels)});
                } else {
                    expected.push_back({frame + ".fits", patternFrame(f, imagePixels)});
                }
                const QString fifo = s == Source::Fifo2X ? " FIFO1" : "";
                QVERIFY2(lines.contains(QString("Pattern verification for frame%1%2 succeeded").arg(f).arg(fifo)),
                         qPrintable(all));
            }
        } else {
            const kavrisim::FrameLayout layout = emulatedLayout(rig.bench.sim, "A");
            std::vector<uint64_t> indices;
            std::vector<std::vector<uint16_t>> frames;
            std::vector<std::vector<uint16_t>> second;
            if (s == Source::MultiSplit) {
                frames = plainRamp(rig, {1}, &indices);
                second = plainRamp(rig, {2});
            } else {
                frames = plainRamp(rig, twoAsics ? std::vector<int>{1, 2} : std::vector<int>{1}, &indices);
            }
            const int resets = s == Source::RampResets ? 2 : 0;
            QCOMPARE(int(frames.size()), resets + 6);
            for (int e = 1; e <= 2; ++e)
                for (size_t i = 0; i < frames.size(); ++i) {
                    const int k = int(i) + 1;
                    const QString frame = k <= resets ? QString("Frame_E%1_RST%2").arg(e).arg(k, 4, 10, QChar('0'))
                                                      : QString("Frame_E%1_N%2").arg(e).arg(k - resets);
                    std::vector<uint16_t> image = frames[i];
                    if (s == Source::Sort)
                        image = layout.withHeaders(frames[i].data(), AcquisitionRig::kWidth,
                                                   AcquisitionRig::kHeight, indices[i]);
                    if (s == Source::MultiSplit) {
                        expected.push_back({frame + "_ASIC1.fits", image});
                        expected.push_back({frame + "_ASIC2.fits", second[i]});
                    } else if (s == Source::MultiSideBySide) {
                        expected.push_back({frame + ".fits", image, 2 * AcquisitionRig::kWidth});
                    } else if (s == Source::Tiff) {
                        expected.push_back({frame + ".tif", layout.camLinkRows(image, AcquisitionRig::kWidth),
                                            AcquisitionRig::kWidth + 6});
                    } else {
                        expected.push_back({frame + ".fits", image});
                    }
                    if (s == Source::Guide)
                        expected.push_back({frame + "_guide.fits", layout.guideBlocks(AcquisitionRig::kHeight, indices[i]),
                                            8, 4, 8});
                }
        }

        QStringList names;
        for (const ExpectedFile& f : expected)
            names << f.name;
        names.sort();
        QCOMPARE(rig.files(folder), names);
        for (size_t i = 0; i < expected.size(); ++i) {
            const ExpectedFile& f = expected[i];
            const QString path = folder + "/" + f.name;
            if (s == Source::Tiff) {
                const GreyTiff tiff = readGreyTiff(path.toStdString());
                QVERIFY2(tiff.ok, tiff.why.c_str());
                QCOMPARE(tiff.width, f.width);
                QCOMPARE(tiff.height, f.height);
                QVERIFY2(tiff.pixels == f.pixels, qPrintable(path));
                continue;
            }
            const QString difference = fitsDifference(path, f.pixels, f.width, f.height, f.depth);
            QVERIFY2(difference.isEmpty(), qPrintable(difference));
            const QString verify = fitsverifyProblem(path);
            QVERIFY2(verify.isEmpty(), qPrintable(verify));
            if (i == 0 || i + 1 == expected.size()) {
                const QString astropy = astropyProblem(path, f.pixels);
                QVERIFY2(astropy.isEmpty(), qPrintable(astropy));
            }
        }
        if (manual) { // the automatic size again, for the cases after
            rig.setChecked("Autosize_CLFrame", true);
            rig.setField("txtImgHight", QString::number(AcquisitionRig::kHeight));
        }
    }
};

KAVRI_QTEST_MAIN(CtrlWindowAcquisitionTest)
#include "test_ctrlwindow_acquisition.moc"
