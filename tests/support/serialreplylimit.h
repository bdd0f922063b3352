#pragma once
// The emulated card answers a serial read through a pseudo-terminal, whose
// bytes the kernel hands on from a worker thread, both ways: on a loaded test
// machine that takes longer than the card's 20 ms now and then. While this
// object lives, the library waits as long as it says for a short reply; tests
// of the limit itself give it the card's 20 ms.
#include "links/uarttiming.h"

class SerialReplyLimit {
public:
    static constexpr int kLoadedMachineMs = 250;

    explicit SerialReplyLimit(int ms = kLoadedMachineMs) : m_before(kavri_internal::uartShortReplyLimitMs())
    {
        kavri_internal::setUartShortReplyLimitMsForTest(ms);
    }
    ~SerialReplyLimit() { kavri_internal::setUartShortReplyLimitMsForTest(m_before); }
    SerialReplyLimit(const SerialReplyLimit&) = delete;
    SerialReplyLimit& operator=(const SerialReplyLimit&) = delete;

private:
    int m_before;
};
