/*
 * Holds one test hook in a function-local static; each reply pause calls it, or does nothing while
 * it is empty.
 */
#include "links/uartreplypause.h"

namespace {
std::function<void()>& testPause()
{
    static std::function<void()> pause;
    return pause;
}
}

void kavri_internal::setUartReplyPauseForTest(std::function<void()> pause) { testPause() = std::move(pause); }

void kavri_internal::pauseUartReplyForTest()
{
    if (testPause())
        testPause()();
}
