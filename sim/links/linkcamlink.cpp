/*
 * Serves the Camera Link socket. Each accepted connection becomes a session keyed by its stream,
 * and each hello header is answered with the grabber settings. Sessions that name a board receive
 * every frame from sendFrame, with each frame header numbered by m_framesSent. In the two 12-bit
 * pixels format, the frame's bytes are first packed into m_packed and the header carries the
 * packed length.
 */
#include "links/linkcamlink.h"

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
    // Moving the sessions out first matters because closing a stream runs its close callback,
    // which erases from m_sessions.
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
    // Only complete headers are handled, so partial bytes wait for the next call. Anything other
    // than a hello without payload closes the session.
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

void CamLinkServer::sendFrame(uint32_t width, uint32_t height, camlinkwire::ClockFormat format,
                              const std::vector<uint8_t>& pixelBytes)
{
    const std::vector<uint8_t>* payload = &pixelBytes;
    if (format == camlinkwire::TwoPixels12) {
        // Each clock takes two little-endian 16-bit pixels (4 bytes) and packs their low 12 bits
        // into 3 bytes, with the first pixel in bits 0-11. For example, pixels 0x0ABC and 0x0123
        // give clock 0x123ABC, sent as BC 3A 12. Bytes short of a whole clock at the end are
        // dropped.
        const size_t clocks = pixelBytes.size() / 4;
        m_packed.resize(clocks * 3);
        for (size_t c = 0; c < clocks; ++c) {
            const uint8_t* p = &pixelBytes[4 * c];
            const uint32_t first = (p[0] | uint32_t(p[1]) << 8) & 0x0FFF;
            const uint32_t second = (p[2] | uint32_t(p[3]) << 8) & 0x0FFF;
            const uint32_t clock = first | second << 12;
            m_packed[3 * c] = uint8_t(clock);
            m_packed[3 * c + 1] = uint8_t(clock >> 8);
            m_packed[3 * c + 2] = uint8_t(clock >> 16);
        }
        payload = &m_packed;
    }
    camlinkwire::Header h{camlinkwire::Frame, format, width, height, m_framesSent++, payload->size()};
    // The streams are copied out because a failed send can close a session and erase it from
    // m_sessions.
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
        stream->send(payload->data(), payload->size());
    }
}

} // namespace kavrisim
