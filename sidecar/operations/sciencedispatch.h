#pragma once
// The card steps around every kavriapp acquisition: the FIFO error counters
// read before it, and afterwards the external trigger disarmed and the
// counters compared with the first reading. The window runs the mode and
// closes the science path between the two.
#include "acquisitionlog.h"

#include <QVector>

#include <cstdint>

class KavriInterface;

class ScienceDispatch {
public:
    ScienceDispatch(KavriInterface& kavri, uint8_t cardMask, AcquisitionLog log);

    // The first reading; false, logged, ends the acquisition before it begins.
    bool begin();
    // After the mode and the close of the science path: disarms the trigger,
    // compares the counters, and logs the failure of the acquisition.
    void finish(bool acquired);

private:
    KavriInterface& m_kavri;
    uint8_t m_cardMask;
    AcquisitionLog m_log;
    QVector<uint32_t> m_before;
};
