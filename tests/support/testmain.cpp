// GoogleTest entry point: each test process first moves into a network
// namespace of its own (when it may), so that tests running side by side can
// each serve the same module addresses and discovery multicast stays inside
// the process. Executables marked PRIVATE_NETWORK run only inside a private
// network namespace; listing their cases works anywhere (the build does it).
#include "testmain.h"

#include "privatenetwork.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdio>

namespace kavritest {
namespace {
bool g_privateNetworkOnly = false;
} // namespace

void runOnlyInPrivateNetwork() { g_privateNetworkOnly = true; }

} // namespace kavritest

int main(int argc, char** argv)
{
    kavritest::enterOwnNetwork(); // before any thread exists
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (kavritest::g_privateNetworkOnly && !GTEST_FLAG_GET(list_tests)) {
        const std::string problem = kavritest::privateNetworkProblem();
        if (!problem.empty()) {
            std::fprintf(stderr, "FAILED: %s\n", problem.c_str());
            return 1;
        }
    }
    return RUN_ALL_TESTS();
}
