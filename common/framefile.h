#pragma once
// Frame files are never written over. Names are stamped to the second, so
// two acquisitions of one kind in one second meet on the same names; a writer
// that replaces what is there (the frame grabber's TIFF save) must ask first.
#include <QString>

// "" when nothing is at `file`; otherwise the line that refuses the frame.
QString frameFileTakenLine(const QString& file);
