#pragma once
// The serial line between the PC's port and the card's UART, which runs at
// 115200 baud, 8 data bits, even parity, 1 stop bit without flow control.
// The card sees what the PC's terminal settings put on the wire: bytes sent
// with other settings, or through a terminal that is not raw (echo, canonical
// input, CR/LF translation, output processing), are line errors.
#include <termios.h>

#include <string>

namespace kavrisim {

struct UartLineCheck {
    enum class Counter { None, Parity, Framing }; // the card's error counter a wrong byte raises
    bool ok = true;
    std::string problem; // what is wrong, for the journal
    Counter counter = Counter::None;
    double byteSeconds = 0; // wire time of one byte at the terminal's speed and framing
};

// Judges the terminal settings of the PC's side of the line. A pseudo-terminal
// does not show parity (Linux clears it): parity is checked only where it is
// shown, and a byte always takes its parity bit's time, as on the card's line.
UartLineCheck checkUartLine(const termios& settings);

// Wire time of one byte the card sends: start, 8 data, parity and stop bit at 115200 baud.
constexpr double kCardByteSeconds = 11.0 / 115200;

} // namespace kavrisim
