#pragma once
// A pause in the serial reply wait, for tests: it stands for a process that
// is not scheduled for a while, between a wait slice and the time-limit check.
#include <functional>

namespace kavri_internal {
// Called before each check of the reply's time limit while the reply is not
// whole yet; an empty function removes the pause.
void setUartReplyPauseForTest(std::function<void()> pause);
void pauseUartReplyForTest();
}
