#pragma once
// What the files of the frame-grabber stand-in share; not part of its
// interface (programs use mil.h, tests milsim.h). The stand-in: the MIL
// objects the card-access library allocates (objects.cpp), a board that
// receives Camera Link frames from the card emulator, and the background grab
// that writes them into the buffer ring and runs the hooks on the board's own
// acquisition thread, as the real library does (digitizer.cpp); the camera
// files (dcf.cpp) and the saved images (tiff.cpp).
#include "camlinkwire.h"
#include "mil.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace milsim {

// Error codes of the stand-in (MappGetError).
enum ErrorCode : MIL_INT {
    NoError = 0,
    InvalidId = 1,
    InvalidParameter = 2,
    NotEnoughMemory = 3,
    NoBoard = 4,
    DcfError = 5,
    BusyGrabbing = 6,
    FileError = 7,
    AlreadyAllocated = 8,
};

// ---- errors (objects.cpp) ----

// A success clears the calling thread's error (unless the board keeps the last error).
void succeed();
// Fails the call: the calling thread's error, printed unless printing is off.
void fail(MIL_INT code, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A call that real hardware would punish: refused and counted.
void violation(const char* what);
// Stopping a grab waits for the frame in delivery and freeing a board joins
// its acquisition thread: from a hook either would wait for itself, so such
// calls are refused there (digitizer.cpp).
bool refusedInHook(const char* what);

extern std::atomic<MIL_INT> g_framesDropped; // frames that reached a board with no grab (digitizer.cpp)

// ---- values the library takes ----
//
// Where the card-access library passes a fixed value (names, flags, controls,
// attributes, hook types, process modes, inquiries), the stand-in takes that
// value and no other, as a strict vendor library refuses one it does not know.

void refuseValue(const char* call, const char* what, MIL_INT value);
void refuseText(const char* call, const char* what, const char* text);

// A control and the range of values it takes.
struct ControlRule {
    MIL_INT control, min, max;
};

// The grab window (its offsets stay 0), asynchronous grabbing with missed-frame
// reports and no grab timeout.
inline constexpr ControlRule kDigitizerControls[] = {
    {M_SOURCE_SIZE_X, 1, 65536},
    {M_SOURCE_SIZE_Y, 1, 65536},
    {M_SOURCE_OFFSET_X, 0, 0},
    {M_SOURCE_OFFSET_Y, 0, 0},
    {M_GRAB_MODE_ASYNC, 1, 1},
    {M_GRAB_FRAME_MISSED_REPORT, 1, 1},
    {M_GRAB_TIMEOUT, M_INFINITE, M_INFINITE},
};
inline constexpr ControlRule kDisplayControls[] = {
    {M_VIEW_MODE, M_AUTO_SCALE, M_AUTO_SCALE},
    {M_VIEW_BIT_SHIFT, M_SHIFT_8, M_SHIFT_8},
    {M_WINDOW_TITLE_MODE, M_TITLE_NONE, M_TITLE_NONE},
};
inline constexpr ControlRule kBufferControls[] = {{M_BUFFER_RELEASE_MODE, M_RELEASE_NOW, M_RELEASE_NOW}};
inline constexpr ControlRule kApplicationControls[] = {{M_ERROR, M_PRINT_DISABLE, M_PRINT_DISABLE}};
inline constexpr MIL_INT kDigitizerInquiries[] = {M_SIZE_X, M_SIZE_Y, M_TYPE, M_SOURCE_SIZE_X, M_SOURCE_SIZE_Y};

// False after failing the call when the control or its value is not in the rules.
template <size_t N>
bool controlTaken(const char* call, const ControlRule (&rules)[N], MIL_INT control, MIL_INT value)
{
    for (const ControlRule& rule : rules) {
        if (rule.control != control)
            continue;
        if (value >= rule.min && value <= rule.max)
            return true;
        fail(InvalidParameter, "%s: value %ld (0x%lx) of control %ld is not one the library takes", call, long(value),
             (unsigned long)value, long(control));
        return false;
    }
    refuseValue(call, "control", control);
    return false;
}

template <size_t N> bool oneOf(const MIL_INT (&values)[N], MIL_INT value)
{
    return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

inline bool sameText(const char* text, const char* expected) { return text && std::strcmp(text, expected) == 0; }

// ---- wire (digitizer.cpp) ----

// Connects to the emulator's Camera Link socket and asks for the grabber
// settings; -1 when there is no emulator (no KAVRISIM_DIR, nobody listening).
int connectEmulator(camlinkwire::Role role, camlinkwire::GrabberSettings& settings);

// ---- objects ----

struct HookRef {
    MIL_DIG_HOOK_FUNCTION_PTR function;
    void* userData;
    bool operator==(const HookRef& o) const { return function == o.function && userData == o.userData; }
};

struct GrabTarget {
    MIL_ID id;
    uint8_t* data;
    int64_t sizeX, sizeY;
    int bits;
};

// The part of each frame a digitizer grabs, and how it reads a Camera Link
// clock: one 16-bit pixel, or two 12-bit pixels (the DCF's 12-bit video width).
struct GrabWindow {
    int64_t sizeX, sizeY, offsetX, offsetY;
    bool twoPixelsPerClock;
};

// Grab state of one digitizer as the acquisition thread sees it, guarded by
// the board's grab mutex. That mutex is only ever held briefly and never
// while a hook runs, so hooks may call the library.
struct DigitizerGrab {
    std::vector<HookRef> grabStartHooks;
    bool active = false;
    std::vector<GrabTarget> targets;
    HookRef frameHook{nullptr, nullptr};
    uint64_t next = 0;
    GrabWindow window{};
};

struct Board {
    int fd = -1;
    std::thread acquisition;
    std::mutex grabMutex;
    // Held by the acquisition thread while it delivers a frame (hooks
    // included): whoever stops a grab or removes a hook waits on it.
    std::mutex deliveryMutex;
    std::map<MIL_ID, DigitizerGrab> digitizers;

    void run();
    void deliver(const camlinkwire::Header& h, const std::vector<uint8_t>& pixels);
    void waitForDelivery() { std::lock_guard<std::mutex> lock(deliveryMutex); }

    std::vector<uint8_t> clockScratch; // acquisition thread: a frame as a digitizer reads it
};

struct Application {
    std::map<MIL_INT, MIL_INT> controls;
};

struct System {
    MIL_ID application;
    std::shared_ptr<Board> board;
};

struct Display {
    MIL_ID system;
    MIL_ID selected = 0;
    double zoomX = 1, zoomY = 1;
    std::map<MIL_INT, MIL_INT> controls;
};

struct Digitizer {
    MIL_ID system;
    MIL_INT device;
    int64_t sizeX, sizeY; // the camera's frame as the DCF describes it
    int bits;
    bool twoPixelsPerClock;
    std::map<MIL_INT, MIL_INT> controls;
    bool grabbing = false;
    std::vector<MIL_ID> grabBuffers;
};

struct Buffer {
    MIL_ID system;
    int64_t sizeX, sizeY;
    int bits;
    MIL_INT attribute;
    uint64_t bytes;
    uint8_t* data;
    int inGrab = 0;
    std::map<MIL_INT, MIL_INT> controls;
};

struct State {
    std::mutex mutex;
    MIL_ID nextId = 1;
    camlinkwire::GrabberSettings settings{};
    std::map<MIL_ID, Application> applications;
    std::map<MIL_ID, System> systems;
    std::map<MIL_ID, Display> displays;
    std::map<MIL_ID, Digitizer> digitizers;
    std::map<MIL_ID, Buffer> buffers;
};

State& state();

template <class T> T* find(std::map<MIL_ID, T>& objects, MIL_ID id)
{
    auto it = objects.find(id);
    return it == objects.end() ? nullptr : &it->second;
}

// Runs the call on the object of that id with the state locked; an unknown
// id fails the call.
template <class T, class F> void onObject(std::map<MIL_ID, T> State::*kind, MIL_ID id, const char* call, F&& act)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (T* object = find(s.*kind, id))
        act(s, *object);
    else
        fail(InvalidId, "%s: invalid id %ld", call, long(id));
}

// Inquiries return the value and also store it where the caller asks;
// the act returns false after it failed the call.
template <class T, class F>
MIL_INT inquire(std::map<MIL_ID, T> State::*kind, MIL_ID id, const char* call, void* result, F&& act)
{
    MIL_INT value = 0;
    onObject(kind, id, call, [&](State&, T& object) {
        if (act(object, value))
            succeed();
    });
    if (result)
        *static_cast<MIL_INT*>(result) = value;
    return value;
}

// A new object's id, handed out through the return value and the out argument.
MIL_ID allocated(State& s, MIL_ID* out);

// Shuts the board's cable and joins its acquisition thread (digitizer.cpp).
void closeBoard(const std::shared_ptr<Board>& board);

// ---- freeing (state mutex held) ----

void forgetDigitizerLocked(State& s, MIL_ID id);

// ---- DCF (dcf.cpp) ----

struct CameraDescription {
    int64_t sizeX = 0, sizeY = 0;
    int bits = 16;
    bool twoPixelsPerClock = false;
};

// The camera's frame from a DCF file; false with the reason when it gives none.
bool readDcf(const char* path, CameraDescription& camera, std::string& why);

// ---- TIFF (tiff.cpp) ----

// Whether the name ends in the suffix, whatever the case.
bool hasSuffix(std::string name, const char* suffix);
// Writes the buffer as an uncompressed grey TIFF file of its depth.
bool saveTiff(const char* fileName, const Buffer& b, std::string& why);

} // namespace milsim
