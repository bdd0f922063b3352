#include "links/linkusb.h"

#include "links/listen.h"

#include "usbwire.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kavrisim {

class UsbSession : public CommandChannel {
public:
    UsbSession(Simulator& sim, UsbServer& server, int fd)
        : CommandChannel(sim, "usb:", nullptr), m_server(server),
          m_stream(std::make_shared<StreamConnection>(sim.loop(), fd))
    {
    }
    ~UsbSession() override { detach(); }

    void open()
    {
        std::weak_ptr<CommandChannel> weak = shared_from_this();
        m_stream->open(
            [weak](const uint8_t* p, size_t n) {
                if (auto self = weak.lock())
                    static_cast<UsbSession&>(*self).onBytes(p, n);
            },
            [this] {
                detach();
                m_server.m_sessions.erase(this);
            });
    }
    void close() { m_stream->close(); }
    void sendMessage(uint32_t type, uint32_t pipe, uint32_t arg, const void* payload, uint32_t length)
    {
        if (type == usbwire::Data)
            m_room[uint8_t(pipe)] -= int64_t(length); // replies too fill the bridge's buffer
        usbwire::Header h{type, pipe, arg, length};
        // A failed send closes the stream, and its close handler frees this
        // session: hold the stream on the stack and touch no member after.
        const std::shared_ptr<StreamConnection> stream = m_stream;
        stream->send(&h, sizeof h);
        if (length && stream->isOpen())
            stream->send(payload, length);
    }
    StreamConnection& stream() { return *m_stream; }
    int openOrder() const { return m_openOrder; }
    // Bytes of the pipe the stand-in's receive buffer has room for now.
    int64_t room(uint8_t pipe) const
    {
        auto it = m_room.find(pipe);
        return it == m_room.end() ? 0 : it->second;
    }
    // Runs once, when the stand-in grants room again.
    void whenRoom(std::function<void()> onRoom) { m_onRoom = std::move(onRoom); }

protected:
    void sendReply(const std::vector<uint8_t>& reply) override
    {
        sendMessage(usbwire::Data, 0x82, 0, reply.data(), uint32_t(reply.size()));
    }
    bool failReplyRead() override
    {
        sendMessage(usbwire::ReadError, 0x82, FT_IO_ERROR, nullptr, 0);
        return true;
    }

private:
    void detach()
    {
        if (m_device) {
            std::lock_guard<std::mutex> lock(m_server.m_mutex);
            m_device->sessions.erase(this);
            m_device = nullptr;
        }
    }
    void status(uint32_t st, const void* payload = nullptr, uint32_t length = 0)
    {
        sendMessage(usbwire::Status, 0, st, payload, length);
    }
    bool present() const { return m_device && Clock::now() >= m_device->goneUntil; }

    void onBytes(const uint8_t* p, size_t n)
    {
        auto keepAlive = shared_from_this(); // a configuration change closes this session too
        m_in.insert(m_in.end(), p, p + n);
        size_t off = 0;
        while (m_in.size() - off >= sizeof(usbwire::Header)) {
            usbwire::Header h;
            std::memcpy(&h, m_in.data() + off, sizeof h);
            if (h.length > usbwire::kMaxPayload) {
                m_stream->close();
                return;
            }
            if (m_in.size() - off < sizeof h + h.length)
                break;
            std::vector<uint8_t> payload(m_in.begin() + long(off + sizeof h), m_in.begin() + long(off + sizeof h + h.length));
            off += sizeof h + h.length;
            handle(h, payload);
            if (!m_stream->isOpen())
                return;
        }
        m_in.erase(m_in.begin(), m_in.begin() + long(off));
    }

    // One message of the stand-in, one step each.
    void handle(const usbwire::Header& h, const std::vector<uint8_t>& payload)
    {
        switch (h.type) {
        case usbwire::List:
            listDevices();
            break;
        case usbwire::Open:
            openDevice(std::string(payload.begin(), payload.end()));
            break;
        case usbwire::TransferParams:
            keepTransferParams(h.arg, payload);
            break;
        case usbwire::PipeTimeout:
            keepPipeTimeout(uint8_t(h.pipe), h.arg);
            break;
        case usbwire::Room:
            addRoom(uint8_t(h.pipe), payload);
            break;
        case usbwire::Write:
            writePipe(uint8_t(h.pipe), payload);
            break;
        case usbwire::VidPid:
        case usbwire::Abort:
        case usbwire::Clear:
            status(present() ? FT_OK : FT_DEVICE_NOT_CONNECTED);
            break;
        case usbwire::Descriptor:
            sendDescriptor();
            break;
        case usbwire::GetConfig:
            sendChipConfiguration();
            break;
        case usbwire::SetConfig:
            setChipConfiguration(payload);
            break;
        default:
            status(FT_INVALID_PARAMETER);
            break;
        }
    }

    // The devices present now: absent while re-enumerating.
    void listDevices()
    {
        std::vector<usbwire::Entry> entries;
        {
            std::lock_guard<std::mutex> lock(m_server.m_mutex);
            for (auto& [serial, dev] : m_server.m_devices) {
                if (Clock::now() < dev.goneUntil)
                    continue;
                usbwire::Entry e{};
                std::strncpy(e.serial, serial.c_str(), sizeof e.serial - 1);
                e.bcdUSB = dev.setup.bcdUSB;
                entries.push_back(e);
            }
        }
        sendMessage(usbwire::ListReply, 0, 0, entries.data(), uint32_t(entries.size() * sizeof(usbwire::Entry)));
    }

    void openDevice(const std::string& serial)
    {
        finishClosedHandles(serial);
        std::lock_guard<std::mutex> lock(m_server.m_mutex);
        auto it = m_server.m_devices.find(serial);
        if (it == m_server.m_devices.end() || Clock::now() < it->second.goneUntil ||
            m_sim.faults().take(FaultKind::UsbCreateFail, "usb:" + serial)) {
            status(FT_DEVICE_NOT_FOUND);
            return;
        }
        if (!it->second.sessions.empty()) { // one handle at a time, until it is closed
            status(FT_DEVICE_NOT_OPENED);
            return;
        }
        m_device = &it->second;
        m_device->sessions.insert(this);
        m_openOrder = ++m_device->opens;
        setLink("usb:" + serial, m_device->bus);
        status(FT_OK);
    }

    // A handle the host has closed holds the device only until the loop has
    // served its last messages and its hang-up, which it may reach after this
    // Open when the new connection's socket comes first in its order. The host
    // may open the device again at once, as with the bridge: a closed handle
    // is finished here first.
    void finishClosedHandles(const std::string& serial)
    {
        std::vector<std::shared_ptr<StreamConnection>> holders;
        {
            std::lock_guard<std::mutex> lock(m_server.m_mutex);
            auto it = m_server.m_devices.find(serial);
            if (it == m_server.m_devices.end())
                return;
            for (UsbSession* s : it->second.sessions)
                if (s != this)
                    holders.push_back(s->m_stream);
        }
        for (const auto& stream : holders)
            stream->finishIfPeerClosed();
    }

    // Kept as the host handed them over, for tests to compare; unanswered.
    void keepTransferParams(uint32_t direction, const std::vector<uint8_t>& payload)
    {
        if (!m_device || direction >= 2 || payload.size() != sizeof(FT_TRANSFER_CONF))
            return;
        std::lock_guard<std::mutex> lock(m_server.m_mutex);
        std::memcpy(&m_device->transfer[direction], payload.data(), payload.size());
    }

    // The host took data out of its buffer, or its buffer was made or resized.
    void addRoom(uint8_t pipe, const std::vector<uint8_t>& payload)
    {
        int64_t bytes = 0;
        if (payload.size() != sizeof bytes)
            return;
        std::memcpy(&bytes, payload.data(), sizeof bytes);
        m_room[pipe] += bytes;
        if (m_room[pipe] <= 0)
            return;
        if (auto onRoom = std::move(m_onRoom)) {
            m_onRoom = nullptr;
            onRoom();
        }
    }

    // The pipes the chip's channel configuration has: channels 1-4 write on
    // 0x02-0x05 and read on 0x82-0x85.
    bool hasPipe(uint8_t pipe)
    {
        std::lock_guard<std::mutex> lock(m_server.m_mutex);
        const uint8_t config = m_device->setup.channelConfig;
        const int channels = config == CONFIGURATION_CHANNEL_CONFIG_4   ? 4
                             : config == CONFIGURATION_CHANNEL_CONFIG_2 ? 2
                                                                        : 1;
        const int channel = (pipe & 0x7F) - 1;
        return channel >= 1 && channel <= channels;
    }

    // A timeout for a pipe the chip lacks fails.
    void keepPipeTimeout(uint8_t pipe, uint32_t timeoutMs)
    {
        if (!presentOrRefused())
            return;
        if (!hasPipe(pipe))
            return status(FT_INVALID_PARAMETER);
        {
            std::lock_guard<std::mutex> lock(m_server.m_mutex);
            m_device->pipeTimeouts[pipe] = timeoutMs;
        }
        status(FT_OK);
    }

    // A pipe write answers its status and the bytes taken; frames on pipe
    // 0x02 go to the cards. Only the chip's write pipes take bytes.
    void writePipe(uint8_t pipe, const std::vector<uint8_t>& payload)
    {
        if (!present())
            return writeStatus(FT_DEVICE_NOT_CONNECTED, 0);
        if ((pipe & 0x80) || !hasPipe(pipe))
            return writeStatus(FT_INVALID_PARAMETER, 0);
        // A rule may name the register address the frame carries (bytes 2-3).
        const int address = payload.size() >= 4 ? payload[2] << 8 | payload[3] : -1;
        if (m_sim.faults().take(FaultKind::UsbWriteFail, linkName(), address))
            return writeStatus(FT_IO_ERROR, 0);
        writeStatus(FT_OK, uint32_t(payload.size()));
        if (pipe == 0x02)
            receive(payload.data(), payload.size());
    }
    void writeStatus(uint32_t st, uint32_t transferred) { status(st, &transferred, sizeof transferred); }

    // False (with the status sent) while the device is away.
    bool presentOrRefused()
    {
        if (present())
            return true;
        status(FT_DEVICE_NOT_CONNECTED);
        return false;
    }

    void sendDescriptor()
    {
        if (!presentOrRefused())
            return;
        uint16_t bcd = m_device->setup.bcdUSB;
        status(FT_OK, &bcd, 2);
    }

    void sendChipConfiguration()
    {
        if (!presentOrRefused())
            return;
        if (m_sim.faults().take(FaultKind::UsbConfigReadFail, linkName()))
            return status(FT_IO_ERROR);
        FT_60XCONFIGURATION cfg{};
        cfg.VendorID = 0x0403;
        cfg.ProductID = 0x601F;
        cfg.FIFOClock = 0;
        cfg.FIFOMode = 0;
        {
            std::lock_guard<std::mutex> lock(m_server.m_mutex);
            cfg.ChannelConfig = m_device->setup.channelConfig;
        }
        status(FT_OK, &cfg, sizeof cfg);
    }

    // A new chip configuration resets the chip: every open handle dies and
    // the device is away for its re-enumeration time.
    void setChipConfiguration(const std::vector<uint8_t>& payload)
    {
        if (!presentOrRefused())
            return;
        if (payload.size() != sizeof(FT_60XCONFIGURATION))
            return status(FT_INVALID_PARAMETER);
        if (m_sim.faults().take(FaultKind::UsbConfigWriteFail, linkName()))
            return status(FT_IO_ERROR);
        FT_60XCONFIGURATION cfg;
        std::memcpy(&cfg, payload.data(), sizeof cfg);
        const bool ignored = m_sim.faults().take(FaultKind::UsbConfigIgnored, linkName()).has_value();
        std::set<UsbSession*> sessions;
        {
            std::lock_guard<std::mutex> lock(m_server.m_mutex);
            if (!ignored)
                m_device->setup.channelConfig = cfg.ChannelConfig;
            m_device->goneUntil = Clock::now() + std::chrono::milliseconds(m_device->setup.reenumerateMs);
            sessions = m_device->sessions;
        }
        status(FT_OK);
        for (UsbSession* s : sessions)
            s->m_stream->close();
    }

    UsbServer& m_server;
    std::shared_ptr<StreamConnection> m_stream;
    std::vector<uint8_t> m_in;
    UsbDevice* m_device = nullptr;
    int m_openOrder = 0;
    std::map<uint8_t, int64_t> m_room; // per input pipe, granted by the stand-in less what was sent
    std::function<void()> m_onRoom;
};

UsbServer::UsbServer(Simulator& sim) : m_sim(sim) {}

UsbServer::~UsbServer()
{
    auto sessions = std::move(m_sessions);
    for (auto& [p, s] : sessions)
        s->close();
    if (m_listenFd >= 0) {
        m_sim.loop().unwatch(m_listenFd);
        ::close(m_listenFd);
        ::unlink((m_sim.dir() + "/" + usbwire::kSocketName).c_str());
    }
}

void UsbServer::addDevice(const UsbDeviceSpec& setup, Bus& bus)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    UsbDevice& d = m_devices[setup.serial];
    d.setup = setup;
    d.bus = &bus;
}

UsbDevice UsbServer::device(const std::string& serial)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_devices.find(serial);
    if (it == m_devices.end())
        throw std::invalid_argument("no USB device " + serial);
    UsbDevice copy = it->second;
    copy.openSessions = copy.sessions.size();
    copy.sessions.clear();
    return copy;
}

std::vector<UsbDeviceSpec> UsbServer::devices() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<UsbDeviceSpec> out;
    for (const auto& [serial, d] : m_devices)
        out.push_back(d.setup);
    return out;
}

void UsbServer::sendPipeData(const std::string& serial, uint8_t pipe, const void* data, size_t n)
{
    std::set<UsbSession*> sessions;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_devices.find(serial);
        if (it == m_devices.end())
            return;
        sessions = it->second.sessions;
    }
    for (UsbSession* s : sessions)
        s->sendMessage(usbwire::Data, pipe, 0, data, uint32_t(n));
}

UsbServer::PipeOffer UsbServer::offerPipeData(const std::string& serial, uint8_t pipe, const void* data, size_t n,
                                              size_t& taken, std::function<void()> onRoom)
{
    taken = 0;
    UsbSession* newest = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_devices.find(serial);
        if (it == m_devices.end() || Clock::now() < it->second.goneUntil)
            return PipeOffer::Closed;
        for (UsbSession* s : it->second.sessions)
            if (!newest || s->openOrder() > newest->openOrder())
                newest = s;
    }
    if (!newest || !newest->stream().isOpen())
        return PipeOffer::Closed;
    // The bridge's receive buffer (in the stand-in) holds what the host has
    // not read yet; past its room the data wait in the card, never in an
    // ever-growing queue here.
    StreamConnection& stream = newest->stream();
    const int64_t room = newest->room(pipe);
    if (stream.queued() > 0) {
        stream.onDrained = std::move(onRoom);
        return PipeOffer::Busy;
    }
    if (room <= 0) {
        newest->whenRoom(std::move(onRoom));
        return PipeOffer::Full;
    }
    taken = size_t(std::min<int64_t>(int64_t(n), room));
    if (taken < n)
        newest->whenRoom(std::move(onRoom));
    newest->sendMessage(usbwire::Data, pipe, 0, data, uint32_t(taken));
    return PipeOffer::Taken;
}

uint8_t UsbServer::presentChannelConfig(const std::string& serial)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_devices.find(serial);
    if (it == m_devices.end() || Clock::now() < it->second.goneUntil)
        return 0;
    return it->second.setup.channelConfig;
}

void UsbServer::setReenumerateMs(const std::string& serial, int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_devices.find(serial);
    if (it == m_devices.end())
        throw std::invalid_argument("no USB device " + serial);
    it->second.setup.reenumerateMs = ms;
}

void UsbServer::start()
{
    m_listenFd = listenLocal(m_sim.dir() + "/" + usbwire::kSocketName);
    m_sim.loop().watch(m_listenFd, POLLIN, [this](short) { accept(); });
}

void UsbServer::accept()
{
    for (;;) {
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        auto session = std::make_shared<UsbSession>(m_sim, *this, fd);
        m_sessions[session.get()] = session;
        session->open();
    }
}

} // namespace kavrisim
