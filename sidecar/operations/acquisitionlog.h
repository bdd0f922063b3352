#pragma once
// The window's log as kavriapp's acquisition operations write to it: a line,
// and whether a blank line goes before it in the log view.
#include "loglinesink.h"

#include <QString>

#include <utility>

class AcquisitionLog {
public:
    using Sink = LogLineSink;
    explicit AcquisitionLog(Sink sink = {}) : m_sink(std::move(sink)) {}

    void operator()(const QString& line, bool gap = false) const
    {
        if (m_sink)
            m_sink(line, gap);
    }

private:
    Sink m_sink;
};
