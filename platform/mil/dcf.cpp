// The camera files (DCF) a digitizer is allocated with.
#include "milstate.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>

namespace milsim {

// The frame size lines "INFO_XSIZE value" and "INFO_YSIZE value" (decimal or
// 0x hexadecimal), the optional "INFO_PIXEL_DEPTH bits" and the optional
// 12-bit video width "VDC_VID_WIDTH_12 1" (hexadecimal; two 12-bit pixels per
// clock, 12 bits deep unless the depth line says otherwise); the first line
// of each key counts.
bool readDcf(const char* path, CameraDescription& camera, std::string& why)
{
    std::ifstream in(path);
    if (!in) {
        why = "cannot read the DCF file";
        return false;
    }
    struct Key {
        const char* name;
        int64_t* value;
        bool seen;
        int base; // 0: decimal or 0x hexadecimal
    };
    int64_t bits = 0, twelveBitWidth = 0;
    Key keys[] = {{"INFO_XSIZE", &camera.sizeX, false, 0},
                  {"INFO_YSIZE", &camera.sizeY, false, 0},
                  {"INFO_PIXEL_DEPTH", &bits, false, 0},
                  {"VDC_VID_WIDTH_12", &twelveBitWidth, false, 16}};
    for (std::string line; std::getline(in, line);) {
        for (Key& key : keys) {
            size_t at = line.find(key.name);
            if (key.seen || at == std::string::npos)
                continue;
            key.seen = true;
            const char* text = line.c_str() + at + std::strlen(key.name);
            char* end = nullptr;
            errno = 0;
            long long v = std::strtoll(text, &end, key.base);
            *key.value = (end == text || errno) ? 0 : v;
        }
    }
    camera.twoPixelsPerClock = twelveBitWidth == 1;
    camera.bits = keys[2].seen ? int(bits) : camera.twoPixelsPerClock ? 12 : 16;
    if (camera.sizeX < 1 || camera.sizeX > 65536 || camera.sizeY < 1 || camera.sizeY > 65536) {
        why = "the DCF file gives no valid INFO_XSIZE and INFO_YSIZE";
        return false;
    }
    if (camera.bits < 1 || camera.bits > 16) {
        why = "the DCF file gives a pixel depth the board cannot grab";
        return false;
    }
    return true;
}

} // namespace milsim
