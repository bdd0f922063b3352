/*
 * Translates fault kind names to and from FaultKind through one table. Keeps a mutex-guarded list
 * of rules that links consult by kind, link name and address; take() consumes strikes in insertion
 * order, while active() only looks.
 */
#include "core/faults.h"

namespace kavrisim {

namespace {
struct KindName {
    FaultKind kind;
    const char* name;
};
const KindName kKindNames[] = {
    {FaultKind::Silence, "silence"},
    {FaultKind::Late, "late"},
    {FaultKind::Short, "short"},
    {FaultKind::WrongStatus, "wrong-status"},
    {FaultKind::WrongEcho, "wrong-echo"},
    {FaultKind::DropConnection, "drop-connection"},
    {FaultKind::RefuseConnection, "refuse-connection"},
    {FaultKind::UsbCreateFail, "usb-create-fail"},
    {FaultKind::UsbReadFail, "usb-read-fail"},
    {FaultKind::UsbWriteFail, "usb-write-fail"},
    {FaultKind::Trickle, "trickle"},
    {FaultKind::Stall, "stall"},
    {FaultKind::UsbConfigReadFail, "usb-config-read-fail"},
    {FaultKind::UsbConfigWriteFail, "usb-config-write-fail"},
    {FaultKind::UsbConfigIgnored, "usb-config-ignored"},
    {FaultKind::ListenLate, "listen-late"},
};

// A rule's link is a prefix, so an empty link matches every link. A rule address of -1 matches any
// address, but a rule with a set address never matches a query made with -1.
bool matches(const FaultRule& r, FaultKind kind, const std::string& link, int address)
{
    return r.kind == kind && link.compare(0, r.link.size(), r.link) == 0 && (r.address < 0 || r.address == address);
}
}

bool parseFaultKind(const std::string& name, FaultKind& kind)
{
    for (const auto& k : kKindNames)
        if (name == k.name) {
            kind = k.kind;
            return true;
        }
    return false;
}

const char* faultKindName(FaultKind kind)
{
    for (const auto& k : kKindNames)
        if (k.kind == kind)
            return k.name;
    // Returned for a kind missing from the table.
    return "?";
}

void FaultPlan::add(const FaultRule& rule)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rules.push_back(rule);
}

void FaultPlan::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rules.clear();
}

std::optional<FaultRule> FaultPlan::take(FaultKind kind, const std::string& link, int address)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        if (!matches(*it, kind, link, address))
            continue;
        // A rule that is still skipping swallows the event. With skip=2 and count=1, the first two
        // matching calls get nothing, and the third gets the rule and removes it.
        if (it->skip > 0) {
            --it->skip;
            return std::nullopt;
        }
        FaultRule strike = *it;
        // Only a positive count runs down, so -1 or 0 leaves the rule standing.
        if (it->count > 0 && --it->count == 0)
            m_rules.erase(it);
        return strike;
    }
    return std::nullopt;
}

bool FaultPlan::active(FaultKind kind, const std::string& link) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& r : m_rules)
        if (matches(r, kind, link, -1) && r.skip == 0)
            return true;
    return false;
}

} // namespace kavrisim
