// Science data through the flat interface: GigE frames and raw data, USB
// frames and data, Camera Link frames, and each path's close.
#include "flatfixture.h"

#include "generators/framepattern.h"
#include "milsim.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <functional>
#include <vector>

using kavrisim::FaultKind;

namespace {
// Card number for every call, taken from the emulation.
constexpr uint8_t kCard = EmulatedCards::kCard;
// UDP port passed to the GigE science set-up in each test here.
constexpr uint16_t kSciencePort = 42307;
constexpr const char* kSetError = "set by the test";

// A handle whose link type names the Camera Link path, for the functions
// that look only at the link type.
unsigned long camLinkPath() { return (unsigned long)(EmulatedCards::kCardId << 16 | KAVRI_IF_UART); }

// Some text in the library's error buffer, to see whether a call keeps it.
void setSomeError() { KAVRI_ReadGigeScienceData(0, 0, 0, nullptr); }
} // namespace

class FlatScience : public FlatTest {
protected:
    // Sets up GigE science with the given frame size and checks the library's m_frameSize took it,
    // and that a positive size in kilobytes came back.
    void configureGige(int32_t pixels)
    {
        int kb = -1;
        ASSERT_EQ(KAVRI_ConfigureGigeScienceInterface(gige, kCard, 0, pixels, kSciencePort, &kb), 0) << error();
        EXPECT_GT(kb, 0);
        EXPECT_EQ(m_frameSize, pixels);
    }
};

TEST_F(FlatScience, GigeFramesArriveWhileTheWaitServesTheEventQueue)
{
    constexpr int kPixels = 4096;
    configureGige(kPixels);
    // Makes the emulated card stream 3 frames of 4096 pixels.
    cards.control("science A start 4096 frames=3");
    for (uint64_t f = 0; f < 3; ++f) {
        const uint16_t* frame = KAVRI_ReadGigeScienceFrame(gige, 5000);
        ASSERT_NE(frame, nullptr) << error();
        // firstPatternMismatch returns the length when every pixel matches frame f's pattern, so
        // the frames must arrive complete and in order.
        EXPECT_EQ(kavrisim::firstPatternMismatch(f, frame, kPixels), size_t(kPixels)) << "frame " << f;
    }
    // All three frames have been read, so none are left queued.
    EXPECT_EQ(KAVRI_AvailableScienceFrames(gige), 0);
    EXPECT_EQ(KAVRI_CloseGigeScienceInterface(gige, kCard), 0) << error();
    // The close deletes the grabber and clears bit 0 of card register 0x01D0.
    EXPECT_EQ(m_pGigeFrmGrabber, nullptr);
    EXPECT_EQ(cardReg(gige, 0x01D0) & 1, 0);
    // A second close with no grabber still returns 0.
    EXPECT_EQ(KAVRI_CloseGigeScienceInterface(gige, kCard), 0) << "closing twice finds no grabber";
}

TEST_F(FlatScience, GigeFrameWaitEndsAfterItsTimeout)
{
    configureGige(1024);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(KAVRI_ReadGigeScienceFrame(gige, 100), nullptr);
    // The lower bound shows the wait lasted its 100 ms timeout, and the upper bound shows it did
    // not hang.
    EXPECT_GE(clock.elapsed(), 100);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(error(), "GigE timeout, no available frames");
}

TEST_F(FlatScience, RawGigeStreamIsReadAsWords)
{
    // A frame size of 0 sets up the raw stream, which has no frames.
    configureGige(0);
    cards.control("science A start 300 frames=1");
    std::vector<uint16_t> words(1000, 0xEEEE);
    EXPECT_EQ(KAVRI_AvailableScienceFrames(gige), 0);
    // 1000 words are asked for, but the single frame holds 300, so the 1000 ms timeout ends the
    // read at 300.
    EXPECT_EQ(KAVRI_ReadGigeScienceData(gige, 1000, 1000, words.data()), 300) << "the timeout ends the read";
    EXPECT_EQ(kavrisim::firstPatternMismatch(0, words.data(), 300), 300u);
    // The word after the 300 keeps its 0xEEEE fill, so the read wrote only what arrived.
    EXPECT_EQ(words[300], 0xEEEE);
    EXPECT_EQ(KAVRI_CloseGigeScienceInterface(gige, kCard), 0) << error();
}

TEST_F(FlatScience, WrongLinkAndBadCountsAreRefusedAsEachFunctionSays)
{
    uint16_t words[4] = {};
    int kb = -1;
    // A negative frame size is refused, and the size out-value is set to 0.
    EXPECT_EQ(KAVRI_ConfigureGigeScienceInterface(gige, kCard, 0, -1, kSciencePort, &kb), 1);
    EXPECT_EQ(error(), "Invalid frame size");
    EXPECT_EQ(kb, 0);
    EXPECT_EQ(m_frameSize, -1);

    configureGige(1024);
    // Puts a known text in the buffer, so the checks below can see whether it is replaced.
    setSomeError();
    const std::string before = error();
    EXPECT_EQ(KAVRI_ReadGigeScienceFrame(usb, 1000), nullptr);
    EXPECT_EQ(KAVRI_AvailableScienceFrames(usb), 0);
    // A handle of 0 has no link type, and the data query still answers 0 without setting a text.
    EXPECT_EQ(KAVRI_AvailableScienceData(0), 0);
    EXPECT_EQ(error(), before) << "wrong-link frame reads and queries leave the text";

    // Each row pairs a call with the value it returns when refused: the data reads return 0 words
    // and the closes return 1.
    struct Case {
        const char* name;
        std::function<int()> call;
        int failure;
        const char* text;
    };
    const Case cases[] = {
        {"GigE data, no words", [&] { return KAVRI_ReadGigeScienceData(usb, 10, 0, words); }, 0, "Invalid input n"},
        {"GigE data, USB handle", [&] { return KAVRI_ReadGigeScienceData(usb, 10, 4, words); }, 0,
         "Not GigE interface"},
        {"USB data, no words", [&] { return KAVRI_ReadUSBScienceData(gige, 10, -5, words); }, 0, "Invalid input n"},
        {"USB data, GigE handle", [&] { return KAVRI_ReadUSBScienceData(gige, 10, 4, words); }, 0,
         "Not USB interface"},
        {"GigE close, USB handle", [&] { return KAVRI_CloseGigeScienceInterface(usb, kCard); }, 1,
         "Not GigE interface"},
        {"USB close, GigE handle", [&] { return KAVRI_CloseUSBScienceInterface(gige, kCard); }, 1,
         "Not USB interface"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.failure) << c.name;
        EXPECT_EQ(error(), c.text) << c.name;
    }
    // None of the refused calls tears down the GigE path that was set up above.
    EXPECT_NE(m_pGigeFrmGrabber, nullptr) << "the GigE path stays configured";
}

// The close of the GigE path writes to the card over the link current at
// the time; a write that fails there is reported, and the grabber goes.
TEST_F(FlatScience, GigeCloseReportsAFailedWrite)
{
    configureGige(1024);
    sync(usb); // USB carries the close's register writes
    // Breaks the USB write to 0x182D, which the GigE close issues.
    cards.fail(FaultKind::UsbWriteFail, "usb", 0x182D);
    EXPECT_EQ(KAVRI_CloseGigeScienceInterface(gige, kCard), 1);
    EXPECT_EQ(error().rfind("Close GigE science interface failed: ", 0), 0u) << error();
    // The grabber is released even though the close reported the failed write.
    EXPECT_EQ(m_pGigeFrmGrabber, nullptr);
}

TEST_F(FlatScience, UsbFramesAndData)
{
    uint16_t words[8] = {};
    // Before any USB set-up, frame and data reads fail with text, and the query answers 0.
    EXPECT_EQ(KAVRI_ReadUSBScienceFrame(usb, 10), nullptr);
    EXPECT_EQ(error(), "USB science interface is not configured");
    EXPECT_EQ(KAVRI_ReadUSBScienceData(usb, 10, 8, words), 0);
    EXPECT_EQ(error(), "USB science interface is not configured");
    EXPECT_EQ(KAVRI_AvailableScienceData(usb), 0);

    constexpr uint32_t kPixels = 8192;
    ASSERT_EQ(KAVRI_ConfigureUSBScienceInterface(usb, kCard, 0, kPixels, 4), 0) << error();
    cards.control("science A start 8192 frames=2");
    const uint16_t* frame = KAVRI_ReadUSBScienceFrame(usb, 5000);
    ASSERT_NE(frame, nullptr) << error();
    EXPECT_EQ(kavrisim::firstPatternMismatch(0, frame, kPixels), size_t(kPixels));
    // The 8 words after the first frame are the start of frame 1's pattern, so data reads continue
    // where the frame read stopped.
    EXPECT_EQ(KAVRI_ReadUSBScienceData(usb, 5000, 8, words), 8) << error();
    EXPECT_EQ(kavrisim::firstPatternMismatch(1, words, 8), 8u);
    EXPECT_EQ(KAVRI_CloseUSBScienceInterface(usb, kCard), 0) << error();
    // The USB close clears bit 0 of card register 0x01E0.
    EXPECT_EQ(cardReg(usb, 0x01E0) & 1, 0);

    // A frame size of 0 is refused on USB, unlike the raw mode on GigE.
    EXPECT_EQ(KAVRI_ConfigureUSBScienceInterface(usb, kCard, 0, 0, 4), 1);
    EXPECT_EQ(error().rfind("Configure USB science interface failed: ", 0), 0u) << error();
}

class FlatCamLink : public FlatTest {
protected:
    // Writes a camera file of 64 by 16 pixels into a temporary folder before each test.
    void SetUp() override
    {
        FlatTest::SetUp();
        dcf = folder.filePath(QStringLiteral("cl.dcf"));
        QFile out(dcf);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // The temporary stream flushes when it is destroyed, before the file is closed at the end
        // of SetUp.
        QTextStream(&out) << "[INFO]\nINFO_XSIZE 64\nINFO_YSIZE 16\n";
    }

    // Sets up Camera Link with the 64 by 16 size from the file, and checks that buffers were
    // allocated and the active flag is set.
    void configure()
    {
        int16_t buffers = 0;
        ASSERT_EQ(KAVRI_ConfigureCamLinkInterface(gige, kCard, 0, dcf.toUtf8().constData(), 0, 64, 16, &buffers), 0)
            << error();
        EXPECT_GT(buffers, 0);
        EXPECT_TRUE(m_bCLActive);
    }

    QTemporaryDir folder;
    QString dcf;
};

TEST_F(FlatCamLink, FramesArriveAndTheCloseSwitchesTheOutputOff)
{
    configure();
    // Kept so a refused second set-up can be shown to leave the running grabber in place.
    MatroxSolios* grabber = m_pSolios;
    int16_t buffers = 0;
    // A height of 0 is refused with text.
    EXPECT_EQ(KAVRI_ConfigureCamLinkInterface(gige, kCard, 0, dcf.toUtf8().constData(), 0, 64, 0, &buffers), 1);
    EXPECT_EQ(error(), "Invalid frameX or frameY");
    EXPECT_EQ(m_pSolios, grabber) << "a refused size leaves the running grabber";
    EXPECT_TRUE(m_bCLActive);

    cards.control("camlink send A 1 2");
    // A null file name reads the frame without saving it.
    const uint16_t* frame = KAVRI_ReadCamlinkScienceFrame(camLinkPath(), nullptr, 5000);
    ASSERT_NE(frame, nullptr) << error();
    EXPECT_EQ(kavrisim::firstPatternMismatch(0, frame, 64 * 16), size_t(64 * 16));
    QElapsedTimer clock;
    clock.start();
    // Waits up to 5 s for the next frame the emulation sends to be counted.
    while (KAVRI_AvailableScienceData(camLinkPath()) < 1 && clock.elapsed() < 5000) {
    }
    // On Camera Link the data query counts frames, so it agrees with the frame query.
    EXPECT_EQ(KAVRI_AvailableScienceData(camLinkPath()), 1) << "frames, not bytes";
    EXPECT_EQ(KAVRI_AvailableScienceFrames(camLinkPath()), 1);

    // The close takes handle 0 and still works.
    EXPECT_EQ(KAVRI_CloseCamlinkScienceInterface(0, kCard), 0) << error();
    EXPECT_EQ(m_pSolios, nullptr);
    EXPECT_FALSE(m_bCLActive);
    // No capture is left running, and card register 0x01C0 is set to 0.
    EXPECT_EQ(milsim_running_grabs(), 0);
    EXPECT_EQ(cardReg(gige, 0x01C0), 0);
    EXPECT_EQ(KAVRI_CloseCamlinkScienceInterface(0, kCard), 0) << "a second close only writes 0x01C0";
    // milsim_violations counts misuse of the frame-grabber calls, and none occurred.
    EXPECT_EQ(milsim_violations(), 0);
}

// A frame whose file cannot be written is a failed read, with the frame
// grabber's reason; the next frame is saved as asked.
TEST_F(FlatCamLink, AFrameWhoseSaveFailsIsAFailedRead)
{
    configure();
    cards.control("camlink send A 1 2");
    // The folder "missing" does not exist, so saving this frame fails.
    const QByteArray unwritable = folder.filePath(QStringLiteral("missing/frame0.tif")).toLatin1();
    // Ensures the MbufSave text below replaces an earlier text.
    setSomeError();
    EXPECT_EQ(KAVRI_ReadCamlinkScienceFrame(camLinkPath(), unwritable.constData(), 5000), nullptr);
    EXPECT_EQ(error().rfind("MbufSave(", 0), 0u) << error();
    EXPECT_NE(error().find(unwritable.constData()), std::string::npos) << error();

    const QByteArray saved = folder.filePath(QStringLiteral("frame1.tif")).toLatin1();
    const uint16_t* frame = KAVRI_ReadCamlinkScienceFrame(camLinkPath(), saved.constData(), 5000);
    ASSERT_NE(frame, nullptr) << error();
    // Frame 1's pattern shows the frame whose save failed was still consumed.
    EXPECT_EQ(kavrisim::firstPatternMismatch(1, frame, 64 * 16), size_t(64 * 16));
    EXPECT_TRUE(QFile::exists(QString::fromLatin1(saved)));
    EXPECT_EQ(milsim_violations(), 0);
}

// A set-up that failed after its capture started leaves the capture running
// with the active flag clear; the release stops it and closes the frame
// grabber before the grabber goes.
TEST_F(FlatCamLink, FreeStopsACaptureThatRunsWithoutTheActiveFlag)
{
    configure();
    ASSERT_EQ(milsim_running_grabs(), 1);
    // Clears the flag while the capture keeps running, as a set-up that failed late would leave
    // it.
    m_bCLActive = false; // as after that failed set-up
    EXPECT_EQ(KAVRI_Free(), 0);
    EXPECT_EQ(m_pSolios, nullptr);
    EXPECT_EQ(milsim_running_grabs(), 0);
    // No frame-grabber objects are left, so the release closed the grabber as well as stopping its
    // capture.
    EXPECT_EQ(milsim_live_objects(), 0) << "the frame grabber is closed, not only stopped";
    EXPECT_EQ(milsim_violations(), 0);
}
