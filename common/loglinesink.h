#pragma once
// The window's Log as the programs' card operations call it: a line, and
// whether a blank line sets it off from the one before. Operations write
// through it so that each line shows the moment it is written.
#include <QString>

#include <functional>

using LogLineSink = std::function<void(const QString& line, bool setOff)>;
