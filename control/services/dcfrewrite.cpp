/*
 * Rewrites the frame size entries of a DCF text as raw bytes. SplitDcfLines cuts the content into
 * lines. RewriteDcfFrameSize replaces the matching lines among the first kLinesLooked and joins
 * all lines back with "\n".
 */
#include "dcfrewrite.h"

namespace {

constexpr int kLinesLooked = 1700;

QByteArray sizeLine(const char* key, unsigned int value)
{
    // rightJustified pads to 8 hex digits but never cuts. For example, width 640 gives INFO_XSIZE,
    // 47 blanks, then "0x00000280".
    return QByteArray(key) + QByteArray(47, ' ') + "0x" + QByteArray::number(value, 16).rightJustified(8, '0');
}

} // namespace

QList<QByteArray> SplitDcfLines(const QByteArray& content)
{
    QList<QByteArray> lines;
    int start = 0;
    while (start < content.size()) {
        int end = content.indexOf('\n', start);
        const bool lineEnd = end >= 0;
        if (!lineEnd)
            end = content.size();
        int length = end - start;
        // Only a "\r" right before the line end is dropped, so "a\r\nb" gives "a" and "b". A lone
        // "\r" at the very end is dropped too.
        if (length > 0 && content.at(end - 1) == '\r')
            --length;
        lines.append(content.mid(start, length));
        // When the text ends in "\n", start lands exactly on size and the loop stops, so no empty
        // last line is added.
        start = lineEnd ? end + 1 : end;
    }
    return lines;
}

QByteArray RewriteDcfFrameSize(const QByteArray& content, unsigned int width, unsigned int height)
{
    QList<QByteArray> lines = SplitDcfLines(content);
    for (int i = 0; i < lines.size() && i < kLinesLooked; ++i) {
        // XSIZE is tested first, so a line that holds both keys becomes the width line.
        if (lines[i].contains("INFO_XSIZE"))
            lines[i] = sizeLine("INFO_XSIZE", width);
        else if (lines[i].contains("INFO_YSIZE"))
            lines[i] = sizeLine("INFO_YSIZE", height);
    }
    QByteArray out;
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out += '\n';
        out += lines[i];
    }
    return out;
}
