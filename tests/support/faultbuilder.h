#pragma once
// A fault rule of the emulator in one expression, for Simulator::addFault:
//   Fault(FaultKind::UsbWriteFail).on("usb:").at(0x01C0).after(1).times(2)
#include "core/faults.h"

#include <string>

class Fault {
public:
    explicit Fault(kavrisim::FaultKind kind) { m_rule.kind = kind; }

    // Only frames on links whose name starts so.
    Fault& on(const std::string& link)
    {
        m_rule.link = link;
        return *this;
    }
    // Only frames that carry this register address.
    Fault& at(int address)
    {
        m_rule.address = address;
        return *this;
    }
    // Lets this many matching events through first.
    Fault& after(int skip)
    {
        m_rule.skip = skip;
        return *this;
    }
    // Strikes this many events; -1 for ever.
    Fault& times(int count)
    {
        m_rule.count = count;
        return *this;
    }
    Fault& delayMs(int ms)
    {
        m_rule.delayMs = ms;
        return *this;
    }
    Fault& bytes(int n)
    {
        m_rule.bytes = n;
        return *this;
    }
    Fault& value(int v)
    {
        m_rule.value = v;
        return *this;
    }

    operator const kavrisim::FaultRule&() const { return m_rule; }

private:
    kavrisim::FaultRule m_rule;
};
