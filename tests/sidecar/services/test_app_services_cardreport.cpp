/*
 * Checks the text built from a card's description: the captions of each link and slot, the
 * timestamped probe reports of available cards and ASICs, and the record of which card setup was
 * last initialised. The card helper fills a KAVRI_Card with all three links present, so each test
 * varies only the field it is about. The record answers ready only for the exact setup it was
 * given, and stops doing so once told to forget it.
 */
#include "services/cardreport.h"
#include "services/initialisationrecord.h"
#include "qtprint.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {
// Every link is present, with a fixed IP address, serial port and USB serial; only the id, the
// GigE speed and the USB version change between calls.
KAVRI_Card card(uint16_t id, uint16_t speed, uint16_t usbVersion)
{
    KAVRI_Card c;
    c.cardId = id;
    c.bUart = c.bGigE = c.bUsb = true;
    const uint8_t ip[4] = {192, 168, 0, 17};
    std::memcpy(c.ipAddress, ip, 4);
    c.gigeSpeed = speed;
    c.portName = "ttyS4";
    std::strncpy(c.usbSerial, "KV0042", sizeof c.usbSerial - 1);
    c.usbVersion = usbVersion;
    c.firmwareNames[0] = "SIDECAR 2.1";
    c.firmwareNames[1] = "ACADIA 1.0";
    return c;
}
}

TEST(AppCardReport, CaptionsOfAReachableCard)
{
    const CardCaptions c = cardCaptions(card(42, 100, 0x20));
    EXPECT_EQ(c.gige, "GigE (192.168.0.17,  100 Mbit connection)");
    EXPECT_EQ(c.serial, "Camera Link Serial Port (ttyS4,  115.2 Kbaud)");
    EXPECT_EQ(c.usb, "USB (KV0042,  USB 2.0 speed)");
    // The serial number is shown in five decimal digits, so 42 becomes 00042.
    EXPECT_EQ(c.interfaceTitle, "KAVRI Communication Interface (Serial Number: 00042):");
    EXPECT_EQ(c.slot1, "Slot 1 (SIDECAR 2.1)");
    EXPECT_EQ(c.slot2, "Slot 2 (ACADIA 1.0)");
}

TEST(AppCardReport, SpeedTexts)
{
    // Any GigE speed but 10 and 100 reads as 1000, an unknown one too.
    const std::pair<uint16_t, const char*> gige[] = {{10, ",  10 Mbit connection)"},
                                                     {100, ",  100 Mbit connection)"},
                                                     {1000, ",  1000 Mbit connection)"},
                                                     {0, ",  1000 Mbit connection)"}};
    for (const auto& [speed, text] : gige)
        EXPECT_EQ(cardCaptions(card(1, speed, 0x30)).gige, QString("GigE (192.168.0.17") + text) << speed;
    // 0x30, 0x20 and 0x11 read as 3.0, 2.0 and 1.1; 0x10 is not among them and reads Unknown.
    const std::pair<uint16_t, const char*> usb[] = {{0x30, ",  USB 3.0 speed)"},
                                                    {0x20, ",  USB 2.0 speed)"},
                                                    {0x11, ",  USB 1.1 speed)"},
                                                    {0x10, ",  Unknown speed)"}};
    for (const auto& [version, text] : usb)
        EXPECT_EQ(cardCaptions(card(1, 10, version)).usb, QString("USB (KV0042") + text) << version;
}

TEST(AppCardReport, CaptionsOfLinksTheCardLacks)
{
    KAVRI_Card c = card(65535, 10, 0x30);
    // With no link present, each caption shows placeholder text instead of the card's values, and
    // the GigE and USB speeds read Unknown.
    c.bUart = c.bGigE = c.bUsb = false;
    const CardCaptions captions = cardCaptions(c);
    EXPECT_EQ(captions.gige, "GigE (---.---.-.---, Unknown speed)");
    EXPECT_EQ(captions.serial, "Camera Link Serial Port (----,  115.2 K baudrate)");
    EXPECT_EQ(captions.usb, "USB (Unknown----,  Unknown speed)");
    // 65535 fills all five digits.
    EXPECT_EQ(captions.interfaceTitle, "KAVRI Communication Interface (Serial Number: 65535):");
}

TEST(AppCardReport, ProbeReports)
{
    const QDateTime when(QDate(2025, 3, 4), QTime(5, 6, 7));
    // Each set bit of the mask names one card, bit n as number n + 1: 0x05 has bits 0 and 2, so
    // KAVRI1 and KAVRI3.
    EXPECT_EQ(cardProbeReport(when, 0x05), "<font color=Black> 2025-03-04T05:06:07 </font>: KAVRIs Available: "
                                           "<font color=Darkgreen>  KAVRI1  </font>"
                                           "<font color=Darkgreen>  KAVRI3  </font>");
    // By the same rule, bit 7 of 0x80 gives ASIC8.
    EXPECT_EQ(asicProbeReport(when, 0x80), "<font color=Black> 2025-03-04T05:06:07 </font>: ASICs Available: "
                                           "<font color=Darkgreen>  ASIC8  </font>");
    // An empty mask gives a report without a time stamp; the card report shows the readback as two
    // digits, the ASIC report as a bare 0.
    EXPECT_EQ(cardProbeReport(when, 0), "No available KAVRIs: readback=<font color=Darkred>  readback=00 </font>");
    EXPECT_EQ(asicProbeReport(when, 0), "No available ASICs: Invalid asicIDs:<font color=Darkred>  readback=0 </font>");
}

TEST(AppInitialisationRecord, OnlyTheInitialisedSetUpIsReady)
{
    // The fields are, in order, the card id, the link and two flags; this setup is recorded as
    // ready just below.
    const CardSetup initialised{0x0101, KAVRI_IF_GIGE, false, true};
    InitialisationRecord record;
    EXPECT_EQ(record.readinessFor(initialised), Readiness::NotInitialised);
    record.remember(Readiness::TestPattern, initialised);
    EXPECT_EQ(record.readinessFor(initialised), Readiness::TestPattern);

    // Each of these differs from the recorded setup in exactly one field: the id, the link, the
    // first flag or the second flag.
    const CardSetup others[] = {{0x0202, KAVRI_IF_GIGE, false, true},
                                {0x0101, KAVRI_IF_USB, false, true},
                                {0x0101, KAVRI_IF_GIGE, true, true},
                                {0x0101, KAVRI_IF_GIGE, false, false}};
    for (const CardSetup& other : others)
        EXPECT_EQ(record.readinessFor(other), Readiness::NotInitialised);

    // forget clears the record, so the same setup reads not initialised again.
    record.forget();
    EXPECT_EQ(record.readinessFor(initialised), Readiness::NotInitialised);
    // No link is never ready, even when it was recorded so.
    record.remember(Readiness::Initialised, CardSetup{});
    EXPECT_EQ(record.readinessFor(CardSetup{}), Readiness::NotInitialised);
}
