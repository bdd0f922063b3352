// The texts kavrictrl shows for cards: log lines, captions, chooser rows,
// probe reports, card-mask text, firmware lines and questions.
#include "services/cardtexts.h"

#include "qtprint.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Each letter in links turns one link on: G for GigE, U for the serial port, B for USB. The
// address is copied only when given. The two firmware slot names are fixed so every caption row
// can expect the same slot lines.
KAVRI_Card card(uint16_t id, const char* links, const uint8_t ip[4] = nullptr, uint16_t speed = 1000,
                const char* port = "", const char* usb = "", uint16_t usbVersion = 0x30)
{
    KAVRI_Card c;
    c.cardId = id;
    c.bGigE = std::strchr(links, 'G');
    c.bUart = std::strchr(links, 'U');
    c.bUsb = std::strchr(links, 'B');
    if (ip)
        std::memcpy(c.ipAddress, ip, 4);
    c.gigeSpeed = speed;
    c.portName = port;
    std::strncpy(c.usbSerial, usb, sizeof c.usbSerial - 1);
    c.usbVersion = usbVersion;
    c.firmwareNames[0] = "KAVRI SIDECAR firmware";
    c.firmwareNames[1] = "";
    return c;
}

// The address used for every GigE card here; captions and chooser rows expect its dotted form.
const uint8_t kIp[4] = {192, 168, 0, 7};

} // namespace

// Bit n names card n+1, listed from the lowest bit. 0x05 sets bits 0 and 2, giving "1 3". An empty
// mask leaves only the prefix with no trailing blank.
TEST(CardTexts, CardMaskText)
{
    EXPECT_EQ(CardMaskText(0x01), "KAVRI 1");
    EXPECT_EQ(CardMaskText(0x05), "KAVRI 1 3");
    EXPECT_EQ(CardMaskText(0xFF), "KAVRI 1 2 3 4 5 6 7 8");
    EXPECT_EQ(CardMaskText(0x80), "KAVRI 8");
    EXPECT_EQ(CardMaskText(0), "KAVRI");
}

// There is one line per link present, in the order GigE, serial, USB, each prefixed by the
// five-digit zero-padded id. The serial line's tail is the caller's text as given. Id 7 pads to
// "00007", and 65535 fills all five digits.
TEST(CardTexts, DiscoveryLinesPerLink)
{
    const KAVRI_Card all = card(42, "GUB", kIp, 1000, "/dev/ttyS0", "KV1");
    EXPECT_EQ(CardLinkLines(all, "Serial Port connected to /dev/ttyS0 : 115200, 8, 2, 1, 0"),
              QStringList({"KAVRI00042: GigE Port connected at IP Address 192.168.0.7",
                           "KAVRI00042: Serial Port connected to /dev/ttyS0 : 115200, 8, 2, 1, 0",
                           "KAVRI00042: USB Port connected"}));
    EXPECT_EQ(CardLinkLines(card(65535, "B"), ""), QStringList({"KAVRI65535: USB Port connected"}));
    EXPECT_EQ(CardSerialText(7), "00007");
}

// GigE wins over the serial port, which wins over USB. A card with no link flag gives the none
// interface.
TEST(CardTexts, PreferredLink)
{
    EXPECT_EQ(PreferredLink(card(1, "GUB")), KAVRI_IF_GIGE);
    EXPECT_EQ(PreferredLink(card(1, "UB")), KAVRI_IF_UART);
    EXPECT_EQ(PreferredLink(card(1, "B")), KAVRI_IF_USB);
    EXPECT_EQ(PreferredLink(card(1, "")), KAVRI_IF_NONE);
}

// Speeds 1000, 100 and 10 read as Mbit, and 0 as Unknown. USB versions 0x30, 0x20 and 0x11 read as
// 3.0, 2.0 and 1.1, and 0x21 as Unknown. A named port reads "Kbaud", while an empty one gives
// dashes and "K baudrate". Group and slot texts are the same in every row because the id and
// firmware names are.
TEST(CardTexts, InterfaceCaptions)
{
    struct Case {
        KAVRI_Card card;
        const char* gige;
        const char* camLink;
        const char* usb;
    } cases[] = {
        {card(257, "GUB", kIp, 1000, "/dev/pts/3", "KAVRI0101", 0x30), "GigE (192.168.0.7,  1000 Mbit speed)",
         "Camera Link Serial Port (/dev/pts/3,  115.2 Kbaud)", "USB (KAVRI0101,  USB 3.0 speed)"},
        {card(257, "GB", kIp, 100, "", "KV", 0x20), "GigE (192.168.0.7,  100 Mbit speed)",
         "Camera Link Serial Port (----,  115.2 K baudrate)", "USB (KV,  USB 2.0 speed)"},
        {card(257, "GB", kIp, 10, "", "KV", 0x11), "GigE (192.168.0.7,  10 Mbit speed)",
         "Camera Link Serial Port (----,  115.2 K baudrate)", "USB (KV,  USB 1.1 speed)"},
        {card(257, "GB", kIp, 0, "", "KV", 0x21), "GigE (192.168.0.7,  Unknown speed)",
         "Camera Link Serial Port (----,  115.2 K baudrate)", "USB (KV,  Unknown speed)"},
        // The no-GigE text has one blank after its comma, the others two.
        {card(257, "U", nullptr, 0, "/dev/pts/4"), "GigE (---.---.-.---, Unknown speed)",
         "Camera Link Serial Port (/dev/pts/4,  115.2 Kbaud)", "USB (Unknown----,  Unknown speed)"},
    };
    for (const Case& c : cases) {
        const InterfaceCaptions got = CardInterfaceCaptions(c.card);
        EXPECT_EQ(got.gige, c.gige);
        EXPECT_EQ(got.camLink, c.camLink);
        EXPECT_EQ(got.usb, c.usb);
        EXPECT_EQ(got.group, "KAVRI Communication Interfaces (KAVRI Serial Number 00257):");
        EXPECT_EQ(got.slot1, "Slot 1: KAVRI SIDECAR firmware");
        EXPECT_EQ(got.slot2, "Slot 2: ");
    }
}

// Columns are serial, address, USB version and port. A missing link reads "No", and an
// unrecognised USB version reads "Unknown". The port column has one blank after its comma, where
// the caption has two.
TEST(CardTexts, ChooserRows)
{
    EXPECT_EQ(ChooserRow(card(257, "GUB", kIp, 1000, "/dev/pts/3", "KV", 0x30)),
              QStringList({"00257", "192.168.0.7", "USB 3.0", "/dev/pts/3, 115.2 Kbaud"}));
    EXPECT_EQ(ChooserRow(card(3, "B", nullptr, 0, "", "KV", 0x20)), QStringList({"00003", "No", "USB 2.0", "No"}));
    EXPECT_EQ(ChooserRow(card(3, "B", nullptr, 0, "", "KV", 0x11)), QStringList({"00003", "No", "USB 1.1", "No"}));
    EXPECT_EQ(ChooserRow(card(3, "B", nullptr, 0, "", "KV", 0x99)), QStringList({"00003", "No", "Unknown", "No"}));
    EXPECT_EQ(ChooserRow(card(3, "")), QStringList({"00003", "No", "No", "No"}));
}

// Each report is the timestamp, then the body, then an empty closing font. Mask 0x06 lists cards 2
// and 3 in dark green. An empty mask gives a dark-red readback of 0x00. A non-zero ASIC mask drops
// the error text entirely.
TEST(CardTexts, ProbeReports)
{
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QString stamp = "<font color=Black> 2026-03-04T05:06:07 </font>";
    const QString end = "<font color=Black>   </font>";
    EXPECT_EQ(CardProbeHtml(when, 0),
              stamp + ": No available KAVRIs. <font color=Darkred> read 0x08, val=0x00 </font>" + end);
    EXPECT_EQ(CardProbeHtml(when, 0x06), stamp + ": Available KAVRIs: <font color=Darkgreen>  KAVRI2  </font>"
                                                 "<font color=Darkgreen>  KAVRI3  </font>" + end);
    EXPECT_EQ(AsicProbeHtml(when, 0x01, "ignored"), stamp + ": ASICs Available: <font color=Darkgreen>  ASIC1  </font>" + end);
    EXPECT_EQ(AsicProbeHtml(when, 0, "GetAvailableASICs failed at reading SIDECAR1 regs"),
              stamp + ": No available ASICs. <font color=Darkred>  readback=0x00 GetAvailableASICs failed at "
                      "reading SIDECAR1 regs </font>" + end);
}

// The library's error text is text, not markup: it cannot open tags or
// swallow the rest of the line.
TEST(CardTexts, AsicProbeEscapesTheErrorText)
{
    // Each of <, >, & and " in the error text becomes its HTML entity, so no raw tag survives.
    const QString html = AsicProbeHtml(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)), 0, "<b>port</b> & \"x\" <");
    EXPECT_TRUE(html.contains(" readback=0x00 &lt;b&gt;port&lt;/b&gt; &amp; &quot;x&quot; &lt; </font>"))
        << html.toStdString();
    EXPECT_FALSE(html.contains("<b>"));
}

// No firmware and base mode give empty texts. The FirmwareReload spelling changes the
// register-table name only in the ACADIA question. The loop proves both spellings give the same
// SIDECAR question.
TEST(CardTexts, FirmwareLinesAndQuestions)
{
    EXPECT_EQ(FirmwareDetectedLine(KAVRI_ASIC_BASEMODE), "KAVRI firmware for BaseMode operation detected");
    EXPECT_EQ(FirmwareDetectedLine(KAVRI_ASIC_SIDECAR), "KAVRI firmware for SIDECAR operation detected");
    EXPECT_EQ(FirmwareDetectedLine(KAVRI_ASIC_ACADIA), "KAVRI firmware for ACADIA operation detected");
    EXPECT_EQ(FirmwareDetectedLine(KAVRI_ASIC_NONE), "");
    EXPECT_EQ(AsicTypeQuestion(KAVRI_ASIC_ACADIA), "Different ASIC type detected (ACADIA instead of SIDECAR). Load "
                                                   "the corresponding ACADIA register table for the Manual Command Tab?");
    EXPECT_EQ(AsicTypeQuestion(KAVRI_ASIC_ACADIA, QuestionSpelling::FirmwareReload),
              "Different ASIC type detected (ACADIA instead of SIDECAR). Load the corresponding ADADIA register "
              "table for the Manual Command Tab?");
    for (QuestionSpelling s : {QuestionSpelling::Usual, QuestionSpelling::FirmwareReload})
        EXPECT_EQ(AsicTypeQuestion(KAVRI_ASIC_SIDECAR, s),
                  "Different ASIC type detected (SIDECAR instead of ACADIA). Load the corresponding SIDECAR "
                  "register table for the Manual Command Tab?");
    EXPECT_EQ(AsicTypeQuestion(KAVRI_ASIC_BASEMODE), "");
}
