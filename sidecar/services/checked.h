#pragma once
#include <QString>

// The outcome of checking user input before anything reaches the card: the
// log line that refuses it, or empty when it is accepted.
struct Checked {
    QString refusal;
    bool accepted() const { return refusal.isEmpty(); }
};
