/*
 * Keeps one test hook in a function-local static and calls it, with the pause point, at each
 * pause; while no hook is set a pause does nothing.
 */
#include "links/uartpause.h"

namespace {
std::function<void(kavri_internal::UartPause)>& testPause()
{
    static std::function<void(kavri_internal::UartPause)> pause;
    return pause;
}
}

void kavri_internal::setUartPauseForTest(std::function<void(UartPause)> pause) { testPause() = std::move(pause); }

void kavri_internal::pauseUartForTest(UartPause where)
{
    if (testPause())
        testPause()(where);
}
