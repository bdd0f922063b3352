#pragma once
// Points the card-access code at a started emulator for the lifetime of this
// object: the USB and frame-grabber stand-ins through KAVRISIM_DIR, discovery
// through the emulator's pseudo-terminals in place of the system's frame
// grabber serial ports (a pseudo-terminal has no vendor id), with the time a
// loaded machine needs for their replies.
#include "discovery/serialports.h"
#include "serialreplylimit.h"
#include "simulator.h"

#include <QStringList>

#include <cstdlib>

class EmulatedLinks {
public:
    explicit EmulatedLinks(const kavrisim::Simulator& sim)
    {
        ::setenv("KAVRISIM_DIR", sim.dir().c_str(), 1);
        const auto paths = sim.serialPaths();
        kavri_internal::setSerialPortListerForTest([paths] {
            QStringList names;
            for (const auto& p : paths)
                names << QString::fromStdString(p);
            return names;
        });
    }
    ~EmulatedLinks()
    {
        kavri_internal::setSerialPortListerForTest({});
        ::unsetenv("KAVRISIM_DIR");
    }
    EmulatedLinks(const EmulatedLinks&) = delete;
    EmulatedLinks& operator=(const EmulatedLinks&) = delete;

private:
    SerialReplyLimit m_replyLimit;
};
