#pragma once
// The log of a card operation: each line reaches the window's log the moment
// it is written (the window repaints, so progress shows while the card
// blocks), and the operation keeps it for its caller.
#include "loglinesink.h"

#include <QString>
#include <QStringList>

class OperationLog {
public:
    explicit OperationLog(LogLineSink sink) : m_sink(std::move(sink)) {}

    void operator()(const QString& line, bool setOff = false)
    {
        m_lines << line;
        if (m_sink)
            m_sink(line, setOff);
    }
    const QStringList& lines() const { return m_lines; }

private:
    LogLineSink m_sink;
    QStringList m_lines;
};
