/*
 * Builds the display texts for discovered cards and for the card and ASIC slot probes. Captions
 * are plain text. The probe reports wrap each piece in a font tag with a colour and list one unit
 * name for each set bit of the answer mask.
 */
#include "services/cardreport.h"

namespace {
QString gigeSpeedText(uint16_t speed)
{
    switch (speed) {
    case 10:
        return QStringLiteral(",  10 Mbit connection)");
    case 100:
        return QStringLiteral(",  100 Mbit connection)");
    // Any speed other than 10 or 100 is shown as 1000 Mbit.
    default: // also an unknown speed
        return QStringLiteral(",  1000 Mbit connection)");
    }
}

QString usbSpeedText(uint16_t version)
{
    switch (version) {
    // Only the version codes 0x30, 0x20 and 0x11 are named, and anything else shows as unknown
    // speed.
    case 0x30:
        return QStringLiteral(",  USB 3.0 speed)");
    case 0x20:
        return QStringLiteral(",  USB 2.0 speed)");
    case 0x11:
        return QStringLiteral(",  USB 1.1 speed)");
    default:
        return QStringLiteral(",  Unknown speed)");
    }
}

QString font(const char* colour, const QString& text)
{
    return QStringLiteral("<font color=%1> %2 </font>").arg(QLatin1String(colour), text);
}

QString probeReport(const QDateTime& when, unsigned char mask, const char* heading, const char* unit)
{
    QString line = font("Black", when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))) + QLatin1String(heading);
    // Bit n-1 of the mask stands for unit n, so a mask of 0x05 lists KAVRI1 and KAVRI3 in
    // ascending order.
    for (int n = 1; n <= 8; ++n)
        if (mask & (1u << (n - 1)))
            line += font("Darkgreen", QLatin1Char(' ') + QLatin1String(unit) + QString::number(n) + QLatin1Char(' '));
    return line;
}
}

QString ipAddressText(const KAVRI_Card& card)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(card.ipAddress[0])
        .arg(card.ipAddress[1])
        .arg(card.ipAddress[2])
        .arg(card.ipAddress[3]);
}

CardCaptions cardCaptions(const KAVRI_Card& card)
{
    CardCaptions c;
    // A card without the link still gets a caption, made of dashes and "Unknown", so the radio
    // never shows an empty label.
    c.gige = card.bGigE ? QStringLiteral("GigE (") + ipAddressText(card) + gigeSpeedText(card.gigeSpeed)
                        : QStringLiteral("GigE (---.---.-.---, Unknown speed)");
    c.serial = card.bUart ? QStringLiteral("Camera Link Serial Port (") + card.portName + QStringLiteral(",  115.2 Kbaud)")
                          : QStringLiteral("Camera Link Serial Port (----,  115.2 K baudrate)");
    c.usb = card.bUsb ? QStringLiteral("USB (") + QString::fromLatin1(card.usbSerial) + usbSpeedText(card.usbVersion)
                      : QStringLiteral("USB (Unknown----,  Unknown speed)");
    // The serial number is padded with zeros to five decimal digits, so 42 shows as 00042.
    c.interfaceTitle = QStringLiteral("KAVRI Communication Interface (Serial Number: %1):")
                           .arg(card.cardId, 5, 10, QLatin1Char('0'));
    c.slot1 = QStringLiteral("Slot 1 (") + card.firmwareNames[0] + QLatin1Char(')');
    c.slot2 = QStringLiteral("Slot 2 (") + card.firmwareNames[1] + QLatin1Char(')');
    return c;
}

QString cardProbeReport(const QDateTime& when, unsigned char mask)
{
    // With no unit answering there is no time stamp, only the dark red readback part.
    if (mask == 0)
        return QStringLiteral("No available KAVRIs: readback=") +
               font("Darkred", QStringLiteral(" readback=%1").arg(mask, 2, 16, QLatin1Char('0')));
    return probeReport(when, mask, ": KAVRIs Available: ", "KAVRI");
}

QString asicProbeReport(const QDateTime& when, unsigned char mask)
{
    if (mask == 0)
        return QStringLiteral("No available ASICs: Invalid asicIDs:") + font("Darkred", QStringLiteral(" readback=0"));
    return probeReport(when, mask, ": ASICs Available: ", "ASIC");
}
