#pragma once
// A reader that only reads: the card's USB test pattern frame by frame and
// the card's GigE test pattern through the grabber's ring, at 4096 x 4096,
// with the frames the card lost (0x0184) and the process's peak memory.
// The link-pace benchmark and the acquisition benchmark both run it.
#include "benchcard.h"
#include "kavriinterface.h"
#include "science/gigeframegrabber.h"
#include "simulator.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace linkpace {

constexpr const char* kModule = "127.1.9.2";
constexpr const char* kUsbSerial = "KVPACE1";
constexpr uint16_t kCardId = 0x0B02;
constexpr uint8_t kCardMask = 0x01;
constexpr unsigned int kSide = 4096;
constexpr unsigned int kPixels = kSide * kSide;
constexpr uint64_t kFrameBytes = 2ull * kPixels;
constexpr int kFrameWaitMs = 3000; // a frame later than this after the one before is taken as lost
// The emulator's default paces of the links, bytes per second.
constexpr double kUsbPace = 350e6, kGigePace = 110e6;
constexpr short kUsbBuffers = 10; // the acquisition tab's default USB buffer count

struct Figures {
    bool ok = false;
    uint64_t requested = 0, received = 0, lost = 0;
    double seconds = 0; // from the start to the last frame received
    double peakMiB = 0;
};

// Peak resident memory since the last reset, MiB.
inline double peakRssMiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

inline void resetPeakRss()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

struct Rig {
    Rig() { startBenchCard(sim, kavri, kCardId, kModule, kUsbSerial); }
    ~Rig() { ::unsetenv("KAVRISIM_DIR"); }

    unsigned int mainFifoErrors()
    {
        unsigned int v = 0;
        return kavri.ReadKAVRIReg(0x0184, v, kCardMask) ? v : 0;
    }
    bool write(uint16_t address, unsigned int value) { return kavri.WriteKAVRIReg(address, value, kCardMask); }

    kavrisim::Simulator sim;
    KavriInterface kavri{nullptr};
    QTemporaryDir folder;
};

// Reads `frames` frames with `next` (false: none came in time) and fills the figures.
inline Figures readFrames(uint64_t frames, const std::function<bool()>& next)
{
    Figures f;
    f.requested = frames;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    while (f.received < frames && next()) {
        ++f.received;
        last = clock.nsecsElapsed();
    }
    f.seconds = double(last) / 1e9;
    f.ok = f.received > 0;
    return f;
}

// The card's USB test pattern, read frame by frame as kavrictrl reads it.
inline Figures usbLink(Rig& r, uint64_t frames)
{
    r.kavri.SetCurrentInterfaceType(kCardId, KAVRI_IF_USB);
    const unsigned int lostBefore = r.mainFifoErrors();
    if (!r.kavri.ConfigureUSBScienceInterface(0x0110, kUsbBuffers, kPixels, kCardMask, false)) {
        std::fprintf(stderr, "USB set-up failed: %s\n", qPrintable(r.kavri.ErrorString()));
        return {};
    }
    if (!r.write(0x01E2, kSide - 1) || !r.write(0x01E3, kSide - 1) || !r.write(0x01E4, unsigned(frames)) ||
        !r.write(0x01E1, 1))
        return {};
    Figures f = readFrames(frames, [&] { return r.kavri.GetNextUSBImage(kFrameWaitMs, nullptr) != nullptr; });
    r.write(0x01E1, 0);
    r.kavri.CloseUSBScienceInterface(kCardMask);
    f.lost = r.mainFifoErrors() - lostBefore;
    return f;
}

// The card's GigE test pattern through the grabber's frame ring.
inline Figures gigeLink(Rig& r, uint64_t frames)
{
    r.kavri.SetCurrentInterfaceType(kCardId, KAVRI_IF_GIGE);
    const unsigned int lostBefore = r.mainFifoErrors();
    GigeFrameGrabber grabber(false);
    int kb = 0;
    if (!grabber.ConfigScienceInterface(&r.kavri, 0x0010, kPixels, KAVRI_SCIENCE_PORT, kb, kCardMask)) {
        std::fprintf(stderr, "GigE set-up failed: %s\n", qPrintable(grabber.m_errorString));
        return {};
    }
    if (!r.write(0x01D2, kSide - 1) || !r.write(0x01D3, kSide - 1) || !r.write(0x01D4, unsigned(frames)) ||
        !r.write(0x01D1, 1))
        return {};
    Figures f = readFrames(frames, [&] {
        while (grabber.AvailableFrames() == 0)
            if (!grabber.IsScienceDataAvailable(kFrameWaitMs))
                return false;
        return grabber.GetNextFrameAsync() != nullptr;
    });
    r.write(0x01D1, 0);
    grabber.CloseScienceInterface(kCardMask);
    f.lost = r.mainFifoErrors() - lostBefore;
    return f;
}

} // namespace linkpace
