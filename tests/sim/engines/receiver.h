#pragma once
// Frames received by the library over one science link from the emulated
// chain of a CardBench: the GigE grabber, the USB science pipe or the
// Camera Link grabber.
#include "cardbench.h"
#include "science/gigeframegrabber.h"
#include "science/matroxsolios.h"

#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <vector>

enum class Link { Gige, Usb, CamLink };
std::string linkName(Link link);

class Receiver {
public:
    // The card's output for frames of width x height pixels, set up as the
    // programs set it up (mode: the science mode word; on Camera Link the fast
    // format, bits 0-1 = 3, takes a DCF of 12-bit video width).
    Receiver(CardBench& bench, KavriInterface& kavri, Link link, unsigned short mode, uint32_t width,
             uint32_t height);
    ~Receiver();

    bool ok() const { return m_ok; }
    const std::string& error() const { return m_error; }
    // The next frame, or nothing within ms.
    std::optional<std::vector<uint16_t>> next(int ms = 10000);

private:
    CardBench& m_bench;
    KavriInterface& m_kavri;
    Link m_link;
    uint64_t m_pixels;
    bool m_ok = false;
    std::string m_error;
    std::unique_ptr<GigeFrameGrabber> m_gige;
    std::unique_ptr<MatroxSolios> m_camLink;
    QTemporaryDir m_folder;
};
