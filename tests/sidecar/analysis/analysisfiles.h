#pragma once
// Raw frames written as kavriapp writes them, and result files read back with
// plain CFITSIO calls, for the tests of the analysis on files.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Writes a width x height 16-bit frame whose pixel i is pixel(i), with the
// keyword MUXTYPE unless muxType is 0 (the ramp's later frames carry no
// keyword). Replaces a file of that name.
void writeRawFrame(const QString& path, uint32_t width, uint32_t height, const std::function<uint16_t(uint64_t)>& pixel,
                   int muxType);

struct ResultKeyword {
    std::string name;
    std::string value; // as CFITSIO reads it: strings without quotes
    std::string comment;
};

struct ResultImage {
    bool read = false;
    std::string failure;
    int bitpix = 0;
    long width = 0;
    long height = 0;
    std::vector<float> pixels;
    std::vector<ResultKeyword> keywords; // those after the image's own, in file order
};
ResultImage readResult(const QString& path);

// Names of the entries of a folder (hidden ones too), sorted.
QStringList folderEntries(const QString& folder);
