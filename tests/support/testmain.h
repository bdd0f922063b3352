#pragma once
// What a GoogleTest executable tells the test main (testmain.cpp).

namespace kavritest {

// This executable sends discovery multicast or traffic beyond loopback: the
// main refuses to run its cases outside a private network namespace.
// Called while statics are initialised, before main.
void runOnlyInPrivateNetwork();

} // namespace kavritest
