// Link pace: a reader that does nothing but read takes frames of 4096 x 4096
// pixels through the library from the emulator, whose card sends them at the
// pace of each link: USB (the card's USB test pattern, KavriInterface in
// two-pipe mode), GigE (the card's GigE test pattern, GigeFrameGrabber) and
// Camera Link (the chain's frames on the Camera Link output, MatroxSolios).
// A reader that keeps up receives every frame at the link's pace and the
// card loses none (0x0184 "Main FIFO Error" stays).
//
// Baseline, in the same run: memcpy of the same bytes, frame by frame, into
// one frame buffer (the most any reader can do with them here).
//
// Peak memory is the process's (the emulator runs in it too), reset before
// each link.
//
// Usage: bench_linkpace [--seconds S] [--links usb,gige,camlink]
//        (default 15 s of frames per link; --seconds 60 for a long run)
#include "benchcard.h"
#include "linkreader.h"
#include "kavriinterface.h"
#include "science/gigeframegrabber.h"
#include "science/matroxsolios.h"
#include "simulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace linkpace;
constexpr double kCamLinkPace = 255e6;

// The chain's frames on the Camera Link output at the cable's pace, through the grabber's ring.
Figures camLinkLink(Rig& r, uint64_t frames)
{
    r.kavri.SetCurrentInterfaceType(kCardId, KAVRI_IF_GIGE);
    const unsigned int lostBefore = r.mainFifoErrors();
    const QString dcf = r.folder.filePath(QStringLiteral("pace.dcf"));
    {
        QFile out(dcf);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QTextStream text(&out);
        const QString blanks(47, QLatin1Char(' '));
        text << "[INFO]\nINFO_XSIZE" << blanks << QStringLiteral("0x%1").arg(kSide, 8, 16, QLatin1Char('0'))
             << "\nINFO_YSIZE" << blanks << QStringLiteral("0x%1").arg(kSide, 8, 16, QLatin1Char('0')) << "\n";
    }
    MatroxSolios grabber;
    short buffers = 0;
    if (!grabber.ConfigScienceInterface(&r.kavri, 0x0050, dcf, 1000, kSide, kSide, &buffers, kCardMask)) {
        std::fprintf(stderr, "Camera Link set-up failed: %s\n", qPrintable(grabber.GetLastErrString()));
        return {};
    }
    r.sim.control("science A start " + std::to_string(kPixels) + " frames=" + std::to_string(frames) +
                  " rate=" + std::to_string(uint64_t(kCamLinkPace)));
    Figures f = readFrames(frames, [&] {
        QElapsedTimer wait;
        wait.start();
        while (grabber.FramesAvailable() == 0) {
            if (wait.elapsed() > kFrameWaitMs)
                return false;
            QThread::usleep(200);
        }
        return grabber.GetNextFrameAsync(QString(), false) != nullptr;
    });
    r.sim.control("science A stop");
    grabber.StopAsyncCapture();
    grabber.CloseSoliosCard();
    r.write(0x01C0, 0);
    f.lost = r.mainFifoErrors() - lostBefore;
    return f;
}

// memcpy of the same bytes, frame by frame, into one frame buffer.
Figures memcpyBaseline(uint64_t frames)
{
    std::vector<uint8_t> from(kFrameBytes, 0x5A), to(kFrameBytes);
    std::memcpy(to.data(), from.data(), to.size()); // both buffers mapped before the clock runs
    uint64_t left = frames;
    Figures f = readFrames(frames, [&] {
        std::memcpy(to.data(), from.data(), to.size());
        return left-- > 0;
    });
    f.ok = f.ok && to[kFrameBytes - 1] == 0x5A;
    return f;
}

void print(const char* link, const char* path, double pace, const Figures& f)
{
    if (!f.ok) {
        std::printf("%-8s %-38s failed\n", link, path);
        return;
    }
    const double mbps = f.seconds > 0 ? double(f.received) * double(kFrameBytes) / f.seconds / 1e6 : 0;
    const std::string ratio = pace > 0 ? std::to_string(mbps / pace * 1e6).substr(0, 5) : "-";
    std::printf("%-8s %-38s %6llu %6llu %6llu %9.1f %7s %8.0f\n", link, path, (unsigned long long)f.requested,
                (unsigned long long)f.received, (unsigned long long)f.lost, mbps, ratio.c_str(), f.peakMiB);
}

struct Link {
    const char* name;
    const char* path;
    double pace;
    Figures (*run)(Rig&, uint64_t);
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    double seconds = 15;
    std::string links = "usb,gige,camlink";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--seconds") == 0)
            seconds = std::max(1.0, std::atof(argv[i + 1]));
        else if (std::strcmp(argv[i], "--links") == 0)
            links = argv[i + 1];
    }
    Rig rig;
    std::printf("Frames of %ux%u (%.1f MiB) at each link's pace, about %.0f s a link; a reader that only reads\n",
                kSide, kSide, double(kFrameBytes) / (1 << 20), seconds);
    std::printf("ratio = MB/s / the link's pace; lost = frames the card's FIFO lost (0x0184); peak = process RSS, "
                "MiB\n\n");
    std::printf("%-8s %-38s %6s %6s %6s %9s %7s %8s\n", "link", "path", "asked", "got", "lost", "MB/s", "ratio",
                "peak");
    const Link all[] = {{"usb", "GetNextUSBImage (two pipes)", kUsbPace, usbLink},
                        {"gige", "GigeFrameGrabber frames", kGigePace, gigeLink},
                        {"camlink", "MatroxSolios frames", kCamLinkPace, camLinkLink}};
    for (const Link& l : all) {
        if (links.find(l.name) == std::string::npos)
            continue;
        const uint64_t frames = uint64_t(std::ceil(seconds * l.pace / double(kFrameBytes)));
        resetPeakRss();
        Figures f = l.run(rig, frames);
        f.peakMiB = peakRssMiB();
        print(l.name, l.path, l.pace, f);
        resetPeakRss();
        Figures base = memcpyBaseline(frames);
        base.peakMiB = peakRssMiB();
        print(l.name, "memcpy of the same bytes (baseline)", 0, base);
    }
    return 0;
}
