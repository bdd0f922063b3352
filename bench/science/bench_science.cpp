// Science data throughput: frames per second and MB/s that the GigE grabber
// and the USB path sustain from an unpaced emulator over loopback, each beside
// a plain read loop of the same stream in the same run.
//
//   GigE baseline: the grabber's own set-up in raw mode, then recv() on its
//                  socket into one frame buffer.
//   USB baseline:  the library's configuration, then FT_ReadPipeEx on its
//                  handle into one frame buffer.
//
// Usage: bench_science [ROUNDS]   (default 5; the best round of each path counts)
#include "benchcard.h"
#include "science/framestream.h"
#include "science/gigeframegrabber.h"
#include "kavriinterface.h"
#include "links/linkusb.h"
#include "simulator.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <poll.h>
#include <sys/socket.h>
#include <time.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr const char* kModule = "127.1.9.1";
constexpr const char* kUsbSerial = "KVBENCH1";
constexpr uint16_t kCardId = 0x0B01;
constexpr uint64_t kBytesPerRun = 512ull << 20;
// The source as fast as the loop turns and the links unpaced; the card's FIFO
// holds the source back instead of losing frames (the emulator's held flow),
// so that every frame of a run reaches the reader.
constexpr const char* kSourceOptions = " rate=unpaced link=unpaced chunk=1048573";

struct Setup {
    Setup()
    {
        startBenchCard(sim, kavri, kCardId, kModule, kUsbSerial);
        sim.control("fifo A flow=held");
    }
    void start(unsigned int pixels, uint64_t frames)
    {
        sim.control("science A start " + std::to_string(pixels) + " frames=" + std::to_string(frames) + kSourceOptions);
    }

    kavrisim::Simulator sim;
    KavriInterface kavri{nullptr};
};

struct Result {
    double seconds = 0;
    double cpuSeconds = 0; // of the reading thread: how much of it the path needs at that rate
    uint64_t frames = 0;
    bool ok = false;
};

using Run = std::function<Result(unsigned int pixels, uint64_t frames)>;

double threadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

Result timed(uint64_t frames, const std::function<bool()>& body)
{
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = threadCpuSeconds();
    Result r;
    r.ok = body();
    r.seconds = double(clock.nsecsElapsed()) / 1e9;
    r.cpuSeconds = threadCpuSeconds() - cpuStart;
    r.frames = frames;
    return r;
}

Result gigeBaseline(Setup& s, unsigned int pixels, uint64_t frames)
{
    s.kavri.SetCurrentInterfaceType(kCardId, KAVRI_IF_GIGE);
    GigeFrameGrabber grabber(false);
    int kb = 0;
    if (!grabber.ConfigScienceInterface(&s.kavri, 0, 0, KAVRI_SCIENCE_PORT, kb, 0x01)) {
        std::fprintf(stderr, "GigE set-up failed: %s\n", qPrintable(grabber.m_errorString));
        return {};
    }
    const int fd = int(grabber.m_tcpSocket.socketDescriptor());
    const uint64_t frameBytes = 2ull * pixels;
    std::vector<char> frame(frameBytes);
    s.start(pixels, frames);
    Result r = timed(frames, [&] {
        for (uint64_t total = 0; total < frames * frameBytes;) {
            const uint64_t offset = total % frameBytes;
            const ssize_t k = ::recv(fd, frame.data() + offset, frameBytes - offset, 0);
            if (k > 0) {
                total += uint64_t(k);
                continue;
            }
            pollfd p{fd, POLLIN, 0}; // the socket is non-blocking, as Qt left it
            if (k == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || ::poll(&p, 1, 5000) <= 0)
                return false;
        }
        return true;
    });
    grabber.CloseScienceInterface(0x01);
    return r;
}

Result gigeGrabber(Setup& s, unsigned int pixels, uint64_t frames)
{
    s.kavri.SetCurrentInterfaceType(kCardId, KAVRI_IF_GIGE);
    GigeFrameGrabber grabber(false);
    int kb = 0;
    if (!grabber.ConfigScienceInterface(&s.kavri, 0, pixels, KAVRI_SCIENCE_PORT, kb, 0x01))
        return {};
    s.start(pixels, frames);
    // Waits in the socket, which hands arriving bytes to the grabber, then
    // fetches what whole frames there are.
    Result r = timed(frames, [&] {
        for (uint64_t got = 0; got < frames;) {
            if (grabber.AvailableFrames() == 0 && !grabber.IsScienceDataAvailable(5000))
                return false;
            for (int n = grabber.AvailableFrames(); n > 0; --n, ++got)
                if (!grabber.GetNextFrameAsync())
                    return false;
        }
        return true;
    });
    grabber.CloseScienceInterface(0x01);
    return r;
}

bool configureUsb(Setup& s, unsigned int pixels)
{
    s.kavri.SetCurrentInterfaceType(kCardId, KAVRI_IF_USB);
    if (!s.kavri.ConfigureUSBScienceInterface(0x0100, 10, pixels, 0x01, false)) {
        std::fprintf(stderr, "USB set-up failed: %s\n", qPrintable(s.kavri.ErrorString()));
        return false;
    }
    return true;
}

// Configures USB science data, starts the frames and times `readFrame` once per frame.
Result usbRun(Setup& s, unsigned int pixels, uint64_t frames, const std::function<bool()>& readFrame)
{
    if (!configureUsb(s, pixels))
        return {};
    s.start(pixels, frames);
    Result r = timed(frames, [&] {
        for (uint64_t f = 0; f < frames; ++f)
            if (!readFrame())
                return false;
        return true;
    });
    s.kavri.CloseUSBScienceInterface(0x01);
    return r;
}

Result usbBaseline(Setup& s, unsigned int pixels, uint64_t frames)
{
    std::vector<uint8_t> frame(2ull * pixels);
    return usbRun(s, pixels, frames, [&] {
        for (uint64_t held = 0; held < frame.size();) {
            uint32_t got = 0;
            FT_ReadPipeEx(s.kavri.m_ftHandle, 1, frame.data() + held, uint32_t(frame.size() - held), &got, 1000);
            if (got == 0)
                return false;
            held += got;
        }
        return true;
    });
}

Result usbFrames(Setup& s, unsigned int pixels, uint64_t frames)
{
    return usbRun(s, pixels, frames, [&] { return s.kavri.GetNextUSBImage(5000, nullptr) != nullptr; });
}

Result usbWords(Setup& s, unsigned int pixels, uint64_t frames)
{
    std::vector<unsigned short> frame(pixels);
    return usbRun(s, pixels, frames,
                  [&] { return s.kavri.GetUSBScienceData(5000, long(pixels), frame.data()) == long(pixels); });
}

// The emulator's own pace: pattern bytes produced per second on one core.
double emulatorMBps(unsigned int pixels)
{
    kavrisim::FrameStream stream;
    stream.reset(pixels, 0);
    std::vector<uint8_t> chunk(1048573);
    QElapsedTimer clock;
    clock.start();
    uint64_t bytes = 0;
    while (bytes < kBytesPerRun)
        bytes += stream.produce(chunk.data(), chunk.size());
    return double(bytes) / (double(clock.nsecsElapsed()) / 1e9) / 1e6;
}

// Runs every path once per round, so that a change of the machine's load
// during the run falls on all of them alike, and keeps each path's best round.
std::vector<Result> bestOfRounds(int rounds, const std::vector<Run>& paths, unsigned int pixels, uint64_t frames)
{
    std::vector<Result> top(paths.size());
    for (int i = 0; i < rounds; ++i)
        for (size_t k = 0; k < paths.size(); ++k) {
            const Result r = paths[k](pixels, frames);
            if (!r.ok || (i > 0 && !top[k].ok))
                top[k].ok = false;
            else if (i == 0 || r.seconds < top[k].seconds)
                top[k] = r;
        }
    return top;
}

void print(const char* link, unsigned int side, const char* path, const Result& r, const Result* baseline)
{
    if (!r.ok) {
        std::printf("%-5s %4ux%-4u  %-34s  failed\n", link, side, side, path);
        return;
    }
    const double mbps = double(r.frames) * 2.0 * side * side / r.seconds / 1e6;
    std::printf("%-5s %4ux%-4u  %-34s %9.1f %9.1f %6.0f%%", link, side, side, path, double(r.frames) / r.seconds, mbps,
                100.0 * r.cpuSeconds / r.seconds);
    if (baseline && baseline->ok)
        std::printf("   %.2f", baseline->seconds / r.seconds);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    Setup s;
    std::printf("Science data from an unpaced emulator over loopback; best of %d runs of %llu MiB each\n", rounds,
                (unsigned long long)(kBytesPerRun >> 20));
    std::printf("ratio = path / plain read loop of the same stream (target >= 0.8); cpu = busy share of the reading "
                "thread\n\n");
    std::printf("%-5s %-10s  %-34s %9s %9s %7s %6s\n", "link", "frame", "path", "frames/s", "MB/s", "cpu", "ratio");
    for (unsigned int side : {2048u, 4096u}) {
        const unsigned int pixels = side * side;
        const uint64_t frames = kBytesPerRun / (2ull * pixels);
        using namespace std::placeholders;
        const std::vector<Result> r =
            bestOfRounds(rounds,
                         {std::bind(gigeBaseline, std::ref(s), _1, _2), std::bind(gigeGrabber, std::ref(s), _1, _2),
                          std::bind(usbBaseline, std::ref(s), _1, _2), std::bind(usbFrames, std::ref(s), _1, _2),
                          std::bind(usbWords, std::ref(s), _1, _2)},
                         pixels, frames);
        print("GigE", side, "plain recv() loop (baseline)", r[0], nullptr);
        print("GigE", side, "GigeFrameGrabber frames", r[1], &r[0]);
        print("USB", side, "plain FT_ReadPipeEx loop (baseline)", r[2], nullptr);
        print("USB", side, "GetNextUSBImage frames", r[3], &r[2]);
        print("USB", side, "GetUSBScienceData runs of pixels", r[4], &r[2]);
    }
    std::printf("\nemulator alone: %.0f MB/s of pattern frames on one core\n", emulatorMBps(2048 * 2048));
    ::unsetenv("KAVRISIM_DIR");
    return 0;
}
