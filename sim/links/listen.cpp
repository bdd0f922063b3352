/*
 * Opens listening sockets, all non-blocking and close-on-exec. The TCP helpers report failure as
 * -1 with the failing call's errno kept, while listenLocal throws.
 */
#include "links/listen.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kavrisim {

int boundInetSocket(int type, uint32_t address, uint16_t port)
{
    int fd = ::socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // SO_REUSEADDR lets a restarted simulator bind the port again while old connections linger;
    // its result is not checked.
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        // Saved around close so the caller sees the bind error, not one from close.
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

int listenTcp(const std::string& address, uint16_t port)
{
    in_addr a{};
    // inet_pton returns 1 only for a valid dotted IPv4 string.
    if (::inet_pton(AF_INET, address.c_str(), &a) != 1) {
        errno = EINVAL;
        return -1;
    }
    int fd = boundInetSocket(SOCK_STREAM, a.s_addr, port);
    if (fd >= 0 && ::listen(fd, 64) != 0) {
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

int listenLocal(const std::string& path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must fit with its terminating NUL, hence >=.
    if (path.size() >= sizeof addr.sun_path)
        throw std::runtime_error("emulator folder path too long for a local socket: " + path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ::unlink(path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 64) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot listen on " + path);
    }
    return fd;
}

} // namespace kavrisim
