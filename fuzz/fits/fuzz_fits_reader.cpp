// Fuzz target of the FITS reader: the input is a whole file, read back with
// FitsImage of each pixel type. What a read accepts must be consistent
// (width * height pixels) and must survive a write and a second read
// unchanged, its numeric header keywords included.
#include "fitsimage.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace {

// Files of this process in one folder that all fuzz processes share. libFuzzer
// ends its fork-mode workers without running exit handlers, so the files are
// removed after every input instead, and the folder stays.
std::string workFile(const char* role)
{
    static const std::filesystem::path folder = [] {
        const std::filesystem::path path = std::filesystem::temp_directory_path() / "kavrifits-fuzz";
        std::filesystem::create_directories(path);
        return path;
    }();
    return (folder / (std::string(role) + "-" + std::to_string(::getpid()) + ".fits")).string();
}

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "fits fuzz: %s\n", what);
        std::abort();
    }
}

template <typename T>
bool samePixel(T a, T b)
{
    return a == b || (a != a && b != b); // NaN stays NaN
}

template <typename T>
void readAndRewrite(const std::string& input, const std::string& output)
{
    FitsImage<T> image;
    FitsHeader header;
    if (!image.ReadFitsFile(input, header)) {
        check(!image.ErrorString().empty(), "a failed read without a text");
        check(image.width == 0 && image.height == 0 && image.pixels.empty(), "a failed read changed the image");
        return;
    }
    check(image.pixels.size() == uint64_t(image.width) * image.height, "pixel count is not width x height");

    std::filesystem::remove(output);
    if (!image.WriteFitsFile(output, header))
        return; // a keyword value CFITSIO refuses to write
    FitsImage<T> again;
    FitsHeader againHeader;
    check(again.ReadFitsFile(output, againHeader), "cannot read a file just written");
    check(again.width == image.width && again.height == image.height, "size changed on the way back");
    for (size_t i = 0; i < image.pixels.size(); ++i)
        check(samePixel(again.pixels[i], image.pixels[i]), "pixels changed on the way back");
    // Texts may lose trailing blanks or unprintable bytes on the way; numbers may not.
    for (const char* key : {"MUXTYPE", "CAMLINK", "FASTMODE"}) {
        bool found = false;
        bool foundAgain = false;
        check(againHeader.GetInt(key, foundAgain) == header.GetInt(key, found) && found == foundAgain,
              "a keyword changed on the way back");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input = workFile("input");
    const std::string output = workFile("output");
    {
        std::ofstream file(input, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    readAndRewrite<unsigned short>(input, output);
    readAndRewrite<float>(input, output);
    readAndRewrite<double>(input, output);
    std::filesystem::remove(input);
    std::filesystem::remove(output);
    return 0;
}
