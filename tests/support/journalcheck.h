#pragma once
// Fails the running test when the emulator's journal holds an `invalid`
// entry (a byte that started no frame) or a serial line error, unless the
// test said it expects them: the library never sends either.
#include "simulator.h"

#include <gtest/gtest.h>

class JournalCheck {
public:
    explicit JournalCheck(kavrisim::Simulator& sim) : m_sim(sim) {}
    JournalCheck(const JournalCheck&) = delete;
    JournalCheck& operator=(const JournalCheck&) = delete;
    ~JournalCheck()
    {
        if (m_expected)
            return;
        for (const auto& entry : m_sim.journal().faults())
            ADD_FAILURE() << "the card received what the library never sends: " << entry.text();
    }
    // The test sends such bytes itself.
    void expectFaultyBytes() { m_expected = true; }

private:
    kavrisim::Simulator& m_sim;
    bool m_expected = false;
};
