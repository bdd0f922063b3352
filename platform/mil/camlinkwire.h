#pragma once
// Messages between the frame-grabber stand-in and the card emulator over the
// local socket "camlink.sock" in the emulator's folder. Every message is a
// header and `length` bytes of payload.
//
// The stand-in opens a connection when it allocates an application (to learn
// the grabber's settings, then closes it) and one per allocated system (the
// board: it learns the settings and then receives the Camera Link frames the
// cards send, for as long as it stays open).
#include <stdint.h>

namespace camlinkwire {

constexpr const char* kSocketName = "camlink.sock";

enum Type : uint32_t {
    Hello = 1, // stand-in -> emulator: arg = Role; -> Settings
    Settings,  // emulator -> stand-in: payload = GrabberSettings
    Frame,     // emulator -> board: arg = ClockFormat, width (clocks per row), height, frameNumber; payload below
};

// What one Camera Link clock of a frame carries, and how the payload holds it.
enum ClockFormat : uint32_t {
    OnePixel16 = 0,  // one 16-bit pixel: 2 bytes per clock, little-endian
    TwoPixels12 = 1, // two 12-bit pixels: 3 bytes per clock, little-endian, the first pixel in bits 0-11
};

constexpr uint64_t bytesPerClock(uint32_t format) { return format == TwoPixels12 ? 3 : 2; }

enum Role : uint32_t { ApplicationProbe = 1, Board = 2 };

struct Header {
    uint32_t type;
    uint32_t arg;
    uint32_t width;
    uint32_t height;
    uint64_t frameNumber;
    uint64_t length;
};

// What the emulated board grants; tests set it through the control channel.
struct GrabberSettings {
    uint64_t reservedBytes;   // memory for grab buffers, as the application inquiry reports it
    uint32_t maxBuffers;      // grab buffers a system may hold at once; 0 = as memory allows
    uint32_t failApplication; // non-zero: allocating an application fails
    uint32_t failSystem;      // non-zero: allocating the Solios system fails
    uint32_t keepLastError;   // non-zero: the error query reports the last error, not the last call's
};

constexpr uint64_t kMaxFrameBytes = 256ull << 20;

} // namespace camlinkwire
