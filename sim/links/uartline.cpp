/*
 * Judges the PC side of the serial line from its termios record. Speed codes are mapped to baud
 * through a table, and the data and stop bits are read from c_cflag. From these the wire time of
 * one byte is computed. The checks then run in a fixed order: speed, data bits, stop bits, parity
 * and then the raw-mode flags. Only the first mismatch is reported, with its problem text and
 * counter.
 */
#include "links/uartline.h"

namespace kavrisim {

namespace {

// Pairs a termios speed constant with its numeric rate, because a speed_t code is not the baud
// value itself.
struct Speed {
    speed_t code;
    double baud;
};
constexpr Speed kSpeeds[] = {{B50, 50},       {B75, 75},         {B110, 110},       {B134, 134},
                             {B150, 150},     {B200, 200},       {B300, 300},       {B600, 600},
                             {B1200, 1200},   {B1800, 1800},     {B2400, 2400},     {B4800, 4800},
                             {B9600, 9600},   {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
                             {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};

// Linear search of the table. A code that is not listed (B0, for instance) gives 0, which the
// speed check then rejects and the byte time replaces with 115200.
double baudOf(speed_t code)
{
    for (const Speed& s : kSpeeds)
        if (s.code == code)
            return s.baud;
    return 0;
}

// Reads the CSIZE field; any value other than CS5, CS6 or CS7 counts as 8 bits.
int dataBits(tcflag_t cflag)
{
    switch (cflag & CSIZE) {
    case CS5:
        return 5;
    case CS6:
        return 6;
    case CS7:
        return 7;
    default:
        return 8;
    }
}

// A pointer to member names the termios flag field, so one loop can test c_cflag, c_iflag, c_lflag
// and c_oflag alike. Any set bit of mask reports problem.
struct RawModeFlag {
    tcflag_t termios::*field;
    tcflag_t mask;
    const char* problem;
};
// What a terminal that is not raw does to the bytes: every one of these
// changes or adds bytes on the line, or holds back the card's replies.
constexpr RawModeFlag kRawMode[] = {
    {&termios::c_cflag, CRTSCTS, "hardware flow control"},
    {&termios::c_iflag, IXON | IXOFF | IXANY, "software flow control"},
    {&termios::c_lflag, ECHO | ECHONL, "echo"},
    {&termios::c_lflag, ICANON, "canonical input"},
    {&termios::c_iflag, ICRNL | INLCR | IGNCR, "CR/LF translation"},
    {&termios::c_iflag, ISTRIP, "bit 7 stripped"},
    {&termios::c_oflag, OPOST, "output processing"},
};

} // namespace

UartLineCheck checkUartLine(const termios& t)
{
    UartLineCheck check;
    const double inBaud = baudOf(cfgetispeed(&t)), outBaud = baudOf(cfgetospeed(&t));
    const int bits = dataBits(t.c_cflag);
    const int stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    // Start bit, data bits, one parity bit (counted even when PARENB is clear) and stop bits,
    // divided by the output baud. For 8 data bits and 1 stop bit at 115200 this gives 11/115200,
    // about 95.5 µs.
    check.byteSeconds = (1.0 + bits + 1 + stopBits) / (outBaud > 0 ? outBaud : 115200);

    // Once ok is false, later calls do nothing, so the order of the checks below decides which
    // problem is reported.
    auto wrong = [&check](std::string problem, UartLineCheck::Counter counter) {
        if (!check.ok)
            return;
        check.ok = false;
        check.problem = std::move(problem);
        check.counter = counter;
    };
    // Both directions must run at 115200. The text gives the output speed first, for example
    // "9600/115200 baud".
    if (outBaud != 115200 || inBaud != 115200)
        wrong(std::to_string(long(outBaud)) + "/" + std::to_string(long(inBaud)) + " baud",
              UartLineCheck::Counter::Framing);
    if (bits != 8)
        wrong(std::to_string(bits) + " data bits", UartLineCheck::Counter::Framing);
    if (stopBits != 1)
        wrong("2 stop bits", UartLineCheck::Counter::Framing);
    // Parity is judged only when PARENB is set: odd, mark or space parity counts as a parity
    // error, and no parity flag at all reports nothing.
    if ((t.c_cflag & PARENB) && (t.c_cflag & (PARODD | CMSPAR)))
        wrong("parity not even", UartLineCheck::Counter::Parity);
    // These problems carry Counter::None, so they raise no card error counter.
    for (const RawModeFlag& f : kRawMode)
        if (t.*f.field & f.mask)
            wrong(f.problem, UartLineCheck::Counter::None);
    return check;
}

} // namespace kavrisim
