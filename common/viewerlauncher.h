#pragma once
// Starts the FITS viewer on a file and ends only the viewers this program
// started. The viewer is a program in the working folder ("./ds9"); the file
// name goes to it as one argument, never through a shell, so blanks and
// shell characters in a name are just part of the name.
#include <QString>
#include <QVector>

class ViewerLauncher {
public:
    explicit ViewerLauncher(QString program = QStringLiteral("./ds9"));

    // Starts the viewer detached on `file`; false, with a reason, when it
    // could not be started.
    bool show(const QString& file, QString* error);

    // Ends the viewers this launcher started that still run (a process id
    // that another program has taken since is left alone); returns how many.
    int closeAll();

    int started() const { return m_viewers.size(); }

private:
    struct Viewer {
        qint64 pid;
        QByteArray startTime; // from /proc: tells a reused process id apart
    };
    static QByteArray processStartTime(qint64 pid);

    QString m_program;
    QVector<Viewer> m_viewers;
};
