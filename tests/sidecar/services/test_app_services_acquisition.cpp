// The rules of kavriapp's acquisitions without a window: timeouts, frame
// names, image folders, the science words, the pattern rule and the raw-frame
// keyword header.
#include "qtprint.h"
#include "services/acquisitiontimeouts.h"
#include "services/patternrule.h"
#include "services/rampnames.h"
#include "services/rawframeheader.h"
#include "services/sciencewords.h"
#include "services/shortmodes.h"
#include "services/utility.h"
#include "stampclock.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

namespace {
// Builds a ramp configuration with only the four timing fields that the tests below vary; every
// other field keeps what a default-constructed RampAcqConfig holds.
RampAcqConfig rampTiming(float frameTime, uint16_t resets, uint16_t drops, float expTime = 0)
{
    RampAcqConfig r;
    r.frameTime = frameTime;
    r.nResets = resets;
    r.nDrops = drops;
    r.expTime = expTime;
    return r;
}
} // namespace

// The expected waits are 5000 ms plus whole frame times, rounded up to the millisecond. At 1.5 s,
// the trigger wait is 5000 + 3 × 1500 = 9500 and the FIFO wait 5000 + 1500 = 6500, or 5000 + 5 ×
// 1500 = 12500 for CDS noise with two drops.
TEST(AppAcquisitionTimeouts, ShortModes)
{
    struct Case {
        float frameTime;
        uint16_t resets, drops;
        bool noise;
        int64_t trigger, fifo;
    };
    const Case cases[] = {
        {1.5f, 1, 0, false, 9500, 6500},  // single frame, CDS
        {1.5f, 1, 2, true, 9500, 12500},  // CDS noise with two drops
        {0.0f, 1, 2, true, 5000, 5000},   // no frame time: 5 s each
        {0.0001f, 0, 0, false, 5001, 5001}, // taken up to the next millisecond
    };
    for (const Case& c : cases) {
        const ShortModeTimeouts t = shortModeTimeouts(rampTiming(c.frameTime, c.resets, c.drops), c.noise);
        // Streaming the frame time names the failing case, since the table rows carry no label.
        EXPECT_EQ(t.trigger, c.trigger) << c.frameTime;
        EXPECT_EQ(t.fifo, c.fifo) << c.frameTime;
    }
}

TEST(AppAcquisitionTimeouts, RampAndPatternSeries)
{
    // Frame time 1.5 s, one reset, no drops, idle mode 2.
    RampTimeouts t = rampTimeouts(rampTiming(1.5f, 1, 0), false, 2);
    // At a 1.5 s frame time, the expected waits break down as trigger 5000 + 5 × 1500 = 12500,
    // group 5000 + 1500 = 6500, and per-frame 3 × 1500 = 4500 with no fixed part.
    EXPECT_EQ(t.trigger, 12500);
    EXPECT_EQ(t.group, 6500);
    EXPECT_EQ(t.frame, 4500);
    // Fowler: the second group waits the exposure time and 10 s more.
    t = rampTimeouts(rampTiming(1.5f, 1, 7, 30.0f), true, 0);
    // 30 s of exposure plus 10 s gives 40000 ms; here the group wait does not grow with the seven
    // drops or with the 1.5 s frame time.
    EXPECT_EQ(t.group, 40000);
    // Pattern-series waits take no configuration: 8 s each for trigger, group and frame.
    const RampTimeouts p = patternSeriesTimeouts();
    EXPECT_EQ(p.trigger, 8000);
    EXPECT_EQ(p.group, 8000);
    EXPECT_EQ(p.frame, 8000);
}

TEST(AppAcquisitionTimeouts, HeldWithinAnInt)
{
    // A frame time read back from an ASIC can be anything: the waits stay
    // bounded and never wrap negative.
    const float huge = 1e30f;
    // NaN compares false with every bound, so it is listed as its own case beside the huge and
    // infinite values; all three must come out at INT_MAX, not 0.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float frameTime : {huge, nan, std::numeric_limits<float>::infinity()}) {
        // 65535 resets and drops multiply the frame time further, and the result still stops at
        // INT_MAX.
        const RampTimeouts t = rampTimeouts(rampTiming(frameTime, 65535, 65535), false, 3);
        EXPECT_EQ(t.trigger, INT_MAX);
        EXPECT_EQ(t.group, INT_MAX);
        EXPECT_EQ(t.frame, INT_MAX);
        EXPECT_EQ(shortModeTimeouts(rampTiming(frameTime, 1, 0), true).fifo, INT_MAX);
        EXPECT_EQ(stopWaitMs(rampTiming(frameTime, 0, 0)), INT_MAX);
    }
    // timeoutAsInt clamps a 64-bit wait to the range 0 to INT_MAX: 2^40 ms comes down to INT_MAX,
    // and -5 rises to 0.
    EXPECT_EQ(timeoutAsInt(int64_t(1) << 40), INT_MAX);
    EXPECT_EQ(timeoutAsInt(-5), 0);
    // With a finite 1.5 s frame time and no resets or drops, the stop wait is 1500 + 200 = 1700
    // ms.
    EXPECT_EQ(stopWaitMs(rampTiming(1.5f, 0, 0)), 1700);
}

TEST(AppAcquisitionNames, ShortModeTables)
{
    // A single frame has one empty suffix, so its only file keeps the base name unchanged.
    EXPECT_EQ(singleFrameMode().suffixes, QStringList{QString()});
    EXPECT_EQ(cdsMode().suffixes, (QStringList{"_R01_M01_N01", "_R01_M01_N02"}));
    // CDS noise is two ramps (R01 and R02) of two reads each, so four frames and four suffixes,
    // each number in two digits.
    EXPECT_EQ(cdsNoiseMode().suffixes, (QStringList{"_R01_M01_N01", "_R01_M01_N02", "_R02_M01_N01", "_R02_M01_N02"}));
    EXPECT_EQ(cdsNoiseMode().ramps, 2);
    EXPECT_EQ(cdsNoiseMode().patternFrames, 4);
    EXPECT_EQ(cdsMode().preset, "Reset=1, reads=2, group=1, drop=0, ramp=1");
}

TEST(AppAcquisitionNames, RampReadsResetFramesAndPatterns)
{
    // After the base come ramps, groups and reads, as the last name below shows, so the ramp has 2
    // × 3 × 4 = 24 reads; false selects ramp naming, not pattern naming.
    const RampNames ramp("/d/Frame", 2, 3, 4, false);
    EXPECT_EQ(ramp.count(), 24u);
    EXPECT_EQ(ramp.readName(0), "/d/Frame_R0001_M0001_N0001");
    // Reads count fastest: index 5 is ramp 5 / 12 + 1 = 1, group (5 / 4) mod 3 + 1 = 2 and read 5
    // mod 4 + 1 = 2, each padded to four digits.
    EXPECT_EQ(ramp.readName(5), "/d/Frame_R0001_M0002_N0002");
    EXPECT_EQ(ramp.readName(23), "/d/Frame_R0002_M0003_N0004");
    // A reset frame is named by two R numbers, here 2 then 1, with no group or read part.
    EXPECT_EQ(ramp.resetName(2, 1), "/d/Frame_R0002_R0001");
    // A longer number keeps all its digits.
    EXPECT_EQ(rampReadSuffix(12345, 1, 65535), "_R12345_M0001_N65535");
    // The largest ramp counts in 64 bits: its last name is made on demand.
    const RampNames largest("F", 65535, 65535, 65535, false);
    // 65535³ is about 2.8 × 10^14, well past 32 bits, so both the count and the index need 64
    // bits.
    EXPECT_EQ(largest.count(), 65535ull * 65535ull * 65535ull);
    EXPECT_EQ(largest.readName(largest.count() - 1), "F_R65535_M65535_N65535");

    // With the pattern flag, frames are numbered from 0 in five digits and carry no ramp or group
    // part.
    const RampNames pattern("/d/Frame", 1, 1, 3, true);
    EXPECT_EQ(pattern.readName(0), "/d/Frame_N00000");
    EXPECT_EQ(pattern.readName(2), "/d/Frame_N00002");
    EXPECT_EQ(patternFrameSuffix(123456), "_N123456");
}

TEST(AppAcquisitionNames, ImageFoldersWithAClock)
{
    // QTemporaryDir removes the folders this test makes when it goes out of scope.
    QTemporaryDir dir;
    const QDateTime at(QDate(2024, 5, 3), QTime(14, 5, 9));
    const QString root = dir.path();
    // A CDS series gets its own folder stamped yyyyMMddhhmmss, holding files that start with
    // Frame; the call also creates that folder, as the next line checks.
    EXPECT_EQ(Utility::CreateImageFileName(root, "CDS", at), root + "/H2RG_ASIC/CDS/20240503140509/Frame");
    EXPECT_TRUE(QFileInfo(root + "/H2RG_ASIC/CDS/20240503140509").isDir());
    // Reference frames share one folder per kind and carry the stamp in the file name instead; a
    // trailing slash on the root adds no second slash.
    EXPECT_EQ(Utility::CreateImageFileName(root + "/", "Reference", at),
              root + "/H2RG_ASIC/Reference/Frame_20240503140509");
    // Any letter case takes the single-file naming; the kind keeps its own.
    EXPECT_EQ(Utility::CreateImageFileName(root, "reference", at), root + "/H2RG_ASIC/reference/Frame_20240503140509");
    EXPECT_EQ(Utility::CreateImageFileName(root, "REFERENCE", at), root + "/H2RG_ASIC/REFERENCE/Frame_20240503140509");
    // An afternoon hour has two digits of 24.
    EXPECT_EQ(Utility::CreateImageFileName(root, "UpTheRamp", QDateTime(QDate(2024, 5, 3), QTime(23, 0, 1))),
              root + "/H2RG_ASIC/UpTheRamp/20240503230001/Frame");
    // No folder: no name, rather than images at the root.
    EXPECT_EQ(Utility::CreateImageFileName("", "CDS", at), QString());
    // A folder that cannot be made (a file is in the way).
    QFile blocker(root + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A file named file sits where the folder root/file/H2RG_ASIC would need a directory, so
    // creating it fails and the name comes back empty.
    EXPECT_EQ(Utility::CreateImageFileName(root + "/file", "CDS", at), QString());
}

// An acquisition's folder is stamped by the stamp clock.
TEST(AppAcquisitionNames, ImageFoldersFromTheStampClock)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    // The stamp clock is fixed and then moved on one second, so the two stamps differ in their
    // last digit: 140509, then 140510.
    StampClock::set(QDateTime(QDate(2024, 5, 3), QTime(14, 5, 9)));
    const QString first = Utility::CreateImageFileName(root, "CDS");
    StampClock::advance(1);
    const QString second = Utility::CreateImageFileName(root, "Reference");
    // The wall clock is restored before any expectation runs, so the fixed time reaches no later
    // test.
    StampClock::useWallClock();
    EXPECT_EQ(first, root + "/H2RG_ASIC/CDS/20240503140509/Frame");
    EXPECT_EQ(second, root + "/H2RG_ASIC/Reference/Frame_20240503140510");
}

TEST(AppAcquisitionWords, ModeStartAndTriggerWords)
{
    struct Case {
        ScienceLink link;
        bool fast, pattern, dual;
        uint16_t word;
    };
    // In these cases, fast mode adds 0x0003 over GigE and USB only; a pattern adds 0x0070 there
    // and 0x0050 over Camera Link; and dual adds 0x0100 only over USB. Slow GigE with no pattern
    // is 0 even when dual.
    const Case cases[] = {
        {ScienceLink::GigE, false, false, true, 0x0000}, {ScienceLink::GigE, true, false, false, 0x0003},
        {ScienceLink::GigE, true, true, false, 0x0073},  {ScienceLink::Usb, false, true, true, 0x0170},
        {ScienceLink::Usb, true, false, true, 0x0103},   {ScienceLink::Usb, true, false, false, 0x0003},
        {ScienceLink::CameraLink, true, false, false, 0x0000}, {ScienceLink::CameraLink, true, true, true, 0x0050},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scienceModeWord(c.link, c.fast, c.pattern, c.dual), c.word) << int(c.link);
    // The start word is 0x8001, with the first flag adding 0x0002 and the second 0x0004.
    EXPECT_EQ(asicStartWord(false, false), 0x8001);
    EXPECT_EQ(asicStartWord(true, false), 0x8003);
    EXPECT_EQ(asicStartWord(false, true), 0x8005);
    EXPECT_EQ(asicStartWord(true, true), 0x8007);
    // Only GigE and USB have trigger registers of their own; Camera Link and no link share 0x01C0.
    EXPECT_EQ(patternTriggerRegister(ScienceLink::GigE), 0x01D1);
    EXPECT_EQ(patternTriggerRegister(ScienceLink::Usb), 0x01E1);
    EXPECT_EQ(patternTriggerRegister(ScienceLink::CameraLink), 0x01C0);
    EXPECT_EQ(patternTriggerRegister(ScienceLink::None), 0x01C0);
}

TEST(AppAcquisitionWords, CounterList)
{
    QVector<uint32_t> before(33, 0);
    QVector<uint32_t> after = before;
    // 33 counters, all zero: an identical copy reports no change.
    EXPECT_FALSE(countersChanged(before, after));
    after[21] = 0x2a;
    after[32] = 0x12345;
    EXPECT_TRUE(countersChanged(before, after));
    const QString text = counterListText(after);
    // Each counter is preceded by one space, so 33 counters give 33 spaces. Values pad to four
    // lower-case hex digits, and a longer value, 0x12345, keeps all five.
    EXPECT_EQ(text.count(' '), 33);
    EXPECT_TRUE(text.startsWith(" 0000 0000"));
    EXPECT_TRUE(text.contains(" 002a "));
    EXPECT_TRUE(text.endsWith(" 12345"));
}

TEST(AppAcquisitionPattern, RuleOfBothFormats)
{
    const PatternRule slow = patternRule(false);
    const PatternRule fast = patternRule(true);
    // The slow rule expects frame × 256 + pixel in 16 bits, so pixel 70000 of frame 0 wraps to
    // 4464.
    EXPECT_EQ(slow.expected(0, 70000), 70000 % 65536);
    EXPECT_EQ(slow.expected(3, 10), 3 * 256 + 10);
    // The fast rule expects frame × 512 + pixel, mod 4096, so pixel 4100 of frame 0 gives 4.
    EXPECT_EQ(fast.expected(0, 4100), 4);
    EXPECT_EQ(fast.expected(2, 5), (2 * 512 + 5) % 4096);
    // A fast single frame of 5000 pixels counts mod 4096 as the card does.
    std::vector<uint16_t> frame(5000);
    for (size_t p = 0; p < frame.size(); ++p)
        frame[p] = uint16_t(p % 4096);
    EXPECT_EQ(firstPatternMismatch(frame.data(), frame.size(), fast), -1);
    // -1 means no mismatch. Under the slow rule the first disagreement is at pixel 4096, where the
    // frame holds 0 but slow expects 4096.
    EXPECT_EQ(firstPatternMismatch(frame.data(), frame.size(), slow), 4096);
}

TEST(AppAcquisitionPattern, MismatchLinesOfASeries)
{
    const PatternRule slow = patternRule(false);
    std::vector<uint16_t> frame(20);
    for (size_t p = 0; p < frame.size(); ++p)
        frame[p] = slow.expected(1, p);
    // Frame 1 under the slow rule expects 256 + pixel, so a clean frame gives no lines.
    EXPECT_TRUE(patternMismatchLines(frame.data(), frame.size(), slow, 1).isEmpty());
    // Pixels 0 to 4 are each named; the first one beyond them ends the check.
    frame[1] = 0;
    frame[3] = 1;
    frame[7] = 2;
    frame[9] = 3;
    const QStringList lines = patternMismatchLines(frame.data(), frame.size(), slow, 1);
    // Pixel 1 expects 257, pixel 3 expects 259 and pixel 7 expects 263; pixel 9 comes after the
    // stop and gives no line.
    EXPECT_EQ(lines, (QStringList{"Pattern image verification failed: frame 1, pixel 1, val 0, expect 257",
                                  "Pattern image verification failed: frame 1, pixel 3, val 1, expect 259",
                                  "Pattern image verification failed: frame 1, pixel 7, val 2, expect 263"}));
}

namespace {
// Facts for a raw frame's header: mux type 2 with 32 outputs, gain 1, two drops at a 1.45 s frame
// time, and a 12.5 s exposure time that the header shows only once Fowler is set.
RawFrameFacts sampleFacts()
{
    RawFrameFacts f;
    f.exposure.muxType = 2;
    f.exposure.nOutputs = 32;
    f.exposure.gain = 1;
    f.exposure.preampInput = 0x4a0a;
    f.exposure.bufferedSource = 3;
    f.ramp.nResets = 1;
    f.ramp.nDrops = 2;
    f.ramp.frameTime = 1.45f;
    f.ramp.expTime = 12.5f;
    f.connect = 2;
    f.serialNumber = 0x0101;
    f.cameraLink = false;
    f.bufferedSourceCaption = "Caption";
    f.version = "5.3";
    // The time is given in UTC, so ACQTIME is written with a trailing Z.
    f.acquisitionTime = QDateTime(QDate(2026, 5, 4), QTime(13, 2, 11), Qt::UTC);
    return f;
}

// A linear search by key; a missing key records a failure and returns an empty entry, so the test
// goes on to its other checks.
FitsHeaderStruct entry(const FitsHeader& h, const std::string& key)
{
    for (auto e = h.Begin(); e != h.End(); ++e)
        if (e->first == key)
            return e->second;
    ADD_FAILURE() << key << " missing";
    return {};
}

// Keys in the header's own iteration order, used to check both which keys are present and their
// order.
std::vector<std::string> keys(const FitsHeader& h)
{
    std::vector<std::string> k;
    for (auto e = h.Begin(); e != h.End(); ++e)
        k.push_back(e->first);
    return k;
}
} // namespace

TEST(AppRawFrameHeader, KeywordSetValuesAndComments)
{
    RawFrameFacts f = sampleFacts();
    FitsHeader h = rawFrameHeader(f);
    const std::vector<std::string> full = {"ACQTIME", "ACQTYPE", "AMPINPUT", "AMPRESET", "ASICGAIN", "CAMLINK",
                                           "CLOCKING", "CONNECT", "EXPMODE", "EXPTIME", "FASTMODE", "FRMMODE",
                                           "FRMTIME", "GlbRESET", "KTCREMOV", "MUXTYPE", "NEXTRAL", "NEXTRAP",
                                           "NOUTPUTS", "NRESETS", "REFOUT", "REFPIXEL", "SERIALN", "SRCCUR",
                                           "SWVER", "WARM"};
    // The expected keys are in byte order of their text, which is the order the header iterates in
    // here.
    EXPECT_EQ(keys(h), full);
    auto at = [&h](const char* key) { return entry(h, key); };
    EXPECT_EQ(at("ACQTIME").stringValue, "2026-05-04T13:02:11Z");
    EXPECT_EQ(at("ACQTYPE").intValue, 2);
    EXPECT_EQ(at("AMPINPUT").stringValue, "0x4a0a");
    EXPECT_EQ(at("ASICGAIN").comment, "1 (0dB small cin)");
    EXPECT_EQ(at("CONNECT").intValue, 2);
    EXPECT_EQ(at("SERIALN").intValue, 0x0101);
    EXPECT_EQ(at("FRMTIME").intValue, 1); // truncated
    EXPECT_EQ(at("FRMTIME").type, FitsHeaderStruct::TypeInt);
    // 2 × 1.45 = 2.9.
    EXPECT_FLOAT_EQ(at("EXPTIME").floatValue, 2.9f); // drops x frame time
    EXPECT_EQ(at("EXPTIME").type, FitsHeaderStruct::TypeFloat);
    EXPECT_EQ(at("SRCCUR").intValue, 3);
    EXPECT_EQ(at("SRCCUR").comment, "Caption");
    EXPECT_EQ(at("GlbRESET").comment, "0- pixel-by-pixel or line-by-line rest; 1- global reset");
    EXPECT_EQ(at("SWVER").stringValue, "5.3");

    // Fowler: the exposure time; window mode: four more; a frame time
    // under a second: 0; a gain code beyond the captions: its number.
    f.exposure.bFowler = 1;
    f.exposure.bWindowMode = 1;
    f.exposure.gain = 23;
    f.ramp.frameTime = 0.9f;
    f.ramp.xStart = 4;
    f.ramp.yStop = 99;
    h = rawFrameHeader(f);
    // 26 keys plus the four window corners make 30.
    EXPECT_EQ(keys(h).size(), 30u);
    bool found = false;
    EXPECT_EQ(h.GetInt("XSTART", found), 4);
    EXPECT_EQ(h.GetInt("YSTOP", found), 99);
    // 0.9 s truncates to 0.
    EXPECT_EQ(h.GetInt("FRMTIME", found), 0);
    EXPECT_EQ(h.GetInt("EXPMODE", found), 1);
    // at holds h by reference, so it reads the rebuilt header.
    EXPECT_FLOAT_EQ(at("EXPTIME").floatValue, 12.5f);
    EXPECT_EQ(at("ASICGAIN").comment, "23");
}
