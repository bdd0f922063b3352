/*
 * Keeps the short-reply limit in an atomic int that starts at kUartShortReplyLimitMs and that
 * tests may change, and one pause hook in a function-local static that each pause calls only while
 * it is set.
 */
#include "links/uarttiming.h"

#include <atomic>

namespace {
std::atomic<int> shortReplyLimitMs{kavri_internal::kUartShortReplyLimitMs};

std::function<void(kavri_internal::UartPause)>& testPause()
{
    static std::function<void(kavri_internal::UartPause)> pause;
    return pause;
}
}

int kavri_internal::uartShortReplyLimitMs() { return shortReplyLimitMs; }

void kavri_internal::setUartShortReplyLimitMsForTest(int ms) { shortReplyLimitMs = ms; }

void kavri_internal::setUartPauseForTest(std::function<void(UartPause)> pause) { testPause() = std::move(pause); }

void kavri_internal::pauseUartForTest(UartPause where)
{
    if (testPause())
        testPause()(where);
}
