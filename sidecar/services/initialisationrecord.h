#pragma once
#include "kavri_types.h"

// What the last initialisation reached, and for which card set-up. The
// working tabs follow it: a switch back to exactly the set-up that was
// initialised restores what that initialisation reached; any other set-up
// (or none initialised) leaves the window not ready.

enum class Readiness {
    NotInitialised, // working tabs and ASIC buttons disabled
    NoAsic,         // the initialisation found no ASIC: only the ASIC buttons
    TestPattern,    // the test-pattern initialisation: the Acquisition tab and the probe button
    Initialised,    // everything
};

struct CardSetup {
    unsigned short card = 0;
    KAVRI_InterfaceType link = KAVRI_IF_NONE;
    bool testPattern = false;
    bool fastMode = false;

    bool operator==(const CardSetup& other) const
    {
        return card == other.card && link == other.link && testPattern == other.testPattern &&
               fastMode == other.fastMode;
    }
};

class InitialisationRecord {
public:
    void forget() { m_reached = Readiness::NotInitialised; }
    void remember(Readiness reached, const CardSetup& setup)
    {
        m_reached = reached;
        m_setup = setup;
    }
    Readiness readinessFor(const CardSetup& current) const
    {
        return current.link != KAVRI_IF_NONE && current == m_setup ? m_reached : Readiness::NotInitialised;
    }

private:
    Readiness m_reached = Readiness::NotInitialised;
    CardSetup m_setup;
};
