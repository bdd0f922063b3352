#pragma once
// The serial ports that discovery probes: those whose vendor identifier is
// 0x102B, the serial channel of the Camera Link frame grabber.
#include <QStringList>
#include <functional>

QStringList kavriSerialPortNames();

namespace kavri_internal {
// Tests hand in their own port list (pseudo-terminals have no vendor id);
// an empty function restores the system's list.
void setSerialPortListerForTest(std::function<QStringList()> lister);
}
