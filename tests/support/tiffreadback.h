/*
 * Opens a TIFF file with libtiff, reads its size and sample tags, then reads it row by row into
 * one vector of 16-bit values. Any failure returns with ok false and why set, and closes the file
 * first once it was opened.
 */
#pragma once
// Reads a grey TIFF file back with libtiff, as other tools would open it.
// Header-only: the tests that use it link libtiff themselves.
#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct GreyTiff {
    bool ok = false;
    std::string why;
    uint32_t width = 0, height = 0;
    uint16_t bits = 0, samples = 0, photometric = 0, sampleFormat = 0;
    std::vector<uint16_t> pixels; // widened from 8 bits where the file has 8
};

inline GreyTiff readGreyTiff(const std::string& path)
{
    GreyTiff t;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) {
        t.why = "libtiff cannot open " + path;
        return t;
    }
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.height);
    // The defaulted reads give libtiff's default value where a tag is absent from the file.
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &t.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &t.sampleFormat);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
    if (t.bits != 8 && t.bits != 16) {
        t.why = "unexpected bits per sample";
        TIFFClose(tif);
        return t;
    }
    std::vector<uint8_t> line(size_t(TIFFScanlineSize(tif)));
    t.pixels.reserve(size_t(t.width) * t.height);
    for (uint32_t y = 0; y < t.height; ++y) {
        if (TIFFReadScanline(tif, line.data(), y, 0) != 1) {
            t.why = "cannot read row " + std::to_string(y);
            TIFFClose(tif);
            return t;
        }
        for (uint32_t x = 0; x < t.width; ++x) {
            // With 8 bits, byte x of the row is pixel x; with 16 bits, bytes 2x and 2x+1 are
            // copied, since libtiff hands scanlines over in host byte order.
            uint16_t v = line[x];
            if (t.bits == 16)
                std::memcpy(&v, line.data() + 2 * x, 2);
            t.pixels.push_back(v);
        }
    }
    TIFFClose(tif);
    t.ok = true;
    return t;
}
