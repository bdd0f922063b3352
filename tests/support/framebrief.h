#pragma once
// Frames of the emulator's journal in short, for comparing sequences of
// register traffic in tests.
#include "model/protocol.h"

#include <cstdio>
#include <string>
#include <vector>

// A frame in short: "w" write or "r" read, "c" card or "a" ASIC, address,
// count for blocks, the data of writes ("wc0480=1", "rc0481", "wa4000[8]").
inline std::string brief(const kavrisim::Frame& f)
{
    char head[32];
    std::snprintf(head, sizeof head, "%c%c%04x", f.isRead() ? 'r' : 'w', f.isCard() ? 'c' : 'a', f.address);
    std::string out = head;
    if (f.isBlock())
        out += "[" + std::to_string(f.count) + "]";
    else if (!f.isRead()) {
        char value[16];
        std::snprintf(value, sizeof value, "=%x", f.values.at(0));
        out += value;
    }
    return out;
}

inline std::vector<std::string> briefs(const std::vector<kavrisim::Frame>& frames)
{
    std::vector<std::string> out;
    for (const auto& f : frames)
        out.push_back(brief(f));
    return out;
}

// The frames in short, with each run of one repeated poll shown once.
inline std::vector<std::string> briefsFoldingPolls(const std::vector<kavrisim::Frame>& frames, const std::string& poll)
{
    std::vector<std::string> out;
    for (const std::string& b : briefs(frames))
        if (out.empty() || b != poll || out.back() != b)
            out.push_back(b);
    return out;
}
