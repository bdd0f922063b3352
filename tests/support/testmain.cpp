// Test entry point: each test process first moves into a network namespace
// of its own (when it may), so that tests running side by side can each serve
// the same module addresses and discovery multicast stays inside the process.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <sched.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static void isolateNetwork()
{
    if (std::getenv("KAVRI_TEST_NO_NETNS"))
        return;
    if (::unshare(CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "note: no private network namespace (%s); using the current one\n", std::strerror(errno));
        return;
    }
    if (std::system("ip link set lo up && ip link set lo multicast on && ip route add 239.0.0.0/8 dev lo") != 0)
        std::fprintf(stderr, "note: could not set up loopback in the private namespace\n");
}

int main(int argc, char** argv)
{
    isolateNetwork(); // before any thread exists
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
