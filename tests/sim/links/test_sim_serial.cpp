// The serial line as the card sees it: bytes at the wire time of the line
// in both directions, and bytes sent through a terminal set otherwise than
// the card's line (115200 baud, 8 data bits, 1 stop bit, raw) taken as line
// errors, journaled and counted, never executed.
#include "cardframes.h"
#include "links/uartline.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace simtest;
using Clock = std::chrono::steady_clock;

namespace {

termios cardLine()
{
    termios t{};
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&t, B115200);
    ::cfsetospeed(&t, B115200);
    return t;
}

// The PC's side of the line: the slave of the emulator's pseudo-terminal.
class SerialLine : public ::testing::Test {
protected:
    SerialLine()
    {
        sim.addBus("A").addCard(1, 0x0101, 0xAC1E);
        path = sim.addSerial("S1", "A");
        sim.start();
        fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    }
    ~SerialLine() override
    {
        if (fd >= 0)
            ::close(fd);
    }
    void set(const termios& t) { ASSERT_EQ(::tcsetattr(fd, TCSANOW, &t), 0); }
    void send(const Bytes& bytes) { ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size())); }
    // Reads n bytes within the limit; fewer when they do not come.
    Bytes receive(size_t n, int limitMs = 20000)
    {
        Bytes out;
        const auto end = Clock::now() + std::chrono::milliseconds(limitMs);
        while (out.size() < n && Clock::now() < end) {
            uint8_t buf[4096];
            fd_set set;
            FD_ZERO(&set);
            FD_SET(fd, &set);
            timeval tv{0, 10000};
            if (::select(fd + 1, &set, nullptr, nullptr, &tv) > 0) {
                const ssize_t k = ::read(fd, buf, std::min(sizeof buf, n - out.size()));
                if (k > 0)
                    out.insert(out.end(), buf, buf + k);
            }
        }
        return out;
    }
    // A card register as the card answers it over the line: every frame sent
    // before it has been taken in and executed.
    long readOverTheLine(uint16_t address)
    {
        send({0x88, 0x01, uint8_t(address >> 8), uint8_t(address)});
        const Bytes reply = receive(5);
        return reply.size() == 5 ? long(reply[3] << 8 | reply[4]) : -1;
    }
    bool waitForJournal(size_t entries)
    {
        for (int i = 0; i < 2000; ++i) {
            if (sim.journal().entries().size() >= entries)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    static Bytes blockWrite(uint16_t address, size_t n)
    {
        Bytes frame = {0x48, 0x01, uint8_t(address >> 8), uint8_t(address), uint8_t((n - 1) >> 8), uint8_t(n - 1)};
        for (size_t i = 0; i < n; ++i) {
            frame.push_back(uint8_t(i >> 8));
            frame.push_back(uint8_t(i));
        }
        return frame;
    }

    kavrisim::Simulator sim;
    std::string path;
    int fd = -1;
};

// Wire time of the bytes, less the emulator's timer resolution (1 ms).
double lineSeconds(size_t bytes) { return bytes * 11.0 / 115200 - 0.001; }

} // namespace

TEST_F(SerialLine, ANewTerminalIsNotRaw)
{
    termios t{};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_TRUE(t.c_lflag & ECHO);
    EXPECT_TRUE(t.c_oflag & OPOST);
}

// A block write and the read after it: the reply cannot start before both
// frames have crossed the line, and takes its own bytes' time.
TEST_F(SerialLine, BytesTakeTheirWireTimeBothWays)
{
    set(cardLine());
    const Bytes block = blockWrite(0x2000, 1000); // 2006 bytes
    const auto start = Clock::now();
    send(block);
    send({0xC8, 0x01, 0x20, 0x00, 0x03, 0xE7}); // and all of it back: 2005 bytes
    const Bytes first = receive(1);
    const double firstAfter = std::chrono::duration<double>(Clock::now() - start).count();
    const Bytes rest = receive(2004);
    const double lastAfter = std::chrono::duration<double>(Clock::now() - start).count();
    ASSERT_EQ(first.size() + rest.size(), 2005u);
    EXPECT_EQ(first[0], 0xC0);
    EXPECT_EQ(rest.back(), uint8_t(999));
    EXPECT_GE(firstAfter, lineSeconds(2006 + 6));
    EXPECT_GE(lastAfter, lineSeconds(2006 + 6 + 2005));
}

TEST_F(SerialLine, UnpacedLineServesBulkAtOnce)
{
    control(sim, "serial S1 unpaced");
    set(cardLine());
    const auto start = Clock::now();
    send(blockWrite(0x3000, 30000)); // 60006 bytes: 5.7 s on the line
    send({0x88, 0x01, 0x30, 0x00});
    ASSERT_EQ(receive(5).size(), 5u);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 60010 * 11.0 / 115200 / 2);
    EXPECT_EQ(sim.cardReg("A", 1, 0x3000 + 29999), 29999);
}

TEST_F(SerialLine, BytesOnALineSetOtherwiseAreLineErrors)
{
    struct Case {
        const char* problem;
        std::function<void(termios&)> change;
        uint16_t counter; // the card's error counter that counts them, 0: none
    } cases[] = {
        {"9600/9600 baud", [](termios& t) { ::cfsetispeed(&t, B9600), ::cfsetospeed(&t, B9600); }, 0x002C},
        {"2 stop bits", [](termios& t) { t.c_cflag |= CSTOPB; }, 0x002C},
        {"hardware flow control", [](termios& t) { t.c_cflag |= CRTSCTS; }, 0},
        {"software flow control", [](termios& t) { t.c_iflag |= IXON; }, 0},
        {"echo", [](termios& t) { t.c_lflag |= ECHO; }, 0},
        {"canonical input", [](termios& t) { t.c_lflag |= ICANON; }, 0},
        {"CR/LF translation", [](termios& t) { t.c_iflag |= ICRNL; }, 0},
        {"output processing", [](termios& t) { t.c_oflag |= OPOST | ONLCR; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        termios t = cardLine();
        c.change(t);
        set(t);
        sim.journal().clear();
        control(sim, "errcount A 1 0 0");
        control(sim, "errcount A 1 1 0");
        send({0x08, 0x01, 0x01, 0x50, 0x0A, 0x0D});
        ASSERT_TRUE(waitForJournal(1));
        const auto entries = sim.journal().entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].lineError, c.problem);
        EXPECT_TRUE(entries[0].isFault());
        EXPECT_EQ(sim.cardReg("A", 1, 0x0150), 0) << "a line error is not executed";
        const uint16_t bytes = uint16_t(entries[0].frame.raw.size());
        EXPECT_EQ(sim.cardReg("A", 1, 0x002C), c.counter == 0x002C ? bytes : 0);
        EXPECT_EQ(sim.cardReg("A", 1, 0x002B), 0);
    }
    set(cardLine());
    sim.journal().clear();
    send({0x08, 0x01, 0x01, 0x50, 0x0A, 0x0D});
    EXPECT_EQ(readOverTheLine(0x0150), 0x0A0D);
    EXPECT_EQ(sim.journal().entries()[0].lineError, "");
}

// What a pseudo-terminal cannot show (Linux keeps it at 8 data bits without
// parity) is checked where a terminal shows it.
TEST(UartLineCheck, DataBitsAndParityWhereTheTerminalShowsThem)
{
    termios t = cardLine();
    EXPECT_TRUE(kavrisim::checkUartLine(t).ok);
    t.c_cflag = (t.c_cflag & ~CSIZE) | CS7;
    const auto seven = kavrisim::checkUartLine(t);
    EXPECT_EQ(seven.problem, "7 data bits");
    EXPECT_EQ(seven.counter, kavrisim::UartLineCheck::Counter::Framing);
    t = cardLine();
    t.c_cflag |= PARENB;
    EXPECT_TRUE(kavrisim::checkUartLine(t).ok) << "even parity";
    t.c_cflag |= PARODD;
    const auto odd = kavrisim::checkUartLine(t);
    EXPECT_FALSE(odd.ok);
    EXPECT_EQ(odd.problem, "parity not even");
    EXPECT_EQ(odd.counter, kavrisim::UartLineCheck::Counter::Parity);
    EXPECT_DOUBLE_EQ(kavrisim::checkUartLine(cardLine()).byteSeconds, 11.0 / 115200);
}

// A port the PC held open (exclusively, as QSerialPort holds it) and then
// closed, which puts the terminal's earlier settings back before it ends the
// hold: bytes written while it was open took the settings it had then, also
// when the card reads them during the close or after it.
TEST_F(SerialLine, BytesWrittenBeforeACloseKeepTheSettingsOfTheOpenPort)
{
    termios before{};
    ::tcgetattr(fd, &before);
    for (bool holdEnded : {false, true}) {
        SCOPED_TRACE(holdEnded ? "after the close" : "during the close");
        ASSERT_EQ(::ioctl(fd, TIOCEXCL), 0);
        set(cardLine());
        send({0x88, 0x01, 0xFF, 0xFC});
        ASSERT_EQ(receive(5).size(), 5u); // the card has seen the port open

        sim.journal().clear();
        sim.addFault(kavrisim::FaultRule{kavrisim::FaultKind::Stall, "uart:", -1, 0, -1});
        send({0x08, 0x01, 0x01, 0x50, 0x12, uint8_t(holdEnded)});
        set(before);
        if (holdEnded) {
            ASSERT_EQ(::ioctl(fd, TIOCNXCL), 0);
        }
        sim.clearFaults();
        set(cardLine()); // the next open sets the card's settings again
        ASSERT_EQ(::ioctl(fd, TIOCEXCL), 0);
        EXPECT_EQ(readOverTheLine(0x0150), 0x1200 + holdEnded);
        EXPECT_EQ(sim.journal().entries()[0].lineError, "");
        ::ioctl(fd, TIOCNXCL);
    }
}
