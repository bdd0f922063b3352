/*
 * Holds the line reading, blank-split fields and message filling that the download parsers share.
 */
#include "downloads/textlines.h"

#include <QIODevice>
#include <QTextStream>

QStringList readTextLines(QIODevice& device)
{
    QStringList lines;
    QTextStream stream(&device);
    while (!stream.atEnd())
        lines.append(stream.readLine());
    return lines;
}

QStringList blankFields(const QString& line) { return line.split(QLatin1Char(' '), Qt::KeepEmptyParts); }

QString downloadMessage(const char* pattern, int line, const QString& file, const QString& text)
{
    const QString source = QString::fromLatin1(pattern);
    QString out;
    for (int i = 0; i < source.size(); ++i) {
        const QChar c = source[i];
        // At the end of the pattern, next is a null QChar, so a trailing "%" is copied as it is.
        const QChar next = i + 1 < source.size() ? source[i + 1] : QChar();
        if (c == QLatin1Char('%') && next == QLatin1Char('L')) {
            out += QString::number(line);
        } else if (c == QLatin1Char('%') && next == QLatin1Char('F')) {
            out += file;
        } else if (c == QLatin1Char('%') && next == QLatin1Char('T')) {
            out += text;
        } else {
            out += c;
            continue;
        }
        ++i;
    }
    return out;
}
