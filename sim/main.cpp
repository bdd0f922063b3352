// kavrisim: the KAVRI card emulator as a program. It serves a topology until
// it is interrupted; its control socket and the USB socket lie in --dir.
#include "simulator.h"
#include "core/topologyfile.h"

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {
// Prints the syntax to stderr. Every caller exits with status 2 right after it.
void usage()
{
    std::cerr << "usage: kavrisim --dir FOLDER [--topology FILE] [--time-factor F]\n"
                 "  FOLDER   where the local sockets go (give it to the programs as KAVRISIM_DIR)\n"
                 "  FILE     topology declarations; without it a default topology is served\n"
                 "  F        scales the ASIC timing that paces frames (above 0; 1 by default)\n";
}
}

// Exits with 2 on bad arguments. It exits with 1 when the topology file cannot be opened or
// anything inside the try block throws. It exits with 0 after SIGINT or SIGTERM arrives.
int main(int argc, char** argv)
{
    std::string dir, topologyPath;
    double timeFactor = 1;
    // Each option takes the next argument. An option given as the last word, or any unknown word,
    // ends in usage and exit 2.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--dir" && i + 1 < argc)
            dir = argv[++i];
        else if (arg == "--topology" && i + 1 < argc)
            topologyPath = argv[++i];
        else if (arg == "--time-factor" && i + 1 < argc) {
            char* end = nullptr;
            const char* text = argv[++i];
            timeFactor = std::strtod(text, &end);
            // The whole text must parse, and the value must be finite and above 0. The !(x > 0)
            // form rejects NaN as well. For example, "0.5" passes, while "2x", "0" and "inf" fail.
            if (end == text || *end != '\0' || !(timeFactor > 0) || !std::isfinite(timeFactor)) {
                std::cerr << "kavrisim: the time factor " << text << " is not a number above 0\n";
                return 2;
            }
        }
        else {
            usage();
            return 2;
        }
    }
    if (dir.empty()) {
        usage();
        return 2;
    }

    // The signals are blocked before the Simulator exists, so no thread it creates takes them
    // asynchronously. They stay pending until sigwait collects them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr); // the loop thread inherits the mask

    try {
        kavrisim::Simulator sim(dir);
        sim.setTimeFactor(timeFactor);
        if (topologyPath.empty()) {
            std::istringstream in(kavrisim::defaultTopology());
            kavrisim::loadTopology(sim, in);
        } else {
            std::ifstream in(topologyPath);
            if (!in) {
                std::cerr << "kavrisim: cannot read " << topologyPath << "\n";
                return 1;
            }
            kavrisim::loadTopology(sim, in);
        }
        sim.start();
        // "ready" is printed only after start() has returned, so a reader of stdout can wait for
        // it.
        std::cout << sim.describe() << "ready" << std::endl;
        int sig = 0;
        // Blocks until SIGINT or SIGTERM. Leaving the try block afterwards destroys sim.
        sigwait(&signals, &sig);
        std::cout << "kavrisim: stopping" << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "kavrisim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
