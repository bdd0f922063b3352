/*
 * Derives the tab's sizes and buffer figures from field texts. Image and Camera Link sides are
 * parsed and held to 16 bits. ComputeBufferFigures hands the chosen link to one helper, which
 * fills the labels, buffer count, memory figure and any log line. VerifyGuideFields checks the
 * guide window and counts its pixels. Products go through MultiplyU64, so an oversized size
 * becomes a log line instead of a wrapped value.
 */
#include "acqtabfigures.h"

#include "widearith.h"

#include <algorithm>

namespace {

constexpr uint64_t kGigeFrameRingBytes = 33554432; // 32 MiB, 2 bytes per pixel
constexpr uint64_t kBytesPerMegabyte = 1000000;

// A blank or non-numeric field gives 0, which framePixels then refuses.
uint64_t unsignedField(const QString& text)
{
    bool ok = false;
    const qulonglong value = text.trimmed().toULongLong(&ok, 10);
    return ok ? value : 0;
}

// w * h of two fields; false (with a log line) when either is 0 or the
// product does not fit 64 bits.
bool framePixels(const BufferFigureInputs& in, uint64_t& pixels, QStringList& log, const char* invalidText)
{
    // A zero side and an overflowing product fail alike, with the caller's message.
    if (MultiplyU64(unsignedField(in.width), unsignedField(in.height), pixels) && pixels != 0)
        return true;
    log.append(QString::fromLatin1(invalidText));
    return false;
}

void cameraLinkFigures(const BufferFigureInputs& in, BufferFigures& out)
{
    out.bufferLabel = QStringLiteral("Number Of Allocated Buffers (Camlink):");
    out.memoryLabel = QStringLiteral("Software Allocated Memory (MB):");
    // Set before the size check, so the memory figure still shows when the size is refused.
    out.memory = QString::number(in.clReservedMem / kBytesPerMegabyte);
    // Each frame counts 2.5 bytes per pixel.
    const char* const invalid = "Invalid camlink frame width / height!";
    uint64_t pixels = 0;
    uint64_t scaled = 0;
    if (!framePixels(in, pixels, out.log, invalid))
        return;
    if (!MultiplyU64(pixels, 20, scaled)) {
        out.log.append(QString::fromLatin1(invalid));
        return;
    }
    // pixels x 20 / 8 is the frame in bytes. pixels is at least 1, so the divisor is at least 2.
    // Example: 1000 x 1000 gives 2500000 bytes, and 100000000 reserved bytes give 40 buffers.
    out.buffers = QString::number(in.clReservedMem / (scaled / 8));
}

void usbFigures(const BufferFigureInputs& in, const UsbBufferSizer& usbSizer, BufferFigures& out)
{
    out.bufferLabel = QStringLiteral("Number Of Allocated Buffers (USB):");
    out.memoryLabel = QStringLiteral("Allocated USB Buffer Memory (MB):");
    bool ok = false;
    const short buffers = in.usbBuffers.trimmed().toShort(&ok, 10);
    // Shows the field as parsed, not the count the sizer returns.
    out.buffers = QString::number(ok ? buffers : 0);
    uint64_t pixels = 0;
    if (!framePixels(in, pixels, out.log, "Invalid image width / height!"))
        return;
    if (!FitsU32(pixels)) {
        out.log.append(QStringLiteral("Invalid image width / height! The frame exceeds 4294967295 pixels"));
        return;
    }
    unsigned short count = 0;
    unsigned int bytes = 0;
    // The sizer gets the same parsed count as the buffer figure, 0 for a non-number.
    if (!usbSizer || !usbSizer(ok ? buffers : 0, unsigned(pixels), count, bytes))
        return; // the memory figure stays "0"
    const uint64_t total = uint64_t(bytes) * count;
    // Rounded up to whole megabytes. 3 buffers of 1500000 bytes total 4500000, shown as 5.
    out.memory = QString::number((total + kBytesPerMegabyte - 1) / kBytesPerMegabyte);
}

void gigeFigures(const BufferFigureInputs& in, BufferFigures& out)
{
    out.bufferLabel = QStringLiteral("Number Of Allocated Buffers (GigE):");
    out.memoryLabel = QStringLiteral("PC Socket Receiving Buffer Size (MB):");
    out.memory = QStringLiteral("134");
    uint64_t pixels = 0;
    uint64_t frameBytes = 0;
    if (!framePixels(in, pixels, out.log, "Invalid image width / height!"))
        return;
    // A frame takes 2 bytes a pixel, and a doubling that overflows gives 0 frames. Example: 640 x
    // 512 is 655360 bytes, so the ring holds 51 frames.
    const uint64_t frames = MultiplyU64(pixels, 2, frameBytes) ? kGigeFrameRingBytes / frameBytes : 0;
    // At least 2 buffers are shown, even for frames larger than the ring.
    out.buffers = QString::number(Clamped16(std::max<uint64_t>(2, frames)));
}

} // namespace

uint16_t ImageSideFromField(const QString& text)
{
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok, 10);
    if (!ok || value < 1)
        return 1;
    return Clamped16(uint64_t(value));
}

CameraLinkSide CameraLinkSideFromField(const QString& text)
{
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok, 10);
    CameraLinkSide side;
    side.value = !ok || value < 1 ? 1 : Clamped16(uint64_t(value));
    side.shown = QString::number(side.value);
    return side;
}

uint16_t AutoCameraLinkWidth(uint16_t imageWidth, const KAVRI_Global::AcqParam* group, bool cameraLink)
{
    // The overhead is added only when Camera Link is the link and a group is given.
    const uint64_t overhead = cameraLink && group ? group->camLinkOverhead : 0;
    return Clamped16(imageWidth + overhead);
}

int UsbBufferCountFromField(const QString& text)
{
    bool ok = false;
    const qlonglong value = text.trimmed().toLongLong(&ok, 10);
    if (!ok || value == 0)
        return 2;
    return value < 1 || value > 4096 ? 4096 : int(value);
}

BufferFigures ComputeBufferFigures(const BufferFigureInputs& in, const UsbBufferSizer& usbSizer)
{
    BufferFigures out;
    switch (in.link) {
    case ScienceLink::CameraLink:
        cameraLinkFigures(in, out);
        break;
    case ScienceLink::Usb:
        usbFigures(in, usbSizer, out);
        break;
    case ScienceLink::GigE:
        gigeFigures(in, out);
        break;
    case ScienceLink::None:
        break;
    }
    return out;
}

GuideCheck VerifyGuideFields(const GuideFields& fields, uint16_t imageWidth, uint16_t imageHeight)
{
    GuideCheck check;
    // With guide mode off the result is ok, with 0 guide pixels and no log.
    if (!fields.enabled)
        return check;
    const auto refuse = [&check](const char* text) {
        check.ok = false;
        check.log.append(QString::fromLatin1(text));
        return check;
    };
    bool ok = false;
    // A non-number parses as 0 and meets the >= 1 refusal. A width above the image is reported
    // first.
    const uint16_t width = fields.width.toUShort(&ok, 10);
    if (imageWidth < width)
        return refuse("Invalid guide window width. Should be <= image width");
    if (width == 0)
        return refuse("Invalid guide window width. Should be >= 1");
    const uint16_t height = fields.height.toUShort(&ok, 10);
    if (imageHeight < height)
        return refuse("Invalid guide window height. Should be <= image height");
    if (height == 0)
        return refuse("Invalid guide window height. Should be >= 1");
    // Read as 32 bits so that a count above 65535 can be told apart and refused.
    const uint32_t reads = fields.reads.toUInt(&ok, 10);
    if (reads > 65535)
        return refuse("Invalid number of guide windows. Should be <= 65535");
    if (reads == 0)
        return refuse("Invalid number of guide windows. Should be >= 1");
    const uint16_t start = fields.start.toUShort(&ok, 10);
    // Refusing start >= imageHeight keeps imageHeight - start - 1 in the window count from going
    // below 0.
    if (start >= imageHeight)
        return refuse("Invalid number of FF rows before the first guide window. Should be <= image height");
    const uint16_t between = fields.between.toUShort(&ok, 10);
    if (between == 0)
        return refuse("Invalid number of FF rows between guide windows. Should be >= 1");

    // One window at start, one more every `between` rows inside the image, and one more with
    // endWindow. Example: height 512, start 10 and between 100 give 501 / 100 + 1 = 6, or 7 with
    // endWindow.
    const uint64_t windows = uint64_t(imageHeight - start - 1) / between + 1 + (fields.endWindow ? 1 : 0);
    uint64_t pixels = uint64_t(width) * height * reads; // below 2^48
    // The 64-bit product of width, height, reads and windows must also fit 32 bits.
    if (!MultiplyU64(pixels, windows, pixels) || !FitsU32(pixels))
        return refuse("Invalid guide window configuration. Guide pixels per frame exceed 32 bits");
    check.guidePixels = uint32_t(pixels);
    return check;
}
