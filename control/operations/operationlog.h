#pragma once
// Where a card operation reports: its lines go to the window's log (view and
// file), the probe reports' HTML to the log view alone. Tests collect both.
#include "loglinesink.h"

#include <QString>

#include <functional>

struct OperationLog {
    // A line as the window's Log takes it; setOff puts an empty line before it.
    LogLineSink line;
    // A probe report, for the log view only.
    std::function<void(const QString& html)> viewHtml;

    void operator()(const QString& text, bool setOff = false) const
    {
        if (line)
            line(text, setOff);
    }
    void html(const QString& text) const
    {
        if (viewHtml)
            viewHtml(text);
    }
};
