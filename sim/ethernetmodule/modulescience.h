#pragma once
// The science connection of an Ethernet module: its connection block (card
// registers 0x1820-0x182D, one byte per word) and the one TCP connection on
// which the module streams the card's science data to the PC.
//
// The words read back as written, except where the module reports: the low
// nibble of word 13 (0x182D) is 1 while it listens and 3 while a PC is
// connected. A write of word 13 whose low nibble is 1 asks it to listen on the
// port that words 0-1 hold (ending any connection); 3 sets the connection
// flag while connected, which lets data flow; 0 ends the connection (the
// nibble reads 0 again, also when the PC ends it). When a PC connects, words
// 2-5 and 6-7 take its IPv4 address and port, most significant byte first.
#include "simulator.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace kavrisim {

class ModuleScience {
public:
    static constexpr uint16_t kFirstRegister = 0x1820;
    static constexpr int kWords = 14;

    ModuleScience(Simulator& sim, ModuleSpec setup);
    ~ModuleScience();
    ModuleScience(const ModuleScience&) = delete;
    ModuleScience& operator=(const ModuleScience&) = delete;

    // Link name of the science port for faults: "science:" + module address.
    // refuse-connection keeps the module from listening, listen-late delays
    // it, stall keeps it from accepting.
    const std::string& linkName() const { return m_link; }

    // Register access (loop thread). A read first takes in a PC that connected.
    uint16_t readWord(int k);
    void writeWord(int k, uint16_t value);

    // Connected with the connection flag set: the module passes science data on.
    bool streaming() const { return m_connFd >= 0 && m_flagSet; }
    // Sends what the socket takes now and returns that count. When it takes
    // less than offered, `onRoom` runs once the socket can take more.
    size_t send(const uint8_t* data, size_t n, std::function<void()> onRoom);
    // Runs whenever the connection state changes (connected, flag set, ended).
    std::function<void()> onStateChanged;

private:
    void listen();
    void startListening();
    void stopListening();
    void acceptPending();
    void endConnection();
    void onConnectionEvents(short revents);
    void changed();

    Simulator& m_sim;
    ModuleSpec m_setup;
    std::string m_link;
    std::array<uint16_t, kWords> m_words{};
    int m_listenFd = -1;
    int m_connFd = -1;
    bool m_flagSet = false;
    std::function<void()> m_onRoom;
    // Counts the state word's writes, so a late start of listening that a
    // newer write has overtaken does nothing; the token ends with the module.
    uint64_t m_stateWrites = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace kavrisim
