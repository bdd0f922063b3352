// The frame-grabber stand-in against the emulator's Camera Link output: what
// the card-access library relies on of the real library, and the strictness
// that makes its misuse visible.
#include "camlinkrig.h"
#include "generators/framepattern.h"
#include "mil.h"
#include "milsim.h"
#include "tiffreadback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Fetches the code and text of the last error through the default application and the global
// message, the only pair the error query accepts; with no message pointer the text is read but not
// handed back.
MIL_INT lastError(std::string* message = nullptr)
{
    char text[M_ERROR_MESSAGE_SIZE] = {};
    MIL_INT code = MappGetError(M_DEFAULT, M_GLOBAL_MESSAGE, text);
    if (message)
        *message = text;
    return code;
}

// Application, board and digitizer of the stand-in, freed in reverse order.
struct Grabber {
    // Zero means not allocated: the destructor frees only the ids that are nonzero, so a
    // half-finished open cleans up after itself.
    MIL_ID app = 0, sys = 0, dig = 0;
    // Grab buffers, freed before the digitizer, system and application.
    std::vector<MIL_ID> buffers;

    // Allocates application, system and digitizer in that order and skips the digitizer when the
    // system failed; true only when all three ids are set, and whatever was allocated stays for
    // the destructor.
    bool open(const QString& dcf)
    {
        MappAlloc(M_NULL, M_DEFAULT, &app);
        MsysAlloc(app, M_SYSTEM_SOLIOS, M_DEFAULT, M_DEFAULT, &sys);
        if (sys)
            MdigAlloc(sys, M_DEFAULT, dcf.toLocal8Bit().constData(), M_DEFAULT, &dig);
        return app && sys && dig;
    }
    // Allocates `n` grab buffers sized to the digitizer's source window, 16 bits per pixel unless
    // `type` says otherwise.
    void allocate(int n, MIL_INT type = 16)
    {
        for (int i = 0; i < n; ++i) {
            MIL_ID id = MbufAlloc2d(sys, MdigInquire(dig, M_SOURCE_SIZE_X, M_NULL),
                                    MdigInquire(dig, M_SOURCE_SIZE_Y, M_NULL), type, M_GRAB_BUFFER_ATTRIBUTES,
                                    M_NULL);
            // A failed ASSERT in a void helper returns from this helper only, not from the test;
            // the buffers allocated so far stay in `buffers` and are freed with the grabber.
            ASSERT_NE(id, 0) << "buffer " << i;
            buffers.push_back(id);
        }
    }
    ~Grabber()
    {
        for (MIL_ID b : buffers)
            MbufFree(b);
        if (dig)
            MdigFree(dig);
        if (sys)
            MsysFree(sys);
        if (app)
            MappFree(app);
    }
};

// What the frame hook saw, frame by frame.
struct HookLog {
    // Guards the three vectors, which the frame hook appends to on the board's thread while the
    // test thread reads them.
    std::mutex mutex;
    std::vector<MIL_ID> buffers;
    std::vector<std::thread::id> threads;
    std::vector<bool> patternOk;
    // Atomic because the grab-start hook counts here while the test thread reads the count.
    std::atomic<int> grabStarts{0};
    // True only while the frame hook runs, so a test can check that no hook is still running once
    // a stop has returned.
    std::atomic<bool> inHook{false};
    // Pixel count the pattern check covers; the tests that never set it leave it at 0.
    int64_t framePixels = 0;
    // Pattern number expected of the first logged frame; each later frame is expected to carry the
    // next number.
    uint64_t firstFrame = 0;

    size_t frames()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return buffers.size();
    }
    // Polls every 2 ms for up to 20 s and reports whether `n` frames arrived, so a test that
    // asserts on it fails instead of hanging.
    bool waitFrames(size_t n)
    {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (frames() < n && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(2ms);
        return frames() >= n;
    }
};

// Counts grab-start events into the HookLog passed as user data.
MIL_INT onGrabStart(MIL_INT, MIL_ID, void* data)
{
    static_cast<HookLog*>(data)->grabStarts.fetch_add(1);
    return 0;
}

// Frame hook: logs which buffer the grab filled, on which thread, and whether it holds the
// expected pattern frame.
MIL_INT onFrame(MIL_INT, MIL_ID event, void* data)
{
    auto& log = *static_cast<HookLog*>(data);
    log.inHook = true;
    MIL_ID buffer = 0;
    // The event names the buffer of the ring that was just filled.
    MdigGetHookInfo(event, M_MODIFIED_BUFFER_ID, &buffer);
    auto* pixels = reinterpret_cast<const uint16_t*>(MbufInquire(buffer, M_HOST_ADDRESS, M_NULL));
    std::this_thread::sleep_for(200us); // a hook that takes its time widens any window a stop could miss
    {
        std::lock_guard<std::mutex> lock(log.mutex);
        // The expected number is the first frame's plus the frames seen so far, e.g. the third
        // frame with `firstFrame` 0 is checked as pattern frame 2, so a skipped frame shows as a
        // pattern failure.
        const uint64_t number = log.firstFrame + log.buffers.size();
        log.patternOk.push_back(holdsPatternFrame(number, pixels, uint64_t(log.framePixels)));
        log.buffers.push_back(buffer);
        log.threads.push_back(std::this_thread::get_id());
    }
    log.inHook = false;
    return 0;
}

// Each test gets its own rig, built before the test body and torn down after it.
class MilStandIn : public ::testing::Test {
protected:
    CamLinkRig rig;
};

TEST_F(MilStandIn, WithoutTheEmulatorNoSystemCanBeAllocated)
{
    ::unsetenv("KAVRISIM_DIR");
    MIL_ID app = MappAlloc(M_NULL, M_DEFAULT, M_NULL);
    ASSERT_NE(app, 0);
    EXPECT_EQ(MsysAlloc(app, M_SYSTEM_SOLIOS, M_DEFAULT, M_DEFAULT, M_NULL), 0);
    std::string message;
    EXPECT_NE(lastError(&message), 0);
    EXPECT_NE(message.find("no Solios board"), std::string::npos) << message;
    MappFree(app);
    EXPECT_EQ(milsim_live_objects(), 0);
}

TEST_F(MilStandIn, AllocationsFailWhereTheTestAsks)
{
    const QString good = rig.writeDcf("cam.dcf", 64, 8);
    const QString sizeless = rig.path("nosize.dcf");
    // The size-less DCF is made by copying the good one and then overwriting it with an INFO
    // section that has no size lines.
    QFile(good).copy(sizeless);
    {
        QFile f(sizeless);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[INFO]\nCAMERA_MODEL KAVRI\n");
    }
    struct Case {
        const char* name;
        const char* grabberSettings;
        QString dcf;
        int buffers;          // buffers to allocate after the digitizer
        const char* failsAt;  // "application", "system", "digitizer", "buffer" or "" for none
        int failingBuffer;    // 1-based
    };
    const Case cases[] = {
        {"application refused", "fail=application", good, 0, "application", 0},
        {"system refused", "fail=system", good, 0, "system", 0},
        {"DCF missing", "fail=none", rig.path("missing.dcf"), 0, "digitizer", 0},
        {"DCF without size lines", "fail=none", sizeless, 0, "digitizer", 0},
        {"room for three buffers", "fail=none buffers=3", good, 4, "buffer", 4},
        {"reserved memory for two buffers", "fail=none buffers=0 reserved=2048", good, 3, "buffer", 3},
        {"all granted", "fail=none buffers=0 reserved=268435456", good, 5, "", 0},
    };
    // Each case first reconfigures the emulated grabber, then walks the allocations until the one
    // it expects to fail.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.control(std::string("camlink grabber ") + c.grabberSettings);
        const std::string failsAt = c.failsAt;
        // A lambda so that `return` ends the case at its failing step while the Grabber's
        // destructor still frees what was allocated before it.
        [&] {
            Grabber g;
            MappAlloc(M_NULL, M_DEFAULT, &g.app);
            // Comparing two booleans checks both ways: the named step fails and every step before
            // it succeeds.
            EXPECT_EQ(g.app == 0, failsAt == "application");
            if (!g.app)
                return;
            MsysAlloc(g.app, M_SYSTEM_SOLIOS, M_DEFAULT, M_DEFAULT, &g.sys);
            EXPECT_EQ(g.sys == 0, failsAt == "system");
            if (!g.sys)
                return;
            MdigAlloc(g.sys, M_DEFAULT, c.dcf.toLocal8Bit().constData(), M_DEFAULT, &g.dig);
            EXPECT_EQ(g.dig == 0, failsAt == "digitizer");
            if (!g.dig)
                return;
            // Buffers are counted from 1 to match `failingBuffer`; with "buffers=3" and four
            // requested, buffers 1 to 3 must succeed and buffer 4 must fail.
            for (int k = 1; k <= c.buffers; ++k) {
                // 64 x 8 pixels at 16 bits is 1024 bytes, so the 2048 reserved in one case holds
                // the two buffers its name speaks of and the third is refused.
                MIL_ID id = MbufAlloc2d(g.sys, 64, 8, 16, M_GRAB_BUFFER_ATTRIBUTES, M_NULL);
                EXPECT_EQ(id == 0, k == c.failingBuffer) << "buffer " << k;
                if (!id) {
                    EXPECT_EQ(lastError(), 3);
                    return;
                }
                g.buffers.push_back(id);
            }
        }();
        EXPECT_EQ(milsim_live_objects(), 0);
    }
}

TEST_F(MilStandIn, DigitizerTakesItsFrameFromTheDcf)
{
    struct Case {
        const char* extra;
        int width, height;
        MIL_INT type;
    };
    // Without an INFO_PIXEL_DEPTH line the digitizer reports type 16.
    const Case cases[] = {{"", 2048, 2048, 16}, {"INFO_PIXEL_DEPTH 12\n", 640, 480, 12}, {"INFO_PIXEL_DEPTH 8\n", 33, 1, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        Grabber g;
        ASSERT_TRUE(g.open(rig.writeDcf("size.dcf", c.width, c.height, c.extra)));
        EXPECT_EQ(MdigInquire(g.dig, M_SIZE_X, M_NULL), c.width);
        EXPECT_EQ(MdigInquire(g.dig, M_SIZE_Y, M_NULL), c.height);
        EXPECT_EQ(MdigInquire(g.dig, M_TYPE, M_NULL), c.type);
        // A refused source width leaves the window as it was, so the inquiry still returns the
        // DCF's width.
        MdigControlInt64(g.dig, M_SOURCE_SIZE_X, 0);
        EXPECT_EQ(lastError(), 2) << "a window of width 0 is refused";
        EXPECT_EQ(MdigInquire(g.dig, M_SOURCE_SIZE_X, M_NULL), c.width);
    }
}

// Where the card-access library passes a fixed value, any other fails the
// call with an error that names the call and the value, and allocates nothing.
TEST_F(MilStandIn, ValuesTheLibraryDoesNotTakeAreRefused)
{
    Grabber g;
    // Kept as a byte array that outlives the cases, so the pointer the digitizer allocations pass
    // stays valid whenever a case runs.
    const QByteArray dcf = rig.writeDcf("cam.dcf", 8, 2).toLocal8Bit();
    ASSERT_TRUE(g.open(QString::fromLocal8Bit(dcf)));
    g.allocate(2);
    const MIL_ID display = MdispAlloc(g.sys, M_DEFAULT, M_DISPLAY_DEFAULT_FORMAT, M_WINDOWED, M_NULL);
    ASSERT_NE(display, 0);
    // A lambda without captures converts to the plain function pointer the hook calls take.
    auto noHook = [](MIL_INT, MIL_ID, void*) -> MIL_INT { return 0; };
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    // Each call differs from an accepted call in one value, and the error quotes that value:
    // strings in quotes, numbers in decimal and in hex.
    const Case cases[] = {
        {[] { MappAlloc("server", M_DEFAULT, M_NULL); }, "MappAlloc: server \"server\""},
        {[] { MappAlloc(M_NULL, 0, M_NULL); }, "MappAlloc: init flag 0 (0x0)"},
        {[] { MappControl(M_DEFAULT, M_ERROR, 1); }, "MappControl: value 1 (0x1) of control 1073741824"},
        {[] { MappControl(M_DEFAULT, 4, 0); }, "MappControl: control 4 (0x4)"},
        {[&] { MappInquire(g.app, 15501, M_NULL); }, "MappInquire: inquiry 15501 (0x3c8d)"},
        {[&] { MsysAlloc(g.app, "M_SYSTEM_HOST", M_DEFAULT, M_DEFAULT, M_NULL); },
         "MsysAlloc: system \"M_SYSTEM_HOST\""},
        {[&] { MsysAlloc(g.app, M_SYSTEM_SOLIOS, 0, M_DEFAULT, M_NULL); }, "MsysAlloc: device number 0 (0x0)"},
        {[&] { MsysAlloc(g.app, M_SYSTEM_SOLIOS, M_DEFAULT, 0, M_NULL); }, "MsysAlloc: init flag 0 (0x0)"},
        {[&] { MdispAlloc(g.sys, M_DEFAULT, "M_NTSC", M_WINDOWED, M_NULL); }, "MdispAlloc: format \"M_NTSC\""},
        {[&] { MdispAlloc(g.sys, M_DEFAULT, M_DISPLAY_DEFAULT_FORMAT, M_DEFAULT, M_NULL); },
         "MdispAlloc: init flag 268435456 (0x10000000)"},
        {[&] { MdispAlloc(g.sys, 1, M_DISPLAY_DEFAULT_FORMAT, M_WINDOWED, M_NULL); },
         "MdispAlloc: device number 1 (0x1)"},
        {[&] { MdispControlInt64(display, M_VIEW_MODE, 3); }, "MdispControlInt64: value 3 (0x3) of control 3182"},
        {[&] { MdispControlInt64(display, 3184, 0); }, "MdispControlInt64: control 3184 (0xc70)"},
        {[&] { MdigAlloc(g.sys, 0, dcf.constData(), M_DEFAULT, M_NULL); }, "MdigAlloc: device number 0 (0x0)"},
        {[&] { MdigAlloc(g.sys, M_DEFAULT, dcf.constData(), 0, M_NULL); }, "MdigAlloc: init flag 0 (0x0)"},
        {[&] { MdigControlInt64(g.dig, M_GRAB_MODE_ASYNC, 0); }, "MdigControlInt64: value 0 (0x0) of control 6601"},
        {[&] { MdigControlInt64(g.dig, M_GRAB_TIMEOUT, 1000); },
         "MdigControlInt64: value 1000 (0x3e8) of control 4127"},
        {[&] { MdigControlInt64(g.dig, M_SOURCE_OFFSET_X, 4); }, "MdigControlInt64: value 4 (0x4) of control 4024"},
        {[&] { MdigControlInt64(g.dig, 6603, 1); }, "MdigControlInt64: control 6603 (0x19cb)"},
        {[&] { MdigInquire(g.dig, M_GRAB_MODE_ASYNC, M_NULL); }, "MdigInquire: inquiry 6601 (0x19c9)"},
        {[&] { MdigHookFunction(g.dig, M_FRAME_GRABBED, noHook, M_NULL); }, "MdigHookFunction: hook type 1 (0x1)"},
        {[&] { MdigProcess(g.dig, g.buffers.data(), 2, M_START, M_DEFAULT, noHook, M_NULL); },
         "MdigProcess: operation flag 268435456 (0x10000000)"},
        {[&] { MdigProcess(g.dig, g.buffers.data(), 2, 1, M_ASYNCHRONOUS, noHook, M_NULL); },
         "MdigProcess: operation 1 (0x1)"},
        {[&] { MbufAlloc2d(g.sys, 8, 2, 16, 0x20002002CL, M_NULL); },
         "MbufAlloc2d: attribute 8590065708 (0x20002002c)"},
        {[&] { MbufAlloc2d(g.sys, 8, 2, 32, M_GRAB_BUFFER_ATTRIBUTES, M_NULL); }, "MbufAlloc2d: type 32 (0x20)"},
        {[&] { MbufInquire(g.buffers[0], M_SIZE_X, M_NULL); }, "MbufInquire: inquiry 1536 (0x600)"},
        {[&] { MbufControlInt64(g.buffers[0], M_BUFFER_RELEASE_MODE, 0); },
         "MbufControlInt64: value 0 (0x0) of control 5082"},
    };
    // Counted after the grabber, its buffers and the display exist, so each case checks that the
    // refused call added nothing.
    const MIL_INT objects = milsim_live_objects();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        c.call();
        std::string message;
        EXPECT_EQ(lastError(&message), 2);
        EXPECT_EQ(message, std::string(c.message) + " is not one the library takes");
        EXPECT_EQ(milsim_live_objects(), objects) << "nothing is allocated";
        // Not even the refused process calls start a grab.
        EXPECT_EQ(milsim_running_grabs(), 0);
    }
    // The error query itself takes only the default application and the global message.
    char text[M_ERROR_MESSAGE_SIZE] = {};
    // The error query refuses an error type other than the global message, and also an application
    // id other than the default.
    EXPECT_EQ(MappGetError(M_DEFAULT, 8, text), 2);
    EXPECT_STREQ(text, "MappGetError: error type 8 (0x8) is not one the library takes");
    EXPECT_EQ(MappGetError(g.app, M_GLOBAL_MESSAGE, text), 2);
    // The display is not one of the Grabber's objects, so it is freed here.
    MdispFree(display);
}

// The card sends one 16-bit pixel or two 12-bit pixels per Camera Link clock;
// the digitizer reads every clock as its DCF says, matching or not.
TEST_F(MilStandIn, DigitizerReadsEachClockAsItsDcfSays)
{
    const int clocks = 6, height = 2;
    struct Case {
        const char* name;
        bool dcfTwelve, cardTwelve;
    };
    const Case cases[] = {{"16-bit card, 16-bit DCF", false, false},
                          {"12-bit card, 12-bit DCF", true, true},
                          {"16-bit card, 12-bit DCF", true, false},
                          {"12-bit card, 16-bit DCF", false, true}};
    rig.control("camlink rate 0");
    // Both registers take one less than the count the test uses: clocks per line and lines per
    // frame.
    rig.setCardReg(0x01C2, clocks - 1);
    rig.setCardReg(0x01C3, height - 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A 12-bit DCF reads two pixels per clock, so 6 clocks make a line of 12 pixels; a 16-bit
        // DCF reads one, making 6.
        const int width = c.dcfTwelve ? 2 * clocks : clocks;
        Grabber g;
        ASSERT_TRUE(g.open(rig.writeDcf("cam.dcf", width, height, c.dcfTwelve ? "VDC_VID_WIDTH_12 1\n" : "")));
        EXPECT_EQ(MdigInquire(g.dig, M_TYPE, M_NULL), c.dcfTwelve ? 12 : 16);
        g.allocate(2);
        HookLog log;
        MdigProcess(g.dig, g.buffers.data(), 2, M_START, M_ASYNCHRONOUS, onFrame, &log);
        // Off, then on in the card's mode: the frame numbers start again at 0.
        ASSERT_TRUE(rig.kavri.WriteKAVRIReg(0x01C0, 0, CamLinkRig::kCardMask));
        ASSERT_TRUE(rig.kavri.WriteKAVRIReg(0x01C0, c.cardTwelve ? 0x01 : 0x11, CamLinkRig::kCardMask));
        rig.syncLink();
        rig.control("camlink send CL 1 1");
        ASSERT_TRUE(log.waitFrames(1));
        // Stopped before the pixels are read, so no later frame overwrites the buffer being
        // checked.
        MdigProcess(g.dig, g.buffers.data(), 2, M_STOP, M_DEFAULT, onFrame, &log);

        const auto* pixels = reinterpret_cast<const uint16_t*>(MbufInquire(g.buffers[0], M_HOST_ADDRESS, M_NULL));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // With a 12-bit DCF pixel x comes from clock x / 2 of its line, e.g. y 1, x 5
                // reads clock 6 + 2 = 8.
                const int clock = y * clocks + (c.dcfTwelve ? x / 2 : x);
                // A 12-bit card packs the low 12 bits of two pattern pixels into one clock, the
                // first in the low bits; a 16-bit card sends one pattern pixel per clock; the
                // pattern frame is 0 since the card was restarted.
                const uint32_t bits = c.cardTwelve ? (kavrisim::patternPixel(0, 2 * clock) & 0x0FFF) |
                                                         (kavrisim::patternPixel(0, 2 * clock + 1) & 0x0FFFu) << 12
                                                   : kavrisim::patternPixel(0, clock);
                // A 12-bit DCF takes the low 12 bits for even x and the next 12 for odd x; a
                // 16-bit DCF keeps the low 16 of the clock's bits, so a 12-bit card read that way
                // shows the first pixel plus 4 bits of the second.
                const uint16_t expected = c.dcfTwelve ? uint16_t((bits >> (12 * (x % 2))) & 0x0FFF) : uint16_t(bits);
                ASSERT_EQ(pixels[y * width + x], expected) << "x " << x << " y " << y;
            }
        }
    }
    // Leaves the register the cases switched at 0, the value each case wrote first.
    rig.setCardReg(0x01C0, 0);
}

TEST_F(MilStandIn, ReservedMemoryInquiryFollowsTheEmulator)
{
    // The reserved size set on the emulated grabber is what the application inquiry returns.
    rig.control("camlink grabber reserved=123456789");
    Grabber g;
    ASSERT_TRUE(g.open(rig.writeDcf("cam.dcf", 16, 16)));
    EXPECT_EQ(MappInquire(g.app, M_RESERVED_MEMORY, M_NULL), 123456789);
}

TEST_F(MilStandIn, HooksRunOnTheBoardThreadOncePerFrameInRingOrder)
{
    // More frames than ring buffers, so each buffer is filled several times.
    const int width = 40, height = 6, ring = 3, frames = 20;
    Grabber g;
    ASSERT_TRUE(g.open(rig.writeDcf("cam.dcf", width, height)));
    g.allocate(ring);
    HookLog log;
    log.framePixels = width * height;
    // The grab-start hook is expected to run once per frame, as the count checks below.
    MdigHookFunction(g.dig, M_GRAB_START, onGrabStart, &log);
    MdigProcess(g.dig, g.buffers.data(), ring, M_START, M_ASYNCHRONOUS, onFrame, &log);
    ASSERT_EQ(lastError(), 0);

    rig.switchOutputOn(width, height);
    rig.control("camlink rate 0");
    rig.control("camlink send CL 1 " + std::to_string(frames));
    ASSERT_TRUE(log.waitFrames(frames));
    MdigProcess(g.dig, g.buffers.data(), ring, M_STOP, M_DEFAULT, onFrame, &log);

    std::lock_guard<std::mutex> lock(log.mutex);
    ASSERT_EQ(log.buffers.size(), size_t(frames));
    EXPECT_EQ(log.grabStarts.load(), frames);
    for (int i = 0; i < frames; ++i) {
        // Frame i lands in buffer i % ring, e.g. frame 4 in the second buffer.
        EXPECT_EQ(log.buffers[i], g.buffers[i % ring]) << "frame " << i;
        EXPECT_TRUE(log.patternOk[i]) << "frame " << i;
        // Hooks run on a thread other than the test's, and all on the same one.
        EXPECT_NE(log.threads[i], std::this_thread::get_id()) << "frame " << i;
        EXPECT_EQ(log.threads[i], log.threads[0]);
    }
}

TEST_F(MilStandIn, NoHookRunsAfterAStopHasReturned)
{
    const int width = 32, height = 4;
    Grabber g;
    ASSERT_TRUE(g.open(rig.writeDcf("cam.dcf", width, height)));
    g.allocate(4);
    rig.switchOutputOn(width, height);
    // At this rate and frame count the card keeps sending through all twenty rounds.
    rig.control("camlink rate 5000");
    rig.control("camlink send CL 1 1000000");

    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // A fresh log per round, so frames from an earlier grab cannot be counted here.
        HookLog log;
        MdigProcess(g.dig, g.buffers.data(), 4, M_START, M_ASYNCHRONOUS, onFrame, &log);
        ASSERT_TRUE(log.waitFrames(3));
        MdigProcess(g.dig, g.buffers.data(), 4, M_STOP, M_DEFAULT, onFrame, &log);
        // Once the stop has returned no frame hook may still be running.
        EXPECT_FALSE(log.inHook.load());
        const size_t seen = log.frames();
        const MIL_INT dropped = milsim_frames_dropped();
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (milsim_frames_dropped() < dropped + 3 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        EXPECT_GE(milsim_frames_dropped(), dropped + 3) << "frames go on arriving";
        EXPECT_EQ(log.frames(), seen);
    }
    // Turns the card's output off once the rounds are done.
    rig.setCardReg(0x01C0, 0);
}

TEST_F(MilStandIn, FreeingWhatAGrabWritesIntoIsRefused)
{
    Grabber g;
    ASSERT_TRUE(g.open(rig.writeDcf("cam.dcf", 16, 2)));
    g.allocate(2);
    HookLog log;
    MdigProcess(g.dig, g.buffers.data(), 2, M_START, M_ASYNCHRONOUS, onFrame, &log);
    // Each misuse below must add exactly one to this count.
    const MIL_INT before = milsim_violations();
    // Each call would free or write to an object the running grab uses; none of them may take
    // effect.
    const std::vector<std::function<void()>> misuses = {
        [&] { MbufFree(g.buffers[0]); },
        [&] { MbufClearDouble(g.buffers[1], 0); },
        [&] { MdigFree(g.dig); },
        [&] { MsysFree(g.sys); },
        [&] { MappFree(g.app); },
    };
    for (const auto& misuse : misuses)
        misuse();
    EXPECT_EQ(milsim_violations(), before + MIL_INT(misuses.size()));
    EXPECT_EQ(milsim_running_grabs(), 1);
    // The refused free left the buffer allocated.
    EXPECT_NE(MbufInquire(g.buffers[0], M_HOST_ADDRESS, M_NULL), 0) << "the buffer is still there";
    // A stop naming only one of the two buffers is refused and the grab goes on running.
    MdigProcess(g.dig, g.buffers.data(), 1, M_STOP, M_DEFAULT, onFrame, &log);
    EXPECT_EQ(lastError(), 2) << "a stop names the buffers of its grab";
    EXPECT_EQ(milsim_running_grabs(), 1);
    // The stop that names the grab's buffers ends it, so the grabber's destructor can then free
    // them.
    MdigProcess(g.dig, g.buffers.data(), 2, M_STOP, M_DEFAULT, onFrame, &log);
    EXPECT_EQ(milsim_running_grabs(), 0);
}

TEST_F(MilStandIn, HooksStayUntilUnhooked)
{
    const int width = 8, height = 2;
    Grabber g;
    ASSERT_TRUE(g.open(rig.writeDcf("cam.dcf", width, height)));
    g.allocate(2);
    // `first` and `second` collect grab-start hooks, `frames` the frame hook.
    HookLog first, second, frames;
    MdigHookFunction(g.dig, M_GRAB_START, onGrabStart, &first);
    MdigHookFunction(g.dig, M_GRAB_START, onGrabStart, &second);
    // The first unhook removes the hook with `first`'s data; the second finds none left and is
    // refused.
    MdigHookFunction(g.dig, M_GRAB_START + M_UNHOOK, onGrabStart, &first);
    MdigHookFunction(g.dig, M_GRAB_START + M_UNHOOK, onGrabStart, &first);
    EXPECT_EQ(lastError(), 2) << "a hook that is not there cannot be removed";
    MdigProcess(g.dig, g.buffers.data(), 2, M_START, M_ASYNCHRONOUS, onFrame, &frames);
    rig.switchOutputOn(width, height);
    rig.control("camlink send CL 1 5");
    ASSERT_TRUE(frames.waitFrames(5));
    MdigProcess(g.dig, g.buffers.data(), 2, M_STOP, M_DEFAULT, onFrame, &frames);
    // Only the hook that stayed ran, once for each of the five frames.
    EXPECT_EQ(first.grabStarts.load(), 0);
    EXPECT_EQ(second.grabStarts.load(), 5);
}

TEST_F(MilStandIn, SavesBuffersAsGreyTiffFiles)
{
    const int width = 37, height = 5;
    // Saved at 16 and at 8 bits per pixel, each with its own grabber and buffer.
    for (int bits : {16, 8}) {
        SCOPED_TRACE(bits);
        Grabber g;
        ASSERT_TRUE(g.open(rig.writeDcf("cam.dcf", width, height)));
        g.allocate(1, bits);
        auto* data = reinterpret_cast<uint8_t*>(MbufInquire(g.buffers[0], M_HOST_ADDRESS, M_NULL));
        std::vector<uint16_t> expected(width * height);
        // 16-bit pixels are copied in as two bytes each; 8-bit pixels are i * 5 cut to a byte,
        // e.g. i 60 gives 300 and is stored as 44.
        for (int i = 0; i < width * height; ++i) {
            expected[i] = bits == 16 ? kavrisim::patternPixel(7, i) : uint8_t(i * 5);
            if (bits == 16)
                std::memcpy(data + 2 * i, &expected[i], 2);
            else
                data[i] = uint8_t(expected[i]);
        }
        // An upper-case .TIF name is accepted.
        const std::string file = rig.path(QStringLiteral("frame%1.TIF").arg(bits)).toStdString();
        MbufSave(file.c_str(), g.buffers[0]);
        ASSERT_EQ(lastError(), 0);
        // Read back from disk, the file must be single-sample grey with the buffer's size, depth
        // and pixels.
        GreyTiff t = readGreyTiff(file);
        ASSERT_TRUE(t.ok) << t.why;
        EXPECT_EQ(t.width, uint32_t(width));
        EXPECT_EQ(t.height, uint32_t(height));
        EXPECT_EQ(t.bits, bits);
        EXPECT_EQ(t.samples, 1);
        EXPECT_EQ(t.photometric, PHOTOMETRIC_MINISBLACK);
        EXPECT_EQ(t.pixels, expected);

        // A name other than TIFF is refused with an error and writes no file.
        MbufSave(rig.path("frame.bmp").toLocal8Bit().constData(), g.buffers[0]);
        EXPECT_EQ(lastError(), 7) << "only TIFF names are understood";
        EXPECT_FALSE(QFile::exists(rig.path("frame.bmp")));
    }
}

} // namespace
