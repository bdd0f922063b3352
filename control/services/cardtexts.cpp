/*
 * Builds the texts shown for cards out of a KAVRI_Card and plain masks. The link lines, captions
 * and chooser rows share CardSerialText and CardAddressText. The GigE and USB captions look up
 * their speed in two small code tables and fall back to an "Unknown" text when a code is not
 * listed. The probe reports wrap each piece in a font tag through font(). No function keeps state,
 * so they can be called in any order.
 */
#include "cardtexts.h"

namespace {

// The time has second resolution and no zone part; the format string is the whole rule.
QString stamp(const QDateTime& when) { return when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")); }

// The colour goes into the attribute unquoted, and the text gets one blank on each side. The text
// is inserted as is, not escaped, so a caller must escape any text that is not its own markup.
QString font(const char* colour, const QString& text)
{
    return QStringLiteral("<font color=%1> %2 </font>").arg(QLatin1String(colour), text);
}

// Each suffix closes the parenthesis that the GigE caption opens before the address.
struct SpeedSuffix {
    uint16_t code;
    const char* suffix;
};

// Matched by exact speed value; a speed not in this table gets the unknown-speed suffix from
// gigeSuffix.
const SpeedSuffix kGigeSpeeds[] = {
    {10, ",  10 Mbit speed)"},
    {100, ",  100 Mbit speed)"},
    {1000, ",  1000 Mbit speed)"},
};

struct UsbVersion {
    uint16_t code;
    const char* suffix; // radio caption
    const char* name;   // chooser cell
};

// Matched by exact code. The radio caption suffix and the chooser name both come from the same
// entry, so the two always agree on the version.
const UsbVersion kUsbVersions[] = {
    {0x30, ",  USB 3.0 speed)", "USB 3.0"},
    {0x20, ",  USB 2.0 speed)", "USB 2.0"},
    {0x11, ",  USB 1.1 speed)", "USB 1.1"},
};

QString gigeSuffix(uint16_t speed)
{
    for (const SpeedSuffix& s : kGigeSpeeds)
        if (s.code == speed)
            return QLatin1String(s.suffix);
    return QStringLiteral(",  Unknown speed)");
}

// Returns a pointer into the static table, which stays valid for the program's life. Returns null
// when no entry matches, and each caller turns that into an "Unknown" text.
const UsbVersion* usbVersion(uint16_t code)
{
    for (const UsbVersion& v : kUsbVersions)
        if (v.code == code)
            return &v;
    return nullptr;
}

// The array need not end in a NUL. qstrnlen stops at the first NUL or at the array size, so a full
// array gives all its characters and nothing beyond it.
QString usbSerial(const KAVRI_Card& card)
{
    return QString::fromLatin1(card.usbSerial, int(qstrnlen(card.usbSerial, sizeof card.usbSerial)));
}

} // namespace

// Bit n-1 stands for card n. For example, mask 0x05 sets bits 0 and 2, which builds "KAVRI 1 3 ",
// and trimmed then drops the last blank. Mask 0 leaves "KAVRI ", which trims to "KAVRI".
QString CardMaskText(uint8_t mask)
{
    QString text = QStringLiteral("KAVRI ");
    for (int n = 1; n <= 8; ++n)
        if (mask & (1u << (n - 1)))
            text += QString::number(n) + QLatin1Char(' ');
    return text.trimmed();
}

// Zero-padded to a width of 5. A uint16_t never goes above 65535, so the result is always exactly
// five digits: id 42 gives "00042".
QString CardSerialText(uint16_t cardId) { return QStringLiteral("%1").arg(cardId, 5, 10, QLatin1Char('0')); }

// The four octets come in index order 0 to 3, joined by dots.
QString CardAddressText(const KAVRI_Card& card)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(card.ipAddress[0])
        .arg(card.ipAddress[1])
        .arg(card.ipAddress[2])
        .arg(card.ipAddress[3]);
}

// Lines come in the fixed order GigE, UART, USB, and only for the links whose flag is set, so a
// card without links gives an empty list. For id 42 the prefix is "KAVRI00042:".
QStringList CardLinkLines(const KAVRI_Card& card, const QString& serialPortInfo)
{
    const QString prefix = QStringLiteral("KAVRI") + CardSerialText(card.cardId) + QLatin1Char(':');
    QStringList lines;
    if (card.bGigE)
        lines << prefix + QStringLiteral(" GigE Port connected at IP Address ") + CardAddressText(card);
    if (card.bUart)
        lines << prefix + QLatin1Char(' ') + serialPortInfo;
    if (card.bUsb)
        lines << prefix + QStringLiteral(" USB Port connected");
    return lines;
}

// Uses the same order of preference as the log lines.
KAVRI_InterfaceType PreferredLink(const KAVRI_Card& card)
{
    if (card.bGigE)
        return KAVRI_IF_GIGE;
    if (card.bUart)
        return KAVRI_IF_UART;
    if (card.bUsb)
        return KAVRI_IF_USB;
    return KAVRI_IF_NONE;
}

// Each absent link gets a placeholder caption instead of its details, so every radio button always
// has a text.
InterfaceCaptions CardInterfaceCaptions(const KAVRI_Card& card)
{
    InterfaceCaptions c;
    c.gige = card.bGigE ? QStringLiteral("GigE (") + CardAddressText(card) + gigeSuffix(card.gigeSpeed)
                        : QStringLiteral("GigE (---.---.-.---, Unknown speed)");
    c.camLink = card.bUart ? QStringLiteral("Camera Link Serial Port (") + card.portName + QStringLiteral(",  115.2 Kbaud)")
                           : QStringLiteral("Camera Link Serial Port (----,  115.2 K baudrate)");
    // The USB caption shows the card's USB serial, not the card id. An unknown version code still
    // shows the serial, followed by the unknown-speed suffix.
    if (card.bUsb) {
        const UsbVersion* v = usbVersion(card.usbVersion);
        c.usb = QStringLiteral("USB (") + usbSerial(card) +
                (v ? QLatin1String(v->suffix) : QStringLiteral(",  Unknown speed)"));
    } else {
        c.usb = QStringLiteral("USB (Unknown----,  Unknown speed)");
    }
    c.group = QStringLiteral("KAVRI Communication Interfaces (KAVRI Serial Number ") + CardSerialText(card.cardId) +
              QStringLiteral("):");
    // Reads firmwareNames[0] and [1], so the card must carry at least two names; slot 1 is index
    // 0.
    c.slot1 = QStringLiteral("Slot 1: ") + card.firmwareNames[0];
    c.slot2 = QStringLiteral("Slot 2: ") + card.firmwareNames[1];
    return c;
}

// An absent link shows "No" in its cell. A present USB link whose version is not listed shows
// "Unknown".
QStringList ChooserRow(const KAVRI_Card& card)
{
    const QString no = QStringLiteral("No");
    QString usb = no;
    if (card.bUsb) {
        const UsbVersion* v = usbVersion(card.usbVersion);
        usb = v ? QLatin1String(v->name) : QStringLiteral("Unknown");
    }
    return {CardSerialText(card.cardId), card.bGigE ? CardAddressText(card) : no, usb,
            card.bUart ? card.portName + QStringLiteral(", 115.2 Kbaud") : no};
}

// With mask 0 the report carries the empty readback as the fixed text "0x00". Otherwise it gets
// one green entry per set bit, where bit n-1 names KAVRI n. Every report ends with the same black
// blank.
QString CardProbeHtml(const QDateTime& when, uint8_t mask)
{
    QString html = font("Black", stamp(when));
    if (mask == 0) {
        html += QStringLiteral(": No available KAVRIs. ") + font("Darkred", QStringLiteral("read 0x08, val=0x") +
                                                                              QStringLiteral("00"));
    } else {
        html += QStringLiteral(": Available KAVRIs: ");
        for (int n = 1; n <= 8; ++n)
            if (mask & (1u << (n - 1)))
                html += font("Darkgreen", QStringLiteral(" KAVRI%1 ").arg(n));
    }
    return html + font("Black", QStringLiteral(" "));
}

// Same shape as CardProbeHtml, with ASIC names. Only the library's error text is escaped, because
// font() inserts its text unchanged.
QString AsicProbeHtml(const QDateTime& when, uint8_t mask, const QString& errorText)
{
    QString html = font("Black", stamp(when));
    if (mask == 0) {
        // The library's text is no markup of ours.
        html += QStringLiteral(": No available ASICs. ") +
                font("Darkred", QStringLiteral(" readback=0x00 ") + errorText.toHtmlEscaped());
    } else {
        html += QStringLiteral(": ASICs Available: ");
        for (int n = 1; n <= 8; ++n)
            if (mask & (1u << (n - 1)))
                html += font("Darkgreen", QStringLiteral(" ASIC%1 ").arg(n));
    }
    return html + font("Black", QStringLiteral(" "));
}

// Any other kind, failure values included, gives an empty string, so there is no line to log.
QString FirmwareDetectedLine(KAVRI_ASICType kind)
{
    switch (kind) {
    case KAVRI_ASIC_BASEMODE:
        return QStringLiteral("KAVRI firmware for BaseMode operation detected");
    case KAVRI_ASIC_SIDECAR:
        return QStringLiteral("KAVRI firmware for SIDECAR operation detected");
    case KAVRI_ASIC_ACADIA:
        return QStringLiteral("KAVRI firmware for ACADIA operation detected");
    default:
        return QString();
    }
}

// Only the ACADIA and SIDECAR kinds produce a question, and the spelling argument changes only the
// ACADIA wording. Any other kind returns an empty string.
QString AsicTypeQuestion(KAVRI_ASICType kind, QuestionSpelling spelling)
{
    if (kind == KAVRI_ASIC_ACADIA)
        return QStringLiteral("Different ASIC type detected (ACADIA instead of SIDECAR). Load the corresponding ") +
               (spelling == QuestionSpelling::FirmwareReload ? QStringLiteral("ADADIA") : QStringLiteral("ACADIA")) +
               QStringLiteral(" register table for the Manual Command Tab?");
    if (kind == KAVRI_ASIC_SIDECAR)
        return QStringLiteral("Different ASIC type detected (SIDECAR instead of ACADIA). Load the corresponding "
                              "SIDECAR register table for the Manual Command Tab?");
    return QString();
}
