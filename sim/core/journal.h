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
    // Not empty: bytes that came over a serial line set otherwise than the
    // card's (frame.raw holds them; nothing was executed).
    std::string lineError;

    // One line: link, command, mask, address, count and data in hex.
    std::string text() const;
    // A byte that started no frame, or bytes of a line error.
    bool isFault() const { return !frame.valid; }
};

class Journal {
public:
    void add(JournalEntry entry);
    std::vector<JournalEntry> entries() const;
    // Entries received on links whose name starts with the prefix.
    std::vector<JournalEntry> entries(const std::string& linkPrefix) const;
    // The entries that are invalid bytes or line errors.
    std::vector<JournalEntry> faults() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<JournalEntry> m_entries;
};

} // namespace kavrisim
