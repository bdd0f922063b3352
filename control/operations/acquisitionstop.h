#pragma once
// What a Stop asks of the card once the stop check has seen it: the group's
// STOPVAL to the ASIC's trigger register, or 0 to the test pattern's start
// register of the link; then the frame in flight is given time to finish
// and a Camera Link capture is stopped.
#include "acquisitiontarget.h"

class KavriInterface;
class SciencePath;

class AcquisitionStop {
public:
    AcquisitionStop(KavriInterface& kavri, AcquisitionLog log);

    // 1 when the acquisition was stopped, 2 when the stop could not be
    // carried out (or the group defines none); each failure logs its line.
    // `path` is the acquisition's science path, none before it is made.
    int stop(const AcquisitionTarget& target, SciencePath* path, const AcquisitionPause& pause);

private:
    int cannotStop(const QString& line) const;

    KavriInterface& m_kavri;
    AcquisitionLog m_log;
};
