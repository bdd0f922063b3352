/*
 * Serves the Camera Link socket. Each accepted connection becomes a session keyed by its stream,
 * and every hello header it sends is answered with the grabber settings. A session whose hello
 * names a board receives each frame passed to sendFrame. A session erases itself from the map when
 * its stream closes.
 */
#include "links/link_camlink.h"

#include "links/listen.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace kavrisim {

namespace {
constexpr size_t kMaxQueuedBytes = 64u << 20;
}

CamLinkServer::CamLinkServer(Simulator& sim) : m_sim(sim), m_path(sim.dir() + "/" + camlinkwire::kSocketName)
{
    m_settings = camlinkwire::GrabberSettings{256ull << 20, 0, 0, 0, 0};
    m_listenFd = listenLocal(m_path);
    m_sim.loop().watch(m_listenFd, POLLIN, [this](short) { accept(); });
}

CamLinkServer::~CamLinkServer()
{
    // The sessions are moved out first because closing a stream runs its close callback, which
    // erases from m_sessions.
    auto sessions = std::move(m_sessions);
    for (auto& [p, s] : sessions)
        s.stream->close();
    m_sim.loop().unwatch(m_listenFd);
    ::close(m_listenFd);
    ::unlink(m_path.c_str());
}

size_t CamLinkServer::boards() const
{
    size_t n = 0;
    for (const auto& [p, s] : m_sessions)
        n += s.board;
    return n;
}

void CamLinkServer::accept()
{
    for (;;) {
        // Keeps accepting connections until accept4 reports an error.
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        auto stream = std::make_shared<StreamConnection>(m_sim.loop(), fd);
        StreamConnection* key = stream.get();
        m_sessions[key] = Session{stream, {}, false};
        stream->open([this, key](const uint8_t* p, size_t n) { onBytes(m_sessions.at(key), p, n); },
                     [this, key] { m_sessions.erase(key); });
    }
}

void CamLinkServer::onBytes(Session& session, const uint8_t* p, size_t n)
{
    session.in.insert(session.in.end(), p, p + n);
    // Every complete header in the buffer is handled, and a partial header waits for more bytes. A
    // header that is not a hello with no payload closes the session.
    while (session.in.size() >= sizeof(camlinkwire::Header)) {
        camlinkwire::Header h;
        std::memcpy(&h, session.in.data(), sizeof h);
        if (h.type != camlinkwire::Hello || h.length != 0) {
            session.stream->close(); // the stand-in only ever says hello
            return;
        }
        session.in.erase(session.in.begin(), session.in.begin() + long(sizeof h));
        session.board = h.arg == camlinkwire::Board;
        camlinkwire::Header reply{camlinkwire::Settings, 0, 0, 0, 0, sizeof m_settings};
        session.stream->send(&reply, sizeof reply);
        session.stream->send(&m_settings, sizeof m_settings);
    }
}

void CamLinkServer::sendFrame(uint32_t width, uint32_t height, const std::vector<uint8_t>& pixelBytes)
{
    camlinkwire::Header h{camlinkwire::Frame, 0, width, height, m_framesSent++, pixelBytes.size()};
    // The streams are copied out first because a failed send can close a session, erasing it from
    // m_sessions during the iteration.
    std::vector<std::shared_ptr<StreamConnection>> boards; // a failed send closes its session
    for (auto& [key, s] : m_sessions)
        if (s.board)
            boards.push_back(s.stream);
    for (auto& stream : boards) {
        // The cable has no flow control: a board that does not keep up misses frames.
        if (stream->queued() > kMaxQueuedBytes) {
            ++m_framesMissed;
            continue;
        }
        stream->send(&h, sizeof h);
        stream->send(pixelBytes.data(), pixelBytes.size());
    }
}

} // namespace kavrisim
