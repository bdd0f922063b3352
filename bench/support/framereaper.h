#pragma once
// Takes an acquisition's frame files in order as they are finished: compares
// every n-th pixel for pixel with what the card sent (its test pattern,
// unless told what else) and deletes each, so a long run at the link's pace
// holds only a few frames on disk.
#include "fitsimage.h"

#include <QFile>
#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class FrameReaper {
public:
    // finished(k, ended): the path of frame k (0-based) once that file is
    // complete, else empty; `ended` once the run is over. sidePixels: the
    // frames' width and height.
    using Finished = std::function<QString(uint64_t frame, bool ended)>;
    // The pixels the card sent as frame k (0-based); on the reaper's thread.
    using Expected = std::function<void(uint64_t frame, std::vector<uint16_t>& pixels)>;

    FrameReaper(Finished finished, uint32_t sidePixels, uint64_t checkEvery, Expected expected = nullptr)
        : m_finished(std::move(finished)), m_side(sidePixels), m_checkEvery(checkEvery), m_expected(std::move(expected))
    {
        m_thread = std::thread([this] { loop(); });
    }
    ~FrameReaper() { finish(); }
    FrameReaper(const FrameReaper&) = delete;
    FrameReaper& operator=(const FrameReaper&) = delete;

    // After the run: takes what is left and stops.
    void finish()
    {
        m_ended = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    uint64_t taken() const { return m_taken; }
    uint64_t checked() const { return m_checked; }
    uint64_t wrong() const { return m_wrong; }
    // "<exact>/<checked>", with the first problem.
    std::string summary() const
    {
        return std::to_string(m_checked - m_wrong) + "/" + std::to_string(m_checked) +
               (m_problem.empty() ? "" : " (" + m_problem + ")");
    }

private:
    void loop()
    {
        for (;;) {
            const bool ended = m_ended; // read before looking: no file finished before the end is missed
            const QString path = m_finished(m_next, ended);
            if (!path.isEmpty()) {
                take(path, m_next++);
                continue;
            }
            if (ended)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    void take(const QString& path, uint64_t frame)
    {
        if (frame % m_checkEvery == 0) {
            ++m_checked;
            const std::string problem = compare(path, frame);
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
    std::string compare(const QString& path, uint64_t frame)
    {
        FitsImage<unsigned short> image;
        FitsHeader header;
        if (!image.ReadFitsFile(QFile::encodeName(path).toStdString(), header))
            return "cannot read " + path.toStdString();
        if (image.width != m_side || image.height != m_side)
            return path.toStdString() + ": " + std::to_string(image.width) + " x " + std::to_string(image.height);
        if (m_expected)
            m_expected(frame, m_pixels);
        for (size_t p = 0; p < image.pixels.size(); ++p)
            if (image.pixels[p] != (m_expected ? m_pixels[p] : uint16_t(p + 256 * frame)))
                return path.toStdString() + ": pixel " + std::to_string(p) + " is " +
                       std::to_string(image.pixels[p]);
        return {};
    }

    Finished m_finished;
    uint32_t m_side;
    uint64_t m_checkEvery;
    Expected m_expected;
    std::vector<uint16_t> m_pixels; // the reaper thread's own
    uint64_t m_next = 0; // the reaper thread's own
    std::atomic<bool> m_ended{false};
    std::atomic<uint64_t> m_taken{0}, m_checked{0}, m_wrong{0};
    std::string m_problem; // written by the thread, read after finish()
    std::thread m_thread;
};
