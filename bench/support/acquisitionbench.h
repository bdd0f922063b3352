#pragma once
// The command line and the table of the acquisition benchmarks: for each
// link, the reader that only reads, then a program's whole acquisition of
// the same number of frames, each with the process's peak memory.
//
// Usage: PROGRAM [--seconds S] [--links usb,gige] [--check-every N]
//        (default 60 s of frames per run; every 8th file compared exactly)
#include "framereaper.h"
#include "linkreader.h"
#include "sciencelink.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace linkpace {

struct AcqFigures {
    Figures f;
    double pace = 0;   // bytes per second, when the run's source is slower than the link
    std::string note;  // what set that pace
    std::string files; // compared exactly / compared
    QString lastLines; // of a failed run
};

// What a program's run logs: its recent lines, and when the line that
// follows its last frame came (from start()).
class RunRecord {
public:
    explicit RunRecord(const char* lastFrameLine) : m_lastFrameLine(QLatin1String(lastFrameLine)) {}

    void start() { m_clock.start(); }
    void line(const QString& text)
    {
        if (text.startsWith(m_lastFrameLine))
            m_lastFrameNs = m_clock.nsecsElapsed();
        m_lines << text;
        if (m_lines.size() > 200)
            m_lines.erase(m_lines.begin(), m_lines.begin() + 100);
    }

    // The run's figures once it has ended; the reaper is finished here.
    AcqFigures figures(bool ok, uint64_t requested, FrameReaper& reaper, unsigned int lost)
    {
        reaper.finish();
        AcqFigures out;
        out.f.ok = ok;
        out.f.requested = requested;
        out.f.received = reaper.taken();
        out.f.seconds = double(m_lastFrameNs) / 1e9;
        out.f.lost = lost;
        out.files = reaper.summary();
        if (!ok)
            out.lastLines = m_lines.mid(std::max(0, int(m_lines.size()) - 8)).join(QLatin1Char('\n'));
        return out;
    }

private:
    QString m_lastFrameLine;
    QElapsedTimer m_clock;
    qint64 m_lastFrameNs = 0;
    QStringList m_lines;
};

using AcquisitionBenchRun = std::function<AcqFigures(Rig&, ScienceLink, uint64_t frames, uint64_t checkEvery)>;

inline void printAcquisitionRow(const char* link, const char* path, double pace, const Figures& f,
                                const std::string& files)
{
    const double mbps = f.seconds > 0 ? double(f.received) * double(kFrameBytes) / f.seconds / 1e6 : 0;
    std::printf("%-5s %-34s %6llu %6llu %5llu %8.1f %6.3f %7.0f  %s%s\n", link, path,
                (unsigned long long)f.requested, (unsigned long long)f.received, (unsigned long long)f.lost, mbps,
                mbps / pace * 1e6, f.peakMiB, files.c_str(), f.ok ? "" : " FAILED");
    std::fflush(stdout);
}

inline int runAcquisitionBench(int argc, char** argv, const char* path, const AcquisitionBenchRun& run)
{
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
    std::printf("%ux%u frames (%.1f MiB), about %.0f s at each link's pace\n", kSide, kSide,
                double(kFrameBytes) / (1 << 20), seconds);
    std::printf("ratio = MB/s / the pace (the link's, or the source's where it is slower); lost = frames the "
                "card's FIFO lost (0x0184); peak = process RSS in MiB (emulator in-process)\n\n");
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
        printAcquisitionRow(l.name, "reader that only reads", l.pace, reader, "-");
        resetPeakRss();
        AcqFigures acq = run(rig, l.link, frames, checkEvery);
        acq.f.peakMiB = peakRssMiB();
        printAcquisitionRow(l.name, path, acq.pace > 0 ? acq.pace : l.pace, acq.f, acq.files);
        if (!acq.note.empty())
            std::printf("      %s\n", acq.note.c_str());
        if (!acq.lastLines.isEmpty())
            std::printf("      last lines:\n%s\n", qPrintable(acq.lastLines));
    }
    return 0;
}

} // namespace linkpace
