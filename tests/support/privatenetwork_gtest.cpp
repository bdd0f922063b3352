// Linked into every GoogleTest executable that kavri_test marks
// PRIVATE_NETWORK: the test main then runs no case outside a private network
// namespace and fails with the text naming tools/netns.
#include "testmain.h"

namespace {
[[maybe_unused]] const bool marked = (kavritest::runOnlyInPrivateNetwork(), true);
} // namespace
