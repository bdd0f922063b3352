// The Data Acquisition tab's figures: sizes from fields, buffer figures per
// link, guide windows.
#include "services/acqtabfigures.h"

#include "qtprint.h"

#include <gtest/gtest.h>

using KAVRI_Global::AcqParam;

// Text fields are clamped into 16-bit members. Surrounding blanks are accepted. Zero, negative,
// empty and non-numeric text all give 1. Anything above 65535 clamps to 65535 instead of wrapping.
TEST(AcqTabFigures, ImageAndCameraLinkSidesStayWithin16Bits)
{
    const std::pair<const char*, uint16_t> imageSides[] = {
        {"2048", 2048}, {" 640 ", 640}, {"0", 1}, {"abc", 1}, {"", 1}, {"-5", 1}, {"65535", 65535}, {"70000", 65535},
    };
    for (const auto& [text, side] : imageSides)
        EXPECT_EQ(ImageSideFromField(text), side) << text;

    // Values above 65535 would wrap in the 16-bit members (65536 became 0).
    const std::pair<const char*, uint16_t> clSides[] = {
        {"2100", 2100}, {"0", 1}, {"-3", 1}, {"x", 1}, {"65536", 65535}, {"262144", 65535}, {"999999", 65535},
    };
    // A Camera Link side carries the clamped number and the text written back to the field. The
    // shown text is the decimal of the clamped value, so "999999" comes back as "65535".
    for (const auto& [text, side] : clSides) {
        const CameraLinkSide cl = CameraLinkSideFromField(text);
        EXPECT_EQ(cl.value, side) << text;
        EXPECT_EQ(cl.shown, QString::number(side)) << text;
    }

    // Only camLinkOverhead is set. With the flag true, AutoCameraLinkWidth adds the overhead to
    // the image width: 2048 + 52 = 2100. With the flag false or no group, the width passes through
    // unchanged. 65500 + 52 = 65552 clamps to 65535.
    AcqParam group;
    group.camLinkOverhead = 52;
    EXPECT_EQ(AutoCameraLinkWidth(2048, &group, true), 2100);
    EXPECT_EQ(AutoCameraLinkWidth(2048, &group, false), 2048);
    EXPECT_EQ(AutoCameraLinkWidth(2048, nullptr, true), 2048); // no group: no overhead
    EXPECT_EQ(AutoCameraLinkWidth(65500, &group, true), 65535);
}

// Counts from 1 to 4096 pass through. Zero, empty and non-numeric text give 2. Values above 4096
// clamp to 4096, and the table also fixes "-3" at 4096.
TEST(AcqTabFigures, UsbBufferCountIsBounded)
{
    const std::pair<const char*, int> counts[] = {
        {"0", 2}, {"", 2}, {"many", 2}, {"1", 1}, {"20", 20}, {"4096", 4096}, {"5000", 4096}, {"-3", 4096},
    };
    for (const auto& [text, count] : counts)
        EXPECT_EQ(UsbBufferCountFromField(text), count) << text;
}

namespace {

// The library's sizing, as KavriInterface::GetUSBBufferSize answers for
// frames up to 4 MiB: one buffer per frame.
bool usbSizer(short n, unsigned int pixels, unsigned short& count, unsigned int& bytes)
{
    // A non-positive count or an empty frame is refused. The "USB refused by the library" row,
    // with a count field of "0", relies on this.
    if (n <= 0 || pixels == 0)
        return false;
    count = static_cast<unsigned short>(n);
    // Two bytes per 16-bit pixel: 2048 x 2048 gives 8388608 bytes per buffer. Twenty such buffers
    // make 167772160 bytes, which the table expects shown as "168".
    bytes = 2 * pixels;
    return true;
}

// One table row: a trace label, the field inputs, the expected buffer-count and memory texts, and
// the log lines the computation must add.
struct FigureCase {
    const char* what;
    // Braced in the order link, width text, height text, Camera Link memory figure, USB count
    // text. The memory figure is only non-zero in the Camera Link rows.
    BufferFigureInputs in;
    QString buffers;
    QString memory;
    QStringList log;
};

} // namespace

TEST(AcqTabFigures, BufferFiguresPerLink)
{
    // GigE memory stays at "134" whatever the size. A 1 x 1 frame's count clamps to 65535 instead
    // of wrapping. A zero side gives "0" buffers plus a log line. A Camera Link memory of 0 gives
    // zeros with no log. A frame of 65536 x 65536 is 2^32 pixels, so memory is "0" while the USB
    // count still comes from the field. No link gives all zeros.
    const FigureCase cases[] = {
        {"GigE 2048 x 2048", {ScienceLink::GigE, "2048", "2048", 0, ""}, "4", "134", {}},
        {"GigE 4096 x 4096", {ScienceLink::GigE, "4096", "4096", 0, ""}, "2", "134", {}},
        // 2^24 frames of one pixel would wrap to 0 in 16 bits.
        {"GigE 1 x 1", {ScienceLink::GigE, "1", "1", 0, ""}, "65535", "134", {}},
        {"GigE zero size", {ScienceLink::GigE, "0", "2048", 0, ""}, "0", "134", {"Invalid image width / height!"}},
        {"Camera Link", {ScienceLink::CameraLink, "2048", "2048", 2000000000, ""}, "190", "2000", {}},
        {"Camera Link zero size",
         {ScienceLink::CameraLink, "2048", "0", 2000000000, ""},
         "0",
         "2000",
         {"Invalid camlink frame width / height!"}},
        {"Camera Link memory not known", {ScienceLink::CameraLink, "2048", "2048", 0, ""}, "0", "0", {}},
        {"USB 20 buffers", {ScienceLink::Usb, "2048", "2048", 0, "20"}, "20", "168", {}},
        {"USB refused by the library", {ScienceLink::Usb, "2048", "2048", 0, "0"}, "0", "0", {}},
        {"USB beyond 32 bits",
         {ScienceLink::Usb, "65536", "65536", 0, "20"},
         "20",
         "0",
         {"Invalid image width / height! The frame exceeds 4294967295 pixels"}},
        {"no link", {ScienceLink::None, "2048", "2048", 0, "20"}, "0", "0", {}},
    };
    for (const FigureCase& c : cases) {
        SCOPED_TRACE(c.what);
        const BufferFigures figures = ComputeBufferFigures(c.in, usbSizer);
        EXPECT_EQ(figures.buffers, c.buffers);
        EXPECT_EQ(figures.memory, c.memory);
        EXPECT_EQ(figures.log, c.log);
    }
    // The labels depend only on the link. The USB and Camera Link wording is checked verbatim, and
    // no link leaves the buffer label empty.
    EXPECT_EQ(ComputeBufferFigures({ScienceLink::Usb, "1", "1", 0, "1"}, usbSizer).memoryLabel,
              "Allocated USB Buffer Memory (MB):");
    EXPECT_EQ(ComputeBufferFigures({ScienceLink::CameraLink, "1", "1", 0, ""}, usbSizer).bufferLabel,
              "Number Of Allocated Buffers (Camlink):");
    EXPECT_TRUE(ComputeBufferFigures({ScienceLink::None, "1", "1", 0, ""}, usbSizer).bufferLabel.isEmpty());
}

namespace {

// One guide row: a trace label, the fields as entered, whether they pass, the guide pixels per
// frame expected, and the log lines.
struct GuideCase {
    const char* what;
    GuideFields fields;
    bool ok;
    uint32_t guidePixels;
    QStringList log;
};

// Builds guide fields from text with the first member set true and the end-window flag optional.
// The "off" row passes default fields instead.
GuideFields guide(const char* x, const char* y, const char* reads, const char* start, const char* between,
                  bool end = false)
{
    return {true, x, y, reads, start, between, end};
}

} // namespace

TEST(AcqTabFigures, GuideWindowsOnA2048Image)
{
    // Each window counts width x height x reads pixels. With a 256-row start and 256-row gaps on
    // 2048 rows, seven windows give 16*16*7 = 1792. Adding the end window with two reads gives
    // 16*16*2*8 = 4096. Each refusal reports one line and zero pixels. A start of 2048 on a
    // 2048-row image is refused. Non-numeric "x" counts as zero. The last row gives
    // 2048*2048*65535, past 2^32 - 1.
    const GuideCase cases[] = {
        {"off", {}, true, 0, {}},
        {"7 windows", guide("16", "16", "1", "256", "256"), true, 16 * 16 * 7, {}},
        {"8 with the end window", guide("16", "16", "2", "256", "256", true), true, 16 * 16 * 2 * 8, {}},
        {"wider than the image",
         guide("2049", "16", "1", "256", "256"),
         false,
         0,
         {"Invalid guide window width. Should be <= image width"}},
        {"taller than the image",
         guide("16", "2049", "1", "256", "256"),
         false,
         0,
         {"Invalid guide window height. Should be <= image height"}},
        {"too many reads",
         guide("16", "16", "65536", "256", "256"),
         false,
         0,
         {"Invalid number of guide windows. Should be <= 65535"}},
        {"start at the last row",
         guide("16", "16", "1", "2048", "256"),
         false,
         0,
         {"Invalid number of FF rows before the first guide window. Should be <= image height"}},
        // Zero sizes would leave windows the split cannot cut and the file no
        // third axis; zero rows between would divide by zero.
        {"zero width", guide("0", "16", "1", "0", "256"), false, 0, {"Invalid guide window width. Should be >= 1"}},
        {"zero height", guide("16", "x", "1", "0", "256"), false, 0, {"Invalid guide window height. Should be >= 1"}},
        {"zero reads", guide("16", "16", "0", "0", "256"), false, 0, {"Invalid number of guide windows. Should be >= 1"}},
        {"zero rows between",
         guide("16", "16", "1", "0", "0"),
         false,
         0,
         {"Invalid number of FF rows between guide windows. Should be >= 1"}},
        {"beyond 32 bits",
         guide("2048", "2048", "65535", "0", "1"),
         false,
         0,
         {"Invalid guide window configuration. Guide pixels per frame exceed 32 bits"}},
    };
    for (const GuideCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Every row is checked against a 2048 x 2048 image, so 2049 is the first width or height
        // refused.
        const GuideCheck check = VerifyGuideFields(c.fields, 2048, 2048);
        EXPECT_EQ(check.ok, c.ok);
        EXPECT_EQ(check.guidePixels, c.guidePixels);
        EXPECT_EQ(check.log, c.log);
    }
}
