#pragma once
// The control channel: a local socket (control.sock) taking one command per
// line. Each reply is the command's output lines and then a line "ok", or a
// line "error: " and the reason.
#include "simulator.h"
#include "core/stream.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kavrisim {

using ControlArgs = std::vector<std::string>;
// Returns the output; throws std::exception with the reason on failure.
using ControlHandler = std::function<std::string(const ControlArgs&)>;

class ControlServer {
public:
    explicit ControlServer(Simulator& sim);
    ~ControlServer();

    void addCommand(const std::string& name, const std::string& usage, ControlHandler handler);
    void start();
    // Runs one command line and returns the reply as the socket would send it.
    std::string execute(const std::string& line);

private:
    void accept();
    void addBuiltins();

    struct Command {
        std::string usage;
        ControlHandler handler;
    };
    Simulator& m_sim;
    std::map<std::string, Command> m_commands;
    int m_listenFd = -1;
    std::map<StreamConnection*, std::shared_ptr<StreamConnection>> m_connections;
};

// Number parsing for control commands and topology files: decimal, or hex with 0x.
unsigned long parseNumber(const std::string& text);

} // namespace kavrisim
