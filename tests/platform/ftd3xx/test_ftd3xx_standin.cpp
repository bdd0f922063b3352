// The D3XX stand-in against the emulator's USB devices.
#include "ftd3xx.h"
#include "generators/framepattern.h"
#include "links/linkusb.h"
#include "simulator.h"
#include "waituntil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point t)
{
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// Bytes waiting on a channel, as the bridge reports them.
uint32_t queued(FT_HANDLE h, uint8_t channel)
{
    uint32_t n = 0;
    EXPECT_EQ(FT_GetReadQueueStatus(h, channel, &n), FT_OK);
    return n;
}

// The pattern frame numbers of whole frames of `frameBytes` in `bytes`, -1 for one that is none.
std::vector<int64_t> patternFrames(const std::vector<uint8_t>& bytes, size_t frameBytes, uint64_t before)
{
    std::vector<int64_t> numbers;
    std::vector<uint16_t> pixels(frameBytes / 2);
    for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
        std::memcpy(pixels.data(), bytes.data() + at, frameBytes);
        int64_t number = -1;
        for (uint64_t f = 0; f < before && number < 0; ++f)
            if (kavrisim::firstPatternMismatch(f, pixels.data(), pixels.size()) == pixels.size())
                number = int64_t(f);
        numbers.push_back(number);
    }
    return numbers;
}

class StandIn : public ::testing::Test {
protected:
    StandIn()
    {
        sim.addBus("A").addCard(1, 0x0101, 0xAC1E);
        kavrisim::UsbDeviceSpec setup{"KV0001", "A", 0x0300};
        setup.reenumerateMs = 300;
        sim.addUsb(setup);
        sim.addUsb("KV0002", "A", 0x0210);
        sim.start();
        ::setenv("KAVRISIM_DIR", sim.dir().c_str(), 1);
    }
    ~StandIn() override { ::unsetenv("KAVRISIM_DIR"); }
    kavrisim::Simulator sim;
};
} // namespace

TEST(StandInWithoutEmulator, NoDevicesAndNoHandles)
{
    ::unsetenv("KAVRISIM_DIR");
    uint32_t n = 99;
    EXPECT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
    EXPECT_EQ(n, 0u);
    FT_HANDLE h = reinterpret_cast<FT_HANDLE>(1);
    EXPECT_NE(FT_Create(const_cast<char*>("KV0001"), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(FT_Close(reinterpret_cast<FT_HANDLE>(0x1234)), FT_INVALID_HANDLE);
}

TEST_F(StandIn, ListsDevicesWithTheirDescriptors)
{
    uint32_t n = 0;
    ASSERT_EQ(FT_CreateDeviceInfoList(&n), FT_OK);
    ASSERT_EQ(n, 2u);
    FT_DEVICE_LIST_INFO_NODE nodes[2];
    ASSERT_EQ(FT_GetDeviceInfoList(nodes, &n), FT_OK);
    EXPECT_STREQ(nodes[0].SerialNumber, "KV0001");
    EXPECT_STREQ(nodes[1].SerialNumber, "KV0002");
    EXPECT_EQ(nodes[0].ftHandle, nullptr);
    FT_HANDLE h = nullptr;
    ASSERT_EQ(FT_Create(nodes[1].SerialNumber, FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    FT_DEVICE_DESCRIPTOR d;
    ASSERT_EQ(FT_GetDeviceDescriptor(h, &d), FT_OK);
    EXPECT_EQ(d.bcdUSB >> 8, 2);
    EXPECT_EQ(FT_Close(h), FT_OK);
    EXPECT_EQ(FT_GetVIDPID(h, nullptr, nullptr), FT_INVALID_HANDLE); // a closed handle is no handle
    EXPECT_NE(FT_Create(const_cast<char*>("NOSUCH"), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    EXPECT_EQ(h, nullptr);
}

TEST_F(StandIn, RegisterFrameAndReplyOverThePipes)
{
    FT_HANDLE h = nullptr;
    ASSERT_EQ(FT_Create(const_cast<char*>("KV0001"), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    uint8_t frame[] = {0x88, 0x01, 0xFF, 0xFC};
    uint32_t n = 0;
    ASSERT_EQ(FT_WritePipe(h, 0x02, frame, 4, &n, nullptr), FT_OK);
    EXPECT_EQ(n, 4u);
    uint8_t reply[5];
    ASSERT_EQ(FT_ReadPipe(h, 0x82, reply, 5, &n, nullptr), FT_OK);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(reply[3], 0x01);
    EXPECT_EQ(reply[4], 0x01);
    FT_Close(h);
}

TEST_F(StandIn, AClosedDeviceOpensAgainAtOnce)
{
    // As with the bridge, a device the host has just closed opens again at
    // once, and what the host wrote before the close still reaches the card.
    for (uint16_t round = 1; round <= 200; ++round) {
        FT_HANDLE h = nullptr;
        ASSERT_EQ(FT_Create(const_cast<char*>("KV0001"), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK) << "round " << round;
        uint8_t write[] = {0x08, 0x01, 0x00, 0x10, uint8_t(round >> 8), uint8_t(round)};
        uint32_t n = 0;
        ASSERT_EQ(FT_WritePipe(h, 0x02, write, sizeof write, &n, nullptr), FT_OK);
        ASSERT_EQ(FT_Close(h), FT_OK);
    }
    // Writes are not answered: the journal shows when the card has taken the last one.
    ASSERT_TRUE(waitUntil([&] { return sim.journal().entries("usb:KV0001").size() >= 200; }));
    EXPECT_EQ(sim.cardReg("A", 1, 0x0010), 200);
}

TEST_F(StandIn, PipeTimeoutBoundsTheRead)
{
    FT_HANDLE h = nullptr;
    ASSERT_EQ(FT_Create(const_cast<char*>("KV0001"), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    ASSERT_EQ(FT_SetPipeTimeout(h, 0x82, 150), FT_OK);
    uint8_t buf[5];
    uint32_t n = 7;
    auto t = Clock::now();
    EXPECT_EQ(FT_ReadPipe(h, 0x82, buf, 5, &n, nullptr), FT_TIMEOUT);
    EXPECT_EQ(n, 0u);
    EXPECT_GE(msSince(t), 140);
    EXPECT_LT(msSince(t), 1000);
    t = Clock::now();
    EXPECT_EQ(FT_ReadPipeEx(h, 0, buf, 5, &n, 50), FT_TIMEOUT);
    EXPECT_GE(msSince(t), 45);
    FT_Close(h);
}

TEST_F(StandIn, ChipConfigurationStaysWithTheDeviceAcrossReenumeration)
{
    FT_HANDLE h = nullptr;
    ASSERT_EQ(FT_Create(const_cast<char*>("KV0001"), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    FT_60XCONFIGURATION cfg;
    ASSERT_EQ(FT_GetChipConfiguration(h, &cfg), FT_OK);
    EXPECT_EQ(cfg.ChannelConfig, CONFIGURATION_CHANNEL_CONFIG_1);
    cfg.ChannelConfig = CONFIGURATION_CHANNEL_CONFIG_2;
    ASSERT_EQ(FT_SetChipConfiguration(h, &cfg), FT_OK);
    // The device resets: the old handle is dead and the device is away for a while.
    EXPECT_NE(FT_GetVIDPID(h, nullptr, nullptr), FT_OK);
    FT_Close(h);
    auto t = Clock::now();
    while (FT_Create(const_cast<char*>("KV0001"), FT_OPEN_BY_SERIAL_NUMBER, &h) != FT_OK)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_GE(msSince(t), 200);
    ASSERT_EQ(FT_GetChipConfiguration(h, &cfg), FT_OK);
    EXPECT_EQ(cfg.ChannelConfig, CONFIGURATION_CHANNEL_CONFIG_2);
    FT_Close(h);
}

// A device opened once cannot be opened again until that handle is closed.
TEST_F(StandIn, OneHandlePerDeviceUntilItIsClosed)
{
    FT_HANDLE first = nullptr, second = nullptr;
    ASSERT_EQ(FT_Create(const_cast<char*>("KV0001"), FT_OPEN_BY_SERIAL_NUMBER, &first), FT_OK);
    EXPECT_EQ(FT_Create(const_cast<char*>("KV0001"), FT_OPEN_BY_SERIAL_NUMBER, &second), FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(second, nullptr);
    ASSERT_EQ(FT_Create(const_cast<char*>("KV0002"), FT_OPEN_BY_SERIAL_NUMBER, &second), FT_OK) << "another device";
    FT_Close(second);
    FT_Close(first);
    for (int i = 0; i < 200 && sim.usb().device("KV0001").openSessions != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(FT_Create(const_cast<char*>("KV0001"), FT_OPEN_BY_SERIAL_NUMBER, &first), FT_OK);
    FT_Close(first);
}

// Pipe writes and pipe timeouts only on the pipes the chip's channel
// configuration has: one channel writes on 0x02 and reads on 0x82, two
// channels add 0x03 and 0x83.
TEST_F(StandIn, OnlyThePipesOfTheChipConfiguration)
{
    FT_HANDLE h = nullptr;
    ASSERT_EQ(FT_Create(const_cast<char*>("KV0001"), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    struct Case {
        uint8_t pipe;
        FT_STATUS write, timeout;
    };
    const Case oneChannel[] = {{0x02, FT_OK, FT_OK},
                               {0x82, FT_INVALID_PARAMETER, FT_OK},
                               {0x03, FT_INVALID_PARAMETER, FT_INVALID_PARAMETER},
                               {0x83, FT_INVALID_PARAMETER, FT_INVALID_PARAMETER},
                               {0x04, FT_INVALID_PARAMETER, FT_INVALID_PARAMETER}};
    uint8_t frame[] = {0x08, 0x01, 0x01, 0x50, 0x00, 0x07};
    for (const Case& c : oneChannel) {
        uint32_t n = 99;
        EXPECT_EQ(FT_WritePipe(h, c.pipe, frame, sizeof frame, &n, nullptr), c.write) << int(c.pipe);
        EXPECT_EQ(n, c.write == FT_OK ? sizeof frame : 0u) << int(c.pipe);
        EXPECT_EQ(FT_SetPipeTimeout(h, c.pipe, 100), c.timeout) << int(c.pipe);
    }
    FT_60XCONFIGURATION cfg;
    ASSERT_EQ(FT_GetChipConfiguration(h, &cfg), FT_OK);
    cfg.ChannelConfig = CONFIGURATION_CHANNEL_CONFIG_2;
    ASSERT_EQ(FT_SetChipConfiguration(h, &cfg), FT_OK);
    FT_Close(h);
    while (FT_Create(const_cast<char*>("KV0001"), FT_OPEN_BY_SERIAL_NUMBER, &h) != FT_OK)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    uint32_t n = 0;
    EXPECT_EQ(FT_WritePipe(h, 0x03, frame, sizeof frame, &n, nullptr), FT_OK);
    EXPECT_EQ(FT_SetPipeTimeout(h, 0x83, 0), FT_OK);
    EXPECT_EQ(FT_SetPipeTimeout(h, 0x84, 0), FT_INVALID_PARAMETER);
    FT_Close(h);
}

// Until the host sets a pipe timeout the bridge waits longer than the card
// access library's 500 ms, so a timeout it forgot to set shows.
TEST_F(StandIn, DefaultPipeTimeoutIsNotTheLibrarysOwn)
{
    FT_HANDLE h = nullptr;
    ASSERT_EQ(FT_Create(const_cast<char*>("KV0001"), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    uint8_t buf[5];
    uint32_t n = 7;
    const auto t = Clock::now();
    EXPECT_EQ(FT_ReadPipe(h, 0x82, buf, 5, &n, nullptr), FT_TIMEOUT);
    EXPECT_GE(msSince(t), 4900);
    FT_Close(h);
}

// The bridge's driver takes data in while the program is not reading, into
// the buffers the transfer parameters size (count x size), and no more; then
// the card's FIFO fills and loses whole frames, which it counts. What the
// buffers hold is reported at once, and read as whole frames in order.
TEST_F(StandIn, ReceiveBufferFillsWhileTheProgramIsAwayThenTheCardLosesWholeFrames)
{
    constexpr uint32_t kBufferBytes = 4 * 16384;
    constexpr size_t kFrameBytes = 2048;
    constexpr uint64_t kFrames = 40;
    FT_TRANSFER_CONF conf{};
    conf.wStructSize = sizeof conf;
    conf.pipe[FT_PIPE_DIR_IN].bURBCount = 8;
    conf.pipe[FT_PIPE_DIR_IN].wURBBufferCount = 4;
    conf.pipe[FT_PIPE_DIR_IN].dwURBBufferSize = 16384;
    ASSERT_EQ(FT_SetTransferParams(&conf, 0), FT_OK);
    FT_HANDLE h = nullptr;
    ASSERT_EQ(FT_Create(const_cast<char*>("KV0001"), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
    uint8_t outputOn[] = {0x08, 0x01, 0x01, 0xE0, 0x00, 0x01}; // USB science output on, pipe 0x82
    uint32_t n = 0;
    ASSERT_EQ(FT_WritePipe(h, 0x02, outputOn, sizeof outputOn, &n, nullptr), FT_OK);
    sim.control("fifo A size=8192"); // four frames
    sim.control("science A start 1024 frames=40 rate=1000000");
    const auto status = [&] {
        std::istringstream in(sim.control("science A status"));
        std::map<std::string, uint64_t> out;
        for (std::string key, value; in >> key >> value;)
            out[key] = std::strtoull(value.c_str(), nullptr, 10);
        return out;
    };
    ASSERT_TRUE(waitUntil([&] { return status()["running"] == 0; }));
    ASSERT_TRUE(waitUntil([&] { return queued(h, 0) == kBufferBytes; })) << queued(h, 0);
    auto s = status();
    EXPECT_EQ(s["sent"], kBufferBytes) << "the buffers' worth went out while nobody read";
    EXPECT_GT(s["lost"], 0u);
    EXPECT_EQ(s["sent"] + s["held"] + s["lost"] * kFrameBytes, kFrames * kFrameBytes) << "whole frames are lost";
    EXPECT_EQ(sim.cardReg("A", 1, 0x0184), s["lost"]) << "Main FIFO Error";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(queued(h, 0), kBufferBytes) << "the query takes nothing in beyond the buffers";

    // Read out: the buffers' frames, then what the card still held, whole and in order.
    std::vector<uint8_t> bytes(kBufferBytes + s["held"]);
    ASSERT_EQ(FT_ReadPipeEx(h, 0, bytes.data(), kBufferBytes, &n, 1000), FT_OK);
    ASSERT_EQ(n, kBufferBytes);
    ASSERT_EQ(FT_ReadPipeEx(h, 0, bytes.data() + kBufferBytes, uint32_t(s["held"]), &n, 5000), FT_OK);
    ASSERT_EQ(n, s["held"]);
    const std::vector<int64_t> numbers = patternFrames(bytes, kFrameBytes, kFrames);
    ASSERT_EQ(numbers.size(), kFrames - s["lost"]);
    for (size_t i = 0; i < numbers.size(); ++i) {
        EXPECT_GE(numbers[i], 0) << "frame " << i << " is whole";
        EXPECT_TRUE(i == 0 || numbers[i] > numbers[i - 1]) << "frame " << i << " in order";
    }
    EXPECT_EQ(numbers[kBufferBytes / kFrameBytes - 1], int64_t(kBufferBytes / kFrameBytes - 1));
    EXPECT_EQ(queued(h, 0), 0u);
    FT_Close(h);
    conf.pipe[FT_PIPE_DIR_IN].wURBBufferCount = 16; // the parameters stay for the process: ample again
    conf.pipe[FT_PIPE_DIR_IN].dwURBBufferSize = 1u << 20;
    FT_SetTransferParams(&conf, 0);
}
