#pragma once
// The serial link's timing as tests hold it: the limit of a short reply and
// pauses that stand for a process that is not scheduled for a while.
#include <functional>

namespace kavri_internal {
// A card answers a register read within 20 ms. The emulated card answers
// through a pseudo-terminal, whose bytes the kernel hands on from a worker
// thread: on a loaded machine that takes longer, and tests give it more.
constexpr int kUartShortReplyLimitMs = 20;
int uartShortReplyLimitMs();
void setUartShortReplyLimitMsForTest(int ms);

enum class UartPause {
    BeforeHandover,   // a frame is queued on the port, not yet handed to the kernel
    BeforeLimitCheck, // the reply is not whole yet; its time limit is checked next
};
// An empty function removes the pauses.
void setUartPauseForTest(std::function<void(UartPause)> pause);
void pauseUartForTest(UartPause where);
}
