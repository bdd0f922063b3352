#pragma once
// Every frame the emulated cards received, in arrival order, with its link.
#include "model/protocol.h"

#include <mutex>
#include <string>
#include <vector>

namespace kavrisim {

struct JournalEntry {
    Clock::time_point time;
    std::string link; // "gige:127.1.1.1", "uart:S1", "usb:KV0001"
    Frame frame;

    // One line: link, command, mask, address, count and data in hex.
    std::string text() const;
};

class Journal {
public:
    void add(JournalEntry entry);
    std::vector<JournalEntry> entries() const;
    // Entries received on links whose name starts with the prefix.
    std::vector<JournalEntry> entries(const std::string& linkPrefix) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<JournalEntry> m_entries;
};

} // namespace kavrisim
