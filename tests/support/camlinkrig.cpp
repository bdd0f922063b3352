/*
 * Sets up one emulated card on its own bus behind an Ethernet module, starts the emulator and puts
 * the card straight into the interface's card list as its current GigE card. Test code then drives
 * the emulator through control(), which checks for the closing "ok" line. framesSent() and
 * waitSent() poll the Camera Link status for the count of frames sent. The free functions write
 * DCF files and check received pixels against either test pattern.
 */
#include "camlinkrig.h"

#include "generators/cardtestpattern.h"
#include "generators/framepattern.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTextStream>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

CamLinkRig::CamLinkRig(const char* moduleAddress)
{
    sim.addBus(kBus).addCard(1, kCardId, 0xAC1E);
    sim.addModule(moduleAddress, kBus);
    sim.start();
    ::setenv("KAVRISIM_DIR", sim.dir().c_str(), 1);

    KAVRI_Card card;
    card.cardId = kCardId;
    card.bGigE = true;
    unsigned a[4] = {};
    // The array starts zeroed, so any part of the address that does not parse stays 0.
    std::sscanf(moduleAddress, "%u.%u.%u.%u", &a[0], &a[1], &a[2], &a[3]);
    for (int i = 0; i < 4; ++i)
        card.ipAddress[i] = uint8_t(a[i]);
    // Added directly, so no discovery runs.
    kavri.m_cards.push_back(card);
    kavri.SetCurrentInterfaceType(kCardId, KAVRI_IF_GIGE);
}

CamLinkRig::~CamLinkRig() { ::unsetenv("KAVRISIM_DIR"); }

std::string CamLinkRig::control(const std::string& line)
{
    std::string reply = sim.control(line);
    const std::string ok = "ok\n";
    // Example: "sent 3 pending 0\nok\n" gives "sent 3 pending 0\n". A reply without the trailing
    // "ok\n" fails the test and is returned whole.
    if (reply.size() < ok.size() || reply.compare(reply.size() - ok.size(), ok.size(), ok) != 0) {
        ADD_FAILURE() << line << ": " << reply;
        return reply;
    }
    return reply.substr(0, reply.size() - ok.size());
}

void CamLinkRig::switchOutputOn(uint16_t width, uint16_t height)
{
    // The size registers hold size minus one, so 64 x 16 writes 63 and 15; 0x01C0 is written only
    // after both sizes are set.
    setCardReg(0x01C2, uint16_t(width - 1));
    setCardReg(0x01C3, uint16_t(height - 1));
    setCardReg(0x01C0, 0x11);
}

uint64_t CamLinkRig::framesSent()
{
    std::istringstream in(control("camlink status"));
    std::string word;
    uint64_t sent = 0;
    in >> word >> sent;
    return sent;
}

bool CamLinkRig::waitSent(uint64_t n, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (framesSent() < n) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void CamLinkRig::syncLink()
{
    unsigned int id = 0;
    // The wait is the read's own round trip; if the read fails, the test fails with the
    // interface's error text.
    ASSERT_TRUE(kavri.ReadKAVRIReg(0xFFFC, id, kCardMask)) << kavri.ErrorString().toStdString();
}

QString CamLinkRig::writeDcf(const QString& name, int width, int height, const QString& extraLines)
{
    const QString file = folder.filePath(name);
    if (!writeDcfFile(file, width, height, extraLines))
        ADD_FAILURE() << "cannot write " << file.toStdString();
    return file;
}

bool writeDcfFile(const QString& file, int width, int height, const QString& extraLines)
{
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream text(&out);
    const QString blanks(47, QLatin1Char(' '));
    text << "[INFO]\n";
    // Width 640 is written as 0x00000280, after 47 blanks.
    text << "INFO_XSIZE" << blanks << QStringLiteral("0x%1").arg(width, 8, 16, QLatin1Char('0')) << "\n";
    text << "INFO_YSIZE" << blanks << QStringLiteral("0x%1").arg(height, 8, 16, QLatin1Char('0')) << "\n";
    text << extraLines;
    return true;
}

bool holdsPatternFrame(uint64_t frameNumber, const uint16_t* pixels, uint64_t count)
{
    // A null frame never matches; the frame matches only when no pixel differs, that is, when the
    // first mismatch comes back as count.
    return pixels && kavrisim::firstPatternMismatch(frameNumber, pixels, count) == count;
}

bool holdsCardPattern(uint64_t frameNumber, const uint16_t* pixels, uint64_t count)
{
    for (uint64_t p = 0; pixels && p < count; ++p)
        if (pixels[p] != kavrisim::CardTestPattern::pixel(frameNumber, p, false))
            return false;
    // With count 0, a non-null frame matches and a null one does not.
    return pixels != nullptr;
}
