/*
 * Checks for and sets up the tests' private network: a namespace counts as private when its
 * /proc/self/ns/net link equals the one stored in KAVRI_PRIVATE_NETNS. enterOwnNetwork records a
 * new namespace only when the old one was private, and changeNetwork acts only after
 * enterOwnNetwork succeeded.
 */
#include "privatenetwork.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kavritest {
namespace {

constexpr const char* kMarker = "KAVRI_PRIVATE_NETNS";
// Set only when unshare succeeded, so changeNetwork never alters a namespace this process did not
// make.
bool g_ownNamespace = false;

std::string currentNamespace()
{
    char link[64] = {};
    // One byte is left for the terminator, which readlink does not write; a failure gives an empty
    // string, which never counts as private.
    if (::readlink("/proc/self/ns/net", link, sizeof link - 1) <= 0)
        return {};
    return link;
}

} // namespace

std::string privateNetworkProblem()
{
    const char* marked = std::getenv(kMarker);
    const std::string current = currentNamespace();
    if (marked && !current.empty() && current == marked)
        return {};
    return "not inside a private network namespace: this test sends discovery multicast or traffic beyond "
           "loopback, so it runs only under tools/netns, e.g. "
           "QT_QPA_PLATFORM=offscreen tools/netns ctest --test-dir build -R NAME (tools/test runs every test so)";
}

void enterOwnNetwork()
{
    // Checked before unshare, because afterwards the current namespace no longer matches the
    // marker.
    const bool inPrivate = privateNetworkProblem().empty();
    if (::unshare(CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "note: no network namespace of its own (%s); using the current one\n",
                     std::strerror(errno));
        return;
    }
    if (std::system("ip link set lo up && ip link set lo multicast on && ip route add 239.0.0.0/8 dev lo") != 0)
        std::fprintf(stderr, "note: could not set up loopback in the new network namespace\n");
    g_ownNamespace = true;
    if (inPrivate)
        ::setenv(kMarker, currentNamespace().c_str(), 1);
}

bool changeNetwork(const std::string& ipArguments)
{
    return g_ownNamespace && privateNetworkProblem().empty() &&
           std::system(("ip " + ipArguments + " 2>/dev/null").c_str()) == 0;
}

} // namespace kavritest
