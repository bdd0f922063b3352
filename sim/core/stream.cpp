/*
 * Wraps a non-blocking descriptor watched on an EventLoop. send() writes at once when nothing is
 * queued and queues the rest, asking for POLLOUT only while bytes wait, and reads go to the data
 * handler. close() unwatches, closes an owned descriptor, drops queued bytes and runs the close
 * handler once. open() uses shared_from_this, so a shared_ptr must already own the object.
 */
#include "core/stream.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kavrisim {

int makeNonBlocking(int fd)
{
    int flags = ::fcntl(fd, F_GETFL, 0);
    return ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

StreamConnection::StreamConnection(EventLoop& loop, int fd, bool ownsFd) : m_loop(loop), m_fd(fd), m_ownsFd(ownsFd)
{
    makeNonBlocking(fd);
}

StreamConnection::~StreamConnection()
{
    if (m_fd >= 0) {
        m_loop.unwatch(m_fd);
        if (m_ownsFd)
            ::close(m_fd);
    }
}

void StreamConnection::open(DataHandler onData, CloseHandler onClosed)
{
    m_onData = std::move(onData);
    m_onClosed = std::move(onClosed);
    std::weak_ptr<StreamConnection> weak = shared_from_this();
    // Through the weak pointer the watch never keeps the connection alive; once the connection is
    // gone, a late event does nothing.
    m_loop.watch(m_fd, POLLIN, [weak](short revents) {
        if (auto self = weak.lock())
            self->onEvents(revents);
    });
}

void StreamConnection::updateEvents()
{
    if (m_fd < 0)
        return;
    short events = (m_reading ? POLLIN : 0) | (queued() ? POLLOUT : 0);
    m_loop.setEvents(m_fd, events);
}

void StreamConnection::setReading(bool reading)
{
    m_reading = reading;
    updateEvents();
}

static ssize_t writeSome(int fd, const uint8_t* p, size_t n)
{
    // send() keeps a vanished peer from raising SIGPIPE; a pty master is no socket.
    ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == ENOTSOCK)
        k = ::write(fd, p, n);
    return k;
}

void StreamConnection::send(const void* data, size_t n)
{
    if (m_fd < 0 || n == 0)
        return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // Writing directly only when the queue is empty keeps bytes in order. If 100 bytes are sent
    // and 60 are taken, the other 40 are queued and POLLOUT is switched on.
    if (queued() == 0) {
        ssize_t k = writeSome(m_fd, p, n);
        if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            close();
            return;
        }
        if (k > 0) {
            p += k;
            n -= size_t(k);
        }
    }
    if (n > 0) {
        // A fully sent queue is reset before appending, so the buffer does not grow.
        if (m_outOffset == m_out.size()) {
            m_out.clear();
            m_outOffset = 0;
        }
        m_out.insert(m_out.end(), p, p + n);
    }
    updateEvents();
}

void StreamConnection::flush()
{
    while (queued() > 0) {
        ssize_t k = writeSome(m_fd, m_out.data() + m_outOffset, queued());
        if (k < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                close();
            return;
        }
        m_outOffset += size_t(k);
    }
    m_out.clear();
    m_outOffset = 0;
}

void StreamConnection::onEvents(short revents)
{
    // Handlers called below may drop the last owning reference, for example a close handler that
    // erases its owner's pointer. This keeps the object alive until the method returns.
    auto keepAlive = shared_from_this();
    if (revents & POLLOUT) {
        flush();
        if (m_fd < 0)
            return;
        updateEvents();
        if (queued() == 0 && onDrained)
            onDrained();
    }
    if (m_fd < 0)
        return;
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
        uint8_t buf[65536];
        // Does one read of up to 64 KiB per wakeup, and anything left is reported by the next
        // poll. End of stream or a hard error closes the connection.
        ssize_t k = ::read(m_fd, buf, sizeof buf);
        if (k > 0) {
            if (m_onData)
                m_onData(buf, size_t(k));
        } else if (k == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            close();
        }
    }
}

bool StreamConnection::finishIfPeerClosed()
{
    if (m_fd < 0)
        return true;
    pollfd p{m_fd, POLLRDHUP, 0};
    // Without a hang-up reported right now, nothing is read and false tells the caller the
    // connection stays open.
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
        return false;
    auto keepAlive = shared_from_this();
    uint8_t buf[65536];
    for (;;) {
        const ssize_t k = ::read(m_fd, buf, sizeof buf);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            break; // the end of what the peer sent, or nothing more to read
        if (m_onData)
            m_onData(buf, size_t(k));
        if (m_fd < 0)
            return true;
    }
    close();
    return true;
}

void StreamConnection::close()
{
    if (m_fd < 0)
        return;
    // Unwatching before closing keeps the loop from polling a descriptor number that may be
    // reused.
    m_loop.unwatch(m_fd);
    if (m_ownsFd)
        ::close(m_fd);
    m_fd = -1;
    m_out.clear();
    m_outOffset = 0;
    if (m_onClosed) {
        // Moved out first so the handler runs at most once, even if it calls close() again.
        auto handler = std::move(m_onClosed);
        handler();
    }
}

} // namespace kavrisim
