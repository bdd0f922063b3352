#pragma once
// A non-blocking byte stream on the event loop: reads hand data to a callback,
// writes queue until the peer takes them.
#include "core/eventloop.h"

#include <functional>
#include <memory>
#include <vector>

namespace kavrisim {

class StreamConnection : public std::enable_shared_from_this<StreamConnection> {
public:
    using DataHandler = std::function<void(const uint8_t*, size_t)>;
    using CloseHandler = std::function<void()>;

    StreamConnection(EventLoop& loop, int fd, bool ownsFd = true);
    ~StreamConnection();

    // Starts watching; the handlers run on the loop thread.
    void open(DataHandler onData, CloseHandler onClosed);
    void send(const void* data, size_t n);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    size_t queued() const { return m_out.size() - m_outOffset; }
    // Called whenever the queue drains completely (for producers that pace themselves).
    std::function<void()> onDrained;
    // Stops or resumes taking input (back-pressure towards the peer).
    void setReading(bool reading);
    // When the peer has closed its end: serves what it sent before closing
    // and closes this end too, as the loop would on its next turns. True
    // when the connection is closed now.
    bool finishIfPeerClosed();

private:
    void onEvents(short revents);
    void flush();
    void updateEvents();

    EventLoop& m_loop;
    int m_fd;
    bool m_ownsFd;
    bool m_reading = true;
    DataHandler m_onData;
    CloseHandler m_onClosed;
    std::vector<uint8_t> m_out;
    size_t m_outOffset = 0;
};

int makeNonBlocking(int fd);

} // namespace kavrisim
