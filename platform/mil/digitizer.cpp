// The board and its digitizer: the board's cable to the card emulator, its
// acquisition thread, which delivers each frame into the buffers of the
// grabbing digitizers and runs their hooks, and the digitizer calls.
#include "milstate.h"

#include "callrecord.h"
#include "emulatorsocket.h"

#include <sys/socket.h>
#include <unistd.h>

namespace milsim {

// Counts frames the board received while no digitizer on it was grabbing; one count per frame,
// shared by all boards.
std::atomic<MIL_INT> g_framesDropped{0};

namespace {

// How long connectEmulator waits for the Settings reply after sending Hello.
constexpr int kSettingsWaitMs = 5000;

// Set only by Board::run, so it is true only on an acquisition thread, where the hooks run.
thread_local bool t_onAcquisitionThread = false;
// The event and target buffer of the frame hook this thread is running now; MdigGetHookInfo
// accepts only this event.
thread_local MIL_ID t_currentEvent = 0;
thread_local MIL_ID t_currentEventBuffer = 0;
// Event ids start at 1 so that 0 never names an event; all boards draw from this one counter.
std::atomic<MIL_ID> g_nextEvent{1};

} // namespace

// ---- calls from a hook ----

bool refusedInHook(const char* what)
{
    // Off the acquisition thread this returns false and reports nothing.
    if (!t_onAcquisitionThread)
        return false;
    violation(what);
    return true;
}

// ---- wire ----

int connectEmulator(camlinkwire::Role role, camlinkwire::GrabberSettings& settings)
{
    int fd = standin::connectEmulator(camlinkwire::kSocketName);
    if (fd < 0)
        return -1;
    // The reply must be a Settings header whose payload is exactly one GrabberSettings; any other
    // reply, a timeout or a short read closes the socket, so the caller owns the descriptor only
    // on success.
    camlinkwire::Header hello{camlinkwire::Hello, role, 0, 0, 0, 0};
    camlinkwire::Header reply{};
    if (!standin::sendAll(fd, &hello, sizeof hello) || !standin::waitReadable(fd, kSettingsWaitMs) ||
        !standin::recvAll(fd, &reply, sizeof reply) || reply.type != camlinkwire::Settings ||
        reply.length != sizeof settings || !standin::recvAll(fd, &settings, sizeof settings)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// ---- acquisition thread ----

void Board::run()
{
    // Lets refusedInHook and MdigHookFunction know that the hooks called from deliver run on this
    // thread.
    t_onAcquisitionThread = true;
    std::vector<uint8_t> pixels;
    for (;;) {
        camlinkwire::Header h;
        if (!standin::recvAll(fd, &h, sizeof h))
            return; // freed, or the emulator went away: the cable is dark
        // The payload must match the header exactly: a 640 by 480 TwoPixels12 frame is 307200
        // clocks of 3 bytes, so 921600 bytes; anything else, or above 256 MiB, ends the thread.
        if (h.type != camlinkwire::Frame || (h.arg != camlinkwire::OnePixel16 && h.arg != camlinkwire::TwoPixels12) ||
            h.length != uint64_t(h.width) * h.height * camlinkwire::bytesPerClock(h.arg) ||
            h.length > camlinkwire::kMaxFrameBytes)
            return; // a stream we do not understand is a broken cable
        // The buffer is reused from frame to frame.
        pixels.resize(size_t(h.length));
        if (!standin::recvAll(fd, pixels.data(), pixels.size()))
            return;
        deliver(h, pixels);
    }
}

namespace {

// One frame's work for one grabbing digitizer, taken from its grab state.
struct Delivery {
    // Copied under grabMutex so that the hooks run without it; a hook added or removed meanwhile
    // does not change this frame's list.
    std::vector<HookRef> grabStartHooks;
    GrabTarget target;
    HookRef frameHook;
    GrabWindow window;
};

// A frame of 16-bit pixels, little-endian, as a digitizer reads the clocks
// on the cable: a clock that carries one 16-bit pixel gives two 12-bit pixels
// to a digitizer that expects those (its low 12 bits, then its top 4), and a
// clock of two 12-bit pixels gives a 16-bit digitizer its low 16 bits.
struct PixelFrame {
    // Points either into the received payload or into the scratch buffer, and is valid only until
    // the next readClocks call with that scratch.
    const uint8_t* pixels;
    uint64_t width, height;
};

// A 16-bit clock for a 16-bit digitizer is handed over as received; every other case is unpacked
// into 16-bit values, two per clock for a 12-bit digitizer, so the row width doubles.
PixelFrame readClocks(const camlinkwire::Header& h, const std::vector<uint8_t>& payload, bool twoPixelsPerClock,
                      std::vector<uint8_t>& scratch)
{
    if (h.arg == camlinkwire::OnePixel16 && !twoPixelsPerClock)
        return PixelFrame{payload.data(), h.width, h.height};
    const uint64_t clocks = uint64_t(h.width) * h.height;
    const uint64_t perClock = twoPixelsPerClock ? 2 : 1;
    scratch.resize(size_t(clocks * perClock * 2));
    const uint64_t clockBytes = camlinkwire::bytesPerClock(h.arg);
    for (uint64_t c = 0; c < clocks; ++c) {
        const uint8_t* p = &payload[c * clockBytes];
        // The bytes 0x23 0x41 0x65 make the clock 0x654123, which gives a 12-bit digitizer 0x123
        // then 0x654, and a 16-bit digitizer 0x4123; a 16-bit clock 0xABCD gives a 12-bit
        // digitizer 0xBCD then 0x00A.
        const uint32_t clock = p[0] | uint32_t(p[1]) << 8 | (clockBytes == 3 ? uint32_t(p[2]) << 16 : 0);
        const uint16_t values[2] = {uint16_t(twoPixelsPerClock ? clock & 0x0FFF : clock & 0xFFFF),
                                    uint16_t((clock >> 12) & 0x0FFF)};
        for (uint64_t k = 0; k < perClock; ++k) {
            scratch[2 * (c * perClock + k)] = uint8_t(values[k]);
            scratch[2 * (c * perClock + k) + 1] = uint8_t(values[k] >> 8);
        }
    }
    return PixelFrame{scratch.data(), h.width * perClock, h.height};
}

// Fills every row of the target: row y takes source row y plus offsetY, as many pixels as the
// target, the window and the frame right of offsetX all allow, and zeroes the rest. A 1024-wide
// target with an 800 window over a 1000-wide frame at offset 300 copies 700 pixels and zeroes 324.
void copyFrame(const GrabWindow& w, const GrabTarget& t, const PixelFrame& f)
{
    // Buffers deeper than 8 bits hold two bytes per pixel; 8-bit ones take the low byte of each
    // 16-bit pixel.
    const int bytesPerPixel = t.bits > 8 ? 2 : 1;
    for (int64_t y = 0; y < t.sizeY; ++y) {
        uint8_t* row = t.data + uint64_t(y) * uint64_t(t.sizeX) * bytesPerPixel;
        const int64_t sy = y + w.offsetY;
        int64_t copied = 0;
        if (y < w.sizeY && sy < int64_t(f.height)) {
            copied = std::min({t.sizeX, w.sizeX, int64_t(f.width) - w.offsetX});
            // A window starting right of the frame's edge copies nothing rather than a negative
            // count.
            copied = std::max<int64_t>(copied, 0);
            const uint8_t* src = f.pixels + (uint64_t(sy) * f.width + uint64_t(w.offsetX)) * 2;
            if (bytesPerPixel == 2)
                std::memcpy(row, src, size_t(copied) * 2);
            else
                for (int64_t x = 0; x < copied; ++x)
                    row[x] = src[2 * x]; // the low byte rides on the 8-bit taps
        }
        std::memset(row + copied * bytesPerPixel, 0, size_t(t.sizeX - copied) * bytesPerPixel);
    }
}

} // namespace

// deliveryMutex is held for the whole frame, hooks included, while grabMutex is held only while
// the work is copied out.
void Board::deliver(const camlinkwire::Header& h, const std::vector<uint8_t>& pixels)
{
    std::lock_guard<std::mutex> delivering(deliveryMutex);
    std::vector<Delivery> work;
    {
        std::lock_guard<std::mutex> lock(grabMutex);
        // Each active digitizer takes its next buffer in turn, so with three buffers the frames go
        // to slots 0, 1, 2, 0 and so on; stopping clears the targets only after clearing active
        // under this same lock.
        for (auto& [digitizer, g] : digitizers)
            if (g.active)
                work.push_back(Delivery{g.grabStartHooks, g.targets[g.next++ % g.targets.size()], g.frameHook,
                                        g.window});
    }
    // A frame no digitizer takes counts as dropped.
    if (work.empty())
        g_framesDropped.fetch_add(1);
    for (const Delivery& d : work) {
        // Each digitizer gets its own event id for each frame.
        const MIL_ID event = g_nextEvent.fetch_add(1);
        for (const HookRef& hook : d.grabStartHooks)
            hook.function(M_GRAB_START, event, hook.userData);
        // The clocks are unpacked again per digitizer, since each may expect one or two pixels per
        // clock.
        copyFrame(d.window, d.target, readClocks(h, pixels, d.window.twoPixelsPerClock, clockScratch));
        // The event is current only around the frame hook, so MdigGetHookInfo fails in a
        // grab-start hook.
        t_currentEvent = event;
        t_currentEventBuffer = d.target.id;
        if (d.frameHook.function)
            d.frameHook.function(M_FRAME_GRABBED, event, d.frameHook.userData);
        t_currentEvent = 0;
    }
}

// shutdown wakes the blocking receive in Board::run so that it returns and the join can finish;
// the descriptor is closed only after the thread is done with it.
void closeBoard(const std::shared_ptr<Board>& board)
{
    ::shutdown(board->fd, SHUT_RDWR);
    if (board->acquisition.joinable())
        board->acquisition.join();
    ::close(board->fd);
}

} // namespace milsim

using namespace milsim;

extern "C" {

// ---- digitizer ----

MIL_ID MdigAlloc(MIL_ID system, MIL_INT deviceNumber, MIL_CONST_TEXT_PTR dataFormat, MIL_INT initFlag,
                 MIL_ID* digitizerId)
{
    milsim::RecordedCall rec("MdigAlloc",
                             {milsim::integer(system), milsim::integer(deviceNumber), milsim::text(dataFormat),
                              milsim::integer(initFlag), milsim::address(digitizerId)});
    // Cleared first so that every failure leaves 0 in the caller's variable.
    if (digitizerId)
        *digitizerId = 0;
    MIL_ID id = 0;
    onObject(&State::systems, system, "MdigAlloc", [&](State& s, System& sys) {
        // Only the default device with default flags is taken, and each system has one digitizer,
        // device 0.
        if (deviceNumber != M_DEFAULT)
            return refuseValue("MdigAlloc", "device number", deviceNumber);
        if (initFlag != M_DEFAULT)
            return refuseValue("MdigAlloc", "init flag", initFlag);
        const MIL_INT device = 0;
        for (auto& [other, d] : s.digitizers)
            if (d.system == system && d.device == device)
                return fail(AlreadyAllocated, "MdigAlloc: digitizer %ld is already allocated", long(device));
        CameraDescription camera;
        std::string why;
        if (!dataFormat || !readDcf(dataFormat, camera, why))
            return fail(DcfError, "MdigAlloc: %s (%s)", why.c_str(), dataFormat ? dataFormat : "null");
        // The camera file fixes size and depth; the grab window starts as the whole frame at
        // offset 0.
        Digitizer& d = s.digitizers[s.nextId] = Digitizer{
            system, device, camera.sizeX, camera.sizeY, camera.bits, camera.twoPixelsPerClock, {}, false, {}};
        d.controls[M_SOURCE_SIZE_X] = camera.sizeX;
        d.controls[M_SOURCE_SIZE_Y] = camera.sizeY;
        d.controls[M_SOURCE_OFFSET_X] = 0;
        d.controls[M_SOURCE_OFFSET_Y] = 0;
        {
            std::lock_guard<std::mutex> grabLock(sys.board->grabMutex);
            // The board gets an idle grab entry for the new digitizer, under grabMutex because its
            // acquisition thread reads that map.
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
        // A grabbing digitizer must be stopped with MdigProcess before it can be freed.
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
        const bool window = controlType == M_SOURCE_SIZE_X || controlType == M_SOURCE_SIZE_Y ||
                            controlType == M_SOURCE_OFFSET_X || controlType == M_SOURCE_OFFSET_Y;
        // The window is copied to the board when grabbing starts, so it may change only between
        // grabs.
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
        // Size comes from the camera file, M_TYPE reports the pixel depth in bits, and any other
        // accepted inquiry reads the control value.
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
        // Only grab-start hooks are handled here; the frame hook comes with MdigProcess.
        if (hookType != M_GRAB_START && hookType != M_GRAB_START + M_UNHOOK)
            return refuseValue("MdigHookFunction", "hook type", hookType);
        if (!hookFunction)
            return fail(InvalidParameter, "MdigHookFunction: no hook function");
        const std::shared_ptr<Board>& board = s.systems.at(d.system).board;
        std::lock_guard<std::mutex> grabLock(board->grabMutex);
        auto& hooks = board->digitizers[digitizer].grabStartHooks;
        const HookRef ref{hookFunction, userData};
        auto it = std::find(hooks.begin(), hooks.end(), ref);
        // The same function and user data may be hooked twice and run twice; unhooking removes the
        // first match only.
        if (!(hookType & M_UNHOOK)) {
            hooks.push_back(ref);
        } else if (it != hooks.end()) {
            hooks.erase(it);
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

// Runs with the state mutex held, then takes grabMutex, the same order the other calls use. Every
// buffer is checked before anything changes, so a failure leaves the digitizer idle; a buffer
// listed twice is counted twice in inGrab.
static void startGrab(State& s, MIL_ID digitizer, MIL_ID* buffers, MIL_INT count,
                      MIL_DIG_HOOK_FUNCTION_PTR hookFunction, void* userData)
{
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
    for (MIL_INT i = 0; i < count; ++i) {
        Buffer* b = find(s.buffers, buffers[i]);
        if (!b || b->system != d->system || !(b->attribute & M_GRAB)) {
            fail(InvalidId, "MdigProcess: buffer %ld (slot %ld) is no grab buffer of this system", long(buffers[i]),
                 long(i));
            return;
        }
        targets.push_back(GrabTarget{buffers[i], b->data, b->sizeX, b->sizeY, b->bits});
    }
    d->grabbing = true;
    d->grabBuffers.assign(buffers, buffers + count);
    for (MIL_ID id : d->grabBuffers)
        ++s.buffers.at(id).inGrab;
    Board& board = *s.systems.at(d->system).board;
    std::lock_guard<std::mutex> grabLock(board.grabMutex);
    DigitizerGrab& g = board.digitizers[digitizer];
    g.targets = std::move(targets);
    g.frameHook = HookRef{hookFunction, userData};
    g.next = 0;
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
    // Only an asynchronous start and a stop with the default flag are accepted.
    if (operationFlag != (operation == M_START ? M_ASYNCHRONOUS : M_DEFAULT))
        return refuseValue("MdigProcess", "operation flag", operationFlag);
    State& s = state();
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
    // The stop must name the same buffers in the same order as the start.
    if (!buffers || count != MIL_INT(d->grabBuffers.size()) ||
        !std::equal(d->grabBuffers.begin(), d->grabBuffers.end(), buffers)) {
        fail(InvalidParameter, "MdigProcess: the stop names %ld buffers other than the %ld of the grab", long(count),
             long(d->grabBuffers.size()));
        return;
    }
    std::shared_ptr<Board> board = s.systems.at(d->system).board;
    // The state mutex is not held while waiting for the frame in delivery.
    lock.unlock();
    {
        std::lock_guard<std::mutex> grabLock(board->grabMutex);
        board->digitizers[digitizer].active = false;
        board->digitizers[digitizer].targets.clear();
    }
    // Only after this do the buffers leave the grab, so no hook writes into a buffer the caller
    // takes back.
    board->waitForDelivery(); // a frame in delivery may still run its hooks; none runs after it
    lock.lock();
    // The digitizer is looked up again, since the pointer from before the unlock may be stale and
    // the digitizer may be gone.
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
    // Valid only on the thread running a frame hook, and only for the event that hook was handed.
    if (eventId == 0 || eventId != t_currentEvent) {
        fail(InvalidId, "MdigGetHookInfo: event %ld is not the frame being delivered", long(eventId));
    } else if (infoType != M_MODIFIED_BUFFER_ID) {
        refuseValue("MdigGetHookInfo", "information", infoType);
    } else {
        value = t_currentEventBuffer;
        succeed();
    }
    // The result is written even on failure, as 0.
    if (result)
        *static_cast<MIL_ID*>(result) = value;
    return rec.returns(value);
}

} // extern "C"
