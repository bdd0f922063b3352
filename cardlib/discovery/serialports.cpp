/*
 * Returns the names of serial ports whose vendor identifier is kFrameGrabberVendorId, unless a
 * test has installed a lister, whose list is then returned instead.
 */
#include "discovery/serialports.h"

#include <QSerialPortInfo>

namespace {
constexpr quint16 kFrameGrabberVendorId = 0x102B;

std::function<QStringList()>& testLister()
{
    // Function-local static, empty until setSerialPortListerForTest assigns it.
    static std::function<QStringList()> lister;
    return lister;
}
}

QStringList kavriSerialPortNames()
{
    if (testLister())
        return testLister()();
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        if (info.hasVendorIdentifier() && info.vendorIdentifier() == kFrameGrabberVendorId)
            names << info.portName();
    return names;
}

void kavri_internal::setSerialPortListerForTest(std::function<QStringList()> lister)
{
    testLister() = std::move(lister);
}
