/*
 * Keeps a mutex-guarded, append-only list of received frames and renders each as one text line.
 * Every reader gets a copy taken under the lock.
 */
#include "core/journal.h"

#include <cstdio>

namespace kavrisim {

std::string JournalEntry::text() const
{
    char buf[96];
    std::string out = link;
    // A line error prints the reason and each raw byte as two hex digits instead of decoded
    // fields.
    if (!lineError.empty()) {
        out += " line-error (" + lineError + ")";
        for (uint8_t b : frame.raw) {
            std::snprintf(buf, sizeof buf, " %02x", b);
            out += buf;
        }
        return out;
    }
    if (!frame.valid) {
        std::snprintf(buf, sizeof buf, " invalid %02x", frame.command);
        return out + buf;
    }
    std::snprintf(buf, sizeof buf, " cmd=%02x mask=%02x addr=%04x n=%d", frame.command, frame.mask, frame.address,
                  frame.count);
    out += buf;
    if (!frame.values.empty()) {
        out += " data=";
        for (size_t i = 0; i < frame.values.size(); ++i) {
            // Values are printed in hex without padding and separated by commas, so values 1 and
            // 42 print as data=1,2a.
            std::snprintf(buf, sizeof buf, i ? ",%x" : "%x", frame.values[i]);
            out += buf;
        }
    }
    return out;
}

void Journal::add(JournalEntry entry)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.push_back(std::move(entry));
}

std::vector<JournalEntry> Journal::entries() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries;
}

std::vector<JournalEntry> Journal::entries(const std::string& linkPrefix) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<JournalEntry> out;
    // This is a prefix match, so "uart" selects every uart: link and an empty prefix selects all.
    for (const auto& e : m_entries)
        if (e.link.compare(0, linkPrefix.size(), linkPrefix) == 0)
            out.push_back(e);
    return out;
}

std::vector<JournalEntry> Journal::faults() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<JournalEntry> out;
    for (const auto& e : m_entries)
        if (e.isFault())
            out.push_back(e);
    return out;
}

void Journal::clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.clear();
}

} // namespace kavrisim
