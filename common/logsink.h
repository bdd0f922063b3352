#pragma once
// The programs' log: a time-stamped line in the log view, repainted at once
// so that progress shows while the GUI thread blocks on a card, and in the
// log file, flushed after every line.
#include <QDateTime>
#include <QString>

#include <functional>

class QFile;
class QPlainTextEdit;
class QTextStream;

// "yyyy-MM-ddTHH:mm:ss:  message" in local time.
QString logLine(const QDateTime& when, const QString& message);

class LogSink {
public:
    // The view and the stream belong to the window; the stream may have no
    // open device, and then lines reach the view only.
    LogSink(QPlainTextEdit* view, QTextStream* stream);

    // Appends text to the view as one plain paragraph and repaints it, then
    // writes text and "\n" to the stream and flushes it.
    void write(const QString& text);
    // Lines for the view only: plain text, or rich text (probe reports).
    void writeViewOnly(const QString& text);
    void writeHtmlViewOnly(const QString& html);

private:
    void repaintView();

    QPlainTextEdit* m_view;
    QTextStream* m_stream;
};

// The texts a program gives for the log file's failures.
struct LogFileTexts {
    QString invalidName;      // the name is empty
    QString folderFailed;     // followed by the folder that could not be made
    QString openFailedPrefix; // followed by the name
    QString openFailedSuffix; // after the name
};

// Opens the log file `name` (trimmed) for appending, creating it and its
// folder when missing, with read and write for the owner and read for the
// group, and attaches the stream to it. A failure is reported through `log`
// with the program's text: an empty name or a folder that cannot be made
// leaves the previous file in use; a file that cannot be opened leaves the
// stream on the closed file, so lines reach the view only.
bool openLogFile(QFile& file, QTextStream& stream, const QString& name, const LogFileTexts& texts,
                 const std::function<void(const QString&)>& log);
