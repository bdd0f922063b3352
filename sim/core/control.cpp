/*
 * Serves the simulator's line-based control channel. Commands sit in a map by name, each with a
 * usage line and a handler. execute() splits a line, runs the matching handler and turns its
 * output or exception into the reply. start() opens control.sock in the simulator's directory on
 * the simulator's event loop. Each accepted connection is owned by m_connections until its close
 * handler removes it, and the destructor closes what remains and unlinks the socket file.
 */
#include "core/control.h"

#include "links/listen.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <stdexcept>

namespace kavrisim {

// Base 0 lets std::stoul take the base from the prefix, so "0x1f" gives 31. A conversion error and
// trailing text both become invalid_argument, so "12ab" (2 of 4 characters used) is refused rather
// than read as 12.
unsigned long parseNumber(const std::string& text)
{
    size_t used = 0;
    unsigned long v = 0;
    try {
        v = std::stoul(text, &used, 0);
    } catch (const std::exception&) {
        throw std::invalid_argument("not a number: " + text);
    }
    if (used != text.size())
        throw std::invalid_argument("not a number: " + text);
    return v;
}

namespace {

// Splits on any run of whitespace, so doubled spaces, tabs and a trailing carriage return leave no
// empty or stray words.
ControlArgs split(const std::string& line)
{
    std::istringstream in(line);
    ControlArgs words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

std::string hex(unsigned long v)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%lx", v);
    return buf;
}

void need(const ControlArgs& a, size_t n, const std::string& usage)
{
    if (a.size() < n)
        throw std::invalid_argument("usage: " + usage);
}

} // namespace

ControlServer::ControlServer(Simulator& sim) : m_sim(sim) { addBuiltins(); }

ControlServer::~ControlServer()
{
    // The map is moved out first because each close() runs a close handler that erases from
    // m_connections. The local map keeps the connections alive while they close.
    auto connections = std::move(m_connections);
    for (auto& [p, c] : connections)
        c->close();
    if (m_listenFd >= 0) {
        m_sim.loop().unwatch(m_listenFd);
        ::close(m_listenFd);
        ::unlink((m_sim.dir() + "/control.sock").c_str());
    }
}

void ControlServer::addCommand(const std::string& name, const std::string& usage, ControlHandler handler)
{
    m_commands[name] = Command{usage, std::move(handler)};
}

void ControlServer::addBuiltins()
{
    addCommand("help", "help", [this](const ControlArgs&) {
        std::string out;
        for (const auto& [name, c] : m_commands)
            out += c.usage + "\n";
        return out;
    });
    addCommand("describe", "describe", [this](const ControlArgs&) { return m_sim.describe(); });
    const std::string cardUsage = "card BUS SLOT get ADDR | card BUS SLOT set ADDR VALUE";
    addCommand("card", cardUsage, [this, cardUsage](const ControlArgs& a) -> std::string {
        // The words are card, BUS, SLOT, get or set, ADDR and VALUE. Slot and address are parsed
        // before the verb is checked, and the address keeps only its low 16 bits, so 0x12345
        // reaches 0x2345.
        need(a, 5, cardUsage);
        int slot = int(parseNumber(a[2]));
        uint16_t addr = uint16_t(parseNumber(a[4]));
        if (a[3] == "get")
            return hex(m_sim.cardReg(a[1], slot, addr)) + "\n";
        need(a, 6, cardUsage);
        if (a[3] != "set")
            throw std::invalid_argument("usage: " + cardUsage);
        m_sim.setCardReg(a[1], slot, addr, uint16_t(parseNumber(a[5])));
        return "";
    });
    const std::string asicUsage = "asic BUS SLOT get ADDR | asic BUS SLOT set ADDR VALUE";
    addCommand("asic", asicUsage, [this, asicUsage](const ControlArgs& a) -> std::string {
        need(a, 5, asicUsage);
        int slot = int(parseNumber(a[2]));
        uint16_t addr = uint16_t(parseNumber(a[4]));
        if (a[3] == "get")
            return hex(m_sim.asicReg(a[1], slot, addr)) + "\n";
        need(a, 6, asicUsage);
        if (a[3] != "set")
            throw std::invalid_argument("usage: " + asicUsage);
        // Unlike card, the written value keeps 32 bits.
        m_sim.setAsicReg(a[1], slot, addr, uint32_t(parseNumber(a[5])));
        return "";
    });
    addCommand("journal", "journal [clear | LINKPREFIX]", [this](const ControlArgs& a) -> std::string {
        // Only the first word after journal counts: clear empties the journal, and any other word
        // filters entries by link-name prefix.
        if (a.size() > 1 && a[1] == "clear") {
            m_sim.journal().clear();
            return "";
        }
        std::string out;
        for (const auto& e : a.size() > 1 ? m_sim.journal().entries(a[1]) : m_sim.journal().entries())
            out += e.text() + "\n";
        return out;
    });
    const std::string faultUsage =
        "fault KIND [link=PREFIX] [address=ADDR] [skip=N] [count=N|-1] [delay=MS] [bytes=N] [value=N]";
    addCommand("fault", faultUsage, [this, faultUsage](const ControlArgs& a) -> std::string {
        need(a, 2, faultUsage);
        // The rule starts from FaultRule's defaults, and each key=value word overrides one field,
        // a later word winning. For example, "fault late link=gige delay=250" gives a 250 ms Late
        // rule with one strike for links starting with gige.
        FaultRule rule;
        if (!parseFaultKind(a[1], rule.kind))
            throw std::invalid_argument("unknown fault " + a[1]);
        for (size_t i = 2; i < a.size(); ++i) {
            auto eq = a[i].find('=');
            if (eq == std::string::npos)
                throw std::invalid_argument("usage: " + faultUsage);
            std::string key = a[i].substr(0, eq), value = a[i].substr(eq + 1);
            if (key == "link")
                rule.link = value;
            else if (key == "count")
                rule.count = value == "-1" ? -1 : int(parseNumber(value));
            else if (key == "address")
                rule.address = int(parseNumber(value));
            else if (key == "skip")
                rule.skip = int(parseNumber(value));
            else if (key == "delay")
                rule.delayMs = int(parseNumber(value));
            else if (key == "bytes")
                rule.bytes = int(parseNumber(value));
            else if (key == "value")
                rule.value = int(parseNumber(value));
            else
                throw std::invalid_argument("usage: " + faultUsage);
        }
        m_sim.addFault(rule);
        return "";
    });
    addCommand("faults", "faults clear", [this](const ControlArgs& a) -> std::string {
        // Requires exactly the two words; anything else is a usage error.
        if (a.size() != 2 || a[1] != "clear")
            throw std::invalid_argument("usage: faults clear");
        m_sim.clearFaults();
        return "";
    });
}

std::string ControlServer::execute(const std::string& line)
{
    ControlArgs args = split(line);
    // A blank or whitespace-only line runs nothing and is answered with a bare ok.
    if (args.empty())
        return "ok\n";
    auto it = m_commands.find(args[0]);
    if (it == m_commands.end())
        return "error: unknown command " + args[0] + "\n";
    try {
        // Handler output comes before the ok line, so a handler ends its own output with a
        // newline. Any std::exception, including parse and usage errors, becomes the single error
        // line.
        return it->second.handler(args) + "ok\n";
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what() + "\n";
    }
}

void ControlServer::start()
{
    m_listenFd = listenLocal(m_sim.dir() + "/control.sock");
    m_sim.loop().watch(m_listenFd, POLLIN, [this](short) { accept(); });
}

void ControlServer::accept()
{
    for (;;) {
        // Takes every pending connection in one wakeup and stops at the first failed accept4, such
        // as when none is left.
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        auto conn = std::make_shared<StreamConnection>(m_sim.loop(), fd);
        // The handlers capture the raw pointer rather than conn, because a shared pointer stored
        // in the connection's own handler would keep it alive for ever.
        StreamConnection* raw = conn.get();
        m_connections[raw] = conn;
        auto pending = std::make_shared<std::string>();
        conn->open(
            [this, raw, pending](const uint8_t* p, size_t n) {
                pending->append(reinterpret_cast<const char*>(p), n);
                size_t nl;
                while ((nl = pending->find('\n')) != std::string::npos) {
                    std::string line = pending->substr(0, nl);
                    pending->erase(0, nl + 1);
                    // Complete lines are executed and answered in arrival order, without their
                    // newline.
                    std::string reply = execute(line);
                    raw->send(reply.data(), reply.size());
                }
                // Checked after complete lines are taken out, so only an unfinished line longer
                // than 64 KiB closes the connection.
                if (pending->size() > 65536)
                    raw->close(); // no command is that long
            },
            [this, raw] { m_connections.erase(raw); });
    }
}

} // namespace kavrisim
