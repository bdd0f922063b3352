// D3XX stand-in: forwards every bridge operation to the card emulator over a
// local socket and keeps the per-handle state a bridge driver would keep
// (pipe timeouts, received data per input pipe).
//
// Receive buffer: the driver keeps taking data of every input pipe into its
// transfer buffers while the program does something else, up to the buffers'
// size: the transfer parameters of its channel (their
// buffer count times buffer size), else kDefaultReceiveBytes; new transfer
// parameters resize the buffers of open handles too (the card-access library
// sets them after it has opened its handle). A reader thread
// of each handle fills them from the emulator's socket; the emulator sends
// no more than the room the handle has granted it (usbwire::Room), so a full
// buffer holds the card's data back in the card, whose FIFO then loses whole
// frames. Reads and FT_GetReadQueueStatus take from what is buffered.
#include "ftd3xx.h"
#include "emulatorsocket.h"
#include "usbwire.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kReplyTimeoutMs = 10000; // an emulator that does not answer a request is dead
// A pipe's timeout until the host sets one: not the card-access library's own
// value, so that a timeout it forgot to set shows.
constexpr uint32_t kDefaultPipeTimeoutMs = 5000;
// The driver's buffers of an input pipe without transfer parameters.
constexpr uint64_t kDefaultReceiveBytes = 16u << 20;
// The memory of emptied pieces an input pipe keeps to take in the next ones,
// as the driver fills the same transfer buffers again: fresh memory for every
// piece costs the reader thread more than taking the bytes in.
constexpr size_t kSpareBytes = 64u << 20;
constexpr uint8_t kFirstInputPipe = 0x82;
constexpr int kInputChannels = 2; // the channels transfer parameters are set for

// Bytes received on one input pipe, in the pieces they came in, consumed from the front.
class PipeQueue {
public:
    size_t size() const { return m_size; }
    void append(std::vector<uint8_t>&& piece)
    {
        m_size += piece.size();
        if (!piece.empty())
            m_pieces.push_back(std::move(piece));
    }
    size_t take(uint8_t* dst, size_t n)
    {
        n = std::min(n, m_size);
        for (size_t done = 0; done < n;) {
            const std::vector<uint8_t>& front = m_pieces.front();
            const size_t k = std::min(n - done, front.size() - m_offset);
            std::memcpy(dst + done, front.data() + m_offset, k);
            done += k;
            m_offset += k;
            if (m_offset == front.size()) {
                keep(std::move(m_pieces.front()));
                m_pieces.pop_front();
                m_offset = 0;
            }
        }
        m_size -= n;
        return n;
    }
    size_t clear()
    {
        const size_t dropped = m_size;
        m_pieces.clear();
        m_offset = m_size = 0;
        return dropped;
    }

    // The memory of an emptied piece, to take in another (none: empty).
    std::vector<uint8_t> spare()
    {
        if (m_spares.empty())
            return {};
        std::vector<uint8_t> piece = std::move(m_spares.back());
        m_spares.pop_back();
        m_spareBytes -= piece.capacity();
        return piece;
    }

private:
    void keep(std::vector<uint8_t>&& piece)
    {
        if (m_spareBytes + piece.capacity() > kSpareBytes)
            return;
        m_spareBytes += piece.capacity();
        m_spares.push_back(std::move(piece));
    }

    std::deque<std::vector<uint8_t>> m_pieces;
    size_t m_offset = 0; // into the front piece
    size_t m_size = 0;
    std::vector<std::vector<uint8_t>> m_spares;
    size_t m_spareBytes = 0;
};

struct Message {
    usbwire::Header header{};
    std::vector<uint8_t> payload;
};

// One connection to the emulator, with the thread that takes in what it sends.
class Session {
public:
    explicit Session(int fd) : m_fd(fd), m_reader([this] { readLoop(); }) {}
    ~Session()
    {
        ::shutdown(m_fd, SHUT_RDWR); // ends the reader's wait
        m_reader.join();
        ::close(m_fd);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool send(uint32_t type, uint32_t pipe, uint32_t arg, const void* payload, uint32_t length)
    {
        usbwire::Header h{type, pipe, arg, length};
        std::lock_guard<std::mutex> lock(m_sendMutex);
        const bool sent =
            standin::sendAll(m_fd, &h, sizeof h) && (length == 0 || standin::sendAll(m_fd, payload, length));
        if (!sent)
            markDead();
        return sent;
    }

    // Sends a request and waits for its reply; pipe data that come meanwhile are buffered.
    FT_STATUS request(uint32_t type, uint32_t pipe, uint32_t arg, const void* payload, uint32_t length,
                      std::vector<uint8_t>* replyPayload = nullptr)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_replies.clear(); // a reply a timed-out request left behind is not this one's
        }
        if (isDead() || !send(type, pipe, arg, payload, length))
            return FT_DEVICE_NOT_CONNECTED;
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_changed.wait_for(lock, std::chrono::milliseconds(kReplyTimeoutMs),
                                [this] { return m_dead || !m_replies.empty(); }))
            return FT_IO_ERROR;
        if (m_replies.empty())
            return FT_DEVICE_NOT_CONNECTED;
        Message reply = std::move(m_replies.front());
        m_replies.pop_front();
        if (replyPayload)
            *replyPayload = std::move(reply.payload);
        return reply.header.arg;
    }

    // Grants the emulator room for `bytes` more of the pipe's data (less, when negative).
    void grantRoom(uint8_t pipe, int64_t bytes)
    {
        if (bytes != 0)
            send(usbwire::Room, pipe, 0, &bytes, sizeof bytes);
    }

    // The driver's buffers of an input pipe take `bytes` in all from now on.
    void setBufferSize(uint8_t pipe, uint64_t bytes)
    {
        uint64_t& size = m_bufferSize[pipe];
        grantRoom(pipe, int64_t(bytes) - int64_t(size));
        size = bytes;
    }

    // Fills `buffer` from an input pipe within the timeout (-1: no limit); a
    // pending injected read error is returned instead of data.
    FT_STATUS read(uint8_t pipe, uint8_t* buffer, uint32_t length, uint32_t* transferred, int timeoutMs)
    {
        if (transferred)
            *transferred = 0;
        uint32_t n = 0;
        FT_STATUS status = FT_OK;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            PipeQueue& q = m_queues[pipe];
            std::vector<uint32_t>& errors = m_readErrors[pipe];
            const auto ready = [&] { return m_dead || !errors.empty() || q.size() >= length; };
            if (timeoutMs < 0)
                m_changed.wait(lock, ready);
            else
                m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
            if (!errors.empty()) {
                status = errors.front();
                errors.erase(errors.begin());
                return status;
            }
            n = uint32_t(q.take(buffer, length));
            status = n == length ? FT_OK : m_dead ? FT_DEVICE_NOT_CONNECTED : FT_TIMEOUT;
        }
        grantRoom(pipe, int64_t(n));
        if (transferred)
            *transferred = n;
        return status;
    }

    size_t buffered(uint8_t pipe)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_queues[pipe].size();
    }

    // Drops what a pipe holds (every input pipe for 0) and gives its room back.
    void drop(uint8_t pipe)
    {
        std::map<uint8_t, size_t> dropped;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto& [p, q] : m_queues)
                if (pipe == 0 || p == pipe)
                    dropped[p] = q.clear();
        }
        for (const auto& [p, n] : dropped)
            grantRoom(p, int64_t(n));
    }

    bool isDead()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_dead;
    }

    std::map<uint8_t, uint32_t> timeouts; // ms per pipe; absent: kDefaultPipeTimeoutMs (API calls only)

private:
    void markDead()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dead = true;
        m_changed.notify_all();
    }

    // The reader thread: every message of the emulator, until the socket closes.
    void readLoop()
    {
        for (;;) {
            Message m;
            if (!standin::recvAll(m_fd, &m.header, sizeof m.header) || m.header.length > usbwire::kMaxPayload)
                break;
            if (m.header.type == usbwire::Data) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m.payload = m_queues[uint8_t(m.header.pipe)].spare();
            }
            m.payload.resize(m.header.length);
            if (m.header.length && !standin::recvAll(m_fd, m.payload.data(), m.header.length))
                break;
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m.header.type == usbwire::Data)
                m_queues[uint8_t(m.header.pipe)].append(std::move(m.payload));
            else if (m.header.type == usbwire::ReadError)
                m_readErrors[uint8_t(m.header.pipe)].push_back(m.header.arg);
            else
                m_replies.push_back(std::move(m));
            m_changed.notify_all();
        }
        markDead();
    }

    const int m_fd;
    std::mutex m_sendMutex; // whole messages on the socket
    std::mutex m_mutex;     // what the reader thread fills
    std::condition_variable m_changed;
    bool m_dead = false;
    std::deque<Message> m_replies;
    std::map<uint8_t, PipeQueue> m_queues;
    std::map<uint8_t, std::vector<uint32_t>> m_readErrors; // statuses of the next reads, per pipe
    std::map<uint8_t, uint64_t> m_bufferSize;              // per input pipe (API calls only)
    std::thread m_reader;                                  // last: it starts once the rest is made
};

std::mutex g_mutex; // the device list, the handles and the transfer parameters
std::set<Session*> g_sessions;
std::vector<usbwire::Entry> g_deviceList;
FT_TRANSFER_CONF g_transfer[kInputChannels];
bool g_transferSet[kInputChannels] = {false, false};

int connectEmulator() { return standin::connectEmulator(usbwire::kSocketName); }

// The driver's receive buffers of an input channel, as the transfer parameters in force size them.
uint64_t receiveBytes(int channel)
{
    if (!g_transferSet[channel])
        return kDefaultReceiveBytes;
    const FT_PIPE_TRANSFER_CONF& in = g_transfer[channel].pipe[FT_PIPE_DIR_IN];
    const uint64_t bytes = uint64_t(in.wURBBufferCount) * in.dwURBBufferSize;
    return bytes > 0 ? bytes : kDefaultReceiveBytes;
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
    std::vector<uint8_t> payload;
    FT_STATUS st = Session(fd).request(usbwire::List, 0, 0, nullptr, 0, &payload);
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
    auto* s = new Session(fd);
    const char* serial = static_cast<const char*>(arg);
    FT_STATUS st = s->request(usbwire::Open, 0, 0, serial, uint32_t(std::strlen(serial)));
    for (int ch = 0; st == FT_OK && ch < kInputChannels; ++ch) {
        if (g_transferSet[ch] &&
            !s->send(usbwire::TransferParams, 0, uint32_t(ch), &g_transfer[ch], sizeof(FT_TRANSFER_CONF)))
            st = FT_DEVICE_NOT_CONNECTED;
        s->setBufferSize(uint8_t(kFirstInputPipe + ch), receiveBytes(ch));
    }
    if (st != FT_OK) {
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
    delete s;
    return FT_OK;
}

FT_STATUS FT_GetVIDPID(FT_HANDLE handle, uint16_t* vid, uint16_t* pid)
{
    return onHandle(handle, [&](Session& s) -> FT_STATUS {
        FT_STATUS st = s.request(usbwire::VidPid, 0, 0, nullptr, 0);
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
        FT_STATUS st = s.request(usbwire::Descriptor, 0, 0, nullptr, 0, &payload);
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
        FT_STATUS st = s.request(usbwire::PipeTimeout, pipe, timeoutMs, nullptr, 0);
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
        FT_STATUS st = s.request(usbwire::Write, pipe, 0, buffer, length, &payload);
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
        return s.read(pipe, buffer, length, transferred, timeout == 0 ? -1 : int(timeout));
    });
}

FT_STATUS FT_ReadPipeEx(FT_HANDLE handle, uint8_t channel, uint8_t* buffer, uint32_t length, uint32_t* transferred,
                        uint32_t timeoutMs)
{
    if (!buffer && length)
        return FT_INVALID_PARAMETER;
    return onHandle(handle, [&](Session& s) -> FT_STATUS {
        return s.read(uint8_t(kFirstInputPipe + channel), buffer, length, transferred, int(timeoutMs));
    });
}

FT_STATUS FT_GetReadQueueStatus(FT_HANDLE handle, uint8_t channel, uint32_t* bytesInQueue)
{
    if (!bytesInQueue)
        return FT_INVALID_PARAMETER;
    *bytesInQueue = 0;
    return onHandle(handle, [&](Session& s) -> FT_STATUS {
        // What the driver's buffers hold now; the reader thread took it in.
        *bytesInQueue = uint32_t(std::min<size_t>(s.buffered(uint8_t(kFirstInputPipe + channel)), UINT32_MAX));
        return s.isDead() ? FT_DEVICE_NOT_CONNECTED : FT_OK;
    });
}

FT_STATUS FT_GetChipConfiguration(FT_HANDLE handle, void* configuration)
{
    if (!configuration)
        return FT_INVALID_PARAMETER;
    return onHandle(handle, [&](Session& s) -> FT_STATUS {
        std::vector<uint8_t> payload;
        FT_STATUS st = s.request(usbwire::GetConfig, 0, 0, nullptr, 0, &payload);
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
        return s.request(usbwire::SetConfig, 0, 0, configuration, sizeof(FT_60XCONFIGURATION));
    });
}

FT_STATUS FT_SetTransferParams(FT_TRANSFER_CONF* conf, uint32_t channel)
{
    if (!conf || channel >= kInputChannels || conf->wStructSize != sizeof(FT_TRANSFER_CONF))
        return FT_INVALID_PARAMETER;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_transfer[channel] = *conf;
    g_transferSet[channel] = true;
    for (Session* s : g_sessions)
        s->setBufferSize(uint8_t(kFirstInputPipe + channel), receiveBytes(int(channel)));
    return FT_OK;
}

FT_STATUS FT_AbortPipe(FT_HANDLE handle, uint8_t pipe)
{
    return onHandle(handle, [&](Session& s) -> FT_STATUS {
        FT_STATUS st = s.request(usbwire::Abort, pipe, 0, nullptr, 0);
        if (pipe & 0x80)
            s.drop(pipe);
        return st;
    });
}

FT_STATUS FT_ClearStreamPipe(FT_HANDLE handle, int allWritePipes, int allReadPipes, uint8_t pipe)
{
    return onHandle(handle, [&](Session& s) -> FT_STATUS {
        if (allReadPipes)
            s.drop(0);
        else if (pipe & 0x80)
            s.drop(pipe);
        (void)allWritePipes;
        return s.request(usbwire::Clear, pipe, 0, nullptr, 0);
    });
}

} // extern "C"

static_assert(sizeof(FT_TRANSFER_CONF) == 40, "FT_TRANSFER_CONF is 40 bytes");
