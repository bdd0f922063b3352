#pragma once
// The frame size lines of a Matrox digitizer configuration file (DCF),
// rewritten as bytes: whatever encoding the file has stays as it was.
#include <QByteArray>
#include <QList>

// The lines of a text as a Qt text stream reads them: "\n" ends a line, a
// "\r" before it (or at the very end) is dropped, and a final line end makes
// no empty line.
QList<QByteArray> SplitDcfLines(const QByteArray& content);

// Every line among the first 1700 that holds "INFO_XSIZE" (case-sensitive)
// becomes "INFO_XSIZE", 47 blanks, "0x" and the width in 8 lower-case hex
// digits; likewise "INFO_YSIZE" with the height. Lines are joined with "\n",
// the last without a line end.
QByteArray RewriteDcfFrameSize(const QByteArray& content, unsigned int width, unsigned int height);
