#pragma once
// What a card operation reported, in order: its lines ("" for the empty line
// a set-off line brings), its probe reports folded to their text
// ("probe: Available KAVRIs: KAVRI1"), and the calls into the window that
// a test's callbacks note ("<wait 300>").
#include "operations/operationlog.h"

#include <QStringList>

#include <string>
#include <vector>

namespace kavrisim {
class Simulator;
struct Frame;
} // namespace kavrisim

class OperationRecord {
public:
    OperationLog log();
    void note(const QString& event) { events << event; }

    QStringList events;
};

// A frame in short, with its mask: "wc0250/05=a", "rc0008/01",
// "rc0321/01[19]", "wa6110/03=c".
std::string brief(const kavrisim::Frame& frame);
// The frames the cards took in on links whose name starts so, in short.
std::vector<std::string> traffic(kavrisim::Simulator& sim, const std::string& linkPrefix = "");

// One line each, for comparisons whose failures show a diff.
std::string joined(const QStringList& lines);
std::string joined(const std::vector<std::string>& lines);
