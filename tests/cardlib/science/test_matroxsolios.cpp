// MatroxSolios against the frame-grabber stand-in and the emulated card: the
// Camera Link set-up the card receives, the frame ring, and the class-wide
// capture that no object may free from under another.
#include "camlinkrig.h"
#include "generators/cardtestpattern.h"
#include "generators/framepattern.h"
#include "science/matroxsolios.h"
#include "milsim.h"
#include "tiffreadback.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Fixture for every test: owns the CamLinkRig that writes DCF files, reads and sets card registers
// and drives the simulated grabber, and after each test checks that no grabber object is still
// alive and none was freed while a capture wrote into it.
class MatroxSoliosTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The frame grabber's objects outlive any one object: leave none behind.
        MatroxSolios cleaner;
        // A fresh object can stop the capture and close the card because the capture and the
        // grabber objects are class-wide, so whatever an earlier object left running or allocated
        // is released here before the counts are checked.
        cleaner.StopAsyncCapture();
        cleaner.CloseSoliosCard();
        // Zeroes register 0x01C0, the word the set-up and the trigger tests write, so no test
        // starts from another test's word.
        rig.setCardReg(0x01C0, 0);
        EXPECT_EQ(milsim_live_objects(), 0);
        EXPECT_EQ(milsim_violations(), 0) << "a MIL object was freed while the capture wrote into it";
    }

    // Opens the grabber on a DCF of the frame size and starts a ring of n buffers.
    int startCapture(MatroxSolios& grabber, int width, int height, int n, const QString& extraDcf = QString())
    {
        // ADD_FAILURE records the grabber's own text but lets the caller go on; the -1 then fails
        // the caller's check on the ring size.
        if (!grabber.OpenSoliosCard(rig.writeDcf("cam.dcf", width, height, extraDcf))) {
            ADD_FAILURE() << grabber.GetLastErrString().toStdString();
            return -1;
        }
        // Returns the ring size the grabber settled on, or -1 when it refuses the ring; true
        // starts grabbing at once.
        return grabber.StartAsyncCapture(n, true);
    }

    bool waitAvailable(MatroxSolios& grabber, int n)
    {
        // Polls every millisecond for at most 20 seconds, so a frame that never comes fails the
        // test instead of hanging it.
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (grabber.FramesAvailable() < n && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(1ms);
        // Checks again after the loop, so a frame that lands just at the deadline still counts.
        return grabber.FramesAvailable() >= n;
    }

    CamLinkRig rig;
};

// The card registers the set-up writes, for the DCF cases and arguments that change them.
TEST_F(MatroxSoliosTest, ConfigScienceInterfaceWritesTheCameraLinkSetUp)
{
    // Inputs are the mode, word 0, width and height passed to ConfigScienceInterface; the uint16_t
    // fields are the values the card's registers must hold afterwards.
    struct Case {
        const char* name;
        const char* dcfLines;
        unsigned short mode, word0, width, height;
        uint16_t word0Reg, widthCode, heightCode, camLinkWord;
    };
    // Worked values: width 2049 gives code 1024 in 12-bit mode (1025 clocks, minus one) and 2048
    // in 16-bit mode; height 4 gives 3. Mode 0x50 has bits 4-6 equal to 101, which become 0x0A in
    // bits 1-3, so the word is 0x1B with 0x11 also set; 0xFFFF gives 0x0E plus 0x01, so 0x0F.
    const Case cases[] = {
        {"12-bit line halves the width, rounded up", "VDC_VID_WIDTH_12 1\n", 0, 1000, 2049, 4, 1000, 1024, 3, 0x01},
        {"16-bit with the port-FIFO pattern mode", "", 0x50, 1000, 2049, 4, 1000, 2048, 3, 0x1B},
        {"only the first key line counts", "  VDC_VID_WIDTH_12 0\nVDC_VID_WIDTH_12 1\n", 0, 1000, 640, 480, 1000, 639,
         479, 0x11},
        {"a value that is no hex number reads 0", "VDC_VID_WIDTH_12 one\n", 0, 1000, 8, 8, 1000, 7, 7, 0x11},
        {"word 0 of 0 stands for 1000", "", 0, 0, 16, 16, 1000, 15, 15, 0x11},
        {"mode bits 4-6 move to bits 1-3, other bits dropped", "\tVDC_VID_WIDTH_12   01  \n", 0xFFFF, 1234, 1, 1,
         1234, 0, 0, 0x0F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both registers start at 1 so the test can see the set-up clear them to 0.
        rig.setCardReg(0x01D0, 0x1);
        rig.setCardReg(0x01E0, 0x1);
        MatroxSolios grabber;
        // Starts at -1 so the check below proves that the set-up wrote the count.
        short buffers = -1;
        const QString dcf = rig.writeDcf("case.dcf", 64, 4, c.dcfLines);
        ASSERT_TRUE(grabber.ConfigScienceInterface(&rig.kavri, c.mode, dcf, c.word0, c.width, c.height, &buffers,
                                                   CamLinkRig::kCardMask))
            << grabber.GetLastErrString().toStdString();
        // Under the rig's default settings the set-up gets the full ring of 4096 buffers.
        EXPECT_EQ(buffers, 4096);
        // The card's registers are read only after syncLink.
        rig.syncLink();
        EXPECT_EQ(rig.cardReg(0x01C1), c.word0Reg);
        EXPECT_EQ(rig.cardReg(0x01C2), c.widthCode);
        EXPECT_EQ(rig.cardReg(0x01C3), c.heightCode);
        EXPECT_EQ(rig.cardReg(0x01C0), c.camLinkWord);
        EXPECT_EQ(rig.cardReg(0x01D0), 0);
        EXPECT_EQ(rig.cardReg(0x01E0), 0);
        EXPECT_EQ(rig.cardReg(0x01A1), 15);
        // The capture is class-wide, so each case stops and closes before the next case sets up
        // again.
        grabber.StopAsyncCapture();
        grabber.CloseSoliosCard();
    }
}

// Every refusal and failure text, one case per road.
TEST_F(MatroxSoliosTest, FailuresSayWhatWentWrong)
{
    const QString dcf = rig.writeDcf("cam.dcf", 32, 4);
    // A DCF holding only an [INFO] section and no frame size; the digitizer refuses to be
    // allocated from it.
    const QString sizeless = rig.path("nosize.dcf");
    {
        QFile f(sizeless);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[INFO]\n");
    }
    // An interface with no link, for the road where the card cannot be reached.
    KavriInterface noLink(nullptr);
    short buffers = -1;
    // Same mode, word 0 and height on every set-up road; only the interface, file and width change
    // from case to case.
    auto config = [&](MatroxSolios& g, KavriInterface* k, const QString& file, unsigned short width) {
        return g.ConfigScienceInterface(k, 0, file, 1000, width, 4, &buffers, CamLinkRig::kCardMask);
    };
    // A refused size leaves the digitizer's window as the DCF gave it.
    auto setFrameSize = [&](MatroxSolios& g, int x, int y) {
        EXPECT_TRUE(g.OpenSoliosCard(dcf));
        const bool ok = g.SetFrameSize(x, y);
        // Both checks run whether or not SetFrameSize accepted the size, so a refusal that changed
        // the digitizer still fails.
        EXPECT_EQ(MdigInquire(MatroxSolios::m_MilDigitizer[0], M_SOURCE_SIZE_X, M_NULL), 32);
        EXPECT_EQ(MdigInquire(MatroxSolios::m_MilDigitizer[0], M_SOURCE_SIZE_Y, M_NULL), 4);
        return ok;
    };
    struct Case {
        const char* name;
        const char* grabberSettings;
        std::function<bool(MatroxSolios&)> call;
        QString text;
    };
    // Each case must fail and leave exactly its text as the last error; the closing case inverts a
    // successful close so it fits the same check.
    const Case cases[] = {
        {"one-character DCF path", "", [](MatroxSolios& g) { return g.OpenSoliosCard("x"); },
         "OpenSoliosCard: Input dcfFile can not be NULL string"},
        {"missing DCF", "", [&](MatroxSolios& g) { return g.OpenSoliosCard(rig.path("missing.dcf")); },
         "OpenSoliosCard: dcfFile does not exist"},
        {"application refused", "fail=application", [&](MatroxSolios& g) { return g.OpenSoliosCard(dcf); },
         "InitSoliosCard: Could not allocate a MIL Application"},
        {"no board", "fail=system", [&](MatroxSolios& g) { return g.OpenSoliosCard(dcf); },
         "InitSoliosCard: Could not allocate a MIL System"},
        {"digitizer refuses the DCF", "", [&](MatroxSolios& g) { return g.OpenSoliosCard(sizeless); },
         "InitSoliosCard: Could not allocate a MIL digitizer "},
        {"frame height 0", "", [&](MatroxSolios& g) { return setFrameSize(g, 640, 0); },
         "SetFrameSize: Invalid frame size x or y (should be greater than 0)"},
        {"frame width 0", "", [&](MatroxSolios& g) { return setFrameSize(g, 0, 480); },
         "SetFrameSize: Invalid frame size x or y (should be greater than 0)"},
        {"no buffers asked for", "", [](MatroxSolios& g) { return g.StartAsyncCapture(0, true) > 0; },
         "StartAsyncCapture: Input parameter nFrameBuffers should be greater than 0 "},
        {"no card access", "", [&](MatroxSolios& g) { return config(g, nullptr, dcf, 32); },
         "Invalid camlink command interface. Unable to configure science interface"},
        {"width 0", "", [&](MatroxSolios& g) { return config(g, &rig.kavri, dcf, 0); },
         "Invalid image size width or height"},
        {"set-up with a missing DCF", "", [&](MatroxSolios& g) { return config(g, &rig.kavri, "/nonexistent.dcf", 32); },
         "Input dcf file does not exist"},
        {"DCF that cannot be read", "", [&](MatroxSolios& g) { return config(g, &rig.kavri, rig.folder.path(), 32); },
         "Open dcf file for reading failed"},
        {"set-up without a board", "fail=system", [&](MatroxSolios& g) { return config(g, &rig.kavri, dcf, 32); },
         "Opening Camerlink frame grabber card"},
        {"card not reachable", "", [&](MatroxSolios& g) { return config(g, &noLink, dcf, 32); },
         "Configuring camlink frame size (x and y) failed: "},
        {"no memory for a single buffer", "reserved=100", [&](MatroxSolios& g) { return config(g, &rig.kavri, dcf, 32); },
         "Invalid number frame buffers allocated. Expect > 0"},
        // A ring of one would never report a frame: the set-up fails and nothing grabs.
        {"a single buffer granted", "buffers=1",
         [&](MatroxSolios& g) { return config(g, &rig.kavri, dcf, 32) || milsim_running_grabs() > 0; },
         "Invalid number frame buffers allocated. Expect > 0"},
        {"closing", "", [](MatroxSolios& g) { return !g.CloseSoliosCard(); }, "Matrox Solios Released."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same grabber settings, with the case's own settings appended.
        rig.control(std::string("camlink grabber fail=none reserved=268435456 ") + c.grabberSettings);
        MatroxSolios grabber;
        // Reset for each case; no failing road may report a buffer count above 0.
        buffers = -1;
        EXPECT_FALSE(c.call(grabber));
        EXPECT_EQ(grabber.GetLastErrString(), c.text);
        EXPECT_LE(buffers, 0);
        // Closing each grabber keeps class-wide objects from one case from reaching the next
        // case's open.
        grabber.CloseSoliosCard();
    }
}

TEST_F(MatroxSoliosTest, CheckMilErrorReportsTheLibrarysCodeAndMessage)
{
    MatroxSolios grabber;
    ASSERT_GT(startCapture(grabber, 8, 2, 2), 0);
    // With no library error pending the check passes whatever text it is given.
    EXPECT_TRUE(grabber.CheckMilError("Unused"));
    // MbufSave on a .bmp name makes the simulated library report error 7, so there is an error
    // pending for the next check.
    MbufSave(rig.path("frame.bmp").toLocal8Bit().constData(), MatroxSolios::m_MilImage[0]); // error 7
    EXPECT_FALSE(grabber.CheckMilError(""));
    // The text carries the library's code in brackets, then the function and its message;
    // startsWith allows for more text after it.
    EXPECT_TRUE(grabber.GetLastErrString().startsWith("MIL Error(7): MbufSave: no file format"))
        << grabber.GetLastErrString().toStdString();
}

TEST_F(MatroxSoliosTest, BufferRingIsBoundedBy4096AndByWhatTheBoardGrants)
{
    struct Case {
        const char* grabberSettings;
        int asked, granted;
        QString text;
    };
    // The ring is first capped at 4096, then cut to what the board grants: asking 5000 against a
    // board limit of 10 names 4096, not 5000, as the amount asked. buffers=0 sets no board limit,
    // as the 7-of-7 case shows, and a full grant leaves an empty error text.
    const Case cases[] = {
        {"buffers=0", 5000, 4096, "Warning: cannot allocate more than 4096 CL frame buffers"},
        {"buffers=10", 20, 10, "Warning: unable to allocate all 20 CL buffers, only 10"},
        {"buffers=10", 5000, 10, "Warning: unable to allocate all 4096 CL buffers, only 10"},
        {"buffers=0", 7, 7, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.grabberSettings) + " asked " + std::to_string(c.asked));
        rig.control(std::string("camlink grabber ") + c.grabberSettings);
        MatroxSolios grabber;
        // The return value, the class-wide m_nbFrames and the warning are checked together, so a
        // warning cannot stand in for a wrong count.
        EXPECT_EQ(startCapture(grabber, 4, 2, c.asked), c.granted);
        EXPECT_EQ(MatroxSolios::m_nbFrames, c.granted);
        EXPECT_EQ(grabber.GetLastErrString(), c.text);
        grabber.CloseSoliosCard();
    }
}

// A ring of one buffer, asked for or all the board grants, is not started.
TEST_F(MatroxSoliosTest, RingOfFewerThanTwoBuffersIsNotStarted)
{
    struct Case {
        const char* grabberSettings;
        int asked;
    };
    // One board that grants a single buffer and one request for a single buffer; both must end in
    // the same refusal.
    for (const Case& c : {Case{"buffers=1", 20}, Case{"buffers=0", 1}}) {
        SCOPED_TRACE(std::string(c.grabberSettings) + " asked " + std::to_string(c.asked));
        rig.control(std::string("camlink grabber ") + c.grabberSettings);
        MatroxSolios grabber;
        EXPECT_EQ(startCapture(grabber, 4, 2, c.asked), -1);
        // A refused ring leaves the class-wide count at 0 and no grab running, so nothing can
        // write into a half-built ring.
        EXPECT_EQ(MatroxSolios::m_nbFrames, 0);
        EXPECT_EQ(milsim_running_grabs(), 0);
        EXPECT_EQ(grabber.GetLastErrString(), "Invalid number frame buffers allocated. Expect > 0");
        grabber.CloseSoliosCard();
    }
}

TEST_F(MatroxSoliosTest, ReservedMemoryComesFromTheBoard)
{
    rig.control("camlink grabber reserved=987654321");
    MatroxSolios grabber;
    ASSERT_TRUE(grabber.OpenSoliosCard(rig.writeDcf("cam.dcf", 64, 64)));
    // The grabber reports the board's reserved memory unchanged, here a number no default would
    // produce.
    EXPECT_EQ(grabber.GetReservedMemory(), 987654321);
    grabber.CloseSoliosCard();
}

// A whole acquisition: set-up, trigger on the card, every frame fetched in
// order, byte-exact, through the stand-in's hook thread; some saved as TIFF.
// The trigger sends the card's own test pattern, counted from 0.
TEST_F(MatroxSoliosTest, TriggeredFramesArriveInOrderAndByteExact)
{
    // 60 frames at 64x16; each 16-bit frame is 2048 bytes.
    const int width = 64, height = 16, frames = 60;
    MatroxSolios grabber;
    short buffers = 0;
    ASSERT_TRUE(grabber.ConfigScienceInterface(&rig.kavri, 0x50, rig.writeDcf("cam.dcf", width, height), 1000, width,
                                               height, &buffers, CamLinkRig::kCardMask))
        << grabber.GetLastErrString().toStdString();
    EXPECT_EQ(grabber.FrameBufferBytes(), int64_t(width) * height * 2);
    rig.control("camlink rate 1000");
    // 0x01C4 takes the number of frames to send. 0x01C0 is read and written back with 0x10 set, so
    // the bits the set-up wrote stay in place.
    ASSERT_TRUE(rig.kavri.WriteKAVRIReg(0x01C4, frames, CamLinkRig::kCardMask));
    unsigned int word = 0;
    ASSERT_TRUE(rig.kavri.ReadKAVRIReg(0x01C0, word, CamLinkRig::kCardMask));
    ASSERT_TRUE(rig.kavri.WriteKAVRIReg(0x01C0, word | 0x10, CamLinkRig::kCardMask)); // the test-pattern trigger

    const auto end = std::chrono::steady_clock::now() + 30s;
    for (int k = 0; k < frames; ++k) {
        // Polls in 200-microsecond steps; the 30-second deadline covers the whole run, not each
        // frame.
        while (grabber.FramesAvailable() == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(200us);
        ASSERT_GT(grabber.FramesAvailable(), 0) << "frame " << k << " did not come";
        // Only frames 0, 20 and 40 are saved; the other frames pass an empty name and write no
        // file.
        const QString tiff = k % 20 == 0 ? rig.path(QStringLiteral("frame%1.tif").arg(k)) : QString();
        // The second argument is true only for the last frame, which makes it the one shown on the
        // display checked below.
        const unsigned short* pixels = grabber.GetNextFrameAsync(tiff, k == frames - 1);
        ASSERT_TRUE(holdsCardPattern(k, pixels, uint64_t(width) * height)) << "frame " << k;
        if (!tiff.isEmpty()) {
            GreyTiff t = readGreyTiff(tiff.toStdString());
            ASSERT_TRUE(t.ok) << t.why;
            EXPECT_EQ(t.width, uint32_t(width));
            EXPECT_EQ(t.height, uint32_t(height));
            EXPECT_EQ(t.bits, 16);
            EXPECT_EQ(t.photometric, PHOTOMETRIC_MINISBLACK);
            EXPECT_TRUE(holdsCardPattern(k, t.pixels.data(), t.pixels.size())) << "file of frame " << k;
        }
    }
    // The display holds buffer 59 (59 % 4096), the last frame fetched.
    EXPECT_EQ(milsim_selected_buffer(MatroxSolios::m_MilDisplay), MatroxSolios::m_MilImage[(frames - 1) % 4096]);
    grabber.CloseImageView();
    // CloseImageView leaves no buffer selected on the display.
    EXPECT_EQ(milsim_selected_buffer(MatroxSolios::m_MilDisplay), 0);
    EXPECT_EQ(grabber.FramesAvailable(), 0);
    // The hook ran once per frame sent: 60.
    EXPECT_EQ(grabber.m_hookData.nGrabStarts.load(), frames);
    EXPECT_TRUE(grabber.StopAsyncCapture());
    EXPECT_TRUE(grabber.CloseSoliosCard());
}

// A DCF of 12-bit video width: the card sends half as many Camera Link clocks
// per row, each of two 12-bit pixels, and the grabber hands out frames of the
// full width, 16 bits a pixel. An odd width drops the card's last pixel of
// each row. The programs' test-pattern trigger (bit 4 set) keeps the mode and
// sends the card's pattern as in the fast format, two 12-bit pixels a clock.
TEST_F(MatroxSoliosTest, TwelveBitModeDeliversTheFullWidthFromHalfAsManyClocks)
{
    const int width = 63, height = 5, frames = 3;
    // A width of 63 needs 32 clocks (63 / 2 rounded up), so each card row carries 64 pixels, one
    // more than the frame keeps.
    const int cardRow = 64; // two pixels for each of the 32 clocks
    MatroxSolios grabber;
    short buffers = 0;
    const QString dcf = rig.writeDcf("fast.dcf", width, height, "VDC_VID_WIDTH_12 1\n");
    ASSERT_TRUE(grabber.ConfigScienceInterface(&rig.kavri, 0x50, dcf, 1000, width, height, &buffers,
                                               CamLinkRig::kCardMask))
        << grabber.GetLastErrString().toStdString();
    rig.syncLink();
    // 32 clocks minus one gives 31.
    EXPECT_EQ(rig.cardReg(0x01C2), cardRow / 2 - 1);
    // 0x0B is 0x01 plus mode 0x50's bits 4-6 moved to bits 1-3 (0x0A), with no 0x10, as in the
    // 12-bit cases of the set-up test.
    EXPECT_EQ(rig.cardReg(0x01C0), 0x0B);
    // Buffers hold the full 63-pixel width at 2 bytes a pixel: 630 bytes.
    EXPECT_EQ(grabber.FrameBufferBytes(), int64_t(width) * height * 2);
    rig.control("camlink rate 1000");
    ASSERT_TRUE(rig.kavri.WriteKAVRIReg(0x01C4, frames, CamLinkRig::kCardMask));
    unsigned int word = 0;
    ASSERT_TRUE(rig.kavri.ReadKAVRIReg(0x01C0, word, CamLinkRig::kCardMask));
    ASSERT_TRUE(rig.kavri.WriteKAVRIReg(0x01C0, word | 0x10, CamLinkRig::kCardMask));

    auto expected = [&](uint64_t frame, int x, int y) {
        // Indexes the 64-pixel card row, not the 63-pixel frame row, so card pixel 63 of each row
        // never appears in the frame.
        return kavrisim::CardTestPattern::pixel(frame, uint64_t(y) * cardRow + uint64_t(x), true);
    };
    const QString tiff = rig.path("fast0.tif");
    for (int k = 0; k < frames; ++k) {
        ASSERT_TRUE(waitAvailable(grabber, 1)) << "frame " << k;
        // Only frame 0 is saved, and the file is checked after the loop.
        const unsigned short* pixels = grabber.GetNextFrameAsync(k == 0 ? tiff : QString(), false);
        ASSERT_NE(pixels, nullptr);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(pixels[y * width + x], expected(uint64_t(k), x, y))
                    << "frame " << k << " x " << x << " y " << y;
    }
    GreyTiff t = readGreyTiff(tiff.toStdString());
    ASSERT_TRUE(t.ok) << t.why;
    EXPECT_EQ(t.width, uint32_t(width));
    EXPECT_EQ(t.bits, 16);
    // The file must hold exactly 315 pixels (63 x 5), without the dropped pixel of each card row.
    ASSERT_EQ(t.pixels.size(), size_t(width) * height);
    for (int i = 0; i < width * height; ++i)
        ASSERT_EQ(t.pixels[size_t(i)], expected(0, i % width, i / width)) << "pixel " << i;
}

// With B = 4 the ring tells up to three waiting frames apart; producer 1 and
// consumer 3 give two.
TEST_F(MatroxSoliosTest, RingCountsWrapAround)
{
    // A board limit of 4 cuts the requested 16 to a ring of 4, and rate 0 lets frames go out only
    // when sent.
    rig.control("camlink grabber buffers=4");
    rig.control("camlink rate 0");
    MatroxSolios grabber;
    ASSERT_EQ(startCapture(grabber, 8, 2, 16), 4);
    rig.switchOutputOn(8, 2);

    // Three frames fill buffers 0-2; the producer then stands at buffer 3.
    rig.control("camlink send CL 1 3");
    ASSERT_TRUE(waitAvailable(grabber, 3));
    for (int k = 0; k < 3; ++k)
        ASSERT_TRUE(holdsPatternFrame(k, grabber.GetNextFrameAsync("", false), 16)) << k;
    // Frames 3 and 4 land in buffers 3 and 0, so the producer wraps to 1 while the consumer stays
    // at 3.
    rig.control("camlink send CL 1 2");
    // waitSent counts every frame sent so far: 3 plus 2.
    ASSERT_TRUE(rig.waitSent(5));
    ASSERT_TRUE(waitAvailable(grabber, 2));
    EXPECT_EQ(MatroxSolios::m_nCurrentProducerBuffer.load(), 1);
    EXPECT_EQ(grabber.m_nCurrentConsumerBuffer, 3);
    // (1 - 3 + 4) % 4 = 2: the count works across the wrap.
    EXPECT_EQ(grabber.FramesAvailable(), 2);
    EXPECT_TRUE(holdsPatternFrame(3, grabber.GetNextFrameAsync("", false), 16));
    EXPECT_TRUE(holdsPatternFrame(4, grabber.GetNextFrameAsync("", false), 16));
    // Two fetches move the consumer from 3 through 0 to 1.
    EXPECT_EQ(grabber.m_nCurrentConsumerBuffer, 1);
}

// A frame whose TIFF could not be written is still handed out; the caller
// learns of the file from LastFrameSaved() and the frame grabber's error. An
// error query that keeps an earlier error does not make a written file count
// as missing.
TEST_F(MatroxSoliosTest, FailedSaveIsReported)
{
    rig.control("camlink rate 0");
    // Frames are counted across both grabbers because the rig keeps counting the frames it sends.
    uint64_t frame = 0;
    for (const char* errors : {"call", "kept"}) {
        SCOPED_TRACE(errors);
        // "call" and "kept" are two ways the simulated grabber's error query behaves; each must
        // give the same reporting.
        rig.control(std::string("camlink grabber errors=") + errors);
        MatroxSolios grabber;
        ASSERT_EQ(startCapture(grabber, 8, 2, 8), 8);
        rig.switchOutputOn(8, 2);
        rig.control("camlink send CL 1 4");
        ASSERT_TRUE(waitAvailable(grabber, 4));

        // One name is in a folder that does not exist and one is a .bmp, which the library cannot
        // write; each frame must still come back intact.
        for (const QString& name : {QStringLiteral("missing-folder/frame0.tif"), QStringLiteral("frame0.bmp")}) {
            const QString unwritable = rig.path(QString::fromLatin1(errors) + "-" + name);
            EXPECT_TRUE(holdsPatternFrame(frame++, grabber.GetNextFrameAsync(unwritable, false), 16));
            EXPECT_FALSE(grabber.LastFrameSaved()) << name.toStdString();
            // The error text names MbufSave and the full path, so the caller can tell which file
            // is missing.
            EXPECT_TRUE(grabber.GetLastErrString().startsWith("MbufSave(")) << grabber.GetLastErrString().toStdString();
            EXPECT_TRUE(grabber.GetLastErrString().contains(unwritable)) << grabber.GetLastErrString().toStdString();
        }

        const QString saved = rig.path(QString::fromLatin1(errors) + "-frame1.tif");
        EXPECT_TRUE(holdsPatternFrame(frame++, grabber.GetNextFrameAsync(saved, false), 16));
        // A saved file sets LastFrameSaved back to true, even under "kept", where the query still
        // returns the earlier error.
        EXPECT_TRUE(grabber.LastFrameSaved()) << grabber.GetLastErrString().toStdString();
        EXPECT_TRUE(QFile::exists(saved));
        EXPECT_TRUE(holdsPatternFrame(frame++, grabber.GetNextFrameAsync("", false), 16));
        // Passing no file name never counts as a failed save.
        EXPECT_TRUE(grabber.LastFrameSaved()) << "no file asked for, none missing";
        grabber.CloseSoliosCard();
    }
}

// An error query that keeps an earlier error (here the refused ninth buffer)
// after the capture was started: the capture counts as running and the error
// is reported, so whatever ends the grabber stops the capture before it
// frees what the capture writes into.
TEST_F(MatroxSoliosTest, CaptureAskedToStartCountsAsRunningWhateverTheErrorQuerySays)
{
    const int width = 16, height = 4;
    struct Case {
        const char* name;
        // Each case ends the grabber in a different way; every way must stop the grab before its
        // buffers are freed.
        std::function<void(std::unique_ptr<MatroxSolios>&)> end;
    };
    const Case cases[] = {
        {"stopped and closed",
         [](std::unique_ptr<MatroxSolios>& g) {
             EXPECT_TRUE(g->StopAsyncCapture());
             EXPECT_TRUE(g->CloseSoliosCard());
         }},
        {"closed", [](std::unique_ptr<MatroxSolios>& g) { EXPECT_TRUE(g->CloseSoliosCard()); }},
        {"opened again", [&](std::unique_ptr<MatroxSolios>& g) {
             EXPECT_TRUE(g->OpenSoliosCard(rig.writeDcf("cam.dcf", width, height)));
         }},
        {"destroyed", [](std::unique_ptr<MatroxSolios>& g) { g.reset(); }},
    };
    // The board grants 8 buffers, and "kept" keeps the ninth buffer's refusal in the error query
    // after the grab starts.
    rig.control("camlink grabber buffers=8 errors=kept");
    rig.control("camlink rate 0");
    rig.switchOutputOn(width, height);
    // Frame numbers run on across cases because the rig keeps counting what it sends.
    uint64_t frame = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto grabber = std::make_unique<MatroxSolios>();
        // Asked for 4096, the ring gets 8.
        ASSERT_EQ(startCapture(*grabber, width, height, 4096), 8);
        EXPECT_TRUE(MatroxSolios::m_bGrabbing);
        EXPECT_EQ(milsim_running_grabs(), 1);
        // The refusal is still reported, yet the capture counts as running and one grab is live.
        EXPECT_TRUE(grabber->GetLastErrString().startsWith("Start Acq(3): MbufAlloc2d: not enough reserved memory"))
            << grabber->GetLastErrString().toStdString();
        rig.control("camlink send CL 1 3");
        ASSERT_TRUE(waitAvailable(*grabber, 3));
        for (int k = 0; k < 3; ++k)
            EXPECT_TRUE(holdsPatternFrame(frame++, grabber->GetNextFrameAsync("", false), width * height));

        // After each ending: no grab live, m_bGrabbing cleared and no object freed under the grab.
        c.end(grabber);
        EXPECT_EQ(milsim_running_grabs(), 0);
        EXPECT_FALSE(MatroxSolios::m_bGrabbing);
        EXPECT_EQ(milsim_violations(), 0) << "freed while the capture wrote into it";
        // A temporary object closes the class-wide objects left by the "opened again" case, so the
        // live count can reach 0.
        MatroxSolios().CloseSoliosCard();
        EXPECT_EQ(milsim_live_objects(), 0);
    }
}

// No frame waiting: null, never a buffer the hook has not filled since it was last fetched.
TEST_F(MatroxSoliosTest, NoFrameWaitingGivesNull)
{
    rig.control("camlink rate 0");
    MatroxSolios grabber;
    ASSERT_EQ(startCapture(grabber, 8, 2, 8), 8);
    // With the card's output still off no frame has arrived, so null comes back with an error
    // text, never a buffer the hook has not filled.
    EXPECT_EQ(grabber.GetNextFrameAsync("", false), nullptr);
    EXPECT_EQ(grabber.GetLastErrString(), "GetNextFrameAsync: no Camlink frame waiting");

    rig.switchOutputOn(8, 2);
    rig.control("camlink send CL 1 2");
    ASSERT_TRUE(waitAvailable(grabber, 2));
    // Frames 0 and 1 fill buffers 0 and 1, so two fetches reach buffer 2, which the hook has not
    // filled.
    const unsigned short* first = grabber.GetNextFrameAsync("", false);
    const unsigned short* second = grabber.GetNextFrameAsync("", false);
    EXPECT_TRUE(holdsPatternFrame(0, first, 16));
    EXPECT_TRUE(holdsPatternFrame(1, second, 16));
    EXPECT_EQ(grabber.GetNextFrameAsync("", false), nullptr) << "the third buffer holds no frame yet";
    // A null fetch leaves the consumer where it was.
    EXPECT_EQ(grabber.m_nCurrentConsumerBuffer, 2);
}

// Frames overwritten before they were fetched are counted, not handed out.
TEST_F(MatroxSoliosTest, OverrunIsCountedInTheErrorText)
{
    rig.control("camlink grabber buffers=4");
    rig.control("camlink rate 0");
    MatroxSolios grabber;
    ASSERT_EQ(startCapture(grabber, 8, 2, 4), 4);
    rig.switchOutputOn(8, 2);
    // Waits until the hook of the n-th frame has run.
    auto waitGrabbed = [&](int64_t n) {
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!(grabber.m_hookData.nGrabStarts.load() == n && MatroxSolios::m_nCurrentProducerBuffer.load() == n % 4))
            if (std::chrono::steady_clock::now() > end)
                return false;
        return true;
    };
    // Ten frames into four buffers: frames 0-6 are overwritten and only 7-9 stay intact.
    rig.control("camlink send CL 1 10");
    ASSERT_TRUE(waitGrabbed(10));

    // Grabbing: the buffer after the newest frame is being filled, three stay intact.
    EXPECT_EQ(grabber.FramesAvailable(), 3);
    // The first fetch after an overrun returns null and reports it; later fetches resume from the
    // oldest intact frame.
    EXPECT_EQ(grabber.GetNextFrameAsync("", false), nullptr);
    EXPECT_EQ(grabber.GetLastErrString(),
              "Camlink buffer overrun: 7 frames were overwritten before they were fetched (7 since the capture "
              "started)");
    for (int k = 7; k < 10; ++k)
        EXPECT_TRUE(holdsPatternFrame(k, grabber.GetNextFrameAsync("", false), 16)) << "frame " << k;
    EXPECT_EQ(grabber.GetNextFrameAsync("", false), nullptr);

    // Halted: all four buffers hold intact frames.
    rig.control("camlink send CL 1 6");
    ASSERT_TRUE(waitGrabbed(16));
    grabber.StopAsyncCapture();
    // With the capture stopped nothing is being filled, so all four buffers count.
    EXPECT_EQ(grabber.FramesAvailable(), 4);
    EXPECT_EQ(grabber.GetNextFrameAsync("", false), nullptr);
    // Frames 10 and 11 were lost since the last report, so 2 new and 7 + 2 = 9 in all; frames
    // 12-15 remain.
    EXPECT_EQ(grabber.GetLastErrString(),
              "Camlink buffer overrun: 2 frames were overwritten before they were fetched (9 since the capture "
              "started)");
    for (int k = 12; k < 16; ++k)
        EXPECT_TRUE(holdsPatternFrame(k, grabber.GetNextFrameAsync("", false), 16)) << "frame " << k;
}

// Stopping while frames keep coming: nothing more is grabbed, and the frames
// in the ring can still be fetched intact.
TEST_F(MatroxSoliosTest, StopWithFramesInFlight)
{
    const int width = 48, height = 8;
    MatroxSolios grabber;
    // A ring of 4096 holds far more frames than arrive before the stop, so no frame is overwritten
    // and fetches start at frame 0.
    ASSERT_EQ(startCapture(grabber, width, height, 4096), 4096);
    rig.switchOutputOn(width, height);
    rig.control("camlink rate 3000");
    // The rig keeps sending long after the stop; the checks below wait 20 more frames to prove
    // none are grabbed.
    rig.control("camlink send CL 1 1000000");
    ASSERT_TRUE(waitAvailable(grabber, 20));
    EXPECT_TRUE(grabber.StopAsyncCapture());
    EXPECT_EQ(milsim_running_grabs(), 0);
    const int waiting = grabber.FramesAvailable();
    const int64_t starts = grabber.m_hookData.nGrabStarts.load();
    const int64_t sent = int64_t(rig.framesSent());
    ASSERT_TRUE(rig.waitSent(uint64_t(sent + 20)));
    EXPECT_EQ(grabber.FramesAvailable(), waiting) << "no frame is grabbed after the stop";
    EXPECT_EQ(grabber.m_hookData.nGrabStarts.load(), starts);
    // Nothing was fetched and the ring never wrapped, so every hook run left one waiting frame.
    EXPECT_EQ(starts, waiting);
    for (int k = 0; k < waiting; ++k)
        ASSERT_TRUE(holdsPatternFrame(k, grabber.GetNextFrameAsync("", false), width * height)) << "frame " << k;
    EXPECT_EQ(grabber.GetNextFrameAsync("", false), nullptr);
    rig.setCardReg(0x01C0, 0);
    EXPECT_TRUE(grabber.CloseSoliosCard());
}

TEST_F(MatroxSoliosTest, StartOnARunningCaptureStopsItFirst)
{
    MatroxSolios grabber;
    ASSERT_EQ(startCapture(grabber, 8, 2, 64), 64);
    rig.switchOutputOn(8, 2);
    rig.control("camlink rate 2000");
    rig.control("camlink send CL 1 1000000");
    ASSERT_TRUE(waitAvailable(grabber, 5));

    // StartAsyncCapture on a running capture stops it first; false then leaves it stopped, so no
    // grab runs even though the ring size comes back.
    EXPECT_EQ(grabber.StartAsyncCapture(64, false), 64);
    EXPECT_EQ(milsim_running_grabs(), 0);
    const uint64_t sent = rig.framesSent();
    ASSERT_TRUE(rig.waitSent(sent + 20));
    // The old capture must not go on counting frames once the new ring is built, so 20 more frames
    // sent leave the count at 0.
    EXPECT_EQ(grabber.FramesAvailable(), 0) << "the old capture still counts frames";
    EXPECT_EQ(MatroxSolios::m_nCurrentProducerBuffer.load(), 0);

    // Started again, the ring fills from its first buffer.
    EXPECT_EQ(grabber.StartAsyncCapture(64, true), 64);
    ASSERT_TRUE(waitAvailable(grabber, 3));
    EXPECT_EQ(grabber.m_nCurrentConsumerBuffer, 0);
    rig.setCardReg(0x01C0, 0);
}

// The capture is class-wide: another object's open or close stops it before
// freeing its buffers, and an object being destroyed stops the capture that
// still counts into it.
TEST_F(MatroxSoliosTest, NoObjectFreesWhatTheCaptureWritesInto)
{
    // The rig sends frames for the whole test, so each case acts while a capture is live.
    rig.switchOutputOn(8, 2);
    rig.control("camlink rate 2000");
    rig.control("camlink send CL 1 1000000");
    const QString dcf = rig.writeDcf("cam.dcf", 8, 2);
    struct Case {
        const char* name;
        // Each act comes from an object other than the owner, or is the owner's destruction; each
        // must stop the class-wide capture before anything it writes into is freed.
        std::function<void(std::unique_ptr<MatroxSolios>&)> act;
    };
    const Case cases[] = {
        {"another object opens", [&](std::unique_ptr<MatroxSolios>&) { EXPECT_TRUE(MatroxSolios().OpenSoliosCard(dcf)); }},
        {"another object closes", [](std::unique_ptr<MatroxSolios>&) { EXPECT_TRUE(MatroxSolios().CloseSoliosCard()); }},
        {"another object restarts",
         [](std::unique_ptr<MatroxSolios>&) { EXPECT_EQ(MatroxSolios().StartAsyncCapture(8, false), 16); }},
        {"the capturing object is destroyed", [](std::unique_ptr<MatroxSolios>& owner) { owner.reset(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto owner = std::make_unique<MatroxSolios>();
        ASSERT_EQ(startCapture(*owner, 8, 2, 16), 16);
        ASSERT_TRUE(waitAvailable(*owner, 3));
        c.act(owner);
        EXPECT_EQ(milsim_running_grabs(), 0);
        EXPECT_EQ(milsim_violations(), 0);
        EXPECT_FALSE(MatroxSolios::m_bGrabbing);
        // Only where the act left the system allocated: frames still reach the board and are
        // counted as dropped, since no capture runs.
        if (MatroxSolios::m_MilSystem) {
            // Frames keep reaching the board while no capture runs.
            const MIL_INT dropped = milsim_frames_dropped();
            const auto end = std::chrono::steady_clock::now() + 10s;
            while (milsim_frames_dropped() < dropped + 5 && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(1ms);
            EXPECT_GE(milsim_frames_dropped(), dropped + 5);
        }
        // A temporary object frees whatever the act left allocated, so every case must end with no
        // live objects.
        MatroxSolios().CloseSoliosCard();
        EXPECT_EQ(milsim_live_objects(), 0);
    }
}

// A path longer than the 255 bytes the library takes would be cut to name
// another file: it is refused.
TEST_F(MatroxSoliosTest, DcfPathLongerThan255BytesIsRefused)
{
    // A folder of 240 bytes and a file name that crosses the 255th byte.
    QString folder = rig.folder.path();
    // Appends folders of up to 60 'd's until the path reaches 240 bytes in the local 8-bit
    // encoding; room leaves a byte for the slash, e.g. at 220 bytes it adds "/" plus 19 letters,
    // ending at exactly 240.
    while (folder.toLocal8Bit().size() < 240) {
        const int room = 240 - int(folder.toLocal8Bit().size()) - 1;
        folder += "/" + QString(std::min(room < 1 ? 1 : room, 60), QLatin1Char('d'));
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    const QString dcf = folder + "/camera_description_of_the_kavri_card.dcf";
    // The folder plus the file name must pass 255 bytes, or the test would prove nothing.
    ASSERT_GT(dcf.toLocal8Bit().size(), 255);
    ASSERT_TRUE(QFile::copy(rig.writeDcf("cam.dcf", 64, 4), dcf));
    // The first 255 bytes of that path name a file of their own.
    const QString cut = QString::fromLocal8Bit(dcf.toLocal8Bit().left(255));
    // The 255-byte prefix holds an 8x2 DCF, so a path cut to 255 bytes would open a digitizer 8
    // pixels wide instead of 64.
    ASSERT_TRUE(QFile::copy(rig.writeDcf("other.dcf", 8, 2), cut));

    MatroxSolios grabber;
    EXPECT_FALSE(grabber.OpenSoliosCard(dcf));
    EXPECT_EQ(grabber.GetLastErrString(), "OpenSoliosCard: dcfFile path is longer than 255 bytes");
    // The refusal comes before any grabber object is allocated.
    EXPECT_EQ(milsim_live_objects(), 0) << "nothing was allocated";

    // A path of 255 bytes still opens.
    EXPECT_TRUE(grabber.OpenSoliosCard(cut)) << grabber.GetLastErrString().toStdString();
    // A width of 8 shows that the file opened was the 255-byte one.
    EXPECT_EQ(MdigInquire(MatroxSolios::m_MilDigitizer[0], M_SIZE_X, M_NULL), 8);
    grabber.CloseSoliosCard();
}

// An 8-bit digitizer gives buffers of one byte per pixel; readers are bounded
// by the size the grabber reports, not by width x height 16-bit pixels.
TEST_F(MatroxSoliosTest, FrameBufferSizeFollowsThePixelType)
{
    const int width = 24, height = 3;
    struct Case {
        const char* dcfLines;
        int64_t bytesPerPixel;
    };
    // Pixel depth 8 gives one byte a pixel; depth 12 or no depth line gives two.
    const Case cases[] = {{"INFO_PIXEL_DEPTH 8\n", 1}, {"INFO_PIXEL_DEPTH 12\n", 2}, {"", 2}};
    rig.switchOutputOn(width, height);
    rig.control("camlink rate 0");
    uint64_t frame = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dcfLines);
        MatroxSolios grabber;
        ASSERT_EQ(startCapture(grabber, width, height, 4, c.dcfLines), 4);
        EXPECT_EQ(grabber.FrameBufferBytes(), width * height * c.bytesPerPixel);
        rig.control("camlink send CL 1 1");
        ASSERT_TRUE(waitAvailable(grabber, 1));
        // Reads the frame as raw bytes, bounded by FrameBufferBytes rather than by 16-bit pixels.
        const auto* bytes = reinterpret_cast<const uint8_t*>(grabber.GetNextFrameAsync("", false));
        ASSERT_NE(bytes, nullptr);
        for (int64_t i = 0; i < grabber.FrameBufferBytes(); ++i) {
            const uint16_t pixel = kavrisim::patternPixel(frame, uint64_t(i / c.bytesPerPixel));
            // Two-byte pixels are read low byte first: pixel 0x1234 gives byte 0x34 at even i and
            // 0x12 at the odd i after it; one-byte pixels keep only the low byte.
            const uint8_t expected = c.bytesPerPixel == 1 ? uint8_t(pixel) : uint8_t(pixel >> (8 * (i % 2)));
            ASSERT_EQ(bytes[i], expected) << "byte " << i;
        }
        // The next grabber's single frame is the rig's next frame in sequence.
        ++frame;
        grabber.CloseSoliosCard();
    }
}

} // namespace
