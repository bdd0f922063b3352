// The MIL objects the card-access library allocates (application, system,
// display, buffers), the errors of every call, and the test view (milsim.h).
#include "milstate.h"

#include "callrecord.h"
#include "milsim.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace milsim {

// ---- errors ----

namespace {

// Holds one thread's last error; a code of NoError with an empty message means no call on this
// thread has failed since it was last cleared.
struct CallError {
    MIL_INT code = NoError;
    std::string message;
};
// Kept per thread, so MappGetError on one thread reports only failures of calls made on that same
// thread.
thread_local CallError t_error;

// Counts calls that were refused because a grab was still writing into the memory they would
// touch; milsim_violations reads it.
std::atomic<MIL_INT> g_violations{0};
// Decides whether fail also echoes each error to stderr; MappAlloc turns it on again, and
// MappControl with M_ERROR sets it.
std::atomic<bool> g_printErrors{true};
// The error query keeps reporting the last error until another replaces it,
// as the vendor library's query of the last error does.
std::atomic<bool> g_keepLastError{false};

// The board's settings, as the emulator gives them at each allocation (state mutex held).
void takeSettings(camlinkwire::GrabberSettings& current, const camlinkwire::GrabberSettings& given)
{
    // The whole settings block is replaced, so a field left out by the emulator takes the value it
    // was given, not the one from the previous allocation.
    current = given;
    g_keepLastError = given.keepLastError != 0;
}

} // namespace

// Clears this thread's error after a successful call, unless keep-last-error is set; then an
// earlier failure stays reported across later successful calls.
void succeed()
{
    if (!g_keepLastError.load(std::memory_order_relaxed))
        t_error = CallError{};
}

// Formats the message into a fixed buffer and stores it with the code as this thread's error;
// vsnprintf cuts longer text to M_ERROR_MESSAGE_SIZE - 1 characters.
void fail(MIL_INT code, const char* format, ...)
{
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

// Reported to the caller as BusyGrabbing, and also counted so tests can see that the program broke
// the grab rule.
void violation(const char* what)
{
    g_violations.fetch_add(1);
    fail(BusyGrabbing, "%s", what);
}

// ---- values the library takes ----

void refuseValue(const char* call, const char* what, MIL_INT value)
{
    // The value is printed both in decimal and in hex, so flag constants can be read from the
    // message, for example 8 (0x8).
    fail(InvalidParameter, "%s: %s %ld (0x%lx) is not one the library takes", call, what, long(value),
         (unsigned long)value);
}

void refuseText(const char* call, const char* what, const char* text)
{
    // A null text is printed as "(null)" so that %s is never handed a null pointer.
    fail(InvalidParameter, "%s: %s \"%s\" is not one the library takes", call, what, text ? text : "(null)");
}

// ---- objects ----

State& state()
{
    static State* s = new State; // never destroyed: hooks may run while the process exits
    return *s;
}

namespace {

// Resolves the id a caller gave to a live application id, or 0 when there is none; M_DEFAULT picks
// the first entry of the map, which is the only one because MappAlloc allows one application.
MIL_ID currentApplication(State& s, MIL_ID id)
{
    if (id == M_DEFAULT)
        return s.applications.empty() ? 0 : s.applications.begin()->first;
    return s.applications.count(id) ? id : 0;
}

} // namespace

// Ids come from one counter shared by every kind of object, so no two live objects share an id.
// The caller must insert the new object under s.nextId before calling, because the counter is
// advanced here.
MIL_ID allocated(State& s, MIL_ID* out)
{
    const MIL_ID id = s.nextId++;
    if (out)
        *out = id;
    succeed();
    return id;
}

// ---- freeing (state mutex held) ----

void forgetDigitizerLocked(State& s, MIL_ID id)
{
    // at() throws when the id is missing, so callers must pass a digitizer that exists and whose
    // system still exists.
    Digitizer& d = s.digitizers.at(id);
    System& sys = s.systems.at(d.system);
    {
        // The board's grab mutex is taken inside the state mutex, so the board's own list is
        // changed only while no other holder of grabMutex is using it.
        std::lock_guard<std::mutex> lock(sys.board->grabMutex);
        sys.board->digitizers.erase(id);
    }
    // The board's entry is removed first and the state's entry second, so the Digitizer is still
    // reachable while the board lock is held.
    s.digitizers.erase(id);
}

namespace {

void freeBufferLocked(State& s, MIL_ID id)
{
    // Any display showing this buffer is reset to 0, meaning nothing selected, so no display keeps
    // an id that is about to be reused for nothing.
    Buffer& b = s.buffers.at(id);
    for (auto& [did, d] : s.displays)
        if (d.selected == id)
            d.selected = 0;
    std::free(b.data);
    s.buffers.erase(id);
}

// True if any digitizer allocated on this system has a grab running.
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
    // Ids are gathered before freeing, because freeing erases entries from the map being walked.
    // Buffers go first, then digitizers, then displays.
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
    // erase returns the next iterator, so entries can be removed while walking the map.
    for (auto it = s.displays.begin(); it != s.displays.end();)
        it = it->second.system == id ? s.displays.erase(it) : std::next(it);
    // The shared pointer is copied before the System entry is erased, so the board stays alive for
    // the caller to close.
    auto board = s.systems.at(id).board;
    s.systems.erase(id);
    return board;
}

} // namespace

} // namespace milsim

using namespace milsim;

extern "C" {

// ---- application ----

MIL_ID MappAlloc(MIL_CONST_TEXT_PTR serverName, MIL_INT initFlag, MIL_ID* applicationId)
{
    // Records the call and its arguments; rec.returns also records the value handed back.
    milsim::RecordedCall rec("MappAlloc",
                             {milsim::text(serverName), milsim::integer(initFlag), milsim::address(applicationId)});
    // The output id is cleared first, so every refused path leaves 0 in it.
    if (applicationId)
        *applicationId = 0;
    // Only a null server name is accepted; any name at all is refused.
    if (serverName) {
        refuseText("MappAlloc", "server", serverName);
        return 0;
    }
    if (initFlag != M_DEFAULT) {
        refuseValue("MappAlloc", "init flag", initFlag);
        return 0;
    }
    // The emulator is contacted only to read its settings, and the connection is closed at once.
    // If it cannot be reached, the previous settings stay in force.
    camlinkwire::GrabberSettings settings{};
    int fd = connectEmulator(camlinkwire::ApplicationProbe, settings);
    if (fd >= 0)
        ::close(fd);
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (fd >= 0)
        takeSettings(s.settings, settings);
    // A process may hold one application at a time; a second MappAlloc fails until MappFree.
    if (!s.applications.empty()) {
        fail(AlreadyAllocated, "MappAlloc: this process already has a MIL application");
        return 0;
    }
    if (fd >= 0 && settings.failApplication) {
        fail(NotEnoughMemory, "MappAlloc: the MIL application could not be initialised");
        return 0;
    }
    // The entry is inserted under s.nextId, which allocated then hands out as the new id.
    s.applications[s.nextId] = Application{};
    // A new application always prints errors again, even if the previous one had switched printing
    // off.
    g_printErrors = true;
    return rec.returns(allocated(s, applicationId));
}

void MappFree(MIL_ID application)
{
    milsim::RecordedCall rec("MappFree", {milsim::integer(application)});
    // Refused when called from the board's acquisition thread, because closing the board would
    // then happen inside that thread's own hook.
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
        // Any running grab, on any system, stops the free before anything is released.
        for (auto& [id, d] : s.digitizers)
            if (d.grabbing) {
                violation("MappFree: a grab is still writing into the application's buffers");
                return;
            }
        std::vector<MIL_ID> systems;
        for (auto& [id, sys] : s.systems)
            if (sys.application == application)
                systems.push_back(id);
        for (MIL_ID id : systems)
            boards.push_back(freeSystemLocked(s, id));
        s.applications.erase(application);
    }
    // Boards are closed only after the state lock is released, because their threads may be inside
    // a hook that is waiting for that lock.
    for (auto& board : boards)
        closeBoard(board);
    succeed();
}

void MappControl(MIL_ID application, MIL_INT controlType, MIL_INT controlValue)
{
    milsim::RecordedCall rec(
        "MappControl", {milsim::integer(application), milsim::integer(controlType), milsim::integer(controlValue)});
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The state mutex is held across the lookup and the store, so the application cannot be freed
    // in between.
    MIL_ID id = currentApplication(s, application);
    if (!id) {
        fail(InvalidId, "MappControl: no application");
        return;
    }
    // When controlTaken refuses the pair, the call returns without storing anything.
    if (!controlTaken("MappControl", kApplicationControls, controlType, controlValue))
        return;
    s.applications[id].controls[controlType] = controlValue;
    // Any M_ERROR value other than M_PRINT_DISABLE turns printing back on.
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
    // On every failure the result still gets 0, because value stays at its initial 0.
    if (!currentApplication(s, application)) {
        fail(InvalidId, "MappInquire: invalid application id %ld", long(application));
    } else if (inquireType == M_RESERVED_MEMORY) {
        // The reserved size comes from the emulator's settings, and it is the same budget
        // MbufAlloc2d charges buffers against.
        value = MIL_INT(s.settings.reservedBytes);
        succeed();
    } else {
        refuseValue("MappInquire", "inquiry", inquireType);
    }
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
    // Only M_DEFAULT and M_GLOBAL_MESSAGE are accepted. For example, MappGetError(5,
    // M_GLOBAL_MESSAGE, buf) writes "application 5 (0x5) …" and returns InvalidParameter without
    // calling fail.
    if (badApplication || errorType != M_GLOBAL_MESSAGE) {
        const MIL_INT value = badApplication ? application : errorType;
        if (message)
            std::snprintf(static_cast<char*>(message), M_ERROR_MESSAGE_SIZE,
                          "MappGetError: %s %ld (0x%lx) is not one the library takes",
                          badApplication ? "application" : "error type", long(value), (unsigned long)value);
        return rec.returns(MIL_INT(InvalidParameter));
    }
    // The caller's buffer must hold M_ERROR_MESSAGE_SIZE bytes. Reading the error does not clear
    // it.
    if (message)
        std::snprintf(static_cast<char*>(message), M_ERROR_MESSAGE_SIZE, "%s", t_error.message.c_str());
    return rec.returns(t_error.code);
}

// ---- system ----

MIL_ID MsysAlloc(MIL_ID application, MIL_CONST_TEXT_PTR descriptor, MIL_INT deviceNumber, MIL_INT initFlag,
                 MIL_ID* systemId)
{
    milsim::RecordedCall rec("MsysAlloc",
                             {milsim::integer(application), milsim::text(descriptor), milsim::integer(deviceNumber),
                              milsim::integer(initFlag), milsim::address(systemId)});
    if (systemId)
        *systemId = 0;
    State& s = state();
    {
        // The checks run under the lock, which is then released so the connection to the emulator
        // is made without holding the state mutex.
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
        // Only one system may exist at a time.
        if (!s.systems.empty()) {
            fail(AlreadyAllocated, "MsysAlloc: the Solios board is already allocated");
            return 0;
        }
    }
    camlinkwire::GrabberSettings settings{};
    int fd = connectEmulator(camlinkwire::Board, settings);
    if (fd < 0) {
        fail(NoBoard, "MsysAlloc: no Solios board found");
        return 0;
    }
    // When the emulator asks for the system to fail, its socket is closed before reporting
    // NoBoard, so nothing is left open.
    if (settings.failSystem) {
        ::close(fd);
        fail(NoBoard, "MsysAlloc: the Solios board did not initialise");
        return 0;
    }
    auto board = std::make_shared<Board>();
    board->fd = fd;
    // The thread holds its own copy of the shared pointer, so the Board lives at least as long as
    // its acquisition thread.
    board->acquisition = std::thread([board] { board->run(); });
    std::lock_guard<std::mutex> lock(s.mutex);
    takeSettings(s.settings, settings);
    // The application is resolved again, so M_DEFAULT is stored as the real application id that
    // MappFree later matches against.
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
        if (!s.systems.count(system))
            return fail(InvalidId, "MsysFree: invalid system id %ld", long(system));
        // A running grab on this system refuses the free and counts as a violation; nothing is
        // released.
        if (systemGrabbing(s, system)) {
            violation("MsysFree: a grab is still writing into the system's buffers");
            return;
        }
        board = freeSystemLocked(s, system);
    }
    // The board is closed outside the state lock, as in MappFree.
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
    // The checks run in onObject's callback, which is handed the state and this system. Only
    // M_DEFAULT device, the default format and M_WINDOWED are accepted.
    onObject(&State::systems, system, "MdispAlloc", [&](State& s, System&) {
        if (deviceNumber != M_DEFAULT)
            return refuseValue("MdispAlloc", "device number", deviceNumber);
        if (!sameText(format, M_DISPLAY_DEFAULT_FORMAT))
            return refuseText("MdispAlloc", "format", format);
        if (initFlag != M_WINDOWED)
            return refuseValue("MdispAlloc", "init flag", initFlag);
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
        // Written as !(x > 0) so that NaN is refused along with 0 and negative values.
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
        // Buffer 0 is accepted and clears the selection; any other id must name a live buffer.
        if (buffer != 0 && !s.buffers.count(buffer))
            return fail(InvalidId, "MdispSelect: invalid buffer id %ld", long(buffer));
        d.selected = buffer;
        succeed();
    });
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
        // Only grab-buffer attributes are taken, and the type is a bit depth of 8 or 16.
        if (attribute != M_GRAB_BUFFER_ATTRIBUTES)
            return refuseValue("MbufAlloc2d", "attribute", attribute);
        if (type != 8 && type != 16)
            return refuseValue("MbufAlloc2d", "type", type);
        // Each side must be 1 to 65536, so the byte count below fits easily in 64 bits.
        if (sizeX < 1 || sizeX > 65536 || sizeY < 1 || sizeY > 65536)
            return fail(InvalidParameter, "MbufAlloc2d: invalid size %ldx%ld", long(sizeX), long(sizeY));
        // Example: 2048 x 1024 at type 16 gives 2048 * 1024 * 2 = 4194304 bytes.
        const uint64_t bytes = uint64_t(sizeX) * uint64_t(sizeY) * uint64_t(type / 8);
        uint64_t used = 0, count = 0;
        for (auto& [other, b] : s.buffers)
            if (b.system == system) {
                used += b.bytes;
                ++count;
            }
        // A maxBuffers of 0 means no count limit. The bytes of this system's buffers must stay
        // within reservedBytes; with 8 MiB reserved, two 4194304-byte buffers fit exactly and a
        // third is refused.
        if ((s.settings.maxBuffers && count >= s.settings.maxBuffers) || used + bytes > s.settings.reservedBytes)
            return fail(NotEnoughMemory, "MbufAlloc2d: not enough reserved memory for buffer %lu (%lu bytes)",
                        (unsigned long)(count + 1), (unsigned long)bytes);
        // calloc zeroes the pixels, so a new buffer reads as black.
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
        // A buffer a grab is writing into cannot be freed; the refusal is counted as a violation.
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
        // Colors are clamped to the pixel range; for example, 300 on an 8-bit buffer becomes 255
        // and -5 becomes 0. M_COLOR_BLACK is treated as 0.
        const double top = b.bits > 8 ? 65535.0 : 255.0;
        const double v = color == M_COLOR_BLACK ? 0.0 : std::min(std::max(color, 0.0), top);
        const uint64_t pixels = uint64_t(b.sizeX) * uint64_t(b.sizeY);
        // 16-bit buffers are filled one word at a time; memset would only repeat a single byte.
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
    // Only M_HOST_ADDRESS is answered, with the pixel pointer as an integer; the comma expression
    // reports the refusal and then returns false.
    return rec.returns(inquire(&State::buffers, buffer, "MbufInquire", result, [&](Buffer& b, MIL_INT& value) {
        if (inquireType != M_HOST_ADDRESS)
            return refuseValue("MbufInquire", "inquiry", inquireType), false;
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
        // The suffix test ignores case, so "A.TIF" is accepted; a null name fails with FileError.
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

// Each digitizer with a grab running adds 1, because the bool converts to 0 or 1.
MIL_INT milsim_running_grabs(void)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    MIL_INT n = 0;
    for (auto& [id, d] : s.digitizers)
        n += d.grabbing;
    return n;
}

// Sums every kind of live object, so 0 means everything was freed.
MIL_INT milsim_live_objects(void)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return MIL_INT(s.applications.size() + s.systems.size() + s.displays.size() + s.digitizers.size() +
                   s.buffers.size());
}

MIL_INT milsim_frames_dropped(void) { return g_framesDropped.load(); }

// Returns 0 for an unknown display as well as for one with nothing selected.
MIL_ID milsim_selected_buffer(MIL_ID display)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    Display* d = find(s.displays, display);
    return d ? d->selected : 0;
}

} // extern "C"
