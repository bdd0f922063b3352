#pragma once
// A stand-in Ethernet module whose every answer a test writes by hand: the
// SSDP answer datagram (and the address it is sent from), the HTTP response
// to the description request, the settings replies. It counts what reached it.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct FakeModuleConfig {
    std::string answerFrom = "127.3.0.1"; // the SSDP answer leaves from this address (port 1900)
    std::string answer;                   // the datagram; empty: no answer
    std::string httpAddress = "127.3.0.1";
    uint16_t httpPort = 8080;
    std::string httpResponse;             // sent whole, then the connection is closed
    bool httpSilent = false;              // accepts, reads, never answers
    bool httpBlackHole = false;           // the port takes no connection: connects hang
    std::string controlAddress = "127.3.0.1";
    uint16_t controlPort = 5000;
    std::vector<uint8_t> settings;        // reply to 0xF0
    std::vector<uint8_t> extended;        // reply to 0xEA; empty: none
    bool controlSilent = false;
    bool controlBlackHole = false;
};

class FakeModule {
public:
    explicit FakeModule(FakeModuleConfig config);
    ~FakeModule();

    std::vector<std::string> searches() const;     // datagrams received on the SSDP group
    std::vector<std::string> httpRequests() const; // requests received
    int controlConnections() const { return m_controlConnections; }

private:
    void run();
    void serveHttp(int fd);
    void serveControl(int fd);

    FakeModuleConfig m_config;
    int m_ssdp = -1, m_answer = -1, m_http = -1, m_control = -1, m_wake[2] = {-1, -1};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_searches, m_httpRequests;
    std::atomic<int> m_controlConnections{0};
    std::vector<int> m_held; // connections kept open without an answer
    std::thread m_thread;
};

// A well-formed settings reply: firmware version, status byte, control port.
std::vector<uint8_t> settingsReply(uint16_t firmware, uint8_t status, uint16_t controlPort);
// A description response with the given body (status line and headers added).
std::string httpOk(const std::string& body);
