#pragma once
// USB devices behind the D3XX stand-in: the local socket usb.sock, one
// session per opened handle. Pipe 0x02 carries frames in, pipe 0x82 replies
// out; a change of the chip configuration makes the device re-enumerate.
#include "links/commandchannel.h"
#include "simulator.h"
#include "core/stream.h"

#include "ftd3xx.h"

#include <functional>
#include <map>
#include <set>

namespace kavrisim {

class UsbSession;

struct UsbDevice {
    UsbDeviceSpec setup;
    Bus* bus = nullptr;
    Clock::time_point goneUntil{};  // re-enumerating until then
    FT_TRANSFER_CONF transfer[2]{}; // as the host last handed them over
    std::map<uint8_t, uint32_t> pipeTimeouts; // as the host last set them
    int opens = 0;                            // handles created so far
    size_t openSessions = 0;                  // handles open now (in snapshots)
    std::set<UsbSession*> sessions;
};

class UsbServer {
public:
    explicit UsbServer(Simulator& sim);
    ~UsbServer();

    void addDevice(const UsbDeviceSpec& setup, Bus& bus);
    void start();

    // Snapshot of a device's state (thread-safe).
    UsbDevice device(const std::string& serial);
    std::vector<UsbDeviceSpec> devices() const;
    // Sends pipe data to every open session of the device (loop thread).
    void sendPipeData(const std::string& serial, uint8_t pipe, const void* data, size_t n);

    // Science data of the device's card, for its newest open session (loop
    // thread). Taken: `taken` of the n bytes went out, as many as the
    // bridge's receive buffer had room for (the room the stand-in granted);
    // when that was not all, `onRoom` runs once there is room again. Full:
    // the buffer has no room (the PC has not read); Busy: the session's
    // socket to the stand-in still holds earlier data; in both nothing is
    // taken and `onRoom` runs later. Closed: no session.
    enum class PipeOffer { Taken, Full, Busy, Closed };
    PipeOffer offerPipeData(const std::string& serial, uint8_t pipe, const void* data, size_t n, size_t& taken,
                            std::function<void()> onRoom);
    // The chip's channel configuration while the device is present, else 0.
    uint8_t presentChannelConfig(const std::string& serial);
    // How long the device stays away after a change of its chip configuration.
    void setReenumerateMs(const std::string& serial, int ms);

private:
    friend class UsbSession;
    void accept();

    Simulator& m_sim;
    int m_listenFd = -1;
    mutable std::mutex m_mutex; // guards m_devices against snapshots from other threads
    std::map<std::string, UsbDevice> m_devices;
    std::map<UsbSession*, std::shared_ptr<UsbSession>> m_sessions;
};

} // namespace kavrisim
