#pragma once
// Reading helpers shared by the download formats.
#include <QString>
#include <QStringList>

class QIODevice;

// The lines of a text, as a Qt text stream reads them one by one (LF or
// CR LF ends a line; the line end is not part of the line).
QStringList readTextLines(QIODevice& device);

// Fields of a line split at every single blank: two blanks in a row give an
// empty field, and a tab is no separator.
QStringList blankFields(const QString& line);

// Fills a message pattern: %L the line number, %F the file name, %T the
// line's text. Done in one pass, so a file name holding "%L" stays as it is.
QString downloadMessage(const char* pattern, int line, const QString& file = QString(),
                        const QString& text = QString());
