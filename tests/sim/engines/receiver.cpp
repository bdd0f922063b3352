/*
 * Sets up one science link of the library against a CardBench's emulated chain and pulls whole
 * frames from it. The constructor attaches the bench to the library, configures the chosen
 * receiver and keeps its success flag and error text, so callers check ok() before calling next().
 * next() polls the link's frame count with waitFor, then copies m_pixels 16-bit words into a fresh
 * vector. The destructor closes whichever receiver the constructor opened.
 */
#include "receiver.h"

#include "sciencebench.h"

#include <QFile>
#include <QTextStream>

#include <chrono>
#include <thread>

// Any value other than Gige or Usb comes out as "CamLink".
std::string linkName(Link link)
{
    switch (link) {
    case Link::Gige:
        return "GigE";
    case Link::Usb:
        return "USB";
    default:
        return "CamLink";
    }
}

Receiver::Receiver(CardBench& bench, KavriInterface& kavri, Link link, unsigned short mode, uint32_t width,
                   uint32_t height)
    : m_bench(bench), m_kavri(kavri), m_link(link), m_pixels(uint64_t(width) * height)
{
    switch (link) {
    case Link::Gige: {
        bench.attach(kavri, KAVRI_IF_GIGE);
        m_gige = std::make_unique<GigeFrameGrabber>(false);
        int kb = 0;
        m_ok = m_gige->ConfigScienceInterface(&kavri, mode, unsigned(m_pixels), KAVRI_SCIENCE_PORT, kb, 0x01);
        m_error = m_gige->m_errorString.toStdString();
        break;
    }
    case Link::Usb:
        bench.attach(kavri, KAVRI_IF_USB);
        // The emulated USB device is re-enumerated through the control channel before the library
        // configures its science pipe.
        bench.sim.control("reenumerate " + std::string(CardBench::kUsbSerial) + " 100");
        m_ok = kavri.ConfigureUSBScienceInterface(mode, 10, unsigned(m_pixels), 0x01, false);
        m_error = kavri.ErrorString().toStdString();
        break;
    case Link::CamLink: {
        bench.attach(kavri, KAVRI_IF_GIGE);
        // The DCF goes into the receiver's own temporary folder and lives as long as it; the
        // 12-bit width line is written only when mode bits 0-1 are both set, as in 0x53 but not
        // 0x50.
        const QString dcf = m_folder.filePath(QStringLiteral("cam.dcf"));
        QFile out(dcf);
        out.open(QIODevice::WriteOnly);
        QTextStream(&out) << "[INFO]\nINFO_XSIZE " << width << "\nINFO_YSIZE " << height << "\n"
                          << ((mode & 3) == 3 ? "VDC_VID_WIDTH_12 1\n" : "");
        out.close();
        m_camLink = std::make_unique<MatroxSolios>();
        short buffers = 0;
        m_ok = m_camLink->ConfigScienceInterface(&kavri, mode, dcf, 1000, uint16_t(width), uint16_t(height), &buffers,
                                                 0x01);
        m_error = m_camLink->GetLastErrString().toStdString();
        break;
    }
    }
}

Receiver::~Receiver()
{
    if (m_gige)
        m_gige->CloseScienceInterface(0x01);
    if (m_camLink) {
        m_camLink->StopAsyncCapture();
        m_camLink->CloseSoliosCard();
    }
    // USB has no grabber object, so it is closed by link kind.
    if (m_link == Link::Usb)
        m_kavri.CloseUSBScienceInterface(0x01);
}

std::optional<std::vector<uint16_t>> Receiver::next(int ms)
{
    const uint16_t* pixels = nullptr;
    switch (m_link) {
    case Link::Gige:
        // If the wait times out, pixels stays null and the check below returns nothing.
        if (waitFor([&] { return m_gige->AvailableFrames() > 0; }, ms))
            pixels = reinterpret_cast<const uint16_t*>(m_gige->GetNextFrameAsync());
        break;
    case Link::Usb: {
        if (!waitFor([&] { return m_kavri.AvailableUSBImages() > 0; }, ms))
            return std::nullopt;
        std::vector<uint16_t> frame(static_cast<size_t>(m_pixels));
        // A short read returns nothing rather than a partial frame.
        if (m_kavri.GetUSBScienceData(ms, long(m_pixels), frame.data()) != long(m_pixels))
            return std::nullopt;
        return frame;
    }
    case Link::CamLink:
        if (waitFor([&] { return m_camLink->FramesAvailable() > 0; }, ms))
            pixels = m_camLink->GetNextFrameAsync(QString(), false);
        break;
    }
    if (!pixels)
        return std::nullopt;
    return std::vector<uint16_t>(pixels, pixels + m_pixels);
}
