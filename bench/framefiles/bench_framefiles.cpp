// Throughput of kavrictrl's frame files: the FITS write from the caller's
// buffer, the multi-ASIC split, the guide split and the pixel sort, each
// beside a baseline measured in the same run: memcpy of the same bytes for
// the in-memory steps, plain CFITSIO calls writing the same frames for the
// files. Every rate is also shown against USB 3's 350 MB/s.
//
//   bench_framefiles [--reps N] [--dir FOLDER]
//
// Targets: the frame file >= 0.9 of plain CFITSIO; the whole path (split,
// guide split, sort and files) >= 0.5 of it.
#include "services/framefilewriter.h"
#include "services/multiasicsplit.h"

#include "benchrun.h"

#include <QStringList>

#include <fitsio.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double kUsb3MBs = 350.0;
constexpr uint8_t kChannels = 32;

double seconds(const std::function<bool()>& run)
{
    const auto start = std::chrono::steady_clock::now();
    if (!run()) {
        std::fprintf(stderr, "bench_framefiles: a run failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool plainWrite(const std::string& file, long width, long height, const uint16_t* pixels)
{
    int status = 0;
    fitsfile* fptr = nullptr;
    long axes[2] = {width, height};
    if (ffdkinit(&fptr, file.c_str(), &status) > 0)
        return false;
    ffcrim(fptr, USHORT_IMG, 2, axes, &status);
    ffppr(fptr, TUSHORT, 1, LONGLONG(width) * height, const_cast<uint16_t*>(pixels), &status);
    ffclos(fptr, &status);
    return status == 0;
}

struct Row {
    std::string label;
    double rate;     // MB/s of frame pixels
    double baseline; // MB/s of the baseline in the same run
    const char* baselineName;
    double target;   // 0: none
    double ratio() const { return rate / baseline; }
};

std::vector<Row> g_rows;

void report(Row row)
{
    std::printf("%-34s %9.0f %9.0f %-8s %6.2f %6.2f%s\n", row.label.c_str(), row.rate, row.baseline,
                row.baselineName, row.ratio(), row.rate / kUsb3MBs,
                row.target > 0 ? (row.ratio() >= row.target ? "  ok" : "  BELOW TARGET") : "");
    std::fflush(stdout);
    g_rows.push_back(std::move(row));
}

// One frame as the card sends it in multi-ASIC FIFO mode: each ASIC's share
// (W x H full-field pixels with guide windows between the rows) interleaved
// in blocks of W pixels.
struct Setup {
    uint32_t side;
    unsigned int nAsics;
    GuideLayout guide;
    size_t share = 0;
    std::vector<uint16_t> frame;
};

Setup makeSetup(uint32_t side, unsigned int nAsics)
{
    Setup s{side, nAsics, {}, 0, {}};
    s.guide.width = 16;
    s.guide.height = 16;
    s.guide.reads = 1;
    s.guide.startRows = 256;
    s.guide.betweenRows = 256;
    s.guide.endWindow = true;
    const uint32_t windows = (side - 256 - 1) / 256 + 1 + 1;
    s.guide.guidePixels = 16 * 16 * windows;
    s.share = size_t(side) * side + s.guide.guidePixels;
    s.frame.resize(s.share * nAsics);
    for (size_t i = 0; i < s.frame.size(); ++i)
        s.frame[i] = uint16_t(i * 2654435761u >> 16);
    return s;
}

void measure(const std::string& folder, uint32_t side, unsigned int nAsics, int reps)
{
    Setup s = makeSetup(side, nAsics);
    const size_t imagePixels = size_t(side) * side;
    const double frameMB = double(s.frame.size()) * 2 / 1e6;
    const double imagesMB = double(imagePixels) * nAsics * 2 / 1e6;
    const std::string tag = std::to_string(side) + "^2 x" + std::to_string(nAsics);
    const auto clear = [&folder] {
        for (const auto& entry : fs::directory_iterator(folder))
            fs::remove(entry.path());
    };

    // Per-ASIC images already apart, for the plain write and the bare file write.
    std::vector<std::vector<uint16_t>> images(nAsics, std::vector<uint16_t>(imagePixels));
    for (unsigned int a = 0; a < nAsics; ++a)
        for (size_t i = 0; i < imagePixels; ++i)
            images[a][i] = uint16_t(i + a);
    std::vector<uint16_t> copy(s.frame.size());

    FrameFileSettings plainSettings;
    FrameFileWriter fileWriter(plainSettings);
    FrameFileSettings fullSettings;
    fullSettings.sortMode = 2;
    fullSettings.sortChans = kChannels;
    fullSettings.guide = s.guide;
    FrameFileWriter pathWriter(fullSettings);
    MultiAsicSplit split;
    GuideSplit guideSplit;
    PixelSort sort(2, kChannels, 0);
    std::vector<std::vector<uint16_t>> sortImages = images;
    const FrameShape shape{side, side, nAsics, side, nAsics > 1};

    std::vector<double> memcpyT, plainT, fileT, splitT, guideT, sortT, pathT;
    int n = 0;
    for (int rep = 0; rep < reps; ++rep) {
        memcpyT.push_back(seconds([&] {
            std::memcpy(copy.data(), s.frame.data(), s.frame.size() * 2);
            return copy[rep % copy.size()] == s.frame[rep % copy.size()];
        }));
        // Alternate which write goes first, so that neither always meets a
        // warmer page cache.
        const auto plainFiles = [&] {
            clear();
            plainT.push_back(seconds([&] {
                bool ok = true;
                for (unsigned int a = 0; a < nAsics; ++a)
                    ok = plainWrite(folder + "/plain" + std::to_string(n++) + ".fits", side, side,
                                    images[a].data()) &&
                         ok;
                return ok;
            }));
        };
        const auto frameFiles = [&] {
            clear();
            fileT.push_back(seconds([&] {
                QStringList log;
                bool ok = true;
                for (unsigned int a = 0; a < nAsics; ++a)
                    ok = fileWriter.Write(QString::fromStdString(folder + "/file" + std::to_string(n++)), side, side,
                                          images[a].data(), imagePixels, log) &&
                         ok;
                return ok;
            }));
        };
        if (rep % 2 == 0) {
            plainFiles();
            frameFiles();
        } else {
            frameFiles();
            plainFiles();
        }
        splitT.push_back(seconds([&] {
            QStringList log;
            return split.Split(s.frame.data(), s.frame.size(), nAsics, side, log);
        }));
        guideT.push_back(seconds([&] {
            QStringList log;
            bool ok = true;
            for (unsigned int a = 0; a < nAsics; ++a)
                ok = guideSplit.Split(s.frame.data() + a * s.share, s.share, side, side, s.guide, log) && ok;
            return ok;
        }));
        // Sorting a sorted image is the same work: the copies stay untimed.
        sortT.push_back(seconds([&] {
            for (auto& image : sortImages)
                sort.SortRows(image.data(), side, side);
            return true;
        }));
        clear();
        // The whole path of a fetched frame (with guide windows the sort works
        // on the split's copy, so the frame itself stays as sent).
        pathT.push_back(seconds([&] {
            QStringList log;
            return pathWriter.WriteFrame(QString::fromStdString(folder + "/path" + std::to_string(n++)),
                                         s.frame.data(), s.frame.size(), shape, log);
        }));
        clear();
    }
    const double memcpyRate = frameMB / median(memcpyT);
    const double plainRate = imagesMB / median(plainT);
    report({"frame file     " + tag, imagesMB / median(fileT), plainRate, "cfitsio", 0.9});
    if (nAsics > 1)
        report({"multi-ASIC split " + tag, frameMB / median(splitT), memcpyRate, "memcpy", 0});
    report({"guide split    " + tag, frameMB / median(guideT), memcpyRate, "memcpy", 0});
    report({"pixel sort     " + tag, imagesMB / median(sortT), memcpyRate, "memcpy", 0});
    report({"whole path     " + tag, frameMB / median(pathT), plainRate, "cfitsio", 0.5});
}

} // namespace

int main(int argc, char** argv)
{
    const BenchRun run = parseBenchRun(argc, argv, 7, "framefiles");
    const int reps = run.reps;
    const std::string& folder = run.folder;
    std::printf("Frame files, median of %d runs, %d channels, 16x16 guide windows every 256 rows, files in %s\n",
                reps, kChannels, folder.c_str());
    std::printf("MB/s of frame pixels; 'x USB3' = rate / %.0f MB/s\n", kUsb3MBs);
    std::printf("%-34s %9s %9s %-8s %6s %6s\n", "step", "MB/s", "baseline", "", "ratio", "x USB3");
    for (const uint32_t side : {2048u, 4096u})
        for (unsigned int nAsics = 1; nAsics <= 4; ++nAsics)
            measure(folder, side, nAsics, reps);
    fs::remove_all(folder);
    int below = 0;
    for (const Row& row : g_rows)
        below += row.target > 0 && row.ratio() < row.target;
    std::printf("%d of the targeted rows below target\n", below);
    return 0;
}
