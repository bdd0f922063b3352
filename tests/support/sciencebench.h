#pragma once
// Science-data helpers over the emulated card chain: the frame source of the
// chain, its state, and checks of received frames against the pattern.
#include "cardbench.h"
#include "generators/framepattern.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStringList>

#include <cstring>
#include <functional>
#include <sstream>
#include <string>

using Bytes = std::vector<uint8_t>;

// The frame of a card register write to card 1.
inline Bytes cardWrite(uint16_t address, uint16_t value)
{
    return {0x08, 0x01, uint8_t(address >> 8), uint8_t(address), uint8_t(value >> 8), uint8_t(value)};
}

struct SourceState {
    bool running = false;
    uint64_t produced = 0; // frames the source offered to the card's FIFO
    uint64_t lost = 0;     // of those, frames the FIFO had no room for
    uint64_t sent = 0;     // bytes the card passed to its link
    uint64_t framesSent = 0;
    std::string waiting; // link, room, pace, nothing, done
};

inline SourceState sourceState(kavrisim::Simulator& sim)
{
    std::istringstream in(sim.control("science A status"));
    SourceState s;
    for (std::string key, value; in >> key >> value;) {
        if (key == "running")
            s.running = value == "1";
        else if (key == "produced")
            s.produced = std::stoull(value);
        else if (key == "lost")
            s.lost = std::stoull(value);
        else if (key == "sent")
            s.sent = std::stoull(value);
        else if (key == "framesSent")
            s.framesSent = std::stoull(value);
        else if (key == "waiting")
            s.waiting = value;
    }
    return s;
}

// Starts the chain's frame source; `options` as the control command takes them.
inline void startFrames(kavrisim::Simulator& sim, uint64_t pixels, uint64_t frames, const std::string& options = "")
{
    const std::string reply =
        sim.control("science A start " + std::to_string(pixels) + " frames=" + std::to_string(frames) + " " + options);
    if (reply != "ok\n")
        throw std::runtime_error(reply);
}

// Serves Qt events until the condition holds or the time is up.
inline bool waitFor(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Empty when the bytes are frame number `frame` of the pattern, else where they differ.
inline std::string patternDiff(uint64_t frame, const void* bytes, uint64_t pixels)
{
    std::vector<uint16_t> values(pixels);
    std::memcpy(values.data(), bytes, 2 * pixels); // little-endian on the wire and here
    const size_t at = kavrisim::firstPatternMismatch(frame, values.data(), pixels);
    if (at == pixels)
        return {};
    return "frame " + std::to_string(frame) + " differs at pixel " + std::to_string(at) + ": " +
           std::to_string(values[at]) + " instead of " + std::to_string(kavrisim::patternPixel(frame, at));
}

// The number of the pattern frame the bytes hold, searched from `from` on
// (frames come in order, some may be lost), or -1.
inline int64_t patternFrameNumber(const void* bytes, uint64_t pixels, uint64_t from, uint64_t to)
{
    std::vector<uint16_t> values(pixels);
    std::memcpy(values.data(), bytes, 2 * pixels); // once: many lost frames may lie between two
    for (uint64_t f = from; f < to; ++f)
        if (kavrisim::firstPatternMismatch(f, values.data(), pixels) == pixels)
            return int64_t(f);
    return -1;
}

// The card's counter of frames its FIFO lost ("Main FIFO Error"), as the
// library reads the error counters.
inline unsigned int mainFifoErrors(KavriInterface& kavri)
{
    QVector<unsigned int> counters;
    if (!kavri.GetKavriFIFOErrCounter(counters, 0x01))
        return ~0u;
    return counters[21];
}

// Empty when each pattern matches a line of the log, in this order (other
// lines may come between them), else which pattern found no line.
inline std::string linesInOrder(const QStringList& lines, std::initializer_list<const char*> patterns)
{
    int at = 0;
    for (const char* pattern : patterns) {
        const QRegularExpression re(pattern);
        while (at < lines.size() && !re.match(lines[at]).hasMatch())
            ++at;
        if (at == lines.size())
            return std::string("no line after the previous one matches ") + pattern + "\n" +
                   lines.join('\n').toStdString();
    }
    return {};
}
