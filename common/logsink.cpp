/*
 * Formats time-stamped log lines and writes them to a QPlainTextEdit and, optionally, a
 * QTextStream. write sends the text to the view first, then to the stream only when the stream has
 * an open device. Each view append repaints the viewport at once.
 */
#include "logsink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTextStream>

QString logLine(const QDateTime& when, const QString& message)
{
    return when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral(":  ") + message;
}

LogSink::LogSink(QPlainTextEdit* view, QTextStream* stream)
    : m_view(view)
    , m_stream(stream)
{
}

void LogSink::write(const QString& text)
{
    writeViewOnly(text);
    // These checks let a stream that was left on a closed file after a failed open skip the file
    // silently.
    if (m_stream && m_stream->device() && m_stream->device()->isOpen()) {
        *m_stream << text << '\n';
        m_stream->flush();
    }
}

void LogSink::writeViewOnly(const QString& text)
{
    if (!m_view)
        return;
    m_view->appendPlainText(text);
    repaintView();
}

void LogSink::writeHtmlViewOnly(const QString& html)
{
    if (!m_view)
        return;
    m_view->appendHtml(html);
    repaintView();
}

void LogSink::repaintView()
{
    // The caller may go on blocking the GUI thread: paint now, not later.
    m_view->viewport()->repaint();
}

bool openLogFile(QFile& file, QTextStream& stream, const QString& name, const LogFileTexts& texts,
                 const std::function<void(const QString&)>& log)
{
    const QString path = name.trimmed();
    if (path.isEmpty()) {
        log(texts.invalidName);
        return false;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        log(texts.folderFailed + folder);
        return false;
    }
    // The old file is closed only after the name and folder checks pass, so those failures keep it
    // in use; a failed open below leaves it closed.
    file.close();
    file.setFileName(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        log(texts.openFailedPrefix + path + texts.openFailedSuffix);
        return false;
    }
    // Permissions are set only after a successful open, once the file surely exists.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    stream.setDevice(&file);
    return true;
}
