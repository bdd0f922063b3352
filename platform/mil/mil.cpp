// Frame-grabber stand-in: the MIL objects the card-access library allocates,
// a board that receives Camera Link frames from the card emulator, and the
// background grab that writes them into the buffer ring and runs the hooks
// on the board's own acquisition thread, as the real library does.
#include "callrecord.h"
#include "camlinkwire.h"
#include "emulatorsocket.h"
#include "mil.h"
#include "milsim.h"

#include <tiffio.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Error codes of the stand-in (MappGetError).
enum ErrorCode : MIL_INT {
    // Codes that MappGetError returns. fail() stores them per thread in t_error; 0 means the last
    // call on this thread succeeded or recorded no error.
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

// How long connectEmulator waits for the Settings reply after sending its Hello before it treats
// the emulator as absent.
constexpr int kSettingsWaitMs = 5000;

// The last error of one thread. fail() fills it, and succeed() clears it unless the emulator's
// settings ask to keep the last error.
struct CallError {
    MIL_INT code = NoError;
    std::string message;
};
// Per thread, so a call made from a hook on the acquisition thread never overwrites the error that
// another thread is about to query.
thread_local CallError t_error;
// Board::run sets this once at start. refusedInHook and MdigHookFunction use it to tell calls made
// from hooks apart from application calls.
thread_local bool t_onAcquisitionThread = false;
// The event of the frame hook now running on this thread, and the buffer it filled.
// MdigGetHookInfo answers only for this event, and deliver resets it to 0 once the hook returns.
thread_local MIL_ID t_currentEvent = 0;
thread_local MIL_ID t_currentEventBuffer = 0;

// Counters read through the test view: refused calls that hardware would punish, and frames that
// arrived while no digitizer was grabbing.
std::atomic<MIL_INT> g_violations{0};
std::atomic<MIL_INT> g_framesDropped{0};
// Event ids are shared by all boards and grow by one for each frame delivered to a digitizer. They
// start at 1 so that 0 can mean no event.
std::atomic<MIL_ID> g_nextEvent{1};
// MappControl(M_ERROR, M_PRINT_DISABLE) clears it, and each successful MappAlloc sets it again.
std::atomic<bool> g_printErrors{true};
// The error query keeps reporting the last error until another replaces it,
// as the vendor library's query of the last error does.
std::atomic<bool> g_keepLastError{false};

// Marks the calling thread's call as successful. With keepLastError set, the previous error stays
// visible to MappGetError instead.
void succeed()
{
    if (!g_keepLastError.load(std::memory_order_relaxed))
        t_error = CallError{};
}

// The board's settings, as the emulator gives them at each allocation (state mutex held).
void takeSettings(camlinkwire::GrabberSettings& current, const camlinkwire::GrabberSettings& given)
{
    // Also sets the process-wide keepLastError switch, so the most recent settings decide it for
    // every thread.
    current = given;
    g_keepLastError = given.keepLastError != 0;
}

void fail(MIL_INT code, const char* format, ...) __attribute__((format(printf, 2, 3)));
void fail(MIL_INT code, const char* format, ...)
{
    // A message longer than this buffer is cut by vsnprintf, which keeps it within the size
    // MappGetError copies out.
    char text[M_ERROR_MESSAGE_SIZE];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    t_error.code = code;
    t_error.message = text;
    if (g_printErrors.load(std::memory_order_relaxed))
        std::fprintf(stderr, "MIL error %ld: %s\n", long(code), text);
}

// A call that real hardware would punish: refused and counted.
void violation(const char* what)
{
    // The count rises even when the caller ignores the returned error, so tests can detect such
    // calls afterwards.
    g_violations.fetch_add(1);
    fail(BusyGrabbing, "%s", what);
}

// Stopping a grab waits for the frame in delivery and freeing a board joins
// its acquisition thread: from a hook either would wait for itself, so such
// calls are refused there.
bool refusedInHook(const char* what)
{
    // Application threads never set the flag, so for them the call goes on.
    if (!t_onAcquisitionThread)
        return false;
    violation(what);
    return true;
}

// ---- values the library takes ----
//
// Where the card-access library passes a fixed value (names, flags, controls,
// attributes, hook types, process modes, inquiries), the stand-in takes that
// value and no other, as a strict vendor library refuses one it does not know.

void refuseValue(const char* call, const char* what, MIL_INT value)
{
    // Fails the call with InvalidParameter. Every caller returns right after this without changing
    // any state.
    fail(InvalidParameter, "%s: %s %ld (0x%lx) is not one the library takes", call, what, long(value),
         (unsigned long)value);
}

// A null text is printed as "(null)" so the message stays readable.
void refuseText(const char* call, const char* what, const char* text)
{
    fail(InvalidParameter, "%s: %s \"%s\" is not one the library takes", call, what, text ? text : "(null)");
}

// A control and the range of values it takes.
struct ControlRule {
    // Inclusive bounds. Where min equals max, exactly one value is taken.
    MIL_INT control, min, max;
};

// The grab window (its offsets stay 0), asynchronous grabbing with missed-frame
// reports and no grab timeout.
const ControlRule kDigitizerControls[] = {
    {M_SOURCE_SIZE_X, 1, 65536},
    {M_SOURCE_SIZE_Y, 1, 65536},
    {M_SOURCE_OFFSET_X, 0, 0},
    {M_SOURCE_OFFSET_Y, 0, 0},
    {M_GRAB_MODE_ASYNC, 1, 1},
    {M_GRAB_FRAME_MISSED_REPORT, 1, 1},
    {M_GRAB_TIMEOUT, M_INFINITE, M_INFINITE},
};
// Each display control accepts exactly one value.
const ControlRule kDisplayControls[] = {
    {M_VIEW_MODE, M_AUTO_SCALE, M_AUTO_SCALE},
    {M_VIEW_BIT_SHIFT, M_SHIFT_8, M_SHIFT_8},
    {M_WINDOW_TITLE_MODE, M_TITLE_NONE, M_TITLE_NONE},
};
// The buffer and application rules likewise admit one value per control.
const ControlRule kBufferControls[] = {{M_BUFFER_RELEASE_MODE, M_RELEASE_NOW, M_RELEASE_NOW}};
const ControlRule kApplicationControls[] = {{M_ERROR, M_PRINT_DISABLE, M_PRINT_DISABLE}};
// M_SIZE_X, M_SIZE_Y and M_TYPE report the DCF's camera description; the two source sizes report
// the grab window controls.
const MIL_INT kDigitizerInquiries[] = {M_SIZE_X, M_SIZE_Y, M_TYPE, M_SOURCE_SIZE_X, M_SOURCE_SIZE_Y};

// False after failing the call when the control or its value is not in the rules.
template <size_t N>
bool controlTaken(const char* call, const ControlRule (&rules)[N], MIL_INT control, MIL_INT value)
{
    // The first rule whose control matches decides. Example: M_SOURCE_OFFSET_X with 5 lies outside
    // 0..0 and fails with InvalidParameter, while a control missing from the table fails as an
    // unknown value.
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

// A plain membership test over a fixed array.
template <size_t N> bool oneOf(const MIL_INT (&values)[N], MIL_INT value)
{
    return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

// A null text never matches, so a missing name is refused like a wrong one.
bool sameText(const char* text, const char* expected) { return text && std::strcmp(text, expected) == 0; }

// ---- wire ----

// Connects to the emulator's Camera Link socket and asks for the grabber
// settings; -1 when there is no emulator (no KAVRISIM_DIR, nobody listening).
int connectEmulator(camlinkwire::Role role, camlinkwire::GrabberSettings& settings)
{
    // When the socket cannot be reached, no handshake is tried.
    int fd = standin::connectEmulator(camlinkwire::kSocketName);
    if (fd < 0)
        return -1;
    // Sends a Hello carrying this connection's role. The emulator answers it with the grabber
    // settings.
    camlinkwire::Header hello{camlinkwire::Hello, role, 0, 0, 0, 0};
    camlinkwire::Header reply{};
    // The handshake accepts only a Settings header whose length equals GrabberSettings exactly,
    // followed by that payload. Anything else, including no answer within kSettingsWaitMs, counts
    // as no emulator.
    if (!standin::sendAll(fd, &hello, sizeof hello) || !standin::waitReadable(fd, kSettingsWaitMs) ||
        !standin::recvAll(fd, &reply, sizeof reply) || reply.type != camlinkwire::Settings ||
        reply.length != sizeof settings || !standin::recvAll(fd, &settings, sizeof settings)) {
        ::close(fd);
        return -1;
    }
    // From here the caller owns the descriptor and must close it.
    return fd;
}

// ---- objects ----

struct HookRef {
    // A hook is identified by its function and user data together, so one function hooked with two
    // user data values counts as two hooks.
    MIL_DIG_HOOK_FUNCTION_PTR function;
    void* userData;
    // Used by std::find in MdigHookFunction to locate the hook to remove.
    bool operator==(const HookRef& o) const { return function == o.function && userData == o.userData; }
};

// Where one frame goes: a buffer's id and memory, copied from the Buffer at grab start. The memory
// stays valid because MbufFree refuses a buffer while a grab lists it.
struct GrabTarget {
    MIL_ID id;
    uint8_t* data;
    int64_t sizeX, sizeY;
    int bits;
};

// The part of each frame a digitizer grabs, and how it reads a Camera Link
// clock: one 16-bit pixel, or two 12-bit pixels (the DCF's 12-bit video width).
struct GrabWindow {
    // The offsets are always 0 under kDigitizerControls, but copyFrame applies them anyway.
    int64_t sizeX, sizeY, offsetX, offsetY;
    bool twoPixelsPerClock;
};

// Grab state of one digitizer as the acquisition thread sees it, guarded by
// the board's grab mutex. That mutex is only ever held briefly and never
// while a hook runs, so hooks may call the library.
struct DigitizerGrab {
    // Grab-start hooks stay registered across grabs. MdigHookFunction adds and removes them
    // whether or not the digitizer is grabbing.
    std::vector<HookRef> grabStartHooks;
    // The acquisition thread delivers to this digitizer only while this is set. A stop clears it
    // before it waits for the delivery in progress.
    bool active = false;
    std::vector<GrabTarget> targets;
    HookRef frameHook{nullptr, nullptr};
    // A round-robin counter. With three targets, frames go to slots 0, 1, 2, 0, 1 and so on. Each
    // grab start resets it to 0.
    uint64_t next = 0;
    GrabWindow window{};
};

// One frame's work for one grabbing digitizer, taken from its grab state.
struct Delivery {
    // Copies, so deliver can run hooks and copy pixels after it has dropped the grab mutex.
    std::vector<HookRef> grabStartHooks;
    GrabTarget target;
    HookRef frameHook;
    GrabWindow window;
};

// One per system: the emulator connection, the thread that reads frames from it, and the grab
// state that thread shares with the library calls.
struct Board {
    // The emulator connection. closeBoard shuts it down, which wakes the thread from its blocking
    // receive.
    int fd = -1;
    std::thread acquisition;
    // Guards digitizers below. Calls take it while already holding the state mutex, and never the
    // other way round; the acquisition thread takes it alone.
    std::mutex grabMutex;
    // Held by the acquisition thread while it delivers a frame (hooks
    // included): whoever stops a grab or removes a hook waits on it.
    std::mutex deliveryMutex;
    // Keyed by digitizer id. An entry exists from MdigAlloc until the digitizer or its system is
    // freed.
    std::map<MIL_ID, DigitizerGrab> digitizers;

    void run();
    void deliver(const camlinkwire::Header& h, const std::vector<uint8_t>& pixels);
    // Locking and then releasing the delivery mutex returns only once any frame in delivery has
    // finished, hooks included.
    void waitForDelivery() { std::lock_guard<std::mutex> lock(deliveryMutex); }

    // Reused from frame to frame, so steady frame sizes allocate only once.
    std::vector<uint8_t> clockScratch; // acquisition thread: a frame as a digitizer reads it
};

struct Application {
    // Holds only the values MappControl accepted. M_ERROR is mirrored in g_printErrors.
    std::map<MIL_INT, MIL_INT> controls;
};

struct System {
    MIL_ID application;
    // The acquisition thread's lambda holds its own reference, so the Board outlives this entry
    // until closeBoard has joined the thread.
    std::shared_ptr<Board> board;
};

struct Display {
    MIL_ID system;
    // 0 means no buffer. Freeing a buffer resets every display that selects it.
    MIL_ID selected = 0;
    double zoomX = 1, zoomY = 1;
    std::map<MIL_INT, MIL_INT> controls;
};

// The application's side of a digitizer. Its grab state for the acquisition thread lives
// separately, in the board's digitizers map under the same id.
struct Digitizer {
    MIL_ID system;
    MIL_INT device;
    int64_t sizeX, sizeY; // the camera's frame as the DCF describes it
    // The pixel depth from the DCF, from 1 to 16. MdigInquire reports it for M_TYPE.
    int bits;
    bool twoPixelsPerClock;
    std::map<MIL_INT, MIL_INT> controls;
    // True from a successful M_START to the matching M_STOP. While set, MdigFree, MsysFree,
    // MappFree and changes to the window controls are refused.
    bool grabbing = false;
    // The ids exactly as the start named them, in order. The stop must name the same list.
    std::vector<MIL_ID> grabBuffers;
};

struct Buffer {
    MIL_ID system;
    int64_t sizeX, sizeY;
    int bits;
    // MbufAlloc2d accepts only M_GRAB_BUFFER_ATTRIBUTES, and startGrab checks its M_GRAB bit.
    MIL_INT attribute;
    // sizeX times sizeY times type/8. It counts against the system's reserved memory in
    // MbufAlloc2d.
    uint64_t bytes;
    uint8_t* data;
    // The number of running grabs that list this buffer, counted once per listing. While it is not
    // zero, MbufFree and MbufClearDouble are refused.
    int inGrab = 0;
    std::map<MIL_INT, MIL_INT> controls;
};

// One table per kind of object. Ids come from one counter, so an id names at most one object of
// any kind.
struct State {
    std::mutex mutex;
    // Ids start at 1, which keeps 0 free for no object. The counter only grows, so ids are never
    // reused.
    MIL_ID nextId = 1;
    // Zeroed until an emulator answers. MappAlloc and MsysAlloc replace it with each reply they
    // get.
    camlinkwire::GrabberSettings settings{};
    std::map<MIL_ID, Application> applications;
    std::map<MIL_ID, System> systems;
    std::map<MIL_ID, Display> displays;
    std::map<MIL_ID, Digitizer> digitizers;
    std::map<MIL_ID, Buffer> buffers;
};

State& state()
{
    static State* s = new State; // never destroyed: hooks may run while the process exits
    return *s;
}

// The pointer stays valid until that element is erased from the map.
template <class T> T* find(std::map<MIL_ID, T>& objects, MIL_ID id)
{
    auto it = objects.find(id);
    return it == objects.end() ? nullptr : &it->second;
}

MIL_ID currentApplication(State& s, MIL_ID id)
{
    // M_DEFAULT picks the lowest-id application, which is the only one because MappAlloc allows
    // one at a time. Returns 0 when there is none.
    if (id == M_DEFAULT)
        return s.applications.empty() ? 0 : s.applications.begin()->first;
    return s.applications.count(id) ? id : 0;
}

// Runs the call on the object of that id with the state locked; an unknown
// id fails the call.
template <class T, class F> void onObject(std::map<MIL_ID, T> State::*kind, MIL_ID id, const char* call, F&& act)
{
    // The state lock is held for the whole act, so an act must not wait on the board's delivery.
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
    // A failed inquiry leaves the value at 0, and that 0 is still written to result and returned.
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
MIL_ID allocated(State& s, MIL_ID* out)
{
    // Callers insert the new object under s.nextId before calling this, so the map key and the
    // returned id agree. Calling it first would give the object an id one below its key.
    const MIL_ID id = s.nextId++;
    if (out)
        *out = id;
    succeed();
    return id;
}

// ---- acquisition thread ----

void Board::run()
{
    t_onAcquisitionThread = true;
    // Reused across frames, so steady frame sizes allocate only once.
    std::vector<uint8_t> pixels;
    for (;;) {
        camlinkwire::Header h;
        // A blocking read. The shutdown in closeBoard makes it fail, which ends the loop.
        if (!standin::recvAll(fd, &h, sizeof h))
            return; // freed, or the emulator went away: the cable is dark
        // Accepts only Frame headers with a known clock format whose length equals width × height
        // × that format's bytes per clock and is at most kMaxFrameBytes. Any other header ends the
        // thread for good.
        if (h.type != camlinkwire::Frame || (h.arg != camlinkwire::OnePixel16 && h.arg != camlinkwire::TwoPixels12) ||
            h.length != uint64_t(h.width) * h.height * camlinkwire::bytesPerClock(h.arg) ||
            h.length > camlinkwire::kMaxFrameBytes)
            return; // a stream we do not understand is a broken cable
        pixels.resize(size_t(h.length));
        // A failed payload read, like a failed header read, stops acquisition until the board is
        // freed.
        if (!standin::recvAll(fd, pixels.data(), pixels.size()))
            return;
        deliver(h, pixels);
    }
}

// A frame of 16-bit pixels, little-endian, as a digitizer reads the clocks
// on the cable: a clock that carries one 16-bit pixel gives two 12-bit pixels
// to a digitizer that expects those (its low 12 bits, then its top 4), and a
// clock of two 12-bit pixels gives a 16-bit digitizer its low 16 bits.
struct PixelFrame {
    // Two bytes per pixel. The width counts pixels, not clocks.
    const uint8_t* pixels;
    uint64_t width, height;
};

PixelFrame readClocks(const camlinkwire::Header& h, const std::vector<uint8_t>& payload, bool twoPixelsPerClock,
                      std::vector<uint8_t>& scratch)
{
    // The one case that needs no conversion: the wire carries one 16-bit pixel per clock and the
    // digitizer expects exactly that, so the payload is used as it is.
    if (h.arg == camlinkwire::OnePixel16 && !twoPixelsPerClock)
        return PixelFrame{payload.data(), h.width, h.height};
    // Each clock becomes one or two little-endian output pixels in scratch.
    const uint64_t clocks = uint64_t(h.width) * h.height;
    const uint64_t perClock = twoPixelsPerClock ? 2 : 1;
    scratch.resize(size_t(clocks * perClock * 2));
    const uint64_t clockBytes = camlinkwire::bytesPerClock(h.arg);
    for (uint64_t c = 0; c < clocks; ++c) {
        const uint8_t* p = &payload[c * clockBytes];
        // A clock is assembled little-endian from two or three bytes, as bytesPerClock gives for
        // the format.
        const uint32_t clock = p[0] | uint32_t(p[1]) << 8 | (clockBytes == 3 ? uint32_t(p[2]) << 16 : 0);
        // Example: a two-byte clock 0xABCD read by a two-pixel digitizer gives 0xBCD and then 0xA.
        // A 16-bit digitizer keeps 0xABCD.
        const uint16_t values[2] = {uint16_t(twoPixelsPerClock ? clock & 0x0FFF : clock & 0xFFFF),
                                    uint16_t((clock >> 12) & 0x0FFF)};
        for (uint64_t k = 0; k < perClock; ++k) {
            scratch[2 * (c * perClock + k)] = uint8_t(values[k]);
            scratch[2 * (c * perClock + k) + 1] = uint8_t(values[k] >> 8);
        }
    }
    // Example: a 640-clock row read by a two-pixel digitizer comes out 1280 pixels wide.
    return PixelFrame{scratch.data(), h.width * perClock, h.height};
}

void copyFrame(const GrabWindow& w, const GrabTarget& t, const PixelFrame& f)
{
    // Buffers of more than 8 bits hold two bytes per pixel, as MbufAlloc2d sizes them.
    const int bytesPerPixel = t.bits > 8 ? 2 : 1;
    for (int64_t y = 0; y < t.sizeY; ++y) {
        // Rows are packed with no padding between them.
        uint8_t* row = t.data + uint64_t(y) * uint64_t(t.sizeX) * bytesPerPixel;
        const int64_t sy = y + w.offsetY;
        int64_t copied = 0;
        // Rows below the window's height or past the frame's bottom get no pixels and are cleared
        // in full.
        if (y < w.sizeY && sy < int64_t(f.height)) {
            // Example: a 100-pixel buffer, an 80-pixel window and a 90-pixel frame copy 80 pixels
            // and clear the last 20.
            copied = std::min({t.sizeX, w.sizeX, int64_t(f.width) - w.offsetX});
            // The count is negative when the offset reaches past the frame's width. Clamped to 0,
            // the row is then just cleared.
            copied = std::max<int64_t>(copied, 0);
            const uint8_t* src = f.pixels + (uint64_t(sy) * f.width + uint64_t(w.offsetX)) * 2;
            if (bytesPerPixel == 2)
                std::memcpy(row, src, size_t(copied) * 2);
            else
                for (int64_t x = 0; x < copied; ++x)
                    row[x] = src[2 * x]; // the low byte rides on the 8-bit taps
        }
        // Clears the rest of the row so that no pixels from an earlier frame stay in the buffer.
        std::memset(row + copied * bytesPerPixel, 0, size_t(t.sizeX - copied) * bytesPerPixel);
    }
}

void Board::deliver(const camlinkwire::Header& h, const std::vector<uint8_t>& pixels)
{
    // Held for the whole delivery so that a stop or an unhook can wait on it. It is a separate
    // mutex from the grab mutex, so hooks may still call into the library.
    std::lock_guard<std::mutex> delivering(deliveryMutex);
    std::vector<Delivery> work;
    {
        // Only the copy of the grab state happens under the grab mutex.
        std::lock_guard<std::mutex> lock(grabMutex);
        // Each active digitizer takes its next buffer in round-robin order. startGrab requires at
        // least one target, so the modulo never divides by zero.
        for (auto& [digitizer, g] : digitizers)
            if (g.active)
                work.push_back(Delivery{g.grabStartHooks, g.targets[g.next++ % g.targets.size()], g.frameHook,
                                        g.window});
    }
    // A frame that no digitizer takes is counted as dropped and otherwise discarded.
    if (work.empty())
        g_framesDropped.fetch_add(1);
    for (const Delivery& d : work) {
        // Each digitizer gets its own event id, even for the same frame.
        const MIL_ID event = g_nextEvent.fetch_add(1);
        // Grab-start hooks run before the pixels are copied. MdigGetHookInfo does not answer
        // inside them, because the current event is set only afterwards.
        for (const HookRef& hook : d.grabStartHooks)
            hook.function(M_GRAB_START, event, hook.userData);
        // The conversion is redone for each digitizer, since digitizers may read the clocks
        // differently.
        copyFrame(d.window, d.target, readClocks(h, pixels, d.window.twoPixelsPerClock, clockScratch));
        // Set so that the frame hook can ask MdigGetHookInfo which buffer was filled.
        t_currentEvent = event;
        t_currentEventBuffer = d.target.id;
        if (d.frameHook.function)
            d.frameHook.function(M_FRAME_GRABBED, event, d.frameHook.userData);
        // Cleared so that MdigGetHookInfo fails once the hook has returned.
        t_currentEvent = 0;
    }
}

// The order matters: shutdown wakes the blocked receive, join waits for the loop to end, and only
// then is the descriptor closed, so the thread never reads from a closed descriptor.
void closeBoard(const std::shared_ptr<Board>& board)
{
    ::shutdown(board->fd, SHUT_RDWR);
    // Must not run on the acquisition thread itself. Every caller refuses calls made from hooks
    // before it gets here.
    if (board->acquisition.joinable())
        board->acquisition.join();
    ::close(board->fd);
}

// The name is taken by value and lowercased, so ".TIF" and ".Tiff" match as well.
bool hasSuffix(std::string name, const char* suffix)
{
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    const size_t n = std::strlen(suffix);
    return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
}

// ---- DCF ----

struct CameraDescription {
    // Zero sizes mean no key was found. readDcf rejects them.
    int64_t sizeX = 0, sizeY = 0;
    // The depth used when the DCF has no depth line is set by readDcf, which overwrites this
    // default.
    int bits = 16;
    bool twoPixelsPerClock = false;
};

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
    // The depth and the 12-bit width are read into locals and only afterwards turned into the
    // description.
    int64_t bits = 0, twelveBitWidth = 0;
    Key keys[] = {{"INFO_XSIZE", &camera.sizeX, false, 0},
                  {"INFO_YSIZE", &camera.sizeY, false, 0},
                  {"INFO_PIXEL_DEPTH", &bits, false, 0},
                  {"VDC_VID_WIDTH_12", &twelveBitWidth, false, 16}};
    for (std::string line; std::getline(in, line);) {
        for (Key& key : keys) {
            // The key may appear anywhere in the line. Its value is read right after the key's
            // text, and strtoll skips any leading spaces.
            size_t at = line.find(key.name);
            // Once a key is seen, later lines with the same key are ignored, even if the first one
            // held no number.
            if (key.seen || at == std::string::npos)
                continue;
            key.seen = true;
            const char* text = line.c_str() + at + std::strlen(key.name);
            char* end = nullptr;
            errno = 0;
            // With base 0, "0x500" reads as 1280, while a leading 0 makes strtoll read octal, so
            // "010" gives 8. Text that does not parse, or is out of range, stores 0.
            long long v = std::strtoll(text, &end, key.base);
            *key.value = (end == text || errno) ? 0 : v;
        }
    }
    // Only the exact value 1 selects two 12-bit pixels per clock.
    camera.twoPixelsPerClock = twelveBitWidth == 1;
    // Example: a DCF with VDC_VID_WIDTH_12 1 and no depth line gives 12 bits; one with neither
    // line gives 16.
    camera.bits = keys[2].seen ? int(bits) : camera.twoPixelsPerClock ? 12 : 16;
    // 65536 is the same upper limit as the digitizer's source size controls and MbufAlloc2d use.
    if (camera.sizeX < 1 || camera.sizeX > 65536 || camera.sizeY < 1 || camera.sizeY > 65536) {
        why = "the DCF file gives no valid INFO_XSIZE and INFO_YSIZE";
        return false;
    }
    // A depth line that failed to parse stored 0, so it fails here.
    if (camera.bits < 1 || camera.bits > 16) {
        why = "the DCF file gives a pixel depth the board cannot grab";
        return false;
    }
    return true;
}

// ---- TIFF ----

thread_local std::string t_tiffError;

// Keeps the text for the calling thread, so saveTiff can report the message of its own failure.
void tiffErrorHandler(const char* module, const char* format, va_list args)
{
    // Longer messages are cut at the buffer's size.
    char text[200];
    std::vsnprintf(text, sizeof text, format, args);
    t_tiffError = std::string(module ? module : "libtiff") + ": " + text;
}

bool saveTiff(const char* fileName, const Buffer& b, std::string& why)
{
    static std::once_flag handlers;
    // libtiff's handlers are process-wide, so they are installed once. Warnings are silenced by a
    // null handler.
    std::call_once(handlers, [] {
        TIFFSetErrorHandler(tiffErrorHandler);
        TIFFSetWarningHandler(nullptr);
    });
    // Cleared so an error left over from an earlier save is not reported for this one.
    t_tiffError.clear();
    TIFF* tif = TIFFOpen(fileName, "w");
    if (!tif) {
        why = t_tiffError.empty() ? "cannot create the file" : t_tiffError;
        return false;
    }
    // 8-bit buffers are written as 8-bit samples and 16-bit buffers as 16-bit samples.
    const uint16_t bits = uint16_t(b.bits > 8 ? 16 : 8);
    const uint64_t rowBytes = uint64_t(b.sizeX) * (bits / 8);
    // Every tag must be accepted. The && chain stops at the first refusal, and then no rows are
    // written.
    bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(b.sizeX)) &&
              TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(b.sizeY)) &&
              TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) &&
              TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) &&
              TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
              TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
              TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    // Writes one scanline per buffer row. The first row that fails stops the loop.
    for (int64_t y = 0; ok && y < b.sizeY; ++y)
        ok = TIFFWriteScanline(tif, b.data + uint64_t(y) * rowBytes, uint32_t(y), 0) == 1;
    // Closed on every path after a successful open, whether or not the writes succeeded.
    TIFFClose(tif);
    if (!ok)
        why = t_tiffError.empty() ? "writing the file failed" : t_tiffError;
    return ok;
}

// ---- freeing (state mutex held) ----

void freeBufferLocked(State& s, MIL_ID id)
{
    // at() expects the id to exist. Callers look it up before calling.
    Buffer& b = s.buffers.at(id);
    // Displays must not keep selecting an id that no longer exists.
    for (auto& [did, d] : s.displays)
        if (d.selected == id)
            d.selected = 0;
    // This is the memory calloc gave in MbufAlloc2d.
    std::free(b.data);
    s.buffers.erase(id);
}

void forgetDigitizerLocked(State& s, MIL_ID id)
{
    // Requires both the digitizer and its system to exist.
    Digitizer& d = s.digitizers.at(id);
    System& sys = s.systems.at(d.system);
    {
        // Once its grab entry is gone, the acquisition thread can no longer pick this digitizer.
        std::lock_guard<std::mutex> lock(sys.board->grabMutex);
        sys.board->digitizers.erase(id);
    }
    s.digitizers.erase(id);
}

// True if any digitizer of that system has a grab running.
bool systemGrabbing(State& s, MIL_ID system)
{
    for (auto& [id, d] : s.digitizers)
        if (d.system == system && d.grabbing)
            return true;
    return false;
}

// Frees the system and what was allocated on it; the board is closed after
// the state lock is released (its thread may be inside a hook that calls us).
std::shared_ptr<Board> freeSystemLocked(State& s, MIL_ID id)
{
    // Frees in this order: buffers first, which clears the displays' selections of them, then
    // digitizers, then displays, and last the system itself.
    std::vector<MIL_ID> children;
    for (auto& [bid, b] : s.buffers)
        if (b.system == id)
            children.push_back(bid);
    for (MIL_ID bid : children)
        freeBufferLocked(s, bid);
    children.clear();
    for (auto& [did, d] : s.digitizers)
        if (d.system == id)
            children.push_back(did);
    for (MIL_ID did : children)
        forgetDigitizerLocked(s, did);
    for (auto it = s.displays.begin(); it != s.displays.end();)
        it = it->second.system == id ? s.displays.erase(it) : std::next(it);
    // The board is handed back rather than closed, because closing joins the acquisition thread,
    // and that thread may be waiting for the state lock inside a hook.
    auto board = s.systems.at(id).board;
    s.systems.erase(id);
    return board;
}

} // namespace

extern "C" {

// ---- application ----

MIL_ID MappAlloc(MIL_CONST_TEXT_PTR serverName, MIL_INT initFlag, MIL_ID* applicationId)
{
    milsim::RecordedCall rec("MappAlloc",
                             {milsim::text(serverName), milsim::integer(initFlag), milsim::address(applicationId)});
    // Cleared first, so the caller's id is 0 on every failure path.
    if (applicationId)
        *applicationId = 0;
    // Only a null server name is accepted.
    if (serverName) {
        refuseText("MappAlloc", "server", serverName);
        return 0;
    }
    if (initFlag != M_DEFAULT) {
        refuseValue("MappAlloc", "init flag", initFlag);
        return 0;
    }
    camlinkwire::GrabberSettings settings{};
    // A probe connection that only fetches settings and is closed at once. Without an emulator,
    // the application still allocates and keeps the settings it had before.
    int fd = connectEmulator(camlinkwire::ApplicationProbe, settings);
    if (fd >= 0)
        ::close(fd);
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Settings are taken even when the allocation is refused below.
    if (fd >= 0)
        takeSettings(s.settings, settings);
    // One application per process.
    if (!s.applications.empty()) {
        fail(AlreadyAllocated, "MappAlloc: this process already has a MIL application");
        return 0;
    }
    // Lets the emulator make application allocation fail. The check is skipped when no emulator
    // answered.
    if (fd >= 0 && settings.failApplication) {
        fail(NotEnoughMemory, "MappAlloc: the MIL application could not be initialised");
        return 0;
    }
    s.applications[s.nextId] = Application{};
    // Printing of errors is turned on again for each new application.
    g_printErrors = true;
    return rec.returns(allocated(s, applicationId));
}

void MappFree(MIL_ID application)
{
    milsim::RecordedCall rec("MappFree", {milsim::integer(application)});
    if (refusedInHook("MappFree: called from the acquisition thread of the board"))
        return;
    State& s = state();
    std::vector<std::shared_ptr<Board>> boards;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.applications.count(application)) {
            fail(InvalidId, "MappFree: invalid application id %ld", long(application));
            return;
        }
        // Any running grab blocks the free, because its buffers would be freed under it.
        for (auto& [id, d] : s.digitizers)
            if (d.grabbing) {
                violation("MappFree: a grab is still writing into the application's buffers");
                return;
            }
        std::vector<MIL_ID> systems;
        for (auto& [id, sys] : s.systems)
            if (sys.application == application)
                systems.push_back(id);
        // The boards are collected so they can be closed after the lock is released.
        for (MIL_ID id : systems)
            boards.push_back(freeSystemLocked(s, id));
        s.applications.erase(application);
    }
    // Closed outside the state lock. Otherwise a hook waiting for that lock would never let the
    // thread end.
    for (auto& board : boards)
        closeBoard(board);
    // Success is set only after every board has been closed.
    succeed();
}

void MappControl(MIL_ID application, MIL_INT controlType, MIL_INT controlValue)
{
    milsim::RecordedCall rec(
        "MappControl", {milsim::integer(application), milsim::integer(controlType), milsim::integer(controlValue)});
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Accepts M_DEFAULT or the id of the existing application.
    MIL_ID id = currentApplication(s, application);
    if (!id) {
        fail(InvalidId, "MappControl: no application");
        return;
    }
    if (!controlTaken("MappControl", kApplicationControls, controlType, controlValue))
        return;
    // Stored only after controlTaken has accepted both the control and its value.
    s.applications[id].controls[controlType] = controlValue;
    if (controlType == M_ERROR)
        g_printErrors = controlValue != M_PRINT_DISABLE;
    succeed();
}

MIL_INT MappInquire(MIL_ID application, MIL_INT inquireType, void* result)
{
    milsim::RecordedCall rec("MappInquire",
                             {milsim::integer(application), milsim::integer(inquireType), milsim::address(result)});
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    MIL_INT value = 0;
    if (!currentApplication(s, application)) {
        fail(InvalidId, "MappInquire: invalid application id %ld", long(application));
    } else if (inquireType == M_RESERVED_MEMORY) {
        // The emulator's figure. MbufAlloc2d uses the same value as the byte limit for a system's
        // buffers.
        value = MIL_INT(s.settings.reservedBytes);
        succeed();
    } else {
        refuseValue("MappInquire", "inquiry", inquireType);
    }
    // On failure the result still receives 0.
    if (result)
        *static_cast<MIL_INT*>(result) = value;
    return rec.returns(value);
}

MIL_INT MappGetError(MIL_ID application, MIL_INT errorType, void* message)
{
    milsim::RecordedCall rec("MappGetError",
                             {milsim::integer(application), milsim::integer(errorType), milsim::address(message)});
    // A refused query says why and leaves the error it would have reported in place.
    const bool badApplication = application != M_DEFAULT;
    // Only M_DEFAULT and M_GLOBAL_MESSAGE are accepted. A refusal is returned but never stored in
    // t_error.
    if (badApplication || errorType != M_GLOBAL_MESSAGE) {
        const MIL_INT value = badApplication ? application : errorType;
        if (message)
            std::snprintf(static_cast<char*>(message), M_ERROR_MESSAGE_SIZE,
                          "MappGetError: %s %ld (0x%lx) is not one the library takes",
                          badApplication ? "application" : "error type", long(value), (unsigned long)value);
        return rec.returns(MIL_INT(InvalidParameter));
    }
    // Reports the calling thread's last error. Errors from other threads are not visible here.
    if (message)
        std::snprintf(static_cast<char*>(message), M_ERROR_MESSAGE_SIZE, "%s", t_error.message.c_str());
    // 0 when the last call on this thread succeeded, unless keepLastError holds an older error.
    return rec.returns(t_error.code);
}

// ---- system ----

MIL_ID MsysAlloc(MIL_ID application, MIL_CONST_TEXT_PTR descriptor, MIL_INT deviceNumber, MIL_INT initFlag,
                 MIL_ID* systemId)
{
    milsim::RecordedCall rec("MsysAlloc",
                             {milsim::integer(application), milsim::text(descriptor), milsim::integer(deviceNumber),
                              milsim::integer(initFlag), milsim::address(systemId)});
    // Cleared first, so the caller's id is 0 on every failure path.
    if (systemId)
        *systemId = 0;
    State& s = state();
    {
        // All checks run under the lock, which is then released so the handshake, which can wait
        // up to kSettingsWaitMs, does not hold the state lock.
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!currentApplication(s, application)) {
            fail(InvalidId, "MsysAlloc: invalid application id %ld", long(application));
            return 0;
        }
        if (!sameText(descriptor, M_SYSTEM_SOLIOS)) {
            refuseText("MsysAlloc", "system", descriptor);
            return 0;
        }
        if (deviceNumber != M_DEFAULT) {
            refuseValue("MsysAlloc", "device number", deviceNumber);
            return 0;
        }
        if (initFlag != M_DEFAULT) {
            refuseValue("MsysAlloc", "init flag", initFlag);
            return 0;
        }
        // One system per process.
        if (!s.systems.empty()) {
            fail(AlreadyAllocated, "MsysAlloc: the Solios board is already allocated");
            return 0;
        }
    }
    camlinkwire::GrabberSettings settings{};
    // A second connection, kept for the board's lifetime, that carries the frames.
    int fd = connectEmulator(camlinkwire::Board, settings);
    if (fd < 0) {
        fail(NoBoard, "MsysAlloc: no Solios board found");
        return 0;
    }
    // The emulator can make system allocation fail. The connection is dropped in that case.
    if (settings.failSystem) {
        ::close(fd);
        fail(NoBoard, "MsysAlloc: the Solios board did not initialise");
        return 0;
    }
    auto board = std::make_shared<Board>();
    board->fd = fd;
    // The lambda holds its own reference to the board, so the Board stays alive while run()
    // executes.
    board->acquisition = std::thread([board] { board->run(); });
    std::lock_guard<std::mutex> lock(s.mutex);
    // The board's settings replace the ones taken at MappAlloc.
    takeSettings(s.settings, settings);
    s.systems[s.nextId] = System{currentApplication(s, application), board};
    return rec.returns(allocated(s, systemId));
}

void MsysFree(MIL_ID system)
{
    milsim::RecordedCall rec("MsysFree", {milsim::integer(system)});
    if (refusedInHook("MsysFree: called from the acquisition thread of the board"))
        return;
    State& s = state();
    std::shared_ptr<Board> board;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // fail returns void, so returning its result just ends the call.
        if (!s.systems.count(system))
            return fail(InvalidId, "MsysFree: invalid system id %ld", long(system));
        if (systemGrabbing(s, system)) {
            violation("MsysFree: a grab is still writing into the system's buffers");
            return;
        }
        board = freeSystemLocked(s, system);
    }
    // Closed after the lock is released, as in MappFree.
    closeBoard(board);
    succeed();
}

// ---- display ----

MIL_ID MdispAlloc(MIL_ID system, MIL_INT deviceNumber, MIL_CONST_TEXT_PTR format, MIL_INT initFlag,
                  MIL_ID* displayId)
{
    milsim::RecordedCall rec("MdispAlloc",
                             {milsim::integer(system), milsim::integer(deviceNumber), milsim::text(format),
                              milsim::integer(initFlag), milsim::address(displayId)});
    if (displayId)
        *displayId = 0;
    MIL_ID id = 0;
    // The checks run inside onObject, so the system id is validated before them.
    onObject(&State::systems, system, "MdispAlloc", [&](State& s, System&) {
        if (deviceNumber != M_DEFAULT)
            return refuseValue("MdispAlloc", "device number", deviceNumber);
        if (!sameText(format, M_DISPLAY_DEFAULT_FORMAT))
            return refuseText("MdispAlloc", "format", format);
        if (initFlag != M_WINDOWED)
            return refuseValue("MdispAlloc", "init flag", initFlag);
        // The zoom starts at 1 and no buffer is selected.
        s.displays[s.nextId] = Display{system, 0, 1, 1, {}};
        id = allocated(s, displayId);
    });
    return rec.returns(id);
}

void MdispFree(MIL_ID display)
{
    milsim::RecordedCall rec("MdispFree", {milsim::integer(display)});
    onObject(&State::displays, display, "MdispFree", [&](State& s, Display&) {
        s.displays.erase(display);
        succeed();
    });
}

void MdispZoom(MIL_ID display, MIL_DOUBLE xFactor, MIL_DOUBLE yFactor)
{
    milsim::RecordedCall rec("MdispZoom", {milsim::integer(display), milsim::number(xFactor), milsim::number(yFactor)});
    onObject(&State::displays, display, "MdispZoom", [&](State&, Display& d) {
        // Written as negations so that NaN factors fail too.
        if (!(xFactor > 0) || !(yFactor > 0))
            return fail(InvalidParameter, "MdispZoom: zoom factors must be above 0");
        d.zoomX = xFactor;
        d.zoomY = yFactor;
        succeed();
    });
}

void MdispControlInt64(MIL_ID display, MIL_INT controlType, MIL_INT controlValue)
{
    milsim::RecordedCall rec("MdispControlInt64",
                             {milsim::integer(display), milsim::integer(controlType), milsim::integer(controlValue)});
    onObject(&State::displays, display, "MdispControlInt64", [&](State&, Display& d) {
        if (!controlTaken("MdispControlInt64", kDisplayControls, controlType, controlValue))
            return;
        d.controls[controlType] = controlValue;
        succeed();
    });
}

void MdispSelect(MIL_ID display, MIL_ID buffer)
{
    milsim::RecordedCall rec("MdispSelect", {milsim::integer(display), milsim::integer(buffer)});
    onObject(&State::displays, display, "MdispSelect", [&](State& s, Display& d) {
        // 0 deselects. Any existing buffer may be selected, whatever system it belongs to.
        if (buffer != 0 && !s.buffers.count(buffer))
            return fail(InvalidId, "MdispSelect: invalid buffer id %ld", long(buffer));
        d.selected = buffer;
        succeed();
    });
}

// ---- digitizer ----

MIL_ID MdigAlloc(MIL_ID system, MIL_INT deviceNumber, MIL_CONST_TEXT_PTR dataFormat, MIL_INT initFlag,
                 MIL_ID* digitizerId)
{
    milsim::RecordedCall rec("MdigAlloc",
                             {milsim::integer(system), milsim::integer(deviceNumber), milsim::text(dataFormat),
                              milsim::integer(initFlag), milsim::address(digitizerId)});
    if (digitizerId)
        *digitizerId = 0;
    MIL_ID id = 0;
    onObject(&State::systems, system, "MdigAlloc", [&](State& s, System& sys) {
        if (deviceNumber != M_DEFAULT)
            return refuseValue("MdigAlloc", "device number", deviceNumber);
        if (initFlag != M_DEFAULT)
            return refuseValue("MdigAlloc", "init flag", initFlag);
        // Only device 0 exists, so a system has at most one digitizer.
        const MIL_INT device = 0;
        for (auto& [other, d] : s.digitizers)
            if (d.system == system && d.device == device)
                return fail(AlreadyAllocated, "MdigAlloc: digitizer %ld is already allocated", long(device));
        CameraDescription camera;
        std::string why;
        // A null format fails without reading any file, and its message then gives no reason text.
        if (!dataFormat || !readDcf(dataFormat, camera, why))
            return fail(DcfError, "MdigAlloc: %s (%s)", why.c_str(), dataFormat ? dataFormat : "null");
        // The camera's frame size comes from the DCF. The grab window starts as the whole frame
        // with zero offsets.
        Digitizer& d = s.digitizers[s.nextId] = Digitizer{
            system, device, camera.sizeX, camera.sizeY, camera.bits, camera.twoPixelsPerClock, {}, false, {}};
        d.controls[M_SOURCE_SIZE_X] = camera.sizeX;
        d.controls[M_SOURCE_SIZE_Y] = camera.sizeY;
        d.controls[M_SOURCE_OFFSET_X] = 0;
        d.controls[M_SOURCE_OFFSET_Y] = 0;
        {
            std::lock_guard<std::mutex> grabLock(sys.board->grabMutex);
            // The board's grab entry takes the same id that allocated() returns below.
            sys.board->digitizers[s.nextId] = DigitizerGrab{};
        }
        id = allocated(s, digitizerId);
    });
    return rec.returns(id);
}

void MdigFree(MIL_ID digitizer)
{
    milsim::RecordedCall rec("MdigFree", {milsim::integer(digitizer)});
    onObject(&State::digitizers, digitizer, "MdigFree", [&](State& s, Digitizer& d) {
        // A digitizer with a running grab cannot be freed; the stop must come first.
        if (d.grabbing)
            return violation("MdigFree: the digitizer is still grabbing");
        forgetDigitizerLocked(s, digitizer);
        succeed();
    });
}

void MdigControlInt64(MIL_ID digitizer, MIL_INT controlType, MIL_INT controlValue)
{
    milsim::RecordedCall rec("MdigControlInt64",
                             {milsim::integer(digitizer), milsim::integer(controlType), milsim::integer(controlValue)});
    onObject(&State::digitizers, digitizer, "MdigControlInt64", [&](State&, Digitizer& d) {
        if (!controlTaken("MdigControlInt64", kDigitizerControls, controlType, controlValue))
            return;
        // The window controls are captured into the grab at M_START, so they may not change while
        // grabbing. The other controls may.
        const bool window = controlType == M_SOURCE_SIZE_X || controlType == M_SOURCE_SIZE_Y ||
                            controlType == M_SOURCE_OFFSET_X || controlType == M_SOURCE_OFFSET_Y;
        if (window && d.grabbing)
            return fail(BusyGrabbing, "MdigControlInt64: the grab window cannot change while grabbing");
        d.controls[controlType] = controlValue;
        succeed();
    });
}

MIL_INT MdigInquire(MIL_ID digitizer, MIL_INT inquireType, void* result)
{
    milsim::RecordedCall rec("MdigInquire",
                             {milsim::integer(digitizer), milsim::integer(inquireType), milsim::address(result)});
    return rec.returns(inquire(&State::digitizers, digitizer, "MdigInquire", result, [&](Digitizer& d, MIL_INT& value) {
        if (!oneOf(kDigitizerInquiries, inquireType))
            return refuseValue("MdigInquire", "inquiry", inquireType), false;
        // Example: a DCF with INFO_PIXEL_DEPTH 12 makes M_TYPE report 12.
        if (inquireType == M_SIZE_X || inquireType == M_SIZE_Y || inquireType == M_TYPE)
            value = inquireType == M_SIZE_X ? d.sizeX : inquireType == M_SIZE_Y ? d.sizeY : d.bits;
        else
            value = d.controls[inquireType];
        return true;
    }));
}

void MdigHookFunction(MIL_ID digitizer, MIL_INT hookType, MIL_DIG_HOOK_FUNCTION_PTR hookFunction, void* userData)
{
    milsim::RecordedCall rec("MdigHookFunction", {milsim::integer(digitizer), milsim::integer(hookType),
                                                  milsim::hook(hookFunction), milsim::address(userData)});
    std::shared_ptr<Board> removedFrom;
    onObject(&State::digitizers, digitizer, "MdigHookFunction", [&](State& s, Digitizer& d) {
        // Only grab-start hooks are taken here, added or removed with M_UNHOOK. The frame hook
        // comes with MdigProcess.
        if (hookType != M_GRAB_START && hookType != M_GRAB_START + M_UNHOOK)
            return refuseValue("MdigHookFunction", "hook type", hookType);
        if (!hookFunction)
            return fail(InvalidParameter, "MdigHookFunction: no hook function");
        const std::shared_ptr<Board>& board = s.systems.at(d.system).board;
        std::lock_guard<std::mutex> grabLock(board->grabMutex);
        // Adding the same pair twice registers it twice. One unhook removes the first match.
        auto& hooks = board->digitizers[digitizer].grabStartHooks;
        const HookRef ref{hookFunction, userData};
        auto it = std::find(hooks.begin(), hooks.end(), ref);
        if (!(hookType & M_UNHOOK)) {
            hooks.push_back(ref);
        } else if (it != hooks.end()) {
            hooks.erase(it);
            // Keeps the board so the wait below can happen after the state lock is released.
            removedFrom = board;
        } else {
            return fail(InvalidParameter, "MdigHookFunction: no such hook to remove");
        }
        succeed();
    });
    // A removed hook may be running for the frame in delivery; it runs no more once this returns.
    if (removedFrom && !t_onAcquisitionThread)
        removedFrom->waitForDelivery();
}

// Called from MdigProcess with the state lock held.
static void startGrab(State& s, MIL_ID digitizer, MIL_ID* buffers, MIL_INT count,
                      MIL_DIG_HOOK_FUNCTION_PTR hookFunction, void* userData)
{
    // The digitizer is known to exist, because MdigProcess checked it under the same lock.
    Digitizer* d = find(s.digitizers, digitizer);
    if (d->grabbing) {
        fail(BusyGrabbing, "MdigProcess: the digitizer is already grabbing");
        return;
    }
    if (!buffers || count < 1) {
        fail(InvalidParameter, "MdigProcess: no buffers to grab into");
        return;
    }
    std::vector<GrabTarget> targets;
    // Every buffer must exist, belong to the digitizer's system and carry M_GRAB. The first bad
    // one fails the call before anything has changed.
    for (MIL_INT i = 0; i < count; ++i) {
        Buffer* b = find(s.buffers, buffers[i]);
        if (!b || b->system != d->system || !(b->attribute & M_GRAB)) {
            fail(InvalidId, "MdigProcess: buffer %ld (slot %ld) is no grab buffer of this system", long(buffers[i]),
                 long(i));
            return;
        }
        targets.push_back(GrabTarget{buffers[i], b->data, b->sizeX, b->sizeY, b->bits});
    }
    // State changes happen only after every check has passed.
    d->grabbing = true;
    d->grabBuffers.assign(buffers, buffers + count);
    // Counted once per listing, so a buffer named twice has inGrab 2 until the stop.
    for (MIL_ID id : d->grabBuffers)
        ++s.buffers.at(id).inGrab;
    Board& board = *s.systems.at(d->system).board;
    // The grab mutex is taken while the state lock is held, in the same order as elsewhere.
    std::lock_guard<std::mutex> grabLock(board.grabMutex);
    DigitizerGrab& g = board.digitizers[digitizer];
    g.targets = std::move(targets);
    g.frameHook = HookRef{hookFunction, userData};
    g.next = 0;
    // The window is captured now. The acquisition thread never reads the digitizer's controls.
    g.window = GrabWindow{d->controls[M_SOURCE_SIZE_X], d->controls[M_SOURCE_SIZE_Y], d->controls[M_SOURCE_OFFSET_X],
                          d->controls[M_SOURCE_OFFSET_Y], d->twoPixelsPerClock};
    g.active = true;
    succeed();
}

void MdigProcess(MIL_ID digitizer, MIL_ID* buffers, MIL_INT count, MIL_INT operation, MIL_INT operationFlag,
                 MIL_DIG_HOOK_FUNCTION_PTR hookFunction, void* userData)
{
    milsim::RecordedCall rec("MdigProcess",
                             {milsim::integer(digitizer), milsim::address(buffers), milsim::integer(count),
                              milsim::integer(operation), milsim::integer(operationFlag), milsim::hook(hookFunction),
                              milsim::address(userData)});
    if (refusedInHook("MdigProcess: a grab cannot be started or stopped from a hook"))
        return;
    // Continuous grabbing is started asynchronously and stopped with the default flag.
    if (operation != M_START && operation != M_STOP)
        return refuseValue("MdigProcess", "operation", operation);
    // Example: M_START needs M_ASYNCHRONOUS and M_STOP needs M_DEFAULT. Any other pairing is
    // refused.
    if (operationFlag != (operation == M_START ? M_ASYNCHRONOUS : M_DEFAULT))
        return refuseValue("MdigProcess", "operation flag", operationFlag);
    State& s = state();
    // A unique_lock, because the stop path has to release it while it waits.
    std::unique_lock<std::mutex> lock(s.mutex);
    Digitizer* d = find(s.digitizers, digitizer);
    if (!d) {
        fail(InvalidId, "MdigProcess: invalid digitizer id %ld", long(digitizer));
        return;
    }
    if (operation == M_START) {
        startGrab(s, digitizer, buffers, count, hookFunction, userData);
        return;
    }
    if (!d->grabbing) {
        fail(InvalidParameter, "MdigProcess: the digitizer is not grabbing");
        return;
    }
    // The stop must list the same ids, in the same order, as the start.
    if (!buffers || count != MIL_INT(d->grabBuffers.size()) ||
        !std::equal(d->grabBuffers.begin(), d->grabBuffers.end(), buffers)) {
        fail(InvalidParameter, "MdigProcess: the stop names %ld buffers other than the %ld of the grab", long(count),
             long(d->grabBuffers.size()));
        return;
    }
    // This copy of the board pointer keeps the board valid after the lock is released.
    std::shared_ptr<Board> board = s.systems.at(d->system).board;
    // Released because the frame in delivery may run hooks that take the state lock. Waiting while
    // holding it would never end.
    lock.unlock();
    {
        std::lock_guard<std::mutex> grabLock(board->grabMutex);
        // From here on, no new frame reaches this digitizer.
        board->digitizers[digitizer].active = false;
        board->digitizers[digitizer].targets.clear();
    }
    board->waitForDelivery(); // a frame in delivery may still run its hooks; none runs after it
    lock.lock();
    // Looked up again, since the state may have changed while it was unlocked.
    if ((d = find(s.digitizers, digitizer))) {
        for (MIL_ID id : d->grabBuffers)
            --s.buffers.at(id).inGrab;
        d->grabBuffers.clear();
        d->grabbing = false;
    }
    succeed();
}

MIL_INT MdigGetHookInfo(MIL_ID eventId, MIL_INT infoType, void* result)
{
    milsim::RecordedCall rec("MdigGetHookInfo",
                             {milsim::integer(eventId), milsim::integer(infoType), milsim::address(result)});
    MIL_INT value = 0;
    // Valid only inside the frame hook on the acquisition thread, for the event that hook was
    // given.
    if (eventId == 0 || eventId != t_currentEvent) {
        fail(InvalidId, "MdigGetHookInfo: event %ld is not the frame being delivered", long(eventId));
    } else if (infoType != M_MODIFIED_BUFFER_ID) {
        refuseValue("MdigGetHookInfo", "information", infoType);
    } else {
        value = t_currentEventBuffer;
        succeed();
    }
    // Written as a MIL_ID; 0 on failure.
    if (result)
        *static_cast<MIL_ID*>(result) = value;
    return rec.returns(value);
}

// ---- buffers ----

MIL_ID MbufAlloc2d(MIL_ID system, MIL_INT sizeX, MIL_INT sizeY, MIL_INT type, MIL_INT attribute, MIL_ID* bufferId)
{
    milsim::RecordedCall rec("MbufAlloc2d",
                             {milsim::integer(system), milsim::integer(sizeX), milsim::integer(sizeY),
                              milsim::integer(type), milsim::integer(attribute), milsim::address(bufferId)});
    if (bufferId)
        *bufferId = 0;
    MIL_ID id = 0;
    onObject(&State::systems, system, "MbufAlloc2d", [&](State& s, System&) {
        if (attribute != M_GRAB_BUFFER_ATTRIBUTES)
            return refuseValue("MbufAlloc2d", "attribute", attribute);
        // The type gives the bits per pixel, and only 8 or 16 is accepted.
        if (type != 8 && type != 16)
            return refuseValue("MbufAlloc2d", "type", type);
        if (sizeX < 1 || sizeX > 65536 || sizeY < 1 || sizeY > 65536)
            return fail(InvalidParameter, "MbufAlloc2d: invalid size %ldx%ld", long(sizeX), long(sizeY));
        // Example: 1024 by 1024 at type 16 needs 2097152 bytes.
        const uint64_t bytes = uint64_t(sizeX) * uint64_t(sizeY) * uint64_t(type / 8);
        uint64_t used = 0, count = 0;
        for (auto& [other, b] : s.buffers)
            if (b.system == system) {
                used += b.bytes;
                ++count;
            }
        // A maxBuffers of 0 sets no limit on the count. The byte limit always applies, so with
        // reservedBytes at 0 no buffer fits.
        if ((s.settings.maxBuffers && count >= s.settings.maxBuffers) || used + bytes > s.settings.reservedBytes)
            return fail(NotEnoughMemory, "MbufAlloc2d: not enough reserved memory for buffer %lu (%lu bytes)",
                        (unsigned long)(count + 1), (unsigned long)bytes);
        // calloc zeroes the pixels.
        uint8_t* data = static_cast<uint8_t*>(std::calloc(size_t(bytes), 1));
        if (!data)
            return fail(NotEnoughMemory, "MbufAlloc2d: out of host memory");
        s.buffers[s.nextId] = Buffer{system, sizeX, sizeY, int(type), attribute, bytes, data, 0, {}};
        id = allocated(s, bufferId);
    });
    return rec.returns(id);
}

void MbufFree(MIL_ID buffer)
{
    milsim::RecordedCall rec("MbufFree", {milsim::integer(buffer)});
    onObject(&State::buffers, buffer, "MbufFree", [&](State& s, Buffer& b) {
        // A buffer listed by a running grab cannot be freed.
        if (b.inGrab)
            return violation("MbufFree: a grab is still writing into the buffer");
        freeBufferLocked(s, buffer);
        succeed();
    });
}

void MbufClearDouble(MIL_ID buffer, MIL_DOUBLE color)
{
    milsim::RecordedCall rec("MbufClearDouble", {milsim::integer(buffer), milsim::number(color)});
    onObject(&State::buffers, buffer, "MbufClearDouble", [&](State&, Buffer& b) {
        if (b.inGrab)
            return violation("MbufClearDouble: a grab is writing into the buffer");
        const double top = b.bits > 8 ? 65535.0 : 255.0;
        // Example: 300 on an 8-bit buffer clears to 255 and -5 clears to 0. The integer conversion
        // cuts off fractions.
        const double v = color == M_COLOR_BLACK ? 0.0 : std::min(std::max(color, 0.0), top);
        const uint64_t pixels = uint64_t(b.sizeX) * uint64_t(b.sizeY);
        if (b.bits > 8)
            std::fill_n(reinterpret_cast<uint16_t*>(b.data), pixels, uint16_t(v));
        else
            std::memset(b.data, int(v), size_t(pixels));
        succeed();
    });
}

MIL_INT MbufInquire(MIL_ID buffer, MIL_INT inquireType, void* result)
{
    milsim::RecordedCall rec("MbufInquire",
                             {milsim::integer(buffer), milsim::integer(inquireType), milsim::address(result)});
    return rec.returns(inquire(&State::buffers, buffer, "MbufInquire", result, [&](Buffer& b, MIL_INT& value) {
        if (inquireType != M_HOST_ADDRESS)
            return refuseValue("MbufInquire", "inquiry", inquireType), false;
        // The pixel memory's address as an integer. It is valid until MbufFree.
        value = MIL_INT(reinterpret_cast<intptr_t>(b.data));
        return true;
    }));
}

void MbufControlInt64(MIL_ID buffer, MIL_INT controlType, MIL_INT controlValue)
{
    milsim::RecordedCall rec("MbufControlInt64",
                             {milsim::integer(buffer), milsim::integer(controlType), milsim::integer(controlValue)});
    onObject(&State::buffers, buffer, "MbufControlInt64", [&](State&, Buffer& b) {
        if (!controlTaken("MbufControlInt64", kBufferControls, controlType, controlValue))
            return;
        b.controls[controlType] = controlValue;
        succeed();
    });
}

void MbufSave(MIL_CONST_TEXT_PTR fileName, MIL_ID buffer)
{
    milsim::RecordedCall rec("MbufSave", {milsim::text(fileName), milsim::integer(buffer)});
    onObject(&State::buffers, buffer, "MbufSave", [&](State&, Buffer& b) {
        // Only TIFF names are accepted, in any letter case.
        if (!fileName || !(hasSuffix(fileName, ".tif") || hasSuffix(fileName, ".tiff")))
            return fail(FileError, "MbufSave: no file format for the name %s", fileName ? fileName : "null");
        std::string why;
        if (!saveTiff(fileName, b, why))
            return fail(FileError, "MbufSave: %s: %s", fileName, why.c_str());
        succeed();
    });
}

// ---- test view ----

MIL_INT milsim_violations(void) { return g_violations.load(); }

// The number of digitizers with a grab running.
MIL_INT milsim_running_grabs(void)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    MIL_INT n = 0;
    for (auto& [id, d] : s.digitizers)
        n += d.grabbing;
    return n;
}

// The total of objects of every kind that are still allocated.
MIL_INT milsim_live_objects(void)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return MIL_INT(s.applications.size() + s.systems.size() + s.displays.size() + s.digitizers.size() +
                   s.buffers.size());
}

MIL_INT milsim_frames_dropped(void) { return g_framesDropped.load(); }

MIL_ID milsim_selected_buffer(MIL_ID display)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Returns 0 for an unknown display as well as for one with no buffer selected.
    Display* d = find(s.displays, display);
    return d ? d->selected : 0;
}

} // extern "C"
