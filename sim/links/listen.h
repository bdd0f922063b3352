#pragma once
// Listening sockets of the emulator's links.
#include <cstdint>
#include <string>

namespace kavrisim {

// A non-blocking socket of the type (SOCK_STREAM, SOCK_DGRAM) bound to the
// IPv4 address (network order) and port, with address reuse; -1 on failure.
int boundInetSocket(int type, uint32_t address, uint16_t port);
// A non-blocking TCP socket listening on address:port; -1 on failure (errno kept).
int listenTcp(const std::string& address, uint16_t port);
// A non-blocking local socket listening at path (a stale socket file there is
// replaced); throws std::runtime_error when it cannot listen.
int listenLocal(const std::string& path);

} // namespace kavrisim
