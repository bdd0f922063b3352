// The D3XX stand-in against the emulator's USB devices.
#include "ftd3xx.h"
#include "links/link_usb.h"
#include "simulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point t)
{
    return long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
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
