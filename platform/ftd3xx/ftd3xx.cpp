// D3XX stand-in: forwards every bridge operation to the card emulator over a
// local socket and keeps the per-handle state a bridge driver would keep
// (pipe timeouts, received data per input pipe).
#include "ftd3xx.h"
#include "emulatorsocket.h"
#include "usbwire.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kReplyTimeoutMs = 10000; // an emulator that does not answer a request is dead
// A pipe's timeout until the host sets one: not the card-access library's own
// value, so that a timeout it forgot to set shows.
constexpr uint32_t kDefaultPipeTimeoutMs = 5000;

// Bytes received on one input pipe, consumed from the front.
class PipeQueue {
public:
    size_t size() const { return m_data.size() - m_offset; }
    void append(const uint8_t* p, size_t n) { m_data.insert(m_data.end(), p, p + n); }
    size_t take(uint8_t* dst, size_t n)
    {
        n = std::min(n, size());
        if (n == 0)
            return 0; // an empty queue's data() may be null, which memcpy must not get
        std::memcpy(dst, m_data.data() + m_offset, n);
        m_offset += n;
        if (m_offset == m_data.size()) {
            m_data.clear();
            m_offset = 0;
        } else if (m_offset > (1u << 20) && m_offset > m_data.size() / 2) {
            m_data.erase(m_data.begin(), m_data.begin() + long(m_offset));
            m_offset = 0;
        }
        return n;
    }
    void clear()
    {
        m_data.clear();
        m_offset = 0;
    }

private:
    std::vector<uint8_t> m_data;
    size_t m_offset = 0;
};

struct Session {
    int fd = -1;
    bool dead = false;
    std::map<uint8_t, uint32_t> timeouts; // ms per pipe; absent: kDefaultPipeTimeoutMs
    std::map<uint8_t, PipeQueue> queues;
    std::map<uint8_t, std::vector<uint32_t>> readErrors; // statuses of the next reads, per pipe
};

std::mutex g_mutex;
std::set<Session*> g_sessions;
std::vector<usbwire::Entry> g_deviceList;
FT_TRANSFER_CONF g_transfer[2];
bool g_transferSet[2] = {false, false};

int connectEmulator() { return standin::connectEmulator(usbwire::kSocketName); }

using standin::recvAll;
using standin::sendAll;
using standin::waitReadable;

bool sendMessage(int fd, uint32_t type, uint32_t pipe, uint32_t arg, const void* payload, uint32_t length)
{
    usbwire::Header h{type, pipe, arg, length};
    return sendAll(fd, &h, sizeof h) && (length == 0 || sendAll(fd, payload, length));
}

enum class Pumped { Nothing, Async, Reply, Dead };

// Reads one message if one arrives within the timeout (-1: no limit). Input
// pipe data goes straight into that pipe's queue.
Pumped pumpOne(Session& s, int timeoutMs, usbwire::Header* reply, std::vector<uint8_t>* replyPayload)
{
    if (s.dead)
        return Pumped::Dead;
    if (!waitReadable(s.fd, timeoutMs))
        return Pumped::Nothing;
    usbwire::Header h;
    if (!recvAll(s.fd, &h, sizeof h) || h.length > usbwire::kMaxPayload) {
        s.dead = true;
        return Pumped::Dead;
    }
    if (h.type == usbwire::Data) {
        std::vector<uint8_t> chunk(h.length);
        if (!recvAll(s.fd, chunk.data(), h.length)) {
            s.dead = true;
            return Pumped::Dead;
        }
        s.queues[uint8_t(h.pipe)].append(chunk.data(), chunk.size());
        return Pumped::Async;
    }
    std::vector<uint8_t> payload(h.length);
    if (h.length && !recvAll(s.fd, payload.data(), h.length)) {
        s.dead = true;
        return Pumped::Dead;
    }
    if (h.type == usbwire::ReadError) {
        s.readErrors[uint8_t(h.pipe)].push_back(h.arg);
        return Pumped::Async;
    }
    if (reply)
        *reply = h;
    if (replyPayload)
        *replyPayload = std::move(payload);
    return Pumped::Reply;
}

// Sends a request and waits for its reply, queueing pipe data meanwhile.
FT_STATUS request(Session& s, uint32_t type, uint32_t pipe, uint32_t arg, const void* payload, uint32_t length,
                  std::vector<uint8_t>* replyPayload = nullptr)
{
    if (s.dead || !sendMessage(s.fd, type, pipe, arg, payload, length)) {
        s.dead = true;
        return FT_DEVICE_NOT_CONNECTED;
    }
    auto deadline = Clock::now() + std::chrono::milliseconds(kReplyTimeoutMs);
    for (;;) {
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0)
            return FT_IO_ERROR;
        usbwire::Header h;
        switch (pumpOne(s, left, &h, replyPayload)) {
        case Pumped::Reply:
            return h.arg;
        case Pumped::Dead:
            return FT_DEVICE_NOT_CONNECTED;
        default:
            break;
        }
    }
}

Session* sessionOf(FT_HANDLE handle)
{
    auto* s = static_cast<Session*>(handle);
    return g_sessions.count(s) ? s : nullptr;
}

// Runs an operation on a live handle; anything else is no handle.
template <class Operation>
FT_STATUS onHandle(FT_HANDLE handle, Operation operation)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Session* s = sessionOf(handle);
    return s ? operation(*s) : FT_STATUS(FT_INVALID_HANDLE);
}

// Fills `buffer` from an input pipe within the timeout (-1: no limit); a
// pending injected read error is returned instead of data.
FT_STATUS readFromPipe(Session& s, uint8_t pipe, uint8_t* buffer, uint32_t length, uint32_t* transferred,
                       int timeoutMs)
{
    if (transferred)
        *transferred = 0;
    auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    PipeQueue& q = s.queues[pipe];
    for (;;) {
        auto& errors = s.readErrors[pipe];
        if (!errors.empty()) {
            FT_STATUS st = errors.front();
            errors.erase(errors.begin());
            return st;
        }
        if (q.size() >= length)
            break;
        int wait = -1;
        if (timeoutMs >= 0) {
            wait = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (wait <= 0)
                break;
        }
        if (pumpOne(s, wait, nullptr, nullptr) == Pumped::Dead)
            break;
    }
    uint32_t n = uint32_t(q.take(buffer, length));
    if (transferred)
        *transferred = n;
    if (n == length)
        return FT_OK;
    return s.dead ? FT_DEVICE_NOT_CONNECTED : FT_TIMEOUT;
}

} // namespace

extern "C" {

FT_STATUS FT_CreateDeviceInfoList(uint32_t* count)
{
    if (!count)
        return FT_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_deviceList.clear();
    *count = 0;
    int fd = connectEmulator();
    if (fd < 0)
        return FT_OK; // no emulator: no device, as on a PC without a bridge
    Session probe;
    probe.fd = fd;
    std::vector<uint8_t> payload;
    FT_STATUS st = request(probe, usbwire::List, 0, 0, nullptr, 0, &payload);
    ::close(fd);
    if (st != FT_OK)
        return st;
    size_t n = payload.size() / sizeof(usbwire::Entry);
    g_deviceList.resize(n);
    if (n > 0) // an empty list has no buffers to copy between
        std::memcpy(g_deviceList.data(), payload.data(), n * sizeof(usbwire::Entry));
    *count = uint32_t(n);
    return FT_OK;
}

FT_STATUS FT_GetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* list, uint32_t* count)
{
    if (!list || !count)
        return FT_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(g_mutex);
    uint32_t n = std::min<uint32_t>(*count, uint32_t(g_deviceList.size()));
    for (uint32_t i = 0; i < n; ++i) {
        FT_DEVICE_LIST_INFO_NODE& node = list[i];
        std::memset(&node, 0, sizeof node);
        node.Type = 600;
        node.ID = 0x0403601F;
        node.LocId = i + 1;
        std::memcpy(node.SerialNumber, g_deviceList[i].serial, sizeof node.SerialNumber);
        node.SerialNumber[sizeof node.SerialNumber - 1] = 0;
        std::strcpy(node.Description, "FTDI SuperSpeed-FIFO Bridge");
        node.ftHandle = nullptr;
    }
    *count = uint32_t(g_deviceList.size());
    return FT_OK;
}

FT_STATUS FT_Create(void* arg, uint32_t flags, FT_HANDLE* handle)
{
    if (!handle)
        return FT_INVALID_PARAMETER;
    *handle = nullptr;
    if (!arg || flags != FT_OPEN_BY_SERIAL_NUMBER)
        return FT_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(g_mutex);
    int fd = connectEmulator();
    if (fd < 0)
        return FT_DEVICE_NOT_FOUND;
    auto* s = new Session;
    s->fd = fd;
    const char* serial = static_cast<const char*>(arg);
    FT_STATUS st = request(*s, usbwire::Open, 0, 0, serial, uint32_t(std::strlen(serial)));
    for (int ch = 0; st == FT_OK && ch < 2; ++ch)
        if (g_transferSet[ch] && !sendMessage(fd, usbwire::TransferParams, 0, uint32_t(ch), &g_transfer[ch],
                                              sizeof(FT_TRANSFER_CONF)))
            st = FT_DEVICE_NOT_CONNECTED;
    if (st != FT_OK) {
        ::close(fd);
        delete s;
        return st;
    }
    g_sessions.insert(s);
    *handle = s;
    return FT_OK;
}

FT_STATUS FT_Close(FT_HANDLE handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    Session* s = sessionOf(handle);
    if (!s)
        return FT_INVALID_HANDLE;
    g_sessions.erase(s);
    ::close(s->fd);
    delete s;
    return FT_OK;
}

FT_STATUS FT_GetVIDPID(FT_HANDLE handle, uint16_t* vid, uint16_t* pid)
{
    return onHandle(handle, [&](Session& s) -> FT_STATUS {
        FT_STATUS st = request(s, usbwire::VidPid, 0, 0, nullptr, 0);
        if (st == FT_OK) {
            if (vid)
                *vid = 0x0403;
            if (pid)
                *pid = 0x601F;
        }
        return st;
    });
}

FT_STATUS FT_GetDeviceDescriptor(FT_HANDLE handle, FT_DEVICE_DESCRIPTOR* descriptor)
{
    if (!descriptor)
        return FT_INVALID_PARAMETER;
    return onHandle(handle, [&](Session& s) -> FT_STATUS {
        std::vector<uint8_t> payload;
        FT_STATUS st = request(s, usbwire::Descriptor, 0, 0, nullptr, 0, &payload);
        if (st != FT_OK)
            return st;
        if (payload.size() < 2)
            return FT_IO_ERROR;
        std::memset(descriptor, 0, sizeof *descriptor);
        descriptor->bLength = 18;
        descriptor->bDescriptorType = 1;
        std::memcpy(&descriptor->bcdUSB, payload.data(), 2);
        descriptor->idVendor = 0x0403;
        descriptor->idProduct = 0x601F;
        descriptor->bNumConfigurations = 1;
        return FT_OK;
    });
}

FT_STATUS FT_SetPipeTimeout(FT_HANDLE handle, uint8_t pipe, uint32_t timeoutMs)
{
    return onHandle(handle, [&](Session& s) -> FT_STATUS {
        FT_STATUS st = request(s, usbwire::PipeTimeout, pipe, timeoutMs, nullptr, 0);
        if (st == FT_OK)
            s.timeouts[pipe] = timeoutMs;
        return st;
    });
}

FT_STATUS FT_WritePipe(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length, uint32_t* transferred,
                       void* /*overlapped*/)
{
    if (transferred)
        *transferred = 0;
    if (!buffer && length)
        return FT_INVALID_PARAMETER;
    return onHandle(handle, [&](Session& s) -> FT_STATUS {
        std::vector<uint8_t> payload;
        FT_STATUS st = request(s, usbwire::Write, pipe, 0, buffer, length, &payload);
        if (transferred && payload.size() >= 4)
            std::memcpy(transferred, payload.data(), 4);
        return st;
    });
}

FT_STATUS FT_ReadPipe(FT_HANDLE handle, uint8_t pipe, uint8_t* buffer, uint32_t length, uint32_t* transferred,
                      void* /*overlapped*/)
{
    if (!buffer && length)
        return FT_INVALID_PARAMETER;
    return onHandle(handle, [&](Session& s) -> FT_STATUS {
        auto it = s.timeouts.find(pipe);
        uint32_t timeout = it == s.timeouts.end() ? kDefaultPipeTimeoutMs : it->second;
        return readFromPipe(s, pipe, buffer, length, transferred, timeout == 0 ? -1 : int(timeout));
    });
}

FT_STATUS FT_ReadPipeEx(FT_HANDLE handle, uint8_t channel, uint8_t* buffer, uint32_t length, uint32_t* transferred,
                        uint32_t timeoutMs)
{
    if (!buffer && length)
        return FT_INVALID_PARAMETER;
    return onHandle(handle, [&](Session& s) -> FT_STATUS {
        return readFromPipe(s, uint8_t(0x82 + channel), buffer, length, transferred, int(timeoutMs));
    });
}

FT_STATUS FT_GetReadQueueStatus(FT_HANDLE handle, uint8_t channel, uint32_t* bytesInQueue)
{
    if (!bytesInQueue)
        return FT_INVALID_PARAMETER;
    *bytesInQueue = 0;
    return onHandle(handle, [&](Session& s) -> FT_STATUS {
        // Take in what has arrived so far, bounded so that a fast stream cannot keep us here.
        uint8_t pipe = uint8_t(0x82 + channel);
        for (int i = 0; i < 4096 && s.queues[pipe].size() < (256u << 20); ++i)
            if (pumpOne(s, 0, nullptr, nullptr) != Pumped::Async)
                break;
        *bytesInQueue = uint32_t(std::min<size_t>(s.queues[pipe].size(), UINT32_MAX));
        return s.dead ? FT_DEVICE_NOT_CONNECTED : FT_OK;
    });
}

FT_STATUS FT_GetChipConfiguration(FT_HANDLE handle, void* configuration)
{
    if (!configuration)
        return FT_INVALID_PARAMETER;
    return onHandle(handle, [&](Session& s) -> FT_STATUS {
        std::vector<uint8_t> payload;
        FT_STATUS st = request(s, usbwire::GetConfig, 0, 0, nullptr, 0, &payload);
        if (st != FT_OK)
            return st;
        if (payload.size() != sizeof(FT_60XCONFIGURATION))
            return FT_IO_ERROR;
        std::memcpy(configuration, payload.data(), payload.size());
        return FT_OK;
    });
}

FT_STATUS FT_SetChipConfiguration(FT_HANDLE handle, void* configuration)
{
    if (!configuration)
        return FT_INVALID_PARAMETER;
    return onHandle(handle, [&](Session& s) -> FT_STATUS {
        return request(s, usbwire::SetConfig, 0, 0, configuration, sizeof(FT_60XCONFIGURATION));
    });
}

FT_STATUS FT_SetTransferParams(FT_TRANSFER_CONF* conf, uint32_t channel)
{
    if (!conf || channel > 1 || conf->wStructSize != sizeof(FT_TRANSFER_CONF))
        return FT_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_transfer[channel] = *conf;
    g_transferSet[channel] = true;
    return FT_OK;
}

FT_STATUS FT_AbortPipe(FT_HANDLE handle, uint8_t pipe)
{
    return onHandle(handle, [&](Session& s) -> FT_STATUS {
        FT_STATUS st = request(s, usbwire::Abort, pipe, 0, nullptr, 0);
        s.queues[pipe].clear();
        return st;
    });
}

FT_STATUS FT_ClearStreamPipe(FT_HANDLE handle, int allWritePipes, int allReadPipes, uint8_t pipe)
{
    return onHandle(handle, [&](Session& s) -> FT_STATUS {
        if (allReadPipes)
            s.queues.clear();
        else if (pipe & 0x80)
            s.queues[pipe].clear();
        (void)allWritePipes;
        return request(s, usbwire::Clear, pipe, 0, nullptr, 0);
    });
}

} // extern "C"

static_assert(sizeof(FT_TRANSFER_CONF) == 40, "FT_TRANSFER_CONF is 40 bytes");
