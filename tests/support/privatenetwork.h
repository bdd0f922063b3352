#pragma once
// Changes to the network of the test process, allowed only inside the
// private namespace the test main made (never on the host's own network).
#include <unistd.h>

#include <cstdlib>
#include <string>

// The test main moves the process into a namespace of its own: it then
// differs from the one of the process that started the test.
inline bool inPrivateNetwork()
{
    char own[64] = {}, parent[64] = {};
    const std::string parentLink = "/proc/" + std::to_string(::getppid()) + "/ns/net";
    if (::readlink("/proc/self/ns/net", own, sizeof own - 1) <= 0 ||
        ::readlink(parentLink.c_str(), parent, sizeof parent - 1) <= 0)
        return false;
    return std::string(own) != std::string(parent);
}

// Runs an `ip` command in the private namespace; false when not there or it failed.
inline bool changeNetwork(const std::string& ipArguments)
{
    return inPrivateNetwork() && std::system(("ip " + ipArguments + " 2>/dev/null").c_str()) == 0;
}
