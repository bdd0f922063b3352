#pragma once
// Pauses in the serial link's write and reply wait, for tests: each stands
// for a process that is not scheduled for a while at that point.
#include <functional>

namespace kavri_internal {
enum class UartPause {
    BeforeHandover,   // a frame is queued on the port, not yet handed to the kernel
    BeforeLimitCheck, // the reply is not whole yet; its time limit is checked next
};
// An empty function removes the pauses.
void setUartPauseForTest(std::function<void(UartPause)> pause);
void pauseUartForTest(UartPause where);
}
