#pragma once
// Faults a test switches on by name: what a broken card, cable or bridge does.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kavrisim {

enum class FaultKind {
    Silence,          // a read is not answered
    Late,             // a read is answered delayMs late
    Short,            // the reply lacks its last `bytes` bytes
    WrongStatus,      // the reply's status code is `value` (0xFF unless given)
    WrongEcho,        // the reply echoes the address plus one
    DropConnection,   // the command connection is closed when the frame arrives
    RefuseConnection, // the module's command port refuses connections (while the rule stands)
    UsbCreateFail,    // opening the USB device fails
    UsbReadFail,      // the read of the reply fails on the reply pipe
    UsbWriteFail,     // the pipe write of the frame fails
    Trickle,          // the reply goes out one byte every delayMs
    Stall,            // the link stops taking bytes from the PC (while the rule stands)
    UsbConfigReadFail,  // reading the bridge's chip configuration fails
    UsbConfigWriteFail, // writing the bridge's chip configuration fails
    UsbConfigIgnored,   // the bridge re-enumerates with its old chip configuration
    ListenLate,         // the science module starts listening delayMs after it is asked
};

struct FaultRule {
    FaultKind kind = FaultKind::Silence;
    std::string link;   // prefix of the link name; empty = every link
    int address = -1;   // register address the frame must carry; -1 = any
    int skip = 0;       // matching events let through before the fault strikes
    int count = 1;      // events the fault strikes; -1 = for ever
    int delayMs = 100;  // Late
    int bytes = 1;      // Short
    int value = 0xFF;   // WrongStatus
};

bool parseFaultKind(const std::string& name, FaultKind& kind);
const char* faultKindName(FaultKind kind);

class FaultPlan {
public:
    void add(const FaultRule& rule);
    void clear();
    // Consumes one strike of the first rule of this kind that matches.
    std::optional<FaultRule> take(FaultKind kind, const std::string& link, int address = -1);
    // Whether a standing rule of this kind matches, without consuming it.
    bool active(FaultKind kind, const std::string& link) const;

private:
    mutable std::mutex m_mutex;
    std::vector<FaultRule> m_rules;
};

} // namespace kavrisim
