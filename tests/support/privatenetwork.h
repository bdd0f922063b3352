#pragma once
// The network rule of the tests: anything that sends discovery multicast or
// traffic beyond loopback runs only inside a private network namespace, the
// one tools/netns makes (it marks it in KAVRI_PRIVATE_NETNS) or one a test
// process made for itself inside it. Anywhere else such a test fails with the
// text of privateNetworkProblem(); it never falls back to the host's network.
#include <string>

namespace kavritest {

// Empty inside a private network namespace; otherwise why not and how to run
// the test (naming tools/netns).
std::string privateNetworkProblem();

// Moves this process into a network namespace of its own, loopback up with
// multicast on, so that test processes running side by side can serve the
// same addresses. Made inside a private namespace it is private too. Call it
// before any thread exists; where the process may not, it stays where it is.
void enterOwnNetwork();

// Runs `ip ARGUMENTS` to change the network, only inside a private namespace
// that this process made for itself (never one that other tests share).
bool changeNetwork(const std::string& ipArguments);

} // namespace kavritest
