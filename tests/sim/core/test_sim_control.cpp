// The emulator as a program: topology file, control socket, USB socket.
#include "simulator.h"
#include "core/topologyfile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// One control connection; each call sends a line and reads up to the "ok" or "error" line.
class ControlClient {
public:
    // Connects to control.sock in dir, trying up to 200 times 20 ms apart, about 4 s, so a program
    // started just before has time to create the socket; if every try fails, m_fd stays -1 and
    // connected() is false.
    explicit ControlClient(const std::string& dir)
    {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::string path = dir + "/control.sock";
        // snprintf cuts a path longer than sun_path instead of writing past it.
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
        for (int i = 0; i < 200; ++i) {
            // A new socket on each try, since the one of a failed try is closed.
            m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
                return;
            ::close(m_fd);
            m_fd = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~ControlClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool connected() const { return m_fd >= 0; }
    // Returns an empty string if the send fails, and whatever was read so far if the peer closes
    // first.
    std::string ask(const std::string& line)
    {
        std::string out = line + "\n";
        if (::send(m_fd, out.data(), out.size(), 0) < 0)
            return {};
        std::string reply;
        char c;
        std::string current;
        // Reads one byte at a time so nothing after the closing line is taken from the socket.
        // E.g. "0x101\n" then "ok\n" gives "0x101\nok\n".
        while (::recv(m_fd, &c, 1, 0) == 1) {
            current += c;
            if (c != '\n')
                continue;
            reply += current;
            // A prefix test, so "error: unknown command nonsense" ends the reply too.
            bool last = current.rfind("ok", 0) == 0 || current.rfind("error", 0) == 0;
            current.clear();
            if (last)
                break;
        }
        return reply;
    }

private:
    int m_fd = -1;
};

} // namespace

TEST(SimControl, CommandsReadAndChangeTheCards)
{
    kavrisim::Simulator sim;
    std::istringstream topology(kavrisim::defaultTopology());
    kavrisim::loadTopology(sim, topology);
    sim.start();
    ControlClient c(sim.dir());
    ASSERT_TRUE(c.connected());
    EXPECT_EQ(c.ask("card A 1 get 0xFFFC"), "0x101\nok\n");
    EXPECT_EQ(c.ask("card A 1 set 0x10 0x4f"), "ok\n");
    EXPECT_EQ(sim.cardReg("A", 1, 0x10), 0x4F);
    EXPECT_EQ(c.ask("asic B 1 set 0x7000 0x123456"), "ok\n");
    EXPECT_EQ(c.ask("asic B 1 get 0x7000"), "0x123456\nok\n");
    EXPECT_EQ(c.ask("card A 4 get 0x10"), "error: no card in slot 4 of bus A\n");
    EXPECT_EQ(c.ask("fault frobnicate"), "error: unknown fault frobnicate\n");
    EXPECT_EQ(c.ask("fault silence link=gige count=2"), "ok\n");
    EXPECT_TRUE(sim.faults().active(kavrisim::FaultKind::Silence, "gige:127.1.1.1"));
    EXPECT_EQ(c.ask("faults clear"), "ok\n");
    EXPECT_EQ(c.ask("nonsense"), "error: unknown command nonsense\n");
}

TEST(SimControl, TopologyErrorsNameTheLine)
{
    kavrisim::Simulator sim;
    // Slot 9 is outside 1 to 8; the error counts lines from 1.
    std::istringstream bad("bus A\ncard A 9 0x10 sidecar\n");
    try {
        kavrisim::loadTopology(sim, bad);
        FAIL() << "accepted a card in slot 9";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "topology line 2: slot must be 1 to 8");
    }
    // Bus B was never declared.
    std::istringstream unknown("bus A\nmodule 127.1.1.1 B\n");
    EXPECT_THROW(kavrisim::loadTopology(sim, unknown), std::invalid_argument);
}

TEST(SimControl, ProgramServesAFileTopologyUntilInterrupted)
{
    // mkdtemp fills in the XXXXXX in place, so dir then holds the real path.
    char dir[] = "/tmp/kavrisim-test.XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    std::string topo = std::string(dir) + "/topology";
    std::ofstream(topo) << "bus X\ncard X 2 0x4242 acadia\nmodule 127.1.1.9 X\n";
    pid_t pid = ::fork();
    // The child uses _exit only if execl fails; status 127 then fails the exit checks below.
    if (pid == 0) {
        ::execl(KAVRISIM_PROGRAM, "kavrisim", "--dir", dir, "--topology", topo.c_str(), nullptr);
        ::_exit(127);
    }
    {
        // Scoped so the connection is closed before the program is sent SIGTERM.
        ControlClient c(dir);
        ASSERT_TRUE(c.connected());
        EXPECT_EQ(c.ask("card X 2 get 0xfffb"), "0xacda\nok\n");
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // SIGTERM must end the program normally with status 0.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ::unlink(topo.c_str());
    ::rmdir(dir);
}
