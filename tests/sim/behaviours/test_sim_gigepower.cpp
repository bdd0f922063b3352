// The card's GigE power bit (0x0300 bit 1) takes the chain's Ethernet module
// off the network and back: command port, discovery and the connection that
// carried the write.
#include "core/topologyfile.h"
#include "simulator.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

namespace {

constexpr const char* kModule = "127.1.1.7";

int connectModule()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(42306);
    ::inet_pton(AF_INET, kModule, &to.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool moduleAccepts()
{
    const int fd = connectModule();
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

bool sendAll(int fd, const std::vector<uint8_t>& bytes)
{
    return ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
}

// Bytes the peer sent within the time, or -1 when it closed the connection.
int readWithin(int fd, std::vector<uint8_t>& out, size_t n, int ms)
{
    out.clear();
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return int(out.size());
        uint8_t buf[64];
        const ssize_t got = ::read(fd, buf, std::min(sizeof buf, n - out.size()));
        if (got <= 0)
            return -1;
        out.insert(out.end(), buf, buf + got);
    }
    return int(out.size());
}

std::vector<uint8_t> writePowerControl(uint16_t value)
{
    return {0x08, 0x01, 0x03, 0x00, uint8_t(value >> 8), uint8_t(value)};
}
const std::vector<uint8_t> kReadPowerControl = {0x88, 0x01, 0x03, 0x00};

bool discoverable()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(1900);
    ::inet_pton(AF_INET, "239.255.255.250", &group.sin_addr);
    const std::string search = "M-SEARCH * HTTP/1.1\r\nST: upnp:rootdevice\r\nMX: 1\r\nMAN: \"ssdp:discover\"\r\n"
                               "HOST: 239.255.255.250:1900\r\n";
    ::sendto(fd, search.data(), search.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof group);
    pollfd p{fd, POLLIN, 0};
    const bool answered = ::poll(&p, 1, 1000) > 0; // generous: a loaded machine answers late
    ::close(fd);
    return answered;
}

// The serial port as the library sets it: 115200 baud, 8 data bits, even parity, 1 stop bit, raw.
int openSerial(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, B115200);
    ::cfsetospeed(&t, B115200);
    t.c_cflag |= PARENB | CS8 | CLOCAL | CREAD;
    t.c_cflag &= ~(PARODD | CSTOPB | CRTSCTS);
    ::tcsetattr(fd, TCSANOW, &t);
    ::ioctl(fd, TIOCEXCL); // held exclusively, as QSerialPort holds it: the card takes its settings
    return fd;
}

// The module takes the change on the emulator's loop: wait for it, up to 5 s on a loaded machine.
template <class Condition>
bool becomes(Condition condition)
{
    for (int i = 0; i < 500; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace

TEST(SimGigePower, ClearingBitOneTakesTheModuleOffTheNetworkUntilSet)
{
    kavrisim::Simulator sim;
    std::istringstream topology(std::string("bus A\ncard A 1 0x0101 sidecar\nserial S1 A\nmodule ") + kModule +
                                " A\n");
    kavrisim::loadTopology(sim, topology);
    sim.start();

    // Powered at power-on: the bit reads set.
    int tcp = connectModule();
    ASSERT_GE(tcp, 0);
    std::vector<uint8_t> reply;
    ASSERT_TRUE(sendAll(tcp, kReadPowerControl));
    ASSERT_EQ(readWithin(tcp, reply, 5, 1000), 5);
    EXPECT_EQ((std::vector<uint8_t>{reply[3], reply[4]}), (std::vector<uint8_t>{0x00, 0x02}));
    EXPECT_TRUE(discoverable());

    // Through the module itself: the connection closes after the frame.
    ASSERT_TRUE(sendAll(tcp, writePowerControl(0x0001)));
    EXPECT_EQ(readWithin(tcp, reply, 1, 1000), -1);
    ::close(tcp);
    EXPECT_TRUE(becomes([] { return !moduleAccepts(); }));
    EXPECT_FALSE(discoverable());

    // A write that keeps the bit clear changes nothing; one that sets it
    // brings the module back.
    const int serial = openSerial(sim.serialPath("S1"));
    ASSERT_TRUE(sendAll(serial, writePowerControl(0x0101)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(moduleAccepts());
    ASSERT_TRUE(sendAll(serial, writePowerControl(0x0303)));
    tcp = -1;
    EXPECT_TRUE(becomes([&tcp] { return (tcp = connectModule()) >= 0; }));
    EXPECT_TRUE(discoverable());
    ASSERT_TRUE(sendAll(tcp, kReadPowerControl));
    ASSERT_EQ(readWithin(tcp, reply, 5, 1000), 5);
    EXPECT_EQ((std::vector<uint8_t>{reply[3], reply[4]}), (std::vector<uint8_t>{0x03, 0x03}));
    ::close(tcp);
    ::close(serial);
}
