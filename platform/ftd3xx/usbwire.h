#pragma once
// Messages between the D3XX stand-in and the card emulator over the local
// socket "usb.sock" in the emulator's folder. Every message is a header and
// `length` bytes of payload. The stand-in sends requests and waits for one
// reply each; the emulator may put DATA and READ_ERROR messages of the input
// pipes in between, which the stand-in queues per pipe. The emulator sends an
// input pipe's data only within the room the stand-in has granted it for that
// pipe (its free receive buffer); replies count against it too.
#include <stdint.h>

namespace usbwire {

constexpr const char* kSocketName = "usb.sock";

enum Type : uint32_t {
    List = 1,        // -> ListReply: payload = entries of Entry
    ListReply,
    Open,            // payload: serial (text), arg: 0; -> Status
    Status,          // arg: FT status; payload: optional data (count as uint32)
    Write,           // pipe, payload: bytes -> Status (payload: uint32 transferred)
    VidPid,          // -> Status
    Descriptor,      // -> Status (payload: uint16 bcdUSB)
    GetConfig,       // -> Status (payload: FT_60XCONFIGURATION)
    SetConfig,       // payload: FT_60XCONFIGURATION -> Status; then the device re-enumerates
    Abort,           // pipe -> Status
    Clear,           // pipe -> Status
    TransferParams,  // arg: channel, payload: FT_TRANSFER_CONF; no reply
    Data,            // emulator -> stand-in: pipe, payload: bytes
    ReadError,       // emulator -> stand-in: pipe, arg: status of the next read on that pipe
    PipeTimeout,     // pipe, arg: ms -> Status (a pipe the chip lacks fails)
    Room,            // stand-in -> emulator: pipe, payload: int64 bytes more (or less) the stand-in's buffers take; no reply
};

struct Header {
    uint32_t type;
    uint32_t pipe;
    uint32_t arg;
    uint32_t length;
};

struct Entry {
    char serial[32];
    uint16_t bcdUSB;
    uint16_t reserved;
};

constexpr uint32_t kMaxPayload = 64u << 20;

} // namespace usbwire
