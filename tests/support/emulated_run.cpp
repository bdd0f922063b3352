// Runs a program against the emulator's demo chains: a network namespace of
// its own inside the private one (the program discovers, so it runs only
// there), the emulator in this process with KAVRISIM_DIR pointing at it, the
// program as a child.
// Usage: emulated_run PROGRAM [ARGS...]; the exit status is the program's.
#include "privatenetwork.h"
#include "simulator.h"
#include "core/topologyfile.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

namespace {
constexpr int kProgramLimitSeconds = 100;
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::cerr << "usage: emulated_run PROGRAM [ARGS...]\n";
        return 2;
    }
    kavritest::enterOwnNetwork(); // before the emulator starts its thread
    const std::string problem = kavritest::privateNetworkProblem();
    if (!problem.empty()) {
        std::cerr << "emulated_run: " << problem << "\n";
        return 1;
    }
    kavrisim::Simulator sim;
    std::istringstream topology(kavrisim::defaultTopology());
    kavrisim::loadTopology(sim, topology);
    sim.start();
    ::setenv("KAVRISIM_DIR", sim.dir().c_str(), 1);

    const pid_t child = ::fork();
    if (child == 0) {
        ::execv(argv[1], argv + 1);
        std::perror("emulated_run: exec");
        ::_exit(127);
    }
    if (child < 0) {
        std::perror("emulated_run: fork");
        return 1;
    }
    // A program that hangs is ended, so the test fails instead of waiting for ever.
    for (int waited = 0;; ++waited) {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (waited >= kProgramLimitSeconds * 10) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            std::cerr << "emulated_run: program did not end within " << kProgramLimitSeconds << " s\n";
            return 1;
        }
        ::usleep(100000);
    }
}
