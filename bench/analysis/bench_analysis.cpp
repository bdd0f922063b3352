// Speed and memory of kavriapp's frame analysis on H4RG full frames
// (4096 x 4096), each case beside a straightforward single-threaded loop that
// does the same steps one after the other (the baseline), in the same run and
// checked to give the same result bit for bit:
//
//   Fowler CDS of a ramp of two groups of 4 reads (group sums, difference of
//   the means, both reference corrections, float);
//   CDS of two frames (difference, both corrections, float);
//   noise of two float CDS images.
//
// Prints the median time of each, the ratio baseline / ours, the peak memory
// each needed beyond its inputs, and the share of the memory bandwidth ours
// reached: the bytes it reads and writes over a memcpy rate measured in the
// same run with as many threads. Then the Fowler CDS with 16 reads a group
// (memory must not grow with the reads) and the file-to-file
// Analysis::HxrgFowlerSamplingCDS of the same ramp.
//
//   bench_analysis [--reps N] [--dir FOLDER]
//
// Target: ours at least 3 times the baseline on two cores
// (taskset -c 0,1 build/bench/analysis/bench_analysis).
#include "services/frameanalysis.h"
#include "fitsheader.h"
#include "fitsimage.h"
#include "benchrun.h"
#include "analysis/fowleraccumulator.h"
#include "analysis/largememory.h"
#include "analysis/parallel.h"
#include "analysis/pixelops.h"
#include "analysis/referencecorrection.h"
#include "analysis/resultimages.h"

#include <QString>
#include <QStringList>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace analysiscore;

namespace {

constexpr int64_t kSide = 4096; // H4RG full frame
constexpr uint64_t kPixels = uint64_t(kSide) * kSide;
constexpr int kMuxType = 4;
constexpr int kReads = 4;
constexpr double kMB = 1024.0 * 1024.0;

const FrameCorrection kFullFrame = {{16 * kMuxType, RowReference::BothEdges, 4}, {4, 4, false}};

// ---------------------------------------------------------------- measuring

double seconds(const std::function<void()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long statusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0)
            return std::atol(line.c_str() + length + 1);
    return -1;
}

// Peak resident memory that run() added to what the process held before it.
// The kernel's high-water mark is reset first (clear_refs 5).
double peakMB(const std::function<void()>& run)
{
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = statusKiB("VmRSS:");
    run();
    return double(statusKiB("VmHWM:") - before) / 1024.0;
}

// Bytes per second that memcpy moves (read plus written) with `threads`.
double memcpyRate(unsigned threads, int reps)
{
    const uint64_t bytes = 256ull << 20;
    std::vector<char> from(bytes, 1), to(bytes, 0);
    std::vector<double> times;
    for (int rep = 0; rep < reps; ++rep)
        times.push_back(seconds([&] {
            parallelFor(bytes, threads, 1 << 20, [&](uint64_t begin, uint64_t end) {
                std::memcpy(to.data() + begin, from.data() + begin, end - begin);
            });
        }));
    return 2.0 * double(bytes) / median(times);
}

// ---------------------------------------------------------------- inputs

uint32_t nextRandom(uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// An H4RG-like read: bias per 64-column band, a row drift, signal that grows
// with the read outside the reference pixels, and noise.
std::vector<uint16_t> rampFrame(int group, int read)
{
    std::vector<uint16_t> frame(kPixels);
    uint32_t state = uint32_t(group * 97 + read);
    const int time = group * 6 + read;
    for (int64_t row = 0; row < kSide; ++row) {
        const int drift = int(8.0 * std::sin(double(row) / 50.0 + time));
        for (int64_t column = 0; column < kSide; ++column) {
            const bool reference = row < 4 || row >= kSide - 4 || column < 4 || column >= kSide - 4;
            const int signal = reference ? 0 : int((row ^ column) % 37) * time;
            const int value = 8000 + int(column / 64) * 11 + drift + signal + int(nextRandom(state) % 17);
            frame[size_t(row * kSide + column)] = uint16_t(value);
        }
    }
    return frame;
}

// ---------------------------------------------------------------- baseline

// The steps as plainly written, one after the other, on one thread.
void baselineRowCorrection(std::vector<double>& data, int64_t width, int64_t nOutputs, int64_t edgeRows)
{
    const int64_t height = int64_t(data.size()) / width;
    const int64_t bandWidth = width / nOutputs;
    for (int64_t band = 0; band < nOutputs; ++band) {
        double means[2];
        const int64_t firstRows[2] = {0, height - edgeRows};
        for (int edge = 0; edge < 2; ++edge) {
            double total = 0;
            for (int64_t row = firstRows[edge]; row < firstRows[edge] + edgeRows; ++row) {
                double rowSum = 0;
                for (int64_t column = band * bandWidth; column < (band + 1) * bandWidth; ++column)
                    rowSum += data[size_t(row * width + column)];
                total += rowSum;
            }
            means[edge] = total / double(bandWidth * edgeRows);
        }
        const double offset = (means[0] + means[1]) * 0.5;
        for (int64_t row = 0; row < height; ++row)
            for (int64_t column = band * bandWidth; column < (band + 1) * bandWidth; ++column)
                data[size_t(row * width + column)] -= offset;
    }
}

void baselineRange(std::vector<double> values, size_t trim, double& lowest, double& highest)
{
    std::sort(values.begin(), values.end());
    values = std::vector<double>(values.begin() + long(trim), values.end() - long(trim));
    const double median = values[values.size() / 2];
    double sum = 0;
    for (double value : values)
        sum += value;
    const double mean = sum / double(values.size());
    double squares = 0;
    for (double value : values)
        squares += (value - mean) * (value - mean);
    double deviation = std::sqrt(squares / double(values.size() - 1));
    if (deviation == 0)
        deviation = 1;
    lowest = median - 6 * deviation;
    highest = median + 6 * deviation;
}

void baselineColumnCorrection(std::vector<double>& data, int64_t width, int64_t halfWindow)
{
    const std::vector<double> original = data;
    const int64_t height = int64_t(data.size()) / width;
    std::vector<double> left, right;
    for (int64_t row = 0; row < height; ++row)
        for (int64_t column = 0; column < 4; ++column) {
            left.push_back(original[size_t(row * width + column)]);
            right.push_back(original[size_t(row * width + width - 4 + column)]);
        }
    const size_t trim = size_t(double(left.size()) * 0.1);
    double leftLow, leftHigh, rightLow, rightHigh;
    baselineRange(left, trim, leftLow, leftHigh);
    baselineRange(right, trim, rightLow, rightHigh);
    for (int64_t row = 0; row < height; ++row) {
        const int64_t first = std::max<int64_t>(0, row - halfWindow);
        const int64_t last = std::min(row + halfWindow, height - 1);
        std::vector<double> leftWindow, rightWindow;
        for (int64_t windowRow = first; windowRow <= last; ++windowRow)
            for (int64_t column = 0; column < 4; ++column) {
                const double l = original[size_t(windowRow * width + column)];
                const double r = original[size_t(windowRow * width + width - 4 + column)];
                if (l >= leftLow && l <= leftHigh)
                    leftWindow.push_back(l);
                if (r >= rightLow && r <= rightHigh)
                    rightWindow.push_back(r);
            }
        if (leftWindow.empty() || rightWindow.empty())
            continue;
        double sum = 0;
        for (double value : leftWindow)
            sum += value;
        for (double value : rightWindow)
            sum += value;
        const double offset = sum / double(leftWindow.size() + rightWindow.size());
        for (int64_t column = 0; column < width; ++column)
            data[size_t(row * width + column)] = original[size_t(row * width + column)] - offset;
    }
}

std::vector<float> baselineCorrectedFloat(std::vector<double>& working)
{
    baselineRowCorrection(working, kSide, 16 * kMuxType, 4);
    baselineColumnCorrection(working, kSide, 4);
    std::vector<float> out(working.size());
    for (size_t i = 0; i < working.size(); ++i)
        out[i] = float(working[i]);
    return out;
}

std::vector<float> baselineFowler(const std::vector<std::vector<uint16_t>>* groups, int reads)
{
    std::vector<double> sums[2] = {std::vector<double>(kPixels, 0.0), std::vector<double>(kPixels, 0.0)};
    for (int read = 0; read < reads; ++read)
        for (int group = 0; group < 2; ++group) {
            const std::vector<uint16_t>& frame = groups[group][size_t(read) % groups[group].size()];
            for (uint64_t i = 0; i < kPixels; ++i)
                sums[group][i] += double(frame[i]);
        }
    std::vector<double> working(kPixels);
    for (uint64_t i = 0; i < kPixels; ++i)
        working[i] = sums[1][i] / reads - sums[0][i] / reads;
    return baselineCorrectedFloat(working);
}

std::vector<float> baselineCds(const std::vector<uint16_t>& first, const std::vector<uint16_t>& second)
{
    std::vector<double> working(kPixels);
    for (uint64_t i = 0; i < kPixels; ++i)
        working[i] = double(second[i]) - double(first[i]);
    return baselineCorrectedFloat(working);
}

std::vector<float> baselineNoise(const std::vector<float>& first, const std::vector<float>& second)
{
    std::vector<double> working(kPixels);
    for (uint64_t i = 0; i < kPixels; ++i)
        working[i] = (double(second[i]) - double(first[i])) / 1.4142135623730951;
    std::vector<float> out(kPixels);
    for (uint64_t i = 0; i < kPixels; ++i)
        out[i] = float(working[i]);
    return out;
}

// ---------------------------------------------------------------- ours

std::vector<float> oursFowler(const std::vector<std::vector<uint16_t>>* groups, int reads)
{
    FowlerAccumulator sums;
    if (sums.start(kPixels, uint64_t(reads)) != Status::Ok)
        std::exit(1);
    for (int read = 0; read < reads; ++read)
        for (int group = 0; group < 2; ++group)
            sums.add(group == 0 ? FowlerAccumulator::Group::First : FowlerAccumulator::Group::Second,
                     groups[group][size_t(read) % groups[group].size()].data());
    std::vector<float> out = zeroedFloats(kPixels);
    if (sums.resultToFloat(kSide, kSide, &kFullFrame, out.data()) != Status::Ok)
        std::exit(1);
    return out;
}

std::vector<float> oursCds(const std::vector<uint16_t>& first, const std::vector<uint16_t>& second)
{
    std::vector<float> out = zeroedFloats(kPixels);
    if (cdsToFloat(first.data(), second.data(), kSide, kSide, &kFullFrame, out.data()) != Status::Ok)
        std::exit(1);
    return out;
}

std::vector<float> oursNoise(const std::vector<float>& first, const std::vector<float>& second)
{
    std::vector<float> out = zeroedFloats(kPixels);
    noise(first.data(), second.data(), out.data(), kPixels);
    return out;
}

// ---------------------------------------------------------------- cases

struct Case {
    const char* name;
    double bytesMoved; // what ours reads and writes, per run
    std::function<std::vector<float>()> ours;
    std::function<std::vector<float>()> baseline;
};

// withPeak false: the peak is not measured (printed as "-").
bool measure(const Case& c, int reps, double copyRate, bool withPeak = true)
{
    const std::vector<float> expected = c.baseline();
    const std::vector<float> result = c.ours();
    const bool same = result.size() == expected.size() &&
                      std::memcmp(result.data(), expected.data(), expected.size() * sizeof(float)) == 0;
    std::vector<double> oursTimes, baselineTimes;
    for (int rep = 0; rep < reps; ++rep) {
        // Alternate which goes first, so that neither always meets a warmer cache.
        if (rep % 2 == 0) {
            oursTimes.push_back(seconds([&] { c.ours(); }));
            baselineTimes.push_back(seconds([&] { c.baseline(); }));
        } else {
            baselineTimes.push_back(seconds([&] { c.baseline(); }));
            oursTimes.push_back(seconds([&] { c.ours(); }));
        }
    }
    const double ours = median(oursTimes), baseline = median(baselineTimes);
    const auto peak = [&](const std::function<std::vector<float>()>& run) {
        return withPeak ? std::to_string(long(std::lround(peakMB([&] { run(); })))) : std::string("-");
    };
    const std::string oursPeak = peak(c.ours), baselinePeak = peak(c.baseline);
    std::printf("%-26s %9.1f %9.1f %6.2f %9s %9s %8.0f%% %s\n", c.name, ours * 1e3, baseline * 1e3, baseline / ours,
                oursPeak.c_str(), baselinePeak.c_str(), 100.0 * c.bytesMoved / ours / copyRate,
                same ? "same" : "DIFFERENT");
    std::fflush(stdout);
    return same && baseline / ours >= 3.0;
}

bool writeFrame(const std::string& file, const std::vector<uint16_t>& pixels, bool withKeywords)
{
    FitsImage<unsigned short> image;
    image.width = image.height = uint32_t(kSide);
    image.pixels = pixels;
    FitsHeader header;
    if (withKeywords)
        header.AddInt("MUXTYPE", kMuxType, "1:H1RG, 2:H2RG");
    return image.WriteFitsFile(file, header);
}

} // namespace

int main(int argc, char** argv)
{
    const BenchRun run = parseBenchRun(argc, argv, 5, "bench_analysis");
    const int reps = run.reps;
    // Large buffers straight from and back to the system, so that the peak
    // of each run shows in the resident memory.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 20);

    const unsigned threads = defaultThreadCount();
    const double copyRate = memcpyRate(threads, reps);
    std::printf("H4RG full frames %lldx%lld, median of %d runs, %u threads; memcpy %.1f GB/s with %u threads, "
                "%.1f GB/s with 1 (read + written)\n",
                (long long)kSide, (long long)kSide, reps, threads, copyRate / 1e9, threads,
                memcpyRate(1, reps) / 1e9);

    // What fresh memory costs here: every run allocates its sums and result.
    const double plainFault = seconds([] { std::vector<float> fresh(kPixels); });
    const double hugeFault = seconds([] { std::vector<float> fresh = zeroedFloats(kPixels); });
    std::printf("a fresh zeroed %.0f MB result: %.1f ms in 4 KiB pages, %.1f ms advised into huge pages\n",
                double(kPixels) * 4 / kMB, plainFault * 1e3, hugeFault * 1e3);

    std::vector<std::vector<uint16_t>> groups[2];
    for (int group = 0; group < 2; ++group)
        for (int read = 0; read < kReads; ++read)
            groups[group].push_back(rampFrame(group, read));
    std::vector<float> cdsPairs[2];
    for (int pair = 0; pair < 2; ++pair)
        cdsPairs[pair] = oursCds(groups[0][size_t(pair)], groups[1][size_t(pair)]);

    const double pixels = double(kPixels);
    // Fowler: each group's first frame read (2) and copied into 32-bit sums
    // (4), each later one read (2) and added (4 + 4); the sums read (8) and
    // the floats zeroed and written (4 + 4).
    const auto fowlerBytes = [&](int reads) { return pixels * (2 * (6 + (reads - 1) * 10) + 16); };
    const std::vector<Case> cases = {
        {"Fowler CDS, 2 x 4 reads", fowlerBytes(4), [&] { return oursFowler(groups, 4); },
         [&] { return baselineFowler(groups, 4); }},
        {"CDS of two frames", pixels * (4 + 8), [&] { return oursCds(groups[0][0], groups[1][3]); },
         [&] { return baselineCds(groups[0][0], groups[1][3]); }},
        {"noise of two CDS images", pixels * (8 + 8), [&] { return oursNoise(cdsPairs[0], cdsPairs[1]); },
         [&] { return baselineNoise(cdsPairs[0], cdsPairs[1]); }},
    };
    std::printf("%-26s %9s %9s %6s %9s %9s %9s %s\n", "case", "ours ms", "base ms", "ratio", "ours MB",
                "base MB", "of memcpy", "result");
    bool met = true;
    for (const Case& c : cases)
        met = measure(c, reps, copyRate) && met;

    // The same ramp with 16 reads a group (the 4 frames of each group
    // cycled): the time grows, the memory must not.
    const Case longer = {"Fowler CDS, 2 x 16 reads", fowlerBytes(16), [&] { return oursFowler(groups, 16); },
                         [&] { return baselineFowler(groups, 16); }};
    measure(longer, std::max(1, reps / 2), copyRate);

    // File to file, as the ramp runs it: frames as the ramp writes them (the
    // keywords in the first only), read one at a time, the result saved.
    const std::string& folder = run.folder;
    QStringList names;
    for (int group = 0; group < 2; ++group)
        for (int read = 0; read < kReads; ++read) {
            const std::string name = folder + "/Frame_R0001_M000" + std::to_string(group + 1) + "_N000" +
                                     std::to_string(read + 1);
            if (!writeFrame(name + ".fits", groups[group][size_t(read)], names.isEmpty())) {
                std::fprintf(stderr, "bench_analysis: cannot write %s.fits\n", name.c_str());
                return 1;
            }
            names << QString::fromStdString(name);
        }
    std::vector<double> fileTimes;
    QString resultFile, err;
    double filePeak = 0;
    for (int rep = 0; rep < std::max(1, reps / 2); ++rep) {
        double run = 0;
        filePeak = std::max(filePeak, peakMB([&] {
            run = seconds([&] {
                if (!Analysis::HxrgFowlerSamplingCDS(names, 1, kReads, resultFile, err)) {
                    std::fprintf(stderr, "bench_analysis: %s\n", err.toLocal8Bit().constData());
                    std::exit(1);
                }
            });
        }));
        fileTimes.push_back(run);
    }
    std::printf("file to file: HxrgFowlerSamplingCDS of the 2 x 4 reads: %.1f ms, peak %.0f MB (8 frame files of "
                "%.0f MB read, one result of %.0f MB written)\n",
                median(fileTimes) * 1e3, filePeak, pixels * 2 / kMB, pixels * 4 / kMB);
    fs::remove_all(folder);

    // The same cases with freed memory kept and reused, so that no run
    // faults in fresh pages: what is left is the arithmetic and the memory
    // traffic.
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, INT32_MAX);
    std::printf("with memory reused (no fresh pages):\n");
    for (const Case& c : cases) {
        c.ours();
        c.baseline();
        measure(c, reps, copyRate, false);
    }

    std::printf("%s: target at least 3 times the baseline in every case, identical results\n",
                met ? "met" : "NOT MET");
    return met ? 0 : 1;
}
