#pragma once
// The Camera Link cable to the frame-grabber stand-in: the local socket
// camlink.sock. A stand-in asks for the grabber's settings on each
// connection; a connection that says it is a board then receives every
// Camera Link frame the cards send.
#include "simulator.h"
#include "core/stream.h"

#include "camlinkwire.h"

#include <map>
#include <vector>

namespace kavrisim {

class CamLinkServer {
public:
    explicit CamLinkServer(Simulator& sim);
    ~CamLinkServer();
    CamLinkServer(const CamLinkServer&) = delete;
    CamLinkServer& operator=(const CamLinkServer&) = delete;

    // Loop thread (or before the simulator starts).
    void setSettings(const camlinkwire::GrabberSettings& settings) { m_settings = settings; }
    const camlinkwire::GrabberSettings& settings() const { return m_settings; }
    size_t boards() const;
    // Frames a board missed because it did not take the earlier ones in time.
    uint64_t framesMissed() const { return m_framesMissed; }
    // Frames sent over the cable in all.
    uint64_t framesSent() const { return m_framesSent; }
    // Sends one frame of width x height Camera Link clocks to every board. The
    // pixels are 16-bit values, little-endian, as many per clock as the format
    // carries (two 12-bit pixels: only their low 12 bits travel).
    void sendFrame(uint32_t width, uint32_t height, camlinkwire::ClockFormat format,
                   const std::vector<uint8_t>& pixelBytes);

private:
    struct Session {
        std::shared_ptr<StreamConnection> stream;
        std::vector<uint8_t> in;
        bool board = false;
    };
    void accept();
    void onBytes(Session& session, const uint8_t* p, size_t n);

    Simulator& m_sim;
    int m_listenFd = -1;
    std::string m_path;
    camlinkwire::GrabberSettings m_settings;
    uint64_t m_framesMissed = 0;
    uint64_t m_framesSent = 0;
    std::map<StreamConnection*, Session> m_sessions;
    std::vector<uint8_t> m_packed; // a frame of two 12-bit pixels per clock
};

} // namespace kavrisim
