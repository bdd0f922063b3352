// Throughput of FitsImage writing and reading whole images of each pixel type,
// beside plain CFITSIO calls doing the same in the same run (the baseline).
//
//   bench_fits [--reps N] [--dir FOLDER]
//
// Prints MB/s of pixel data (as held in memory) for both and their ratio; the
// classes should stay at 0.9 of the baseline or above.
#include "fitsimage.h"

#include "benchrun.h"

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

// Maps each pixel type to CFITSIO's image type code, its data type code and a name for the row
// label; only unsigned short, float and double have a specialization, so measuring any other type
// does not compile.
template <typename T> struct PixelKind;
template <> struct PixelKind<unsigned short> {
    static constexpr const char* name = "uint16";
    static constexpr int image = USHORT_IMG, data = TUSHORT;
};
template <> struct PixelKind<float> {
    static constexpr const char* name = "float";
    static constexpr int image = FLOAT_IMG, data = TFLOAT;
};
template <> struct PixelKind<double> {
    static constexpr const char* name = "double";
    static constexpr int image = DOUBLE_IMG, data = TDOUBLE;
};

// Seconds of one call, the preparation (removing the old file) not counted.
double timed(const std::function<void()>& prepare, const std::function<bool()>& run)
{
    // The preparation runs before the start time is taken, so removing files stays outside the
    // measured seconds; a run that returns false ends the whole program with status 1.
    prepare();
    const auto start = std::chrono::steady_clock::now();
    if (!run()) {
        std::fprintf(stderr, "bench_fits: a run failed\n");
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes the vector by value, so sorting leaves the caller's samples alone; with an even count it
// picks the upper middle, e.g. four samples give index 2.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename T>
bool plainWrite(const std::string& file, long side, std::vector<T>& pixels)
{
    // CFITSIO calls do nothing once status is above zero, so the single check at the end covers
    // every call, and ffclos still runs after a failure.
    int status = 0;
    fitsfile* fptr = nullptr;
    long axes[2] = {side, side};
    if (ffdkinit(&fptr, file.c_str(), &status) > 0)
        return false;
    ffcrim(fptr, PixelKind<T>::image, 2, axes, &status);
    ffppr(fptr, PixelKind<T>::data, 1, LONGLONG(pixels.size()), pixels.data(), &status);
    ffclos(fptr, &status);
    return status == 0;
}

template <typename T>
bool plainRead(const std::string& file)
{
    int status = 0;
    fitsfile* fptr = nullptr;
    if (ffdkopn(&fptr, file.c_str(), READONLY, &status) > 0)
        return false;
    long axes[2] = {0, 0};
    ffgisz(fptr, 2, axes, &status);
    // Allocation sits inside the timed call, matching the class read that also builds its own
    // image, and the pixels are then discarded; only the status is reported.
    std::vector<T> pixels(size_t(axes[0]) * size_t(axes[1]));
    long first[2] = {1, 1};
    int anyUndefined = 0;
    ffgpxv(fptr, PixelKind<T>::data, first, LONGLONG(pixels.size()), nullptr, pixels.data(), &anyUndefined,
           &status);
    ffclos(fptr, &status);
    return status == 0;
}

struct Row {
    std::string label;
    double classMBs;
    double plainMBs;
    // Above 1 means the class is faster than the plain calls; the target is 0.9 or more.
    double ratio() const { return classMBs / plainMBs; }
};

void addRow(std::vector<Row>& rows, Row row)
{
    std::printf("%-24s %10.1f %10.1f %7.3f\n", row.label.c_str(), row.classMBs, row.plainMBs, row.ratio());
    // Each row appears as soon as it is measured, so a later run that exits still leaves the
    // earlier rows printed.
    std::fflush(stdout);
    rows.push_back(std::move(row));
}

template <typename T>
void measure(const std::string& folder, long side, int reps, std::vector<Row>& rows)
{
    FitsImage<T> image;
    image.width = uint32_t(side);
    image.height = uint32_t(side);
    image.pixels.resize(size_t(side) * size_t(side));
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = T(i % 50000);
    // For example, 2048 x 2048 unsigned short pixels give 4194304 x 2 / 1e6, about 8.39 MB.
    const double megabytes = double(image.pixels.size() * sizeof(T)) / 1e6;
    const std::string classFile = folder + "/class.fits";
    const std::string plainFile = folder + "/plain.fits";
    const auto removeFiles = [&] {
        fs::remove(classFile);
        fs::remove(plainFile);
    };
    const FitsHeader header;

    std::vector<double> classWrite, plainWrites, classRead, plainReads;
    for (int rep = 0; rep < reps; ++rep) {
        // Alternate which goes first, so that neither always meets a warmer cache.
        const bool classFirst = rep % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            // Turn 0 goes to the class when classFirst holds, e.g. rep 1 has classFirst false, so
            // the plain write runs first.
            if ((turn == 0) == classFirst)
                classWrite.push_back(timed(removeFiles, [&] { return image.WriteFitsFile(classFile, header); }));
            else
                plainWrites.push_back(
                    timed(removeFiles, [&] { return plainWrite(plainFile, side, image.pixels); }));
        }
        // Each timed write removes both files first, so whichever write went last may have removed
        // the other file; this untimed write makes both reads use one file written by the plain
        // calls.
        plainWrite(plainFile, side, image.pixels);
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == classFirst)
                classRead.push_back(timed([] {}, [&] {
                    FitsImage<T> back;
                    FitsHeader backHeader;
                    return back.ReadFitsFile(plainFile, backHeader);
                }));
            else
                plainReads.push_back(timed([] {}, [&] { return plainRead<T>(plainFile); }));
        }
    }
    removeFiles();
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    // MB/s is the in-memory size divided by the median seconds of that operation.
    addRow(rows, {std::string("write ") + PixelKind<T>::name + " " + size, megabytes / median(classWrite),
                  megabytes / median(plainWrites)});
    addRow(rows, {std::string("read  ") + PixelKind<T>::name + " " + size, megabytes / median(classRead),
                  megabytes / median(plainReads)});
}

} // namespace

int main(int argc, char** argv)
{
    const BenchRun run = parseBenchRun(argc, argv, 11, "bench_fits");
    const int reps = run.reps;
    const std::string& folder = run.folder;
    std::printf("FitsImage against plain CFITSIO calls, median of %d runs, files in %s\n", reps, folder.c_str());
    std::printf("%-24s %10s %10s %7s\n", "operation", "class MB/s", "plain MB/s", "ratio");
    std::vector<Row> rows;
    // Two sides times three pixel types give six measure calls and twelve rows.
    for (const long side : {2048L, 4096L}) {
        measure<unsigned short>(folder, side, reps, rows);
        measure<float>(folder, side, reps, rows);
        measure<double>(folder, side, reps, rows);
    }
    fs::remove_all(folder);
    // Twelve rows always exist here, so min_element never returns end.
    const auto lowest = std::min_element(rows.begin(), rows.end(),
                                         [](const Row& a, const Row& b) { return a.ratio() < b.ratio(); });
    std::printf("lowest ratio %.3f (%s); target 0.9\n", lowest->ratio(), lowest->label.c_str());
    return 0;
}
