// Whole acquisitions at the link's pace: kavrictrl's acquisition of the
// card's test pattern (a group whose trigger destination is the card),
// through its operations (set-up, science set-up, run), 4096 x 4096 frames
// each written as FITS, over USB and GigE against the emulator; beside it,
// in the same process, a reader that only reads the same stream.
//
// The files go to a temporary folder. A reaper thread takes each file once
// the next one exists (or the run has ended), compares every --check-every'th
// file pixel for pixel with the card's pattern and deletes it, so the disk
// holds a few frames at a time; the folder is removed afterwards.
//
// Peak memory is the process's RSS, reset before each run; the emulator runs
// in the same process and its sending buffers count too.
//
// Usage: bench_acquisition [--seconds S] [--links usb,gige] [--check-every N]
//        (default 60 s of frames per run)
#include "benchcard.h"
#include "fitsimage.h"
#include "linkreader.h"
#include "operations/acquisitionrun.h"
#include "operations/acquisitionscience.h"
#include "operations/acquisitionsetup.h"
#include "services/acqparamfile.h"
#include "services/framenames.h"
#include "services/kavriglobal.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

using namespace linkpace;

const char* const kGroups = "NAME: Pattern\nXSIZE: 4096\nYSIZE: 4096\nTRGDEST: KAVRI\nTESTPATTERN: PORT_FIFO\n"
                            "TIMEOUT: 3000\n";

// Takes the frame files in order: checks a sample exactly, deletes each.
class Reaper {
public:
    Reaper(const QString& base, uint64_t frames, uint64_t checkEvery)
        : m_names(base, 1, int64_t(frames)), m_checkEvery(checkEvery)
    {
        m_thread = std::thread([this] { loop(); });
    }
    ~Reaper() { finish(); }

    void finish()
    {
        m_ended = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    uint64_t taken() const { return m_taken; }
    uint64_t checked() const { return m_checked; }
    uint64_t wrong() const { return m_wrong; }
    const std::string& firstProblem() const { return m_problem; }

private:
    QString file(uint64_t k) const { return m_names.ReadFrame(1, int64_t(k)) + QStringLiteral(".fits"); }

    void loop()
    {
        for (;;) {
            const bool ended = m_ended; // read before looking, so no file written before the end is missed
            if (QFile::exists(file(m_next + 1)) || (ended && QFile::exists(file(m_next)))) {
                take(m_next++);
                continue;
            }
            if (ended)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void take(uint64_t k)
    {
        const QString path = file(k);
        if ((k - 1) % m_checkEvery == 0 || k == 1) {
            ++m_checked;
            const std::string problem = compare(path, k - 1);
            if (!problem.empty()) {
                ++m_wrong;
                if (m_problem.empty())
                    m_problem = problem;
            }
        }
        QFile::remove(path);
        ++m_taken;
    }

    // The card's pattern: pixel p of frame f is (p + 256 f) mod 2^16.
    static std::string compare(const QString& path, uint64_t frame)
    {
        FitsImage<unsigned short> image;
        FitsHeader header;
        if (!image.ReadFitsFile(QFile::encodeName(path).toStdString(), header))
            return "cannot read " + path.toStdString();
        if (image.width != kSide || image.height != kSide)
            return path.toStdString() + ": " + std::to_string(image.width) + " x " + std::to_string(image.height);
        for (size_t p = 0; p < image.pixels.size(); ++p)
            if (image.pixels[p] != uint16_t(p + 256 * frame))
                return path.toStdString() + ": pixel " + std::to_string(p) + " is " +
                       std::to_string(image.pixels[p]);
        return {};
    }

    const FrameNames m_names;
    uint64_t m_checkEvery;
    uint64_t m_next = 1;
    std::atomic<bool> m_ended{false};
    std::atomic<uint64_t> m_taken{0}, m_checked{0}, m_wrong{0};
    std::string m_problem;
    std::thread m_thread;
};

struct AcqFigures {
    Figures f;
    uint64_t checked = 0, wrong = 0;
    std::string problem;
    QString lastLines;
};

// kavrictrl's acquisition of the card's test pattern over `link`.
AcqFigures kavrictrlRun(Rig& r, ScienceLink link, uint64_t frames, uint64_t checkEvery)
{
    AcqFigures out;
    out.f.requested = frames;
    r.kavri.SetCurrentInterfaceType(kCardId, link == ScienceLink::Usb ? KAVRI_IF_USB : KAVRI_IF_GIGE);
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/bench_acquisition-XXXXXX"));
    {
        QFile ini(folder.filePath(QStringLiteral("Config_Acquire.ini")));
        ini.open(QIODevice::WriteOnly);
        ini.write(kGroups);
    }
    const auto groups = AcqParamFile::Read(folder.filePath(QStringLiteral("Config_Acquire.ini"))).groups;
    if (groups.size() != 1)
        return out;
    AcquisitionTarget target;
    target.group = groups.front();
    target.link = link;
    target.kavriMask = kCardMask;
    target.asicMask = 1;

    QStringList lines;
    QElapsedTimer clock;
    qint64 lastFrameNs = 0;
    const AcquisitionLog log = [&](const QString& line, bool) {
        if (line.startsWith(QLatin1String("Exposure acquisition succeeded")))
            lastFrameNs = clock.nsecsElapsed();
        lines << line;
        if (lines.size() > 200)
            lines.erase(lines.begin(), lines.begin() + 100);
    };
    const unsigned int lostBefore = r.mainFifoErrors();
    const AcquisitionCounts counts =
        AcquisitionSetUp(r.kavri, log).testPattern(QStringLiteral("4096"), QStringLiteral("4096"),
                                                   QString::number(frames), target);
    AcquisitionEvents events;
    events.log = log;
    events.stopCheck = [] {
        QCoreApplication::processEvents();
        return 0;
    };
    events.showFrame = [](const QString&, int) {};
    events.counterNames = [] { return KAVRI_Global::ErrorCounterNames(KAVRI_ASIC_SIDECAR); };
    const AcquisitionImage image{uint16_t(kSide), uint16_t(kSide), uint16_t(kSide), false};
    AcquisitionRun run(r.kavri, target, FrameFileSettings{}, image, std::move(events));
    bool ok = counts.frames > 0 && run.begin();
    ScienceFields fields;
    fields.link = link;
    fields.imageWidth = uint16_t(kSide);
    fields.imageHeight = uint16_t(kSide);
    fields.asicMask = 1;
    fields.usbBuffers = QString::number(kUsbBuffers);
    const ScienceInterfaceResult science =
        ok ? AcquisitionScienceSetUp(r.kavri, log).run(fields, target, ScienceLinkInputs{}, run.sciencePath())
           : ScienceInterfaceResult{};
    ok = ok && science.ok;
    Reaper reaper(folder.filePath(QStringLiteral("Frame")), uint64_t(counts.frames), checkEvery);
    if (ok) {
        ExposurePlan plan;
        plan.base = folder.filePath(QStringLiteral("Frame"));
        plan.triggerTimeoutMs = counts.triggerTimeoutMs;
        plan.frameTimeoutMs = counts.frameTimeoutMs;
        plan.exposures = 1;
        plan.readFrames = counts.frames;
        plan.asicNames = science.asicNames;
        plan.blockSize = science.blockSize;
        clock.start();
        ok = run.exposures(plan);
    }
    run.finish(ok);
    reaper.finish();
    out.f.ok = ok;
    out.f.received = reaper.taken();
    out.f.seconds = double(lastFrameNs) / 1e9;
    out.f.lost = r.mainFifoErrors() - lostBefore;
    out.checked = reaper.checked();
    out.wrong = reaper.wrong();
    out.problem = reaper.firstProblem();
    if (!ok || getenv("BENCH_LINES"))
        out.lastLines = lines.mid(std::max(0, int(lines.size()) - 8)).join(QLatin1Char('\n'));
    return out;
}

void print(const char* link, const char* path, double pace, const Figures& f, const std::string& files)
{
    const double mbps = f.seconds > 0 ? double(f.received) * double(kFrameBytes) / f.seconds / 1e6 : 0;
    std::printf("%-5s %-34s %6llu %6llu %5llu %8.1f %6.3f %7.0f  %s%s\n", link, path,
                (unsigned long long)f.requested, (unsigned long long)f.received, (unsigned long long)f.lost, mbps,
                mbps / pace * 1e6, f.peakMiB, files.c_str(), f.ok ? "" : " FAILED");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    double seconds = 60;
    std::string links = "usb,gige";
    uint64_t checkEvery = 8;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(1.0, std::atof(argv[i + 1]));
        else if (std::strcmp(argv[i], "--links") == 0)
            links = argv[i + 1];
        else if (std::strcmp(argv[i], "--check-every") == 0)
            checkEvery = uint64_t(std::max(1, std::atoi(argv[i + 1])));
    }
    Rig rig;
    std::printf("Card test pattern, %ux%u frames (%.1f MiB), about %.0f s at each link's pace\n", kSide, kSide,
                double(kFrameBytes) / (1 << 20), seconds);
    std::printf("ratio = MB/s / the link's pace; lost = frames the card's FIFO lost (0x0184); peak = process RSS "
                "in MiB (emulator in-process)\n\n");
    std::printf("%-5s %-34s %6s %6s %5s %8s %6s %7s  %s\n", "link", "path", "asked", "got", "lost", "MB/s", "ratio",
                "peak", "files checked exactly");
    struct Link {
        const char* name;
        ScienceLink link;
        double pace;
        Figures (*read)(Rig&, uint64_t);
    };
    const Link all[] = {{"usb", ScienceLink::Usb, kUsbPace, usbLink}, {"gige", ScienceLink::GigE, kGigePace, gigeLink}};
    for (const Link& l : all) {
        if (links.find(l.name) == std::string::npos)
            continue;
        const uint64_t frames = uint64_t(std::ceil(seconds * l.pace / double(kFrameBytes)));
        resetPeakRss();
        Figures reader = l.read(rig, frames);
        reader.peakMiB = peakRssMiB();
        print(l.name, "reader that only reads", l.pace, reader, "-");
        resetPeakRss();
        AcqFigures acq = kavrictrlRun(rig, l.link, frames, checkEvery);
        acq.f.peakMiB = peakRssMiB();
        const std::string files = std::to_string(acq.checked - acq.wrong) + "/" + std::to_string(acq.checked) +
                                  (acq.problem.empty() ? "" : " (" + acq.problem + ")");
        print(l.name, "kavrictrl acquisition, FITS files", l.pace, acq.f, files);
        if (!acq.lastLines.isEmpty())
            std::printf("      last lines:\n%s\n", qPrintable(acq.lastLines));
        std::fflush(stdout);
    }
    return 0;
}
