#pragma once
// The source of an acquisition's frames, set up on the card: the ASIC ramp
// (its counts and switches, the pre-trigger and its wait) or the card's test
// pattern (frame size and count), and for the ASIC-FIFO patterns the FIFO
// routing of each card taking part, restored after the exposures. The plans
// come from services/acqsetup; here they are carried out in order, each
// failure logged with its own line.
#include "acquisitiontarget.h"
#include "services/acqsetup.h"

#include <cstdint>
#include <utility>
#include <vector>

class KavriInterface;

// Frames of one exposure (0: the set-up failed or was stopped) and the bounds
// of the trigger wait and of each frame's wait.
struct AcquisitionCounts {
    int64_t frames = 0;
    int triggerTimeoutMs = 0;
    int frameTimeoutMs = 0;
};

// Each card routed to an ASIC-FIFO pattern with its own 0x01B0 as found.
using SavedFifoConfigs = std::vector<std::pair<uint8_t, unsigned int>>;

struct PatternFifoRouting {
    bool ok = true;
    uint8_t joinedCards = 0; // cards that took part (their boxes are checked), the failing one too
    SavedFifoConfigs saved;
};

class AcquisitionSetUp {
public:
    AcquisitionSetUp(KavriInterface& kavri, AcquisitionLog log);

    // The ASIC ramp; the pre-trigger wait asks `stopCheck` on every pass and
    // ends the set-up, without a line, when it reports anything but running.
    AcquisitionCounts asicRamp(const RampFields& fields, const AcquisitionTarget& target,
                               const AcquisitionStopCheck& stopCheck, const AcquisitionPause& pause);
    // The card's test pattern; width, height and reads are the fields' texts.
    AcquisitionCounts testPattern(const QString& width, const QString& height, const QString& reads,
                                  const AcquisitionTarget& target);
    // The ASIC-FIFO patterns' routing; asicChecks bit i-1 is chkASICi.
    PatternFifoRouting routePatternFifo(const AcquisitionTarget& target, uint8_t asicChecks);
    // Writes each routed card's 0x01B0 back; false when any write failed.
    bool restorePatternFifo(const SavedFifoConfigs& saved);

private:
    bool preTrigger(const KAVRI_Global::AcqParam& g, uint8_t asicMask, const AcquisitionStopCheck& stopCheck,
                    const AcquisitionPause& pause);
    bool routeCard(const PatternFifoPlan& plan, const PatternFifoCard& card, PatternFifoRouting& routing);
    void log(const QString& line) const { m_log(line, false); }

    KavriInterface& m_kavri;
    AcquisitionLog m_log;
};
